// The one way content reaches the game: JSON files under the assets folder, parsed once and cached.
// Every error names the file and the line.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tovek {

using Json = nlohmann::json;

class Assets {
  public:
    /// The assets folder: --data-dir, else $TOVEK_ASSETS, else the source tree's assets folder.
    static void SetRoot(std::filesystem::path root);
    static const std::filesystem::path& Root();
    /// A second folder whose files add to the root's, never replacing one (the test suite keeps its
    /// fixtures there, so they are not shipped); empty: none.
    static void SetOverlay(std::filesystem::path overlay);
    static const std::filesystem::path& Overlay();
    /// Parses <overlay>/<relative> itself (a list the overlay adds to the root's); null with an empty
    /// `error` when there is no overlay or it has no such file.
    static const Json* LoadOverlayJson(const std::string& relative, std::string& error);
    /// Resolves a relative asset name inside the root; rejects absolute names and ".." so that a data
    /// file cannot reach outside the assets folder.
    static bool Resolve(const std::string& relative, std::filesystem::path& out, std::string& error);

    /// Parses assets/<relative>; on failure `error` reads "file:line:column: message".
    static const Json* LoadJson(const std::string& relative, std::string& error);
    /// Parses any file (tools, touch scripts); not cached.
    static bool ParseFile(const std::filesystem::path& file, Json& out, std::string& error);
    /// Parses text; `name` labels errors.
    static bool ParseText(const std::string& text, const std::string& name, Json& out, std::string& error);
    static bool ReadText(const std::filesystem::path& file, std::string& out, std::string& error);
    static void ClearCache();
};

}  // namespace tovek
