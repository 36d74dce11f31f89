/*
 * Locates the font files, starts SDL_ttf and loads font bytes for sharing between renderers.
 * FindFonts only yields paths; LoadFontFile turns one into a buffer that its callers own together.
 * Initialisation and loading keep process-wide state, guarded by a once flag and a mutex, so they
 * may be called from several threads.
 */
#include "engine/render/fonts.h"

#include <SDL2/SDL_ttf.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace engine::render {
namespace {

// Decided file by file: an override folder holding only the emoji font supplies that one, and the
// text faces still come from the system folder. The error_code overload makes an inaccessible path
// count as absent instead of throwing.
std::filesystem::path Pick(const std::filesystem::path& overrideDir, const char* file,
                           const std::filesystem::path& systemPath) {
    std::error_code ec;
    if (!overrideDir.empty()) {
        auto candidate = overrideDir / file;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    if (std::filesystem::is_regular_file(systemPath, ec)) return systemPath;
    return {};
}

}  // namespace

FontPaths FindFonts() {
    const char* dir = std::getenv(kFontDirEnv);
    // A variable set to nothing counts as unset.
    return FindFonts(dir && *dir ? std::filesystem::path(dir) : std::filesystem::path());
}

FontPaths FindFonts(const std::filesystem::path& overrideDir) {
    const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
    const std::filesystem::path noto = "/usr/share/fonts/truetype/noto";
    FontPaths paths;
    paths.regular = Pick(overrideDir, kRegularFontFile, dejavu / kRegularFontFile);
    paths.bold = Pick(overrideDir, kBoldFontFile, dejavu / kBoldFontFile);
    paths.emoji = Pick(overrideDir, kEmojiFontFile, noto / kEmojiFontFile);
    return paths;
}

bool EnsureTtfInit(std::string* error) {
    static std::once_flag once;
    static bool ok = false;
    static std::string failure;
    std::call_once(once, [] {
        // Never paired with TTF_Quit: fonts may be closed by renderers torn down during static destruction.
        ok = TTF_Init() == 0;
        if (!ok) failure = std::string("TTF_Init failed: ") + TTF_GetError();
    });
    if (!ok && error) *error = failure;
    return ok;
}

std::shared_ptr<const std::vector<std::uint8_t>> LoadFontFile(const std::filesystem::path& path, std::string* error) {
    static std::mutex mutex;
    // Weak entries keep no buffer alive: once its last holder lets go the memory is freed, and a
    // later request reads the file again.
    static std::map<std::filesystem::path, std::weak_ptr<const std::vector<std::uint8_t>>> loaded;
    // Held through the read as well, so two threads asking for the same file cannot both load it.
    std::lock_guard lock(mutex);
    if (auto alive = loaded[path].lock()) return alive;

    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (error) *error = "cannot open font file " + path.string();
        return nullptr;
    }
    const std::streamoff size = in.tellg();
    // The stream was opened at its end, so tellg gave the size. A failed tellg gives -1, which
    // becomes an empty buffer and is reported below as an empty file.
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.seekg(0);
    if (!bytes->empty() && !in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        if (error) *error = "cannot read font file " + path.string();
        return nullptr;
    }
    if (bytes->empty()) {
        if (error) *error = "font file is empty: " + path.string();
        return nullptr;
    }
    loaded[path] = bytes;
    return bytes;
}

}  // namespace engine::render
