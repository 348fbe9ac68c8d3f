/*
 * Measures everything from one time stamp taken at start: each fixed step either destroys the
 * object or refreshes the button, and Close repeats the time test itself instead of relying on the
 * button's state.
 */
#include "game/match/house_advert.h"

#include <cmath>

#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/button.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(HouseAdvert, "HouseAdvert") {
    fields.Field("closeButton", &HouseAdvert::closeButton)
        .Field("closableAfter", &HouseAdvert::closableAfter)
        .Field("closeAfter", &HouseAdvert::closeAfter)
        .Method("Close", &HouseAdvert::Close);
}

void HouseAdvert::onStart() {
    shownAt_ = world().clock().NowPrecise();
    UpdateButton();
}

bool HouseAdvert::IsClosable() const {
    return world().clock().NowPrecise() - shownAt_ + 1e-6 >= closableAfter;
}

void HouseAdvert::UpdateButton() {
    if (!closeButton) return;
    const bool closable = IsClosable();
    closeButton->interactable = closable;
    const double left = closableAfter - (world().clock().NowPrecise() - shownAt_);
    // Rounding up keeps the count at 1 or more while the button is locked: with closableAfter 3
    // and 0.5 s gone, left is 2.5 and the label says 3. The 1e-6 matches the tolerance in
    // IsClosable.
    const int seconds = closable ? 0 : static_cast<int>(std::ceil(left - 1e-6));
    if (seconds != lastShownSeconds_) {
        lastShownSeconds_ = seconds;
        closeButton->label = closable ? "Close" : "Close in " + std::to_string(seconds);
    }
}

void HouseAdvert::onFixedStep() {
    if (world().clock().NowPrecise() - shownAt_ + 1e-6 >= closeAfter) {
        world().Destroy(&object());
        return;
    }
    UpdateButton();
}

void HouseAdvert::Close() {
    if (IsClosable()) world().Destroy(&object());
}

}  // namespace tovek::game
