// Objects that accept fingers: fighters and badges. A finger belongs to the touchable it began on.
#pragma once

#include "game/common/touch_sample.h"

namespace tovek::game {

class ITouchable {
  public:
    virtual ~ITouchable() = default;
    virtual void OnTouchBegan(const TouchSample& touch) = 0;
    virtual void OnTouchMoved(const TouchSample& touch) = 0;
    virtual void OnTouchEnded(const TouchSample& touch, bool isToucherPlayer) = 0;
    virtual bool CanTouch(bool isToucherPlayer) = 0;
};

}  // namespace tovek::game
