// The size of the picture the player sees, in pixels. The app sets it from the command line and
// from window resizes; cameras map their normalised viewports onto it.
#pragma once

namespace tovek {

class Screen {
  public:
    static int width();
    static int height();
    /// Sizes below 1 pixel are raised to 1, so conversions never divide by zero.
    static void SetSize(int width, int height);
    /// The renderer's quality level (an index; the software renderer draws the same at every level).
    static int qualityLevel();
    static void SetQualityLevel(int level);
    /// Frames per second asked of a windowed loop; 0 leaves the loop's own rate.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);
};

}  // namespace tovek
