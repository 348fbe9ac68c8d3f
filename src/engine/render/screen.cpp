/*
 * Keeps the picture's size, quality level and target frame rate in variables shared by the whole
 * program; the setters clamp before storing, so a size of 0 x -5 reads back as 1 x 1.
 */
#include "engine/render/screen.h"

#include <algorithm>

namespace tovek {

namespace {
int g_width = 1280;
int g_height = 720;
int g_quality = 0;
int g_targetFrameRate = 0;
}  // namespace

int Screen::width() { return g_width; }
int Screen::height() { return g_height; }

void Screen::SetSize(int width, int height) {
    g_width = std::max(1, width);
    g_height = std::max(1, height);
}

int Screen::qualityLevel() { return g_quality; }
void Screen::SetQualityLevel(int level) { g_quality = std::max(0, level); }
int Screen::targetFrameRate() { return g_targetFrameRate; }
void Screen::SetTargetFrameRate(int fps) { g_targetFrameRate = std::max(0, fps); }

}  // namespace tovek
