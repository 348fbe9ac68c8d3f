#include "engine/render/png.h"

#include <SDL2/SDL.h>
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
    if (size) out.insert(out.end(), data, data + size);
    PutU32(out, static_cast<uint32_t>(crc32(0L, out.data() + start, static_cast<uInt>(size + 4))));
}

// RGBA pixels as an 8-bit PNG of `channels` (3: RGB, 4: RGBA). Observations go out at every
// decision and screenshots at any size: rows filtered by their left neighbour ("Sub") and
// compressed for speed, which suits flat-coloured pictures well.
bool EncodeFiltered(int width, int height, const std::vector<uint8_t>& rgba, size_t channels, std::vector<uint8_t>& png,
                    std::string& error) {
    png.clear();
    if (!CheckPixels(width, height, rgba, error)) return false;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), c = channels;
    thread_local std::vector<uint8_t> raw;
    raw.resize(h * (1 + w * c));
    for (size_t y = 0; y < h; ++y) {
        uint8_t* row = &raw[y * (1 + w * c)];
        row[0] = 1;
        const uint8_t* src = &rgba[y * w * 4];
        uint8_t* dst = row + 1;
        for (size_t k = 0; k < c; ++k) dst[k] = src[k];
        for (size_t x = 1; x < w; ++x) {
            const uint8_t* p = src + x * 4;
            uint8_t* d = dst + x * c;
            for (size_t k = 0; k < c; ++k) d[k] = static_cast<uint8_t>(p[k] - p[k - 4]);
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
    z_stream& z = deflater.z;
    if (!deflater.ok || deflateReset(&z) != Z_OK) {
        error = "PNG encoding failed: the compressor could not start";
        return false;
    }
    packed.resize(deflateBound(&z, static_cast<uLong>(raw.size())));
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
    png.reserve(8 + 25 + packedSize + 12 + 12);
    png.assign(kSignature, kSignature + 8);
    uint8_t header[13];
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;                         // bits per channel
    header[9] = channels == 4 ? 6 : 2;     // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlace
    PutChunk(png, "IHDR", header, sizeof header);
    PutChunk(png, "IDAT", packed.data(), packedSize);
    PutChunk(png, "IEND", nullptr, 0);
    return true;
}
}  // namespace

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
               std::string& error) {
    return EncodeFiltered(width, height, rgba, 4, png, error);
}

bool EncodePngRgb(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
                  std::string& error) {
    return EncodeFiltered(width, height, rgba, 3, png, error);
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
