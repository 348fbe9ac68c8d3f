/*
 * Reads and writes the display settings of the current GameContext; the class holds no state of
 * its own, so each call acts on whichever context is current.
 */
#include "engine/render/screen.h"

#include <algorithm>

#include "engine/core/game_context.h"

namespace tovek {

int Screen::width() {
    return GameContext::Current().screenWidth;
}
int Screen::height() {
    return GameContext::Current().screenHeight;
}

void Screen::SetSize(int width, int height) {
    GameContext& c = GameContext::Current();
    c.screenWidth = std::max(1, width);
    c.screenHeight = std::max(1, height);
}

int Screen::qualityLevel() {
    return GameContext::Current().qualityLevel;
}
void Screen::SetQualityLevel(int level) {
    GameContext::Current().qualityLevel = std::max(0, level);
}
int Screen::targetFrameRate() {
    return GameContext::Current().targetFrameRate;
}
// A negative rate becomes 0, which leaves the loop's own rate.
void Screen::SetTargetFrameRate(int fps) {
    GameContext::Current().targetFrameRate = std::max(0, fps);
}

}  // namespace tovek
