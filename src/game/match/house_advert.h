// The house advert on screen: a modal overlay over the whole picture that takes every touch while it
// is shown. Its close button can be used after `closableAfter` seconds; after `closeAfter` seconds it
// closes by itself. The game clock runs on underneath.
#pragma once

#include "engine/scene/component.h"

namespace tovek {
class Button;
}

namespace tovek::game {

class HouseAdvert : public Component {
    TOVEK_COMPONENT(HouseAdvert, Component)
    Ref<Button> closeButton;
    /// Seconds of game time before the close button works.
    float closableAfter = 3.f;
    /// Seconds of game time after which the advert closes itself.
    float closeAfter = 10.f;

    void onStart() override;
    void onFixedStep() override;
    /// The close button's operation; does nothing before `closableAfter`.
    void Close();
    bool IsClosable() const;

  private:
    void UpdateButton();
    double shownAt_ = 0.0;
    int lastShownSeconds_ = -1;
};

}  // namespace tovek::game
