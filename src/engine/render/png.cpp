/*
 * Renders a camera or the whole screen into the render system's offscreen target, reads the pixels
 * back, and turns RGBA bytes into PNG data. Two encoders share one size check: the first goes
 * through libpng and keeps alpha, the second drops alpha and assembles the chunks itself around a
 * zlib stream. Writing a file uses the first encoder, then a temporary neighbour and a rename. The
 * second keeps its buffers and compressor per thread, so calls on different threads share no
 * state.
 */
#include "engine/render/png.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/render/camera.h"
#include "engine/render/draw.h"
#include "engine/render/offscreen.h"
#include "engine/render/render_system.h"
#include "engine/scene/object.h"
#include "engine/scene/world.h"

namespace tovek {

namespace {

// Demands at least one pixel and exactly four bytes for each, so 2 x 3 needs 24. The encoders walk
// rows through bare pointers and rely on this having passed.
bool CheckPixels(int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
    if (width < 1 || height < 1) {
        error = "picture size " + std::to_string(width) + " x " + std::to_string(height) + " is empty";
        return false;
    }
    // Widened before multiplying: 30000 x 30000 x 4 is 3.6 billion, more than a 32-bit int holds.
    size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (rgba.size() != need) {
        error = "picture of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                std::to_string(need) + " bytes of RGBA, got " + std::to_string(rgba.size());
        return false;
    }
    return true;
}

// Screenshots are flat colours with long runs, which deflate well unfiltered:
// no filter at level 3 is about five times faster than the library's defaults (every filter tried
// on every row, level 6) for about 15 % more bytes (measured by BM_EncodePng1280x720).
constexpr int kPngFilters = PNG_FILTER_NONE;
constexpr int kZlibLevel = 3;
constexpr int kZlibStrategy = Z_DEFAULT_STRATEGY;

// Serves as both the I/O and the error pointer of one libpng run. The output vector is borrowed
// and must outlive Encode.
struct PngWriter {
    std::vector<uint8_t>* out;
    std::string message;

    static void Write(png_structp p, png_bytep data, png_size_t n) {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(p));
        self->out->insert(self->out->end(), data, data + n);
    }
    static void Flush(png_structp) {}
    // libpng requires that an error handler never returns, so this stores the text and jumps back
    // to the setjmp in Encode.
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
        // setjmp gives 0 at first and the work below goes on; after Error jumps it gives 1, and
        // this branch frees both structs. A null info gets here without setjmp having run.
        if (!info || setjmp(png_jmpbuf(p))) {
            png_destroy_write_struct(&p, info ? &info : nullptr);
            if (message.empty()) message = "out of memory";
            return false;
        }
        png_set_write_fn(p, this, Write, Flush);
        png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        // Filter and compression settings must be in place before the first row is written.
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
    // The target belongs to the render system, which reuses it while the size stays the same and
    // replaces it otherwise, so the pointer is not kept beyond this call.
    OffscreenTarget* target = rs.Offscreen(width, height, error);
    if (!target) {
        Log::Error("cannot render camera '" + ShortName(camera.name()) + "': " + error, &camera.object());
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

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png, std::string& error) {
    png.clear();
    if (!CheckPixels(width, height, rgba, error)) return false;
    // A starting guess, not a limit: 1280 x 720 is 3,686,400 bytes of RGBA and reserves 230,400.
    png.reserve(rgba.size() / 16);
    PngWriter writer{&png, {}};
    if (!writer.Encode(width, height, rgba)) {
        error = "PNG encoding failed: " + (writer.message.empty() ? std::string("unknown error") : writer.message);
        // Write may already have appended the first chunks, so a failure would otherwise leave a
        // truncated picture.
        png.clear();
        return false;
    }
    return true;
}

namespace {
// Most significant byte first, as PNG stores its integers: 1280 becomes 00 00 05 00.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
// The length counts the data alone, while the checksum covers type and data, which is why start is
// taken after the length.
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
    // Keeps its capacity between pictures. Old contents don't matter, since the loop writes every
    // byte.
    thread_local std::vector<uint8_t> raw;
    // One filter byte leads each row of three-byte pixels: a width of 1280 takes 3841 bytes.
    raw.resize(h * (1 + w * 3));
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &raw[y * (1 + w * 3)];
        row[0] = 1;
        const uint8_t* src = &rgba[y * w * 4];
        uint8_t* dst = row + 1;
        // The first pixel has no left neighbour, which counts as zero, so it is stored unchanged.
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        for (size_t x = 1; x < w; ++x) {
            const uint8_t* p = src + x * 4;
            uint8_t* d = dst + x * 3;
            // The source still has four bytes a pixel, so p[-4] is the same channel one pixel
            // left. Differences wrap modulo 256: 10 after 250 gives 16, and a decoder's 250 + 16
            // wraps back to 10.
            d[0] = static_cast<uint8_t>(p[0] - p[-4]);
            d[1] = static_cast<uint8_t>(p[1] - p[-3]);
            d[2] = static_cast<uint8_t>(p[2] - p[-2]);
        }
    }
    // One compressor kept for the thread: making its tables anew for every picture costs more than
    // the picture.
    struct Deflater {
        // Zeroed allocator fields make zlib use its own allocation functions.
        z_stream z{};
        bool ok = false;
        Deflater() { ok = deflateInit(&z, Z_BEST_SPEED) == Z_OK; }
        ~Deflater() {
            if (ok) deflateEnd(&z);
        }
    };
    thread_local Deflater deflater;
    thread_local std::vector<uint8_t> packed;
    // Sized for the worst case, so that a single deflate call with Z_FINISH can complete the
    // stream.
    packed.resize(deflateBound(&deflater.z, static_cast<uLong>(raw.size())));
    z_stream& z = deflater.z;
    // The reset forgets the previous picture but keeps the allocated state and the level.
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
    // Only this much of the buffer is this picture; the rest is slack from the worst-case size.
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

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error) {
    if (path.empty()) {
        error = "no file name given for the PNG";
        return false;
    }
    // Encoded before the disk is touched, so bad pixels leave no file behind.
    std::vector<uint8_t> bytes;
    if (!EncodePng(width, height, rgba, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    namespace fs = std::filesystem;
    const fs::path target(path);
    fs::path temp = target;
    // Added to the full path, so "shot.png" goes through "shot.png.part" in the same directory and
    // the rename needn't cross file systems.
    temp += ".part";
    std::FILE* f = std::fopen(temp.string().c_str(), "wb");
    if (!f) {
        std::error_code ec(errno, std::generic_category());
        error = path + ": cannot write (" + ec.message() + ")";
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int writeErr = errno;
    // Closing flushes buffered bytes and can fail too. It stands first in the condition so that
    // the file is closed even after a short write.
    written = (std::fclose(f) == 0) && written;
    if (!written) {
        std::error_code ec(writeErr, std::generic_category());
        error = path + ": writing failed (" + ec.message() + ")";
        std::error_code ignored;
        // A separate error code, so a failed clean-up neither throws nor hides the first reason.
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
