/*
 * Builds and caches what drawing text and images needs on one SDL renderer: opened fonts, rendered
 * lines of text, image textures and a single white pixel. A text request goes through `Line`,
 * which looks up the line by content, size and weight, and on a miss gets a font from `Font` and
 * renders it in white, keeping either a texture or, with `keepMasks_` set, a coverage mask that
 * `Rim` can widen. `NextFrame` advances the counter that stamps each use of a text, and both ways
 * of dropping old texts compare against that stamp. Failed loads are cached like successes, so
 * they are not retried on every draw.
 */
#include "engine/render/internal/draw_resources.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/quote.h"
#include "engine/io/assets.h"

namespace tovek::render_detail {

namespace {

constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// A screen of text (HUD, menus, the agent monitor) stays well under this; beyond it the least
// recently used half goes.
constexpr size_t kMaxCachedTexts = 512;
// Texts not drawn for this many pictures are freed (a countdown's old numbers).
constexpr int64_t kUnusedFrames = 120;

}  // namespace

DrawResources::DrawResources(SDL_Renderer* renderer) : renderer_(renderer) {
    if (TTF_Init() == 0) {
        ttfReady_ = true;
    } else {
        Log::Error(std::string("text disabled: the font library failed to start (") + TTF_GetError() + ")");
    }
    texts_.reserve(64);
}

// The renderer must still exist here, because `SDL_DestroyRenderer` frees its textures itself.
// Fonts are closed before `TTF_Quit`, which shuts down the library they belong to and runs only to
// match a successful `TTF_Init`.
DrawResources::~DrawResources() {
    if (white_) SDL_DestroyTexture(white_);
    for (auto& [key, t] : texts_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    for (auto& [key, img] : images_)
        if (img.texture) SDL_DestroyTexture(img.texture);
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
    if (ttfReady_) TTF_Quit();
}

TTF_Font* DrawResources::Font(int pixelSize, FontWeight weight) {
    if (!ttfReady_) return nullptr;
    // Size and weight share one integer, with the lowest bit marking bold: 12 px regular is 24, 12
    // px bold is 25 and 13 px regular is 26.
    int key = pixelSize * 2 + (weight == FontWeight::Bold ? 1 : 0);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    const char* path = weight == FontWeight::Bold ? kFontBold : kFontRegular;
    TTF_Font* font = TTF_OpenFont(path, pixelSize);
    if (!font && weight == FontWeight::Bold) font = TTF_OpenFont(kFontRegular, pixelSize);
    if (!font && !fontMissingLogged_) {
        fontMissingLogged_ = true;
        Log::Error(std::string("text disabled: cannot open the font ") + path + " (" + TTF_GetError() +
                   "); install the package fonts-dejavu-core");
    }
    if (font) TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    // A null font is stored too, so a missing file is looked for once per size and weight, not at
    // every text.
    fonts_[key] = font;
    return font;
}

int DrawResources::LineSkip(int pixelSize, FontWeight weight) {
    TTF_Font* font = Font(pixelSize, weight);
    // Without a font the layout still gets a plausible height: 20 px gives 23, the fraction being
    // cut off.
    return font ? TTF_FontLineSkip(font) : static_cast<int>(static_cast<float>(pixelSize) * 1.17f);
}

int DrawResources::LineWidth(std::string_view line, int pixelSize, FontWeight weight) {
    if (line.empty()) return 0;
    // The estimate without a font counts bytes, not characters, so a UTF-8 letter of two bytes
    // counts twice. Ten bytes at 20 px give 120.
    if (!Font(pixelSize, weight))
        return static_cast<int>(static_cast<float>(line.size()) * static_cast<float>(pixelSize) * 0.6f);
    // Measured texts are nearly always drawn next: the cached texture's width saves shaping the
    // line twice a frame.
    return Line(line, pixelSize, weight).width;
}

DrawResources::TextTexture& DrawResources::Line(std::string_view line, int pixelSize, FontWeight weight) {
    if (line.empty()) return none_;
    key_.assign(line);
    // The zero byte keeps text and size apart: without it "A1" at 2 px and "A" at 12 px would both
    // become "A12r". Colour is not in the key, since every line is rendered white.
    key_.push_back('\0');
    key_.append(std::to_string(pixelSize));
    key_.push_back(weight == FontWeight::Bold ? 'b' : 'r');
    auto it = texts_.find(key_);
    if (it != texts_.end()) {
        it->second.lastUse = frame_;
        return it->second;
    }
    TTF_Font* font = Font(pixelSize, weight);
    if (!font) return none_;
    std::string text(line);
    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    TextTexture entry;
    entry.lastUse = frame_;
    if (surface && keepMasks_) {
        // Blended text is white with its coverage in alpha: only the alpha is worth keeping.
        entry.width = surface->w;
        entry.height = surface->h;
        entry.mask.resize(static_cast<size_t>(surface->w) * static_cast<size_t>(surface->h));
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const SDL_PixelFormat* f = surface->format;
        for (int y = 0; y < surface->h; ++y) {
            // Rows are stepped by `pitch`, which may be larger than four bytes times the width,
            // while the mask is packed with exactly `w` bytes per row.
            const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
            uint8_t* out = entry.mask.data() + static_cast<size_t>(y) * static_cast<size_t>(surface->w);
            for (int x = 0; x < surface->w; ++x) {
                uint32_t px;
                std::memcpy(&px, row + static_cast<size_t>(x) * 4, 4);
                out[x] = static_cast<uint8_t>((px & f->Amask) >> f->Ashift);
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_FreeSurface(surface);
    } else if (surface) {
        entry.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        entry.width = surface->w;
        entry.height = surface->h;
        if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
        SDL_FreeSurface(surface);
    }
    // Evicting before the insert keeps the new entry out of the selection. An entry whose
    // rendering failed is stored as well, with zero size and neither texture nor mask.
    if (texts_.size() >= kMaxCachedTexts) Evict();
    return texts_.emplace(key_, entry).first->second;
}

// Each text holds one rim, for the last `px` asked for; another width overwrites the vector that
// earlier references point to. The result is `px` larger than the mask on every side, so it has to
// be placed `px` further out than the text.
const std::vector<uint8_t>& DrawResources::Rim(TextTexture& t, int px) {
    if (t.rimPx == px && !t.rim.empty()) return t.rim;
    const int w = t.width + 2 * px, h = t.height + 2 * px;
    t.rim.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    t.rimPx = px;
    if (t.mask.empty()) return t.rim;
    // The strongest coverage within `px` pixels along either axis: the same rim the four shifted
    // copies of a text used to paint, in one pass.
    auto at = [&](int x, int y) -> uint8_t {
        if (x < 0 || y < 0 || x >= t.width || y >= t.height) return 0;
        return t.mask[static_cast<size_t>(y) * static_cast<size_t>(t.width) + static_cast<size_t>(x)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = x - px, sy = y - px;
            // Five samples are taken: the pixel itself and the four exactly `px` away. With `px` =
            // 2, a lone mask pixel at (0, 0) marks (2, 2), (0, 2), (4, 2), (2, 0) and (2, 4) in
            // the rim.
            uint8_t v = std::max({at(sx - px, sy), at(sx + px, sy), at(sx, sy - px), at(sx, sy + px), at(sx, sy)});
            t.rim[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = v;
        }
    return t.rim;
}

void DrawResources::Evict() {
    std::vector<int64_t> uses;
    uses.reserve(texts_.size());
    for (const auto& [key, t] : texts_) uses.push_back(t.lastUse);
    std::nth_element(uses.begin(), uses.begin() + static_cast<long>(uses.size() / 2), uses.end());
    // The median use is the cut, and ties with it go too. Uses of 3, 3, 5 and 9 in frame 9 give a
    // cut of 5, so three entries go.
    int64_t cut = uses[uses.size() / 2];
    for (auto it = texts_.begin(); it != texts_.end();) {
        // Texts used in the current frame are spared, so an entry that `Line` returned earlier in
        // this picture stays valid. The cache can therefore grow past its limit when one picture
        // uses that many texts.
        if (it->second.lastUse <= cut && it->second.lastUse != frame_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

SDL_Texture* DrawResources::White() {
    // The flag is separate from the pointer so that a failed creation is not attempted again.
    if (whiteTried_) return white_;
    whiteTried_ = true;
    white_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 1, 1);
    if (!white_) return nullptr;
    const uint8_t pixel[4] = {255, 255, 255, 255};
    SDL_UpdateTexture(white_, nullptr, pixel, 4);
    SDL_SetTextureBlendMode(white_, SDL_BLENDMODE_BLEND);
    return white_;
}

void DrawResources::NextFrame() {
    ++frame_;
    // The sweep runs on every 60th frame, so an unused text lasts somewhat beyond the limit: last
    // used in frame 60, it has age 120 in frame 180, which is still kept, and goes in frame 240.
    if (frame_ % 60 != 0) return;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUse > kUnusedFrames) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

SDL_Texture* DrawResources::Image(const std::string& assetPath, int* width, int* height) {
    auto it = images_.find(assetPath);
    if (it == images_.end()) {
        ImageEntry entry;
        std::filesystem::path file;
        std::string error;
        if (!Assets::Resolve(assetPath, file, error)) {
            Log::Error("image " + QuoteText(assetPath) + ": " + error);
        } else if (SDL_Surface* s = IMG_Load(file.string().c_str())) {
            entry.texture = SDL_CreateTextureFromSurface(renderer_, s);
            entry.width = s->w;
            entry.height = s->h;
            SDL_FreeSurface(s);
            if (entry.texture)
                SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
            else
                Log::Error("image " + QuoteText(assetPath) + ": " + SDL_GetError());
        } else {
            Log::Error("image " + QuoteText(file.string()) + ": " + IMG_GetError());
        }
        // Failures are stored with a null texture, which is why each path is logged only once.
        // Images stay until the destructor, so a file changed on disk is not read again.
        it = images_.emplace(assetPath, entry).first;
    }
    if (width) *width = it->second.width;
    if (height) *height = it->second.height;
    return it->second.texture;
}

}  // namespace tovek::render_detail
