#include "engine/render/shape_builder.h"

#include <algorithm>
#include <cmath>

namespace engine::render {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kMaxChordError = 0.15f;  // px; it is also the worst coverage error along a curve
constexpr int kMaxQuarterSegments = 48;

Uint8 ToByte(float v) { return static_cast<Uint8>(std::lround(Clamp01(v) * 255.0f)); }

float SegmentAngle(float radius) {
    if (radius <= kMaxChordError) return kPi / 2;
    return 2.0f * std::acos(1.0f - kMaxChordError / radius);
}

Vec2 Snap(Vec2 p) { return {std::round(p.x), std::round(p.y)}; }

float ClampRadius(const Rect& r, float radius) {
    return std::clamp(std::isfinite(radius) ? radius : 0.0f, 0.0f, std::min(r.w, r.h) * 0.5f);
}

}  // namespace

int QuarterSegments(float radius) {
    if (!(radius > 0.3f)) return 0;
    const int n = static_cast<int>(std::ceil((kPi / 2) / SegmentAngle(radius)));
    return std::clamp(n, 1, kMaxQuarterSegments);
}

int CornerSegments(const Rect& r, float radius, float maxOffset) {
    return QuarterSegments(ClampRadius(r, radius) + std::max(0.0f, maxOffset));
}

void ShapeBuilder::PrepareCorners(int n) {
    unit_.resize(n + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = n == 0 ? 0.0f : (kPi / 2) * static_cast<float>(i) / static_cast<float>(n);
        unit_[i] = {std::cos(a), std::sin(a)};
    }
    // Exact ends, so that the corners' end points line up with the straight sides when snapped.
    unit_[0] = {1, 0};
    if (n > 0) unit_[n] = {0, 1};
}

float RoundedRectDistance(Vec2 p, const Rect& r, float radius) {
    radius = ClampRadius(r, radius);
    const Vec2 c = r.Center();
    const float qx = std::fabs(p.x - c.x) - (r.w * 0.5f - radius);
    const float qy = std::fabs(p.y - c.y) - (r.h * 0.5f - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    const float inside = std::min(std::max(qx, qy), 0.0f);
    return outside + inside - radius;
}

float ArcDistance(Vec2 p, Vec2 center, float radius, float thickness, float startDeg, float sweepDeg) {
    const float half = thickness * 0.5f;
    const Vec2 d = p - center;
    const float len = d.Length();
    if (std::fabs(sweepDeg) >= 360.0f) return std::fabs(len - radius) - half;
    // Angle from the start in the sweep's direction, in [0, 360).
    float a = std::atan2(d.y, d.x) * 180.0f / kPi - startDeg;
    if (sweepDeg < 0) a = -a;
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    if (len > 1e-4f && a <= std::fabs(sweepDeg)) return std::fabs(len - radius) - half;
    const float s = startDeg * kPi / 180.0f, e = (startDeg + sweepDeg) * kPi / 180.0f;
    const Vec2 p0{center.x + std::cos(s) * radius, center.y + std::sin(s) * radius};
    const Vec2 p1{center.x + std::cos(e) * radius, center.y + std::sin(e) * radius};
    return std::min((p - p0).Length(), (p - p1).Length()) - half;
}

void ShapeBuilder::AddVertex(Vec2 p, float u, const Paint& paint, Mesh& out, int tone) {
    Color c = paint.top;
    if (paint.top != paint.bottom && paint.y1 > paint.y0) {
        const float t = Clamp01((p.y - paint.y0) / (paint.y1 - paint.y0));
        c = {Lerp(paint.top.r, paint.bottom.r, t), Lerp(paint.top.g, paint.bottom.g, t),
             Lerp(paint.top.b, paint.bottom.b, t), Lerp(paint.top.a, paint.bottom.a, t)};
    }
    SDL_Vertex v;
    v.position = {p.x, p.y};
    const Uint8 alpha = ToByte(c.a * paint.alpha);
    v.color = {ToByte(c.r), ToByte(c.g), ToByte(c.b), static_cast<Uint8>(alpha >= 2 ? alpha - tone : alpha + tone)};
    v.tex_coord = {u, 0.5f};
    out.vertices.push_back(v);
}

void ShapeBuilder::Strip(int firstA, int firstB, int count, bool closed, Mesh& out) {
    const int segments = closed ? count : count - 1;
    for (int i = 0; i < segments; ++i) {
        const int j = (i + 1) % count;
        const int a0 = firstA + i, a1 = firstA + j, b0 = firstB + i, b1 = firstB + j;
        out.indices.insert(out.indices.end(), {a0, b0, b1, a0, b1, a1});
    }
}

void ShapeBuilder::Contour(const Rect& r, float radius, float offset, int n, std::vector<Vec2>& out) const {
    const Vec2 center = r.Center();
    // Grow (or shrink) the rectangle, never past its centre line.
    const float w = std::max(0.0f, r.w + 2 * offset), h = std::max(0.0f, r.h + 2 * offset);
    const float x0 = center.x - w * 0.5f, y0 = center.y - h * 0.5f;
    const float rr = std::clamp(radius + offset, 0.0f, std::min(w, h) * 0.5f);
    const Vec2 corners[4] = {{x0 + rr, y0 + rr}, {x0 + w - rr, y0 + rr}, {x0 + w - rr, y0 + h - rr}, {x0 + rr, y0 + h - rr}};
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= n; ++i) {
            // The first-quadrant direction turned to this corner: top-left sweeps 180°→270°,
            // top-right 270°→360°, bottom-right 0°→90°, bottom-left 90°→180° (clockwise on screen).
            const Vec2 u = unit_[i];
            Vec2 dir;
            switch (c) {
                case 0: dir = {-u.x, -u.y}; break;
                case 1: dir = {u.y, -u.x}; break;
                case 2: dir = {u.x, u.y}; break;
                default: dir = {-u.y, u.x}; break;
            }
            if (n == 0) dir = {c == 0 || c == 3 ? -1.0f : 1.0f, c < 2 ? -1.0f : 1.0f};  // the square corner itself
            out.push_back(Snap({corners[c].x + dir.x * rr, corners[c].y + dir.y * rr}));
        }
    }
}

void ShapeBuilder::RoundedRectBand(const Rect& r, float radius, int n, const float* offsets, int count,
                                   ProfileMap map, const Paint& paint, Mesh& out) {
    if (count < 2 || !(r.w > 0) || !(r.h > 0)) return;
    radius = ClampRadius(r, radius);
    PrepareCorners(n);
    const int perCorner = n + 1;
    const int perRing = perCorner * 4;

    // Each segment of the outline gets vertices of its own. Along the straight sides the distance
    // is taken to that side's line, which is exactly affine, so snapping a vertex sideways (off the
    // diagonal where the true distance folds) cannot bend the edge. Corner segments use the true
    // distance, which is radial there.
    auto sideDistance = [&](int side, Vec2 p) {
        switch (side) {
            case 0: return r.y - p.y;
            case 1: return p.x - r.Right();
            case 2: return p.y - r.Bottom();
            default: return r.x - p.x;
        }
    };
    const int base = static_cast<int>(out.vertices.size());
    for (int k = 0; k < count; ++k) {
        points_.clear();
        Contour(r, radius, offsets[k], n, points_);
        for (int i = 0; i < perRing; ++i) {
            const Vec2 a = points_[i], b = points_[(i + 1) % perRing];
            const bool side = i % perCorner == n;
            const int which = i / perCorner;
            const float da = side ? sideDistance(which, a) : RoundedRectDistance(a, r, radius);
            const float db = side ? sideDistance(which, b) : RoundedRectDistance(b, r, radius);
            // Tones alternate between a segment's ends and from ring to ring, so no triangle has three alike.
            AddVertex(a, map.U(da), paint, out, k & 1);
            AddVertex(b, map.U(db), paint, out, (k + 1) & 1);
        }
    }
    for (int k = 0; k + 1 < count; ++k) {
        for (int i = 0; i < perRing; ++i) {
            const int a0 = base + (k * perRing + i) * 2, a1 = a0 + 1;
            const int b0 = base + ((k + 1) * perRing + i) * 2, b1 = b0 + 1;
            out.indices.insert(out.indices.end(), {a0, b0, b1, a0, b1, a1});
        }
    }
}

void ShapeBuilder::RoundedRectSolid(const Rect& r, float radius, int n, float inner, float outer, bool fillInside,
                                    const Paint& paint, Mesh& out) {
    if (!(r.w > 0) || !(r.h > 0)) return;
    radius = ClampRadius(r, radius);
    PrepareCorners(n);
    const int perRing = (n + 1) * 4;
    const int base = static_cast<int>(out.vertices.size());
    points_.clear();
    Contour(r, radius, outer, n, points_);
    if (fillInside) {
        // The snapped outline is a whole-pixel rectangle with its corners cut by the arcs: three
        // rectangles (middle band, top and bottom slabs between the arcs) and a fan per corner
        // from the corner's inner point over its arc.
        const int n1 = n + 1;
        const Vec2* tl = &points_[0];
        const Vec2* tr = &points_[n1];
        const Vec2* br = &points_[n1 * 2];
        const Vec2* bl = &points_[n1 * 3];
        const int x0 = static_cast<int>(tl[0].x), x1 = static_cast<int>(tr[n].x);
        const int y0 = static_cast<int>(tl[n].y), y1 = static_cast<int>(br[n].y);
        const int xa = static_cast<int>(tl[n].x), xb = static_cast<int>(tr[0].x);
        const int ya = static_cast<int>(tl[0].y), yb = static_cast<int>(br[0].y);
        auto addRect = [&](int ax, int ay, int bx, int by) {
            if (bx > ax && by > ay) out.rects.push_back({ax, ay, bx - ax, by - ay});
        };
        addRect(x0, ya, x1, yb);
        addRect(xa, y0, xb, ya);
        addRect(xa, yb, xb, y1);
        if (n == 0) return;
        const Vec2 hubs[4] = {{tl[n].x, tl[0].y}, {tr[0].x, tr[n].y}, {br[n].x, br[0].y}, {bl[0].x, bl[n].y}};
        for (int c = 0; c < 4; ++c) {
            const int first = static_cast<int>(out.vertices.size());
            AddVertex(hubs[c], 0, paint, out);
            for (int i = 0; i <= n; ++i) AddVertex(points_[c * n1 + i], 0, paint, out);
            for (int i = 0; i < n; ++i) out.indices.insert(out.indices.end(), {first, first + 1 + i, first + 2 + i});
        }
        return;
    }
    Contour(r, radius, inner, n, points_);  // appended after the outer ring
    for (const Vec2& p : points_) AddVertex(p, 0, paint, out);
    Strip(base + perRing, base, perRing, true, out);
}

void ShapeBuilder::ArcBand(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg,
                           const float* offsets, int count, ProfileMap map, const Paint& paint, Mesh& out) {
    if (count < 2 || !std::isfinite(startDeg) || !std::isfinite(sweepDeg) || sweepDeg == 0) return;
    const bool closed = std::fabs(sweepDeg) >= 360.0f;
    if (closed) sweepDeg = 360.0f;
    const float outer = radius + offsets[count - 1];
    if (!(outer > 0)) return;

    auto u = [&](Vec2 p) { return map.U(ArcDistance(p, center, radius, thickness, startDeg, sweepDeg)); };
    const float start = startDeg * kPi / 180.0f;
    const float sweep = sweepDeg * kPi / 180.0f;
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / SegmentAngle(outer))));
    const int sections = closed ? steps : steps + 1;

    const int base = static_cast<int>(out.vertices.size());
    for (int s = 0; s < sections; ++s) {
        const float a = start + sweep * static_cast<float>(s) / static_cast<float>(steps);
        const Vec2 dir{std::cos(a), std::sin(a)};
        for (int k = 0; k < count; ++k) {
            const Vec2 p = Snap(center + dir * std::max(0.0f, radius + offsets[k]));
            AddVertex(p, u(p), paint, out, (s + k) & 1);
        }
    }
    const int segments = closed ? sections : sections - 1;
    for (int s = 0; s < segments; ++s) {
        const int s0 = base + s * count, s1 = base + ((s + 1) % sections) * count;
        for (int k = 0; k + 1 < count; ++k) {
            out.indices.insert(out.indices.end(), {s0 + k, s0 + k + 1, s1 + k + 1, s0 + k, s1 + k + 1, s1 + k});
        }
    }
    if (closed) return;

    // Round caps: a half disc behind each end, fanned from the end's point on the centre line. Its
    // outline starts and ends on the end section's vertices so that no edge meets a vertex midway.
    const float capRadius = std::max(std::fabs(offsets[0]), std::fabs(offsets[count - 1]));
    const int capSteps = std::max(2, QuarterSegments(capRadius) * 2);
    for (int end = 0; end < 2; ++end) {
        const int section = end == 0 ? 0 : sections - 1;
        const float a = start + (end == 0 ? 0.0f : sweep);
        const Vec2 radial{std::cos(a), std::sin(a)};
        // Pointing away from the arc along its tangent.
        const float away = (sweep > 0 ? 1.0f : -1.0f) * (end == 0 ? -1.0f : 1.0f);
        const Vec2 tangent{-radial.y * away, radial.x * away};
        const Vec2 tip = center + radial * radius;
        const int hub = static_cast<int>(out.vertices.size());
        AddVertex(Snap(tip), u(Snap(tip)), paint, out, 2);  // a tone of its own: every fan triangle has it
        // Outline: section vertices outwards of the centre line, the half circle, then the inner ones.
        std::vector<int>& ring = scratchRing_;
        ring.clear();
        const int sectionBase = base + section * count;
        for (int k = 0; k < count; ++k) {
            if (offsets[k] > 0) ring.push_back(sectionBase + k);
        }
        for (int i = 1; i < capSteps; ++i) {
            const float t = kPi * static_cast<float>(i) / static_cast<float>(capSteps);
            const Vec2 p = Snap(tip + radial * (std::cos(t) * capRadius) + tangent * (std::sin(t) * capRadius));
            ring.push_back(static_cast<int>(out.vertices.size()));
            AddVertex(p, u(p), paint, out);
        }
        for (int k = 0; k < count; ++k) {
            if (offsets[k] < 0) ring.push_back(sectionBase + k);
        }
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) out.indices.insert(out.indices.end(), {hub, ring[i], ring[i + 1]});
    }
}

}  // namespace engine::render
