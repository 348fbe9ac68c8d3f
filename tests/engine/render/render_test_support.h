// Shared by the render tests: a world whose screen has a known size, and pixel reads with y up.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/render/screen.h"
#include "support/world_fixture.h"

namespace tovek::testing {

/// Sets the screen size for a test and puts the previous one back.
class ScreenSize {
  public:
    ScreenSize(int w, int h) : w_(Screen::width()), h_(Screen::height()) { Screen::SetSize(w, h); }
    ~ScreenSize() { Screen::SetSize(w_, h_); }

  private:
    int w_, h_;
};

/// RGBA8 rows from the top down, read at (x, y) counted from the bottom-left corner.
inline std::array<int, 4> PixelAt(const std::vector<uint8_t>& rgba, int width, int height, int x, int y) {
    size_t i = (static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

}  // namespace tovek::testing
