/*
 * Encodes a surface as PNG in memory and then writes the result to disk in one go. The target is
 * opened only after encoding succeeds, so a failed encoding leaves an existing file untouched.
 */
#include "engine/render/png_file.h"

#include <SDL.h>
#include <SDL2/SDL_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace engine::render {

bool WritePngFile(SDL_Surface* surface, const std::filesystem::path& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "cannot write PNG " + path.string() + ": " + why;
        return false;
    };
    if (!surface) return fail("no picture");
    // Compressed rows never grow much past the raw pixels: a filter byte a row and zlib's
    // few bytes a block.
    const size_t raw = static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h) * 4;
    // For 100 x 50 pixels this is 20000 + 100 + 1048576 bytes; the fixed part leaves room for
    // headers when the picture is tiny.
    std::vector<unsigned char> buffer(raw + static_cast<size_t>(surface->h) * 2 + (1u << 20));
    SDL_RWops* memory = SDL_RWFromMem(buffer.data(), static_cast<int>(buffer.size()));
    if (!memory) return fail(SDL_GetError());
    // The 0 keeps the stream open, since its position afterwards is the encoded length.
    const bool encoded = IMG_SavePNG_RW(surface, memory, 0) == 0;
    const Sint64 size = SDL_RWtell(memory);
    SDL_RWclose(memory);
    if (!encoded || size <= 0) return fail(std::string("encoding failed: ") + IMG_GetError());

    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail(std::strerror(errno));
    bool ok = std::fwrite(buffer.data(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    int err = ok ? 0 : errno;
    // Buffered data may reach the disk only here or in fclose, so a full disk can show up this
    // late. The first error is the one kept.
    if (std::fflush(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) return fail(std::strerror(err ? err : EIO));
    if (error) error->clear();
    return true;
}

}  // namespace engine::render
