#include "game/sdk/sdk_redact.h"

#include "game/sdk/sdk_diagnostics.h"

namespace game {

namespace {

constexpr size_t kHexRun = 64;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }
// What ends a path inside a sentence: white space, quotes and the brackets around it.
bool EndsPath(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == ')' || c == ']' ||
           c == '>' || c == ',' || c == ';';
}
// What may stand right before a path: a URL's "scheme://" has a colon there and is left alone.
bool MayPrecedePath(char c) {
    return EndsPath(c) || c == '(' || c == '[' || c == '<' || c == '=';
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string HashHexRuns(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!IsHex(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsHex(text[end])) ++end;
        const std::string_view run = text.substr(i, end - i);
        if (run.size() == kHexRun) out += SdkDiagnostics::Hash8(run);
        else out.append(run);
        i = end;
    }
    return out;
}

// Where a path starts at `i`: "/x", "~/x", "./x", "../x", "C:\x", "C:/x" or "\\server\x".
size_t PathPrefixLength(std::string_view text, size_t i) {
    const std::string_view rest = text.substr(i);
    if (rest.size() >= 2 && IsPathSeparator(rest[0])) return 1;
    if (rest.size() >= 3 && rest[0] == '~' && IsPathSeparator(rest[1])) return 2;
    if (rest.size() >= 3 && rest[0] == '.' && IsPathSeparator(rest[1])) return 2;
    if (rest.size() >= 4 && rest[0] == '.' && rest[1] == '.' && IsPathSeparator(rest[2])) return 3;
    if (rest.size() >= 4 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
        rest[1] == ':' && IsPathSeparator(rest[2]))
        return 3;
    return 0;
}

std::string StripPaths(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const bool atBoundary = i == 0 || MayPrecedePath(text[i - 1]);
        if (!atBoundary || PathPrefixLength(text, i) == 0) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        size_t lastComponent = i;
        while (end < text.size() && !EndsPath(text[end])) {
            if (IsPathSeparator(text[end])) lastComponent = end + 1;
            ++end;
        }
        out.append(text.substr(lastComponent, end - lastComponent));
        i = end;
    }
    return out;
}

}  // namespace

void SdkRedact::SetCredential(std::string value) { credential_ = std::move(value); }

void SdkRedact::ResetForTests() { credential_.clear(); }

std::string SdkRedact::Redact(std::string_view text) {
    // The credential goes first: it may itself be a hex run or sit inside a path.
    std::string out = credential_.empty() ? std::string(text) : ReplaceAll(text, credential_, "[redacted]");
    out = HashHexRuns(out);
    return StripPaths(out);
}

}  // namespace game
