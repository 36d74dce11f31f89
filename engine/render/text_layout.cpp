#include "engine/render/text_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/render/text_runs.h"

namespace engine::render {
namespace {

constexpr float kFitTolerance = 0.5f;
constexpr int kMaxPixelSize = 1024;

class LineBuilder {
public:
    LineBuilder(bool bold, int px, TextMetrics& metrics, TextLayout& out)
        : bold_(bold), px_(px), metrics_(metrics), out_(out) {}

    float Measure(std::string_view part) {
        SplitTextRuns(part, runs_);
        float width = 0;
        for (const TextRun& run : runs_) width += RunWidth(part.substr(run.offset, run.length), run.emoji);
        return width;
    }

    // `line` must be a view into out_.text.
    void AddLine(std::string_view line, float y) {
        LaidOutLine laid;
        laid.firstRun = static_cast<std::uint32_t>(out_.runs.size());
        laid.y = y;
        const auto base = static_cast<std::uint32_t>(line.data() - out_.text.data());
        SplitTextRuns(line, runs_);
        float x = 0;
        for (const TextRun& run : runs_) {
            LaidOutRun laidRun;
            laidRun.offset = base + static_cast<std::uint32_t>(run.offset);
            laidRun.length = static_cast<std::uint32_t>(run.length);
            laidRun.emoji = run.emoji;
            laidRun.x = x;
            laidRun.width = RunWidth(line.substr(run.offset, run.length), run.emoji);
            x += laidRun.width;
            out_.runs.push_back(laidRun);
        }
        laid.runCount = static_cast<std::uint32_t>(out_.runs.size()) - laid.firstRun;
        laid.width = x;
        out_.lines.push_back(laid);
        out_.width = std::max(out_.width, x);
    }

private:
    float RunWidth(std::string_view run, bool emoji) {
        return emoji ? metrics_.EmojiWidth(run, px_) : metrics_.TextWidth(run, bold_, px_);
    }

    bool bold_;
    int px_;
    TextMetrics& metrics_;
    TextLayout& out_;
    std::vector<TextRun> runs_;
};

}  // namespace

int PixelSize(float size) {
    if (!(size >= 0.5f)) return 0;  // also rejects NaN
    return static_cast<int>(std::lround(std::min(size, static_cast<float>(kMaxPixelSize))));
}

void LayoutText(std::string_view text, bool bold, int px, float maxWidth, float lineSpacing, TextMetrics& metrics,
                TextLayout& out) {
    out.text.assign(text);
    out.runs.clear();
    out.lines.clear();
    out.px = px;
    out.bold = bold;
    out.width = 0;
    out.height = 0;
    out.lineHeight = 0;
    if (px <= 0 || text.empty()) return;

    out.lineHeight = metrics.LineHeight(bold, px);
    const float advance = metrics.LineAdvance(bold, px) * (std::isfinite(lineSpacing) ? lineSpacing : 1.0f);
    const float spaceWidth = metrics.TextWidth(" ", bold, px);
    const bool wrap = maxWidth > 0 && std::isfinite(maxWidth);
    LineBuilder builder(bold, px, metrics, out);
    const std::string_view all(out.text);
    float y = 0;
    auto emit = [&](std::string_view line) {
        builder.AddLine(line, y);
        y += advance;
    };

    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) end = all.size();
        std::string_view paragraph = all.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);

        if (!wrap) {
            emit(paragraph);
        } else {
            // Greedy: keep adding words while the line fits; leading spaces of a paragraph are kept.
            std::size_t lineStart = 0;
            std::size_t lineEnd = 0;
            float lineWidth = 0;
            bool lineHasWord = false;
            std::size_t pos = 0;
            while (pos < paragraph.size()) {
                const std::size_t wordStart = paragraph.find_first_not_of(' ', pos);
                if (wordStart == std::string_view::npos) break;
                std::size_t wordEnd = paragraph.find(' ', wordStart);
                if (wordEnd == std::string_view::npos) wordEnd = paragraph.size();
                const float gap = static_cast<float>(wordStart - pos) * spaceWidth;
                const float wordWidth = builder.Measure(paragraph.substr(wordStart, wordEnd - wordStart));
                if (lineHasWord && lineWidth + gap + wordWidth > maxWidth) {
                    emit(paragraph.substr(lineStart, lineEnd - lineStart));
                    lineStart = wordStart;
                    lineWidth = wordWidth;
                } else {
                    lineWidth += gap + wordWidth;
                }
                lineHasWord = true;
                lineEnd = wordEnd;
                pos = wordEnd;
            }
            emit(paragraph.substr(lineStart, lineEnd - lineStart));
        }
        start = end + 1;
    }
    out.height = out.lines.empty() ? 0 : out.lines.back().y + out.lineHeight;
}

void LayoutTextInBox(std::string_view text, bool bold, float size, bool wrap, float lineSpacing, bool shrink,
                     Vec2 box, TextMetrics& metrics, TextLayout& out) {
    const float maxWidth = wrap ? std::max(box.x, 1.0f) : 0.0f;
    const int px = PixelSize(size);
    LayoutText(text, bold, px, maxWidth, lineSpacing, metrics, out);
    auto fits = [&](const TextLayout& layout) {
        return layout.width <= box.x + kFitTolerance && layout.height <= box.y + kFitTolerance;
    };
    if (!shrink || px <= 1 || fits(out)) return;

    // Fitting gets easier as the size drops, so the largest fitting size can be bisected.
    int lo = std::max(1, static_cast<int>(std::ceil(px * 0.4f)));
    int hi = px - 1;
    int best = lo;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        LayoutText(text, bold, mid, maxWidth, lineSpacing, metrics, out);
        if (fits(out)) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (out.px != best) LayoutText(text, bold, best, maxWidth, lineSpacing, metrics, out);
}

}  // namespace engine::render
