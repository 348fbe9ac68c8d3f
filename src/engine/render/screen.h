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
};

}  // namespace tovek
