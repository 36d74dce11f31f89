#include "engine/render/draw_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/render/rich_text.h"

namespace engine::render {
namespace {

// Edge bands reach 1.5 px past an outline and vertices snap by up to 0.71 px; one more pixel of
// margin costs nothing.
constexpr float kEdge = 3;


Rect Union(const Rect& a, const Rect& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.Right(), b.Right()) - x0, std::max(a.Bottom(), b.Bottom()) - y0};
}

bool Empty(const Rect& r) { return !(r.w > 0) || !(r.h > 0); }

bool Touch(const Rect& a, const Rect& b) {
    return a.x <= b.Right() && b.x <= a.Right() && a.y <= b.Bottom() && b.y <= a.Bottom();
}

Rect Grow(const Rect& r, float d) { return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d}; }

// Outwards to whole pixels.
Rect Snap(const Rect& r) {
    const float x0 = std::floor(r.x), y0 = std::floor(r.y);
    return {x0, y0, std::ceil(r.Right()) - x0, std::ceil(r.Bottom()) - y0};
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

std::uint64_t Finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

// A text draw keeps every field of its style; one added to TextStyle must be kept here too.
static_assert(sizeof(TextStyle) == 48, "TextStyle changed: record the new field in DrawList");

std::uint32_t StyleFlags(const TextStyle& s) {
    return (s.bold ? 1u : 0u) | (s.wrap ? 2u : 0u) | (s.shrinkToFit ? 4u : 0u) | (s.richText ? 8u : 0u) |
           (static_cast<std::uint32_t>(s.hAlign) << 4) | (static_cast<std::uint32_t>(s.vAlign) << 6);
}

TextStyle StyleOf(std::uint32_t flags, const float* v, Color color) {
    TextStyle s;
    s.bold = flags & 1u;
    s.wrap = flags & 2u;
    s.shrinkToFit = flags & 4u;
    s.richText = flags & 8u;
    s.hAlign = static_cast<HAlign>((flags >> 4) & 3u);
    s.vAlign = static_cast<VAlign>((flags >> 6) & 3u);
    s.size = v[4];
    s.lineSpacing = v[5];
    s.unitScale = v[6];
    s.color = color;
    return s;
}

}  // namespace

void DrawList::Reset(Vec2 size, Renderer* measurer) {
    size_ = size;
    measurer_ = measurer;
    BeginFrame({0, 0, 0, 0});
}

void DrawList::BeginFrame(Color clear) {
    clear_ = clear;
    spriteVersion_ = SpriteRegistryVersion();
    commands_.clear();
    strings_.clear();
    clips_.clear();
    alpha_ = 1;
}

bool DrawList::Record(Command& c, Rect bounds) {
    const Rect clip = clips_.empty() ? Rect{0, 0, size_.x, size_.y} : clips_.back();
    if (!(alpha_ > 0) || Empty(clip)) return false;
    if (c.op != Op::Text && (!IsFinite(bounds) || Empty(Intersect(bounds, clip)))) return false;
    c.clip = clip;
    c.alpha = alpha_;
    c.bounds = bounds;
    commands_.push_back(c);
    return true;
}

std::uint32_t DrawList::Keep(std::string_view text) {
    const auto begin = static_cast<std::uint32_t>(strings_.size());
    strings_.append(text);
    return begin;
}

// The same early outs as the renderer where they are cheap, so that a faded or empty shape that
// animates does not count as a change.
void DrawList::FillRect(const Rect& r, Color c, float cornerRadius) {
    if (!IsFinite(r) || !(r.w > 0) || !(r.h > 0) || !(c.a > 0)) return;
    Command cmd{};
    cmd.op = Op::FillRect;
    cmd.v[0] = r.x, cmd.v[1] = r.y, cmd.v[2] = r.w, cmd.v[3] = r.h, cmd.v[4] = cornerRadius;
    cmd.c0 = c;
    Record(cmd, Grow(r, kEdge));
}

void DrawList::StrokeRect(const Rect& r, Color c, float thickness, float cornerRadius) {
    if (!IsFinite(r) || !(thickness > 0) || !(r.w > 0) || !(r.h > 0) || !(c.a > 0)) return;
    Command cmd{};
    cmd.op = Op::StrokeRect;
    cmd.v[0] = r.x, cmd.v[1] = r.y, cmd.v[2] = r.w, cmd.v[3] = r.h, cmd.v[4] = cornerRadius, cmd.v[5] = thickness;
    cmd.c0 = c;
    Record(cmd, Grow(r, kEdge));
}

void DrawList::FillCircle(Vec2 center, float radius, Color c) {
    if (!(radius > 0)) return;
    FillRect({center.x - radius, center.y - radius, radius * 2, radius * 2}, c, radius);
}

void DrawList::DrawArc(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg, Color c) {
    if (!(radius > 0) || !(thickness > 0) || !(c.a > 0) || !std::isfinite(center.x) || !std::isfinite(center.y)) return;
    Command cmd{};
    cmd.op = Op::Arc;
    cmd.v[0] = center.x, cmd.v[1] = center.y, cmd.v[2] = radius, cmd.v[3] = thickness, cmd.v[4] = startDeg,
    cmd.v[5] = sweepDeg;
    cmd.c0 = c;
    const float outer = radius + thickness * 0.5f + kEdge;
    Record(cmd, {center.x - outer, center.y - outer, outer * 2, outer * 2});
}

void DrawList::DrawShadow(const Rect& r, float cornerRadius, float blur, Color c) {
    if (!IsFinite(r) || !(c.a > 0) || !(r.w > 0) || !(r.h > 0)) return;
    Command cmd{};
    cmd.op = Op::Shadow;
    cmd.v[0] = r.x, cmd.v[1] = r.y, cmd.v[2] = r.w, cmd.v[3] = r.h, cmd.v[4] = cornerRadius, cmd.v[5] = blur;
    cmd.c0 = c;
    Record(cmd, Grow(r, std::max(0.0f, std::isfinite(blur) ? blur * 0.5f : 0.0f) + kEdge));
}

void DrawList::FillVerticalGradient(const Rect& r, Color top, Color bottom, float cornerRadius) {
    if (!IsFinite(r) || !(r.w > 0) || !(r.h > 0) || (!(top.a > 0) && !(bottom.a > 0))) return;
    Command cmd{};
    cmd.op = Op::Gradient;
    cmd.v[0] = r.x, cmd.v[1] = r.y, cmd.v[2] = r.w, cmd.v[3] = r.h, cmd.v[4] = cornerRadius;
    cmd.c0 = top;
    cmd.c1 = bottom;
    Record(cmd, Grow(r, kEdge));
}

void DrawList::DrawEmoji(std::string_view emoji, const Rect& box, Color tint, float rotationDeg) {
    if (emoji.empty() || !IsFinite(box) || !(box.w > 0) || !(box.h > 0) || !(tint.a > 0)) return;
    Command cmd{};
    cmd.op = Op::Emoji;
    cmd.v[0] = box.x, cmd.v[1] = box.y, cmd.v[2] = box.w, cmd.v[3] = box.h, cmd.v[4] = rotationDeg;
    cmd.c0 = tint;
    // Rotation can swing the corners out to the box's circumcircle.
    Rect bounds = box;
    if (rotationDeg != 0) {
        const float reach = std::sqrt(box.w * box.w + box.h * box.h) * 0.5f;
        bounds = {box.Center().x - reach, box.Center().y - reach, reach * 2, reach * 2};
    }
    const std::size_t mark = strings_.size();
    cmd.textBegin = Keep(emoji);
    cmd.textSize = static_cast<std::uint32_t>(emoji.size());
    if (!Record(cmd, Grow(bounds, kEdge))) strings_.resize(mark);
}

void DrawList::DrawText(std::string_view utf8, const Rect& box, const TextStyle& style) {
    if (utf8.empty() || !IsFinite(box) || !(style.color.a > 0)) return;
    // Wrapped and fitted text stays in its box (the renderer culls it by the box too); other text
    // may spill out of it, and is measured when its place matters.
    if ((style.wrap || style.shrinkToFit) && !clips_.empty()) {
        const Rect& c = clips_.back();
        if (box.x >= c.Right() || box.y >= c.Bottom() || box.Right() <= c.x || box.Bottom() <= c.y) return;
    }
    Command cmd{};
    cmd.op = Op::Text;
    cmd.flags = StyleFlags(style);
    cmd.v[0] = box.x, cmd.v[1] = box.y, cmd.v[2] = box.w, cmd.v[3] = box.h;
    cmd.v[4] = style.size, cmd.v[5] = style.lineSpacing, cmd.v[6] = style.unitScale;
    cmd.c0 = style.color;
    const std::size_t mark = strings_.size();
    cmd.textBegin = Keep(utf8);
    cmd.textSize = static_cast<std::uint32_t>(utf8.size());
    if (!Record(cmd, {})) strings_.resize(mark);
}

Vec2 DrawList::MeasureText(std::string_view utf8, const TextStyle& style, float maxWidth) {
    return measurer_ ? measurer_->MeasureText(utf8, style, maxWidth) : Vec2{};
}

void DrawList::PushClip(const Rect& r) {
    Rect clip = IsFinite(r) ? Rect{r.x, r.y, std::max(0.0f, r.w), std::max(0.0f, r.h)} : Rect{};
    clip = Intersect(clips_.empty() ? Rect{0, 0, size_.x, size_.y} : clips_.back(), clip);
    clips_.push_back(clip);
    Command cmd{};
    cmd.op = Op::PushClip;
    cmd.v[0] = r.x, cmd.v[1] = r.y, cmd.v[2] = r.w, cmd.v[3] = r.h;
    commands_.push_back(cmd);
}

void DrawList::PopClip() {
    // An unmatched pop is the target's to report when the list is replayed.
    if (!clips_.empty()) clips_.pop_back();
    Command cmd{};
    cmd.op = Op::PopClip;
    commands_.push_back(cmd);
}

void DrawList::SetGlobalAlpha(float a) {
    alpha_ = std::isfinite(a) ? Clamp01(a) : 1.0f;
    Command cmd{};
    cmd.op = Op::Alpha;
    cmd.v[0] = a;
    commands_.push_back(cmd);
}

bool DrawList::SavePng(const std::filesystem::path&, std::string* error) {
    if (error) *error = "a draw list has no pixels";
    return false;
}

void DrawList::Replay(Renderer& target) const {
    for (const Command& c : commands_) {
        const Rect r{c.v[0], c.v[1], c.v[2], c.v[3]};
        switch (c.op) {
            case Op::FillRect: target.FillRect(r, c.c0, c.v[4]); break;
            case Op::StrokeRect: target.StrokeRect(r, c.c0, c.v[5], c.v[4]); break;
            case Op::Arc: target.DrawArc({c.v[0], c.v[1]}, c.v[2], c.v[3], c.v[4], c.v[5], c.c0); break;
            case Op::Shadow: target.DrawShadow(r, c.v[4], c.v[5], c.c0); break;
            case Op::Gradient: target.FillVerticalGradient(r, c.c0, c.c1, c.v[4]); break;
            case Op::Emoji: target.DrawEmoji(TextOf(c), r, c.c0, c.v[4]); break;
            case Op::Text: target.DrawText(TextOf(c), r, StyleOf(c.flags, c.v, c.c0)); break;
            case Op::PushClip: target.PushClip(r); break;
            case Op::PopClip: target.PopClip(); break;
            case Op::Alpha: target.SetGlobalAlpha(c.v[0]); break;
        }
    }
}

bool DrawList::SameAs(const DrawList& other) const {
    return size_ == other.size_ && std::memcmp(&clear_, &other.clear_, sizeof clear_) == 0 &&
           spriteVersion_ == other.spriteVersion_ && commands_.size() == other.commands_.size() &&
           strings_ == other.strings_ &&
           (commands_.empty() ||
            std::memcmp(commands_.data(), other.commands_.data(), commands_.size() * sizeof(Command)) == 0);
}

Rect DrawList::BoundsOf(const Command& c, Renderer& measurer) const {
    if (c.op != Op::Text) return Intersect(c.bounds, c.clip);
    const Rect box{c.v[0], c.v[1], c.v[2], c.v[3]};
    TextStyle style = StyleOf(c.flags, c.v, c.c0);
    // Shrinking only makes the block smaller, and it stays aligned the same way in the box, so
    // the block at full size, widened to the box when it wraps, holds whatever is drawn.
    style.shrinkToFit = false;
    const Vec2 block = measurer.MeasureText(TextOf(c), style, style.wrap ? std::max(box.w, 1.0f) : 0.0f);
    const float w = style.wrap ? std::max(block.x, box.w) : block.x;
    float x = box.x;
    if (style.hAlign == HAlign::Center) x += (box.w - w) * 0.5f;
    if (style.hAlign == HAlign::Right) x += box.w - w;
    float y = box.y;
    if (style.vAlign == VAlign::Middle) y += (box.h - block.y) * 0.5f;
    if (style.vAlign == VAlign::Bottom) y += box.h - block.y;
    // Glyphs and emoji may reach a little past their advance and line box.
    const float margin = (std::isfinite(style.size) ? std::abs(style.size) * 0.25f : 0.0f) + kEdge;
    const Rect bounds = Grow(Union(box, {x, y, w, block.y}), margin);
    return IsFinite(bounds) ? Intersect(bounds, c.clip) : c.clip;
}

std::uint64_t DrawList::HashOf(const Command& c) const {
    std::uint32_t words[sizeof(Command) / 4];
    std::memcpy(words, &c, sizeof words);
    std::uint64_t h = 0x243F6A8885A308D3ull;
    // Offsets into the text arena say nothing about the text; its bytes do.
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (i == 2) continue;
        h = Mix(h, words[i]);
    }
    const std::string_view text = TextOf(c);
    std::uint64_t t = 0xCBF29CE484222325ull;
    for (unsigned char ch : text) t = (t ^ ch) * 0x100000001B3ull;
    return Finish(Mix(h, t));
}

// Each draw becomes a symbol: its hash and how many equal draws came before it, so symbols are
// unique within a frame. The longest run of symbols that both frames have, in the same order,
// stays; every other draw of either frame (gone, new, or moved against the others) marks its
// place. Outside those places both frames paint the same draws in the same order: the same
// pixels.
bool DrawList::ChangedRegions(const DrawList& before, const DrawList& after, Renderer& measurer,
                              std::vector<Rect>& out) {
    out.clear();
    if (before.size_ != after.size_ || std::memcmp(&before.clear_, &after.clear_, sizeof before.clear_) != 0 ||
        before.spriteVersion_ != after.spriteVersion_)
        return false;

    struct Draws {
        std::vector<std::uint32_t> index;  // of each draw in the list
        std::vector<std::uint64_t> symbol;
        std::vector<bool> kept;
    };
    auto build = [](const DrawList& list, Draws& d) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> hashes;
        for (std::uint32_t i = 0; i < list.commands_.size(); ++i) {
            if (!list.IsDraw(list.commands_[i])) continue;
            d.index.push_back(i);
            hashes.push_back({list.HashOf(list.commands_[i]), static_cast<std::uint32_t>(hashes.size())});
        }
        d.symbol.resize(hashes.size());
        d.kept.assign(hashes.size(), false);
        std::sort(hashes.begin(), hashes.end());
        for (std::size_t k = 0; k < hashes.size(); ++k) {
            const bool repeat = k > 0 && hashes[k - 1].first == hashes[k].first;
            d.symbol[hashes[k].second] = repeat ? Finish(Mix(d.symbol[hashes[k - 1].second], 1)) : hashes[k].first;
        }
    };
    Draws a, b;
    build(before, a);
    build(after, b);

    // Where each draw of `after` was in `before`, if it was there.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> places(a.symbol.size());
    for (std::uint32_t k = 0; k < a.symbol.size(); ++k) places[k] = {a.symbol[k], k};
    std::sort(places.begin(), places.end());
    std::vector<std::int64_t> was(b.symbol.size(), -1);
    for (std::size_t k = 0; k < b.symbol.size(); ++k) {
        auto it = std::lower_bound(places.begin(), places.end(), std::pair<std::uint64_t, std::uint32_t>{b.symbol[k], 0});
        if (it != places.end() && it->first == b.symbol[k]) was[k] = it->second;
    }
    // The longest run of those places that increases (patience sorting): the draws that stay.
    std::vector<std::size_t> tails;  // per run length, the draw of `after` ending the best run
    std::vector<std::int64_t> previous(b.symbol.size(), -1);
    for (std::size_t k = 0; k < b.symbol.size(); ++k) {
        if (was[k] < 0) continue;
        auto it = std::lower_bound(tails.begin(), tails.end(), was[k],
                                   [&](std::size_t t, std::int64_t place) { return was[t] < place; });
        if (it != tails.begin()) previous[k] = static_cast<std::int64_t>(*(it - 1));
        if (it == tails.end()) tails.push_back(k);
        else *it = k;
    }
    for (std::int64_t k = tails.empty() ? -1 : static_cast<std::int64_t>(tails.back()); k >= 0; k = previous[k]) {
        b.kept[k] = true;
        a.kept[was[k]] = true;
    }

    std::vector<Rect> dirty;
    auto mark = [&](const DrawList& list, const Draws& d) {
        for (std::size_t k = 0; k < d.kept.size(); ++k) {
            if (d.kept[k]) continue;
            const Rect r = list.BoundsOf(list.commands_[d.index[k]], measurer);
            if (!Empty(r)) dirty.push_back(r);
        }
    };
    mark(before, a);
    mark(after, b);

    const Rect frame{0, 0, after.size_.x, after.size_.y};
    auto add = [&](Rect r) {
        r = Intersect(Snap(r), frame);
        if (Empty(r)) return;
        // Merge with every region it touches, and again with what the merged one then touches.
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (!Touch(out[i], r)) continue;
                r = Union(out[i], r);
                out[i] = out.back();
                out.pop_back();
                merged = true;
                break;
            }
        }
        out.push_back(r);
    };
    for (const Rect& d : dirty) add(d);
    // A few regions are cheap to redraw one after another; many small ones are not worth their
    // passes over the list.
    constexpr std::size_t kMaxRegions = 6;
    if (out.size() > kMaxRegions) {
        Rect all = out[0];
        for (const Rect& r : out) all = Union(all, r);
        out.assign(1, all);
    }

    // A scaled or turned picture is sampled from where its clip cuts it, so a region edge through
    // it would shift its pixels against the rest of it: a region takes such a draw whole or not
    // at all. Texts count when they may hold emoji or sprites.
    std::vector<Rect> pictures;
    for (const Command& c : after.commands_) {
        if (c.op != Op::Emoji && c.op != Op::Text) continue;
        if (c.op == Op::Text) {
            const std::string_view text = after.TextOf(c);
            if (std::none_of(text.begin(), text.end(), [](char ch) { return ch == '<' || (ch & 0x80); })) continue;
        }
        pictures.push_back(Intersect(Snap(after.BoundsOf(c, measurer)), frame));
    }
    for (bool grown = !pictures.empty(); grown;) {
        grown = false;
        for (const Rect& p : pictures) {
            if (Empty(p)) continue;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const Rect r = out[i];
                if (Empty(Intersect(r, p)) || Union(r, p) == r) continue;
                out[i] = out.back();
                out.pop_back();
                add(Union(r, p));
                grown = true;
                break;
            }
        }
    }

    return true;
}

}  // namespace engine::render
