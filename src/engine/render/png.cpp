#include "engine/render/png.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/render_system.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"

namespace tovek {

namespace {

bool CheckPixels(int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
    if (width < 1 || height < 1) {
        error = "picture size " + std::to_string(width) + " x " + std::to_string(height) + " is empty";
        return false;
    }
    size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (rgba.size() != need) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                std::to_string(need) + " bytes of RGBA, got " + std::to_string(rgba.size());
        return false;
    }
    return true;
}

// A read-only surface over the caller's pixels; SDL never writes through it.
SDL_Surface* WrapPixels(int width, int height, const std::vector<uint8_t>& rgba) {
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba.data()), width, height, 32, width * 4,
                                              SDL_PIXELFORMAT_RGBA32);
}

// An SDL stream that appends whatever is written to a byte vector.
struct VectorStream {
    static size_t Write(SDL_RWops* ctx, const void* ptr, size_t size, size_t num) {
        auto* out = static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1);
        const auto* bytes = static_cast<const uint8_t*>(ptr);
        size_t pos = static_cast<size_t>(reinterpret_cast<intptr_t>(ctx->hidden.unknown.data2));
        size_t n = size * num;
        if (out->size() < pos + n) out->resize(pos + n);
        std::copy(bytes, bytes + n, out->begin() + static_cast<long>(pos));
        ctx->hidden.unknown.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(pos + n));
        return num;
    }
    static Sint64 Seek(SDL_RWops* ctx, Sint64 offset, int whence) {
        auto* out = static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1);
        Sint64 pos = static_cast<Sint64>(reinterpret_cast<intptr_t>(ctx->hidden.unknown.data2));
        Sint64 next = whence == RW_SEEK_SET ? offset : whence == RW_SEEK_CUR ? pos + offset
                                                                             : static_cast<Sint64>(out->size()) + offset;
        if (next < 0) return -1;
        ctx->hidden.unknown.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(next));
        return next;
    }
    static Sint64 Size(SDL_RWops* ctx) {
        return static_cast<Sint64>(static_cast<std::vector<uint8_t>*>(ctx->hidden.unknown.data1)->size());
    }
    static size_t Read(SDL_RWops*, void*, size_t, size_t) { return 0; }
    static int Close(SDL_RWops* ctx) {
        SDL_FreeRW(ctx);
        return 0;
    }
};

}  // namespace

bool RenderCameraToPixels(Camera& camera, int width, int height, std::vector<uint8_t>& rgba) {
    rgba.clear();
    RenderSystem& rs = camera.world().GetModule<RenderSystem>();
    std::string error;
    OffscreenTarget* target = rs.Offscreen(width, height, error);
    if (!target) {
        Log::Error("cannot render camera '" + camera.name() + "': " + error, &camera.object());
        return false;
    }
    rs.RenderCamera(camera, target->canvas(), false);
    return target->ReadPixels(rgba);
}

bool RenderScreenToPixels(World& world, int width, int height, std::vector<uint8_t>& rgba) {
    rgba.clear();
    RenderSystem& rs = world.GetModule<RenderSystem>();
    std::string error;
    OffscreenTarget* target = rs.Offscreen(width, height, error);
    if (!target) {
        Log::Error("cannot render the screen: " + error);
        return false;
    }
    rs.Render(target->canvas());
    return target->ReadPixels(rgba);
}

namespace {
bool SaveSurface(SDL_Surface* surface, std::vector<uint8_t>& png, std::string& error) {
    if (!surface) {
        error = std::string("cannot wrap the pixels: ") + SDL_GetError();
        return false;
    }
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        SDL_FreeSurface(surface);
        error = std::string("out of memory: ") + SDL_GetError();
        return false;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = VectorStream::Size;
    rw->seek = VectorStream::Seek;
    rw->read = VectorStream::Read;
    rw->write = VectorStream::Write;
    rw->close = VectorStream::Close;
    rw->hidden.unknown.data1 = &png;
    rw->hidden.unknown.data2 = nullptr;
    int rc = IMG_SavePNG_RW(surface, rw, 1);
    SDL_FreeSurface(surface);
    if (rc != 0) {
        error = std::string("PNG encoding failed: ") + IMG_GetError();
        png.clear();
        return false;
    }
    return true;
}
}  // namespace

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
               std::string& error) {
    png.clear();
    if (!CheckPixels(width, height, rgba, error)) return false;
    return SaveSurface(WrapPixels(width, height, rgba), png, error);
}

namespace {
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    PutU32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutU32(out, static_cast<uint32_t>(crc32(0L, out.data() + start, static_cast<uInt>(size + 4))));
}
}  // namespace

bool EncodePngRgb(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
                  std::string& error) {
    png.clear();
    if (!CheckPixels(width, height, rgba, error)) return false;
    // Observations go out at every decision: rows filtered by their left neighbour ("Sub") and
    // compressed for speed, which suits flat-coloured pictures well.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    thread_local std::vector<uint8_t> raw;
    raw.resize(h * (1 + w * 3));
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &raw[y * (1 + w * 3)];
        row[0] = 1;
        const uint8_t* src = &rgba[y * w * 4];
        uint8_t* dst = row + 1;
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        for (size_t x = 1; x < w; ++x) {
            const uint8_t* p = src + x * 4;
            uint8_t* d = dst + x * 3;
            d[0] = static_cast<uint8_t>(p[0] - p[-4]);
            d[1] = static_cast<uint8_t>(p[1] - p[-3]);
            d[2] = static_cast<uint8_t>(p[2] - p[-2]);
        }
    }
    // One compressor kept for the thread: making its tables anew for every picture costs more than
    // the picture.
    struct Deflater {
        z_stream z{};
        bool ok = false;
        Deflater() { ok = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
        ~Deflater() {
            if (ok) deflateEnd(&z);
        }
    };
    thread_local Deflater deflater;
    thread_local std::vector<uint8_t> packed;
    packed.resize(deflateBound(&deflater.z, static_cast<uLong>(raw.size())));
    z_stream& z = deflater.z;
    if (!deflater.ok || deflateReset(&z) != Z_OK) {
        error = "PNG encoding failed: the compressor could not start";
        return false;
    }
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        error = "PNG encoding failed: the compressed picture did not fit";
        return false;
    }
    const size_t packedSize = static_cast<size_t>(z.total_out);
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.assign(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header.data(), header.size());
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return true;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
              std::string& error) {
    if (path.empty()) {
        error = "no file name given for the PNG";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!EncodePng(width, height, rgba, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    fs::path temp = target;
    temp += ".part";
    std::FILE* f = std::fopen(temp.string().c_str(), "wb");
    if (!f) {
        std::error_code ec(errno, std::generic_category());
        error = path + ": cannot write (" + ec.message() + ")";
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int writeErr = errno;
    written = (std::fclose(f) == 0) && written;
    if (!written) {
        std::error_code ec(writeErr, std::generic_category());
        error = path + ": writing failed (" + ec.message() + ")";
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        error = path + ": cannot replace the file (" + ec.message() + ")";
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

}  // namespace tovek
