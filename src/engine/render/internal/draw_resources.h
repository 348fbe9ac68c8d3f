// Fonts and the textures of texts and images for one SDL renderer, shared by the canvases that draw
// into it. Texts are cached by string, size and weight and evicted when long unused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/draw.h"

struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace tovek::render_detail {

class DrawResources {
  public:
    explicit DrawResources(SDL_Renderer* renderer);
    ~DrawResources();
    DrawResources(const DrawResources&) = delete;
    DrawResources& operator=(const DrawResources&) = delete;

    SDL_Renderer* renderer() const { return renderer_; }

    struct TextTexture {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
        int64_t lastUse = 0;
        /// The text's coverage, one byte a pixel, rows packed (kept when drawing straight into a surface).
        std::vector<uint8_t> mask;
        /// The mask grown by `rimPx` on every side (an outline drawn once under the text), made on
        /// first use; (width + 2 rimPx) x (height + 2 rimPx).
        std::vector<uint8_t> rim;
        int rimPx = 0;
    };
    /// The rim of `text` for an outline of `px` pixels (made once per text and width).
    static const std::vector<uint8_t>& Rim(TextTexture& text, int px);
    /// Texts keep a coverage mask instead of a texture from now on (a canvas that draws straight
    /// into its surface).
    void KeepTextMasks() { keepMasks_ = true; }
    /// One line of text rendered white (tinted at draw time); null texture for an empty line or when
    /// no font could be opened.
    TextTexture& Line(std::string_view line, int pixelSize, FontWeight weight);
    /// Width of one line in pixels.
    int LineWidth(std::string_view line, int pixelSize, FontWeight weight);
    /// Distance between baselines of consecutive lines, pixels.
    int LineSkip(int pixelSize, FontWeight weight);
    /// The image's texture, or null (logged once per path).
    SDL_Texture* Image(const std::string& assetPath, int* width, int* height);

    /// A 1 x 1 white texture. Translucent geometry is drawn through it: the software renderer then
    /// blends each triangle in place instead of through a scratch surface per triangle.
    SDL_Texture* White();

    /// Marks a new picture; texts unused for a while are freed.
    void NextFrame();
    size_t cachedTexts() const { return texts_.size(); }

  private:
    TTF_Font* Font(int pixelSize, FontWeight weight);
    void Evict();

    SDL_Renderer* renderer_;
    bool ttfReady_ = false;
    bool fontMissingLogged_ = false;
    bool keepMasks_ = false;
    int64_t frame_ = 0;
    std::unordered_map<int, TTF_Font*> fonts_;  ///< key: size * 2 + weight
    std::unordered_map<std::string, TextTexture> texts_;
    std::string key_;  ///< reused lookup key
    struct ImageEntry {
        SDL_Texture* texture = nullptr;
        int width = 0;
        int height = 0;
    };
    std::unordered_map<std::string, ImageEntry> images_;
    TextTexture none_;
    SDL_Texture* white_ = nullptr;
    bool whiteTried_ = false;
};

}  // namespace tovek::render_detail
