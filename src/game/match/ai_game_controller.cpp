#include "game/match/ai_game_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/core/log.h"
#include "engine/scene/fields.h"
#include "engine/scene/world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/slider.h"

namespace tovek::game {

TOVEK_DEFINE_COMPONENT(AIGameController, "AIGameController") {
    fields.Field("friendlyFire", &AIGameController::friendlyFire)
        .Field("leaveButton", &AIGameController::leaveButton)
        .Field("nextButton", &AIGameController::nextButton)
        .Field("isLogEnabled", &AIGameController::isLogEnabled)
        .Field("countDownSlider", &AIGameController::countDownSlider)
        .Field("countDownText", &AIGameController::countDownText)
        .Field("gameText", &AIGameController::gameText)
        .Field("isLauncher", &AIGameController::isLauncher)
        .Field("strongDestructionAudioSource", &AIGameController::strongDestructionAudioSource)
        .Field("weakDestructionAudioSource", &AIGameController::weakDestructionAudioSource);
}

void AIGameController::onCreate() { PublishInstance(this, false); }

namespace {
void Show(Object* o, bool shown) {
    if (o) o->SetActive(shown);
}
template <class T>
Object* ObjectOf(const Ref<T>& r) {
    return r ? &r->object() : nullptr;
}
}  // namespace

void AIGameController::onStart() {
    restartButton = world().FindByPath(kRestartButtonPath);
    if (!restartButton) Log::Error(std::string("CANNOT FIND ") + kRestartButtonPath, &object());
    Show(restartButton, false);
    Show(leaveButton, false);
    Show(nextButton, false);
    Show(ObjectOf(countDownSlider), false);
    Show(ObjectOf(countDownText), false);
    Show(ObjectOf(gameText), false);
    if (isLauncher)
        isGameStarted = true;
    else
        StartSequence(GameStartCountSequence(3.f));
}

TimedSequence AIGameController::GameStartCountSequence(float timeToWait) {
    Show(ObjectOf(countDownSlider), true);
    Show(ObjectOf(countDownText), true);
    // Every pass takes one physics step's time, the first too (it runs in the frame the scene starts,
    // whose length depends on the frame rate), so the count lasts the same game time at any rate.
    // Counting passes instead of summing float steps keeps 3 s at exactly 150 steps of 0.02 s.
    const double step = world().clock().fixedDeltaTime;
    for (int64_t passes = 1; timeToWait > 0.f; ++passes) {
        const double remaining = static_cast<double>(timeToWait) - static_cast<double>(passes) * step;
        const float left = remaining > 1e-3 * step ? static_cast<float>(remaining) : 0.f;
        // A second's number stays until its slider has run down to 0 (at exactly 2 s left it still
        // reads 3), and the number never reads 0 while it is still shown.
        const int whole = std::max(1, static_cast<int>(std::floor(left)) + 1);
        if (countDownText) countDownText->SetText(std::to_string(whole));
        if (countDownSlider) countDownSlider->SetValue(left - std::floor(left));
        co_await NextStep{};
        if (left <= 0.f) break;
    }
    Show(ObjectOf(countDownSlider), false);
    Show(ObjectOf(countDownText), false);
    isGameStarted = true;
}

}  // namespace tovek::game
