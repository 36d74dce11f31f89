#pragma once
#include <SDL2/SDL_render.h>

#include <vector>

#include "engine/core/types.h"

namespace engine::render {

// Colour of a shape: flat, or a vertical gradient between two rows.
struct Paint {
    Color top;
    Color bottom;
    float y0 = 0;
    float y1 = 0;
    float alpha = 1;  // multiplies both colours (global alpha)
    static Paint Solid(Color c, float alpha) { return {c, c, 0, 0, alpha}; }
};

// Maps a shape's signed distance (pixels, negative inside) to a position along a coverage profile
// texture: s = clamp(scale * distance + shift) in 0..1, s = 0 at the first texel's centre and 1 at
// the last one's (so neither backend ever samples past the ends).
struct ProfileMap {
    float scale = 1;
    float shift = 0;
    int texels = 256;
    float U(float distance) const {
        const float s = Clamp01(scale * distance + shift);
        return (0.5f + s * static_cast<float>(texels - 1)) / static_cast<float>(texels);
    }
};

// Triangles plus whole-pixel rectangles: large insides are cheaper as rectangle fills than as
// triangles, above all in the software renderer.
struct Mesh {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    std::vector<SDL_Rect> rects;
    void Clear() {
        vertices.clear();
        indices.clear();
        rects.clear();
    }
    bool Empty() const { return indices.empty() && rects.empty(); }
};

// Turns shapes into triangle lists for SDL_RenderGeometry.
//
// Edges are anti-aliased without relying on sub-pixel vertex positions (the software renderer
// truncates them to whole pixels): the edge is covered by a band a few pixels wide whose vertices
// sit on whole pixels, and each vertex carries the shape's exact signed distance at that spot as
// a texture coordinate into a one-row coverage profile. The distance is (almost) affine across
// each band triangle, so interpolating it and looking the coverage up gives a correct edge at any
// fractional position. Insides are plain coloured triangles.
//
// SDL 2.26's software renderer ignores the texture's alpha in a textured triangle whose three
// vertex colours are identical, so neighbouring band vertices differ by one step of alpha ("tone").
class ShapeBuilder {
public:
    // Band of a rounded rectangle between rings, each ring the rectangle grown by the offset
    // (outwards positive, corner radius grown with it but never below zero), ascending.
    // Parts of one shape must share `segments` (see CornerSegments) so that their rings meet exactly.
    void RoundedRectBand(const Rect& r, float radius, int segments, const float* offsets, int count, ProfileMap map,
                         const Paint& paint, Mesh& out);
    // Full coverage between two rings, or everything inside `outer` when fillInside (as rectangles
    // for the middle and triangle fans for the corners).
    void RoundedRectSolid(const Rect& r, float radius, int segments, float inner, float outer, bool fillInside,
                          const Paint& paint, Mesh& out);
    // Band around a circular arc with round caps. Offsets are relative to the arc's centre line
    // radius (ascending); 0° points right and positive sweeps run clockwise on screen.
    void ArcBand(Vec2 center, float radius, float thickness, float startDeg, float sweepDeg, const float* offsets,
                 int count, ProfileMap map, const Paint& paint, Mesh& out);

private:
    void Contour(const Rect& r, float radius, float offset, int n, std::vector<Vec2>& out) const;
    void PrepareCorners(int n);
    static void AddVertex(Vec2 p, float u, const Paint& paint, Mesh& out, int tone = 0);
    std::vector<int> scratchRing_;
    static void Strip(int firstA, int firstB, int count, bool closed, Mesh& out);

    std::vector<Vec2> unit_;
    std::vector<Vec2> points_;
};

// Segments for a quarter circle of this radius so that the chords stay within 0.15 px of the arc.
int QuarterSegments(float radius);
// Segments per corner for a rounded rectangle whose rings reach out to maxOffset.
int CornerSegments(const Rect& r, float radius, float maxOffset);

// Exact signed distances (negative inside).
float RoundedRectDistance(Vec2 p, const Rect& r, float radius);
float ArcDistance(Vec2 p, Vec2 center, float radius, float thickness, float startDeg, float sweepDeg);

}  // namespace engine::render
