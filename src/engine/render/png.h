// Pictures out of the game: a camera (or the whole screen) rendered offscreen at any size, read
// back as RGBA8, and PNG files and bytes (screenshots, the trainer's camera observations).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

class Camera;
class World;

/// Renders what `camera` sees over a whole width x height picture (its viewport rectangle is not
/// used; the view keeps the camera's orthographic size, so the visible width follows w / h) without
/// the UI overlay. `rgba` receives width * height * 4 bytes, rows from the top down. False when the
/// size is out of range or no picture could be made (logged).
bool RenderCameraToPixels(Camera& camera, int width, int height, std::vector<uint8_t>& rgba);
/// What the player sees on a width x height screen: every camera in its viewport, then the UI.
bool RenderScreenToPixels(World& world, int width, int height, std::vector<uint8_t>& rgba);

/// Encodes RGBA8 pixels (rows from the top down) as PNG bytes.
bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png, std::string& error);
/// The same as three 8-bit colour channels (no alpha), written for speed (pictures sent every step).
bool EncodePngRgb(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png,
                  std::string& error);
/// Writes a PNG file. The file appears whole or not at all: an existing file is replaced only once
/// the new one is written. On failure `error` names the path and the reason.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba, std::string& error);

}  // namespace tovek
