#include "engine/render/png.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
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

void PutBe32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

void AppendChunk(std::vector<uint8_t>& png, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBe32(head, static_cast<uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    png.insert(png.end(), head, head + 8);
    if (size) png.insert(png.end(), data, data + size);
    uLong crc = crc32(0L, nullptr, 0);
    crc = crc32(crc, head + 4, 4);
    if (size) crc = crc32(crc, data, static_cast<uInt>(size));
    uint8_t tail[4];
    PutBe32(tail, static_cast<uint32_t>(crc));
    png.insert(png.end(), tail, tail + 4);
}

// One compressor and filter buffer per thread, reset for each picture: starting a compressor
// allocates its whole window, which would cost more than encoding a small picture.
struct PngEncoder {
    z_stream stream{};
    bool ready = false;
    std::vector<uint8_t> filtered;
    PngEncoder() { ready = deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~PngEncoder() {
        if (ready) deflateEnd(&stream);
    }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;
    static PngEncoder& ForThisThread() {
        thread_local PngEncoder encoder;
        return encoder;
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
    // Encoded here rather than through the image library: an agent's camera is encoded at every
    // decision, and the fastest deflate over rows filtered by their left neighbour keeps flat
    // pictures small at a fraction of the default effort.
    PngEncoder& enc = PngEncoder::ForThisThread();
    if (!enc.ready) {
        error = "PNG encoding failed: the compressor did not start";
        return false;
    }
    const size_t row = static_cast<size_t>(width) * 4;
    enc.filtered.resize((row + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rgba.data() + static_cast<size_t>(y) * row;
        uint8_t* dst = enc.filtered.data() + static_cast<size_t>(y) * (row + 1);
        dst[0] = 1;  // "Sub": each byte minus the same channel of the pixel to its left
        std::memcpy(dst + 1, src, 4);
        for (size_t i = 4; i < row; ++i) dst[1 + i] = static_cast<uint8_t>(src[i] - src[i - 4]);
    }
    if (deflateReset(&enc.stream) != Z_OK) {
        error = "PNG encoding failed: the compressor could not restart";
        return false;
    }
    const uLong bound = deflateBound(&enc.stream, static_cast<uLong>(enc.filtered.size()));
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.reserve(8 + 25 + 12 + bound + 12);
    png.insert(png.end(), kSignature, kSignature + 8);
    uint8_t header[13];
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bits per channel
    header[9] = 6;   // RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filters
    header[12] = 0;  // not interlaced
    AppendChunk(png, "IHDR", header, sizeof header);
    // The compressed stream goes straight into place behind its chunk header.
    const size_t at = png.size();
    png.resize(at + 8 + bound);
    enc.stream.next_in = enc.filtered.data();
    enc.stream.avail_in = static_cast<uInt>(enc.filtered.size());
    enc.stream.next_out = png.data() + at + 8;
    enc.stream.avail_out = static_cast<uInt>(bound);
    if (deflate(&enc.stream, Z_FINISH) != Z_STREAM_END) {
        png.clear();
        error = "PNG encoding failed: the compressed picture did not fit";
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(enc.stream.total_out);
    PutBe32(png.data() + at, length);
    std::memcpy(png.data() + at + 4, "IDAT", 4);
    png.resize(at + 8 + length);
    uint8_t crc[4];
    PutBe32(crc, static_cast<uint32_t>(crc32(crc32(0L, nullptr, 0), png.data() + at + 4, length + 4)));
    png.insert(png.end(), crc, crc + 4);
    AppendChunk(png, "IEND", nullptr, 0);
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
