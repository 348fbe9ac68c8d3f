#include "engine/render/png.h"

#include <png.h>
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

// Screenshots and observations are flat colours with long runs, which deflate well unfiltered:
// no filter at level 3 is about five times faster than the library's defaults (every filter tried
// on every row, level 6) for about 15 % more bytes (measured by BM_EncodePng1280x720).
constexpr int kPngFilters = PNG_FILTER_NONE;
constexpr int kZlibLevel = 3;
constexpr int kZlibStrategy = Z_DEFAULT_STRATEGY;

struct PngWriter {
    std::vector<uint8_t>* out;
    std::string message;

    static void Write(png_structp p, png_bytep data, png_size_t n) {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(p));
        self->out->insert(self->out->end(), data, data + n);
    }
    static void Flush(png_structp) {}
    [[noreturn]] static void Error(png_structp p, png_const_charp text) {
        static_cast<PngWriter*>(png_get_error_ptr(p))->message = text ? text : "";
        png_longjmp(p, 1);
    }
    static void Warning(png_structp, png_const_charp) {}

    /// Everything that lives across the jump is made before it, so that a failure frees it all.
    bool Encode(int width, int height, const std::vector<uint8_t>& rgba) {
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, Error, Warning);
        if (!p) {
            message = "out of memory";
            return false;
        }
        png_infop info = png_create_info_struct(p);
        if (!info || setjmp(png_jmpbuf(p))) {
            png_destroy_write_struct(&p, info ? &info : nullptr);
            if (message.empty()) message = "out of memory";
            return false;
        }
        png_set_write_fn(p, this, Write, Flush);
        png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(p, PNG_FILTER_TYPE_BASE, kPngFilters);
        png_set_compression_level(p, kZlibLevel);
        png_set_compression_strategy(p, kZlibStrategy);
        png_write_info(p, info);
        const size_t stride = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            png_write_row(p, const_cast<png_bytep>(rgba.data() + static_cast<size_t>(y) * stride));
        png_write_end(p, info);
        png_destroy_write_struct(&p, &info);
        return true;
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

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
               std::string& error) {
    png.clear();
    if (!CheckPixels(width, height, rgba, error)) return false;
    png.reserve(rgba.size() / 16);
    PngWriter writer{&png, {}};
    if (!writer.Encode(width, height, rgba)) {
        error = "PNG encoding failed: " + (writer.message.empty() ? std::string("unknown error") : writer.message);
        png.clear();
        return false;
    }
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
