// The type scale: the few sizes every text of the HUD, the menu, the badges and the set texts
// takes, in reference pixels, named so that scenes pick a role ("size": "body") rather than a
// number, and a change of taste is made here once.
#pragma once

#include <string>
#include <string_view>

namespace tovek::type_scale {

inline constexpr float kCaption = 16.f;   ///< fine print: notes, the training monitor
inline constexpr float kBody = 20.f;      ///< help lines, readouts, descriptions
inline constexpr float kLabel = 28.f;     ///< buttons, tag lines
inline constexpr float kHeading = 36.f;   ///< card titles, the small buttons
inline constexpr float kNumber = 48.f;    ///< badge damage, countdowns, the CPU level
inline constexpr float kTitle = 80.f;     ///< the game's name
inline constexpr float kDisplay = 120.f;  ///< a set's result across the screen

/// The size named `name` ("caption", "body", "label", "heading", "number", "title", "display").
bool SizeNamed(std::string_view name, float& px);
/// The names, for messages: "caption, body, ...".
std::string Names();

}  // namespace tovek::type_scale
