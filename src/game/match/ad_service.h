// Where adverts come from. The game asks for a video advert between sets; what shows it is a seam.
// The standard service is the house advert: a modal overlay, drawn by the game itself, that promotes
// the game's own modes. Nothing is fetched from anywhere.
#pragma once

#include <memory>
#include <string>

namespace tovek::game {

class AdService {
  public:
    virtual ~AdService() = default;
    /// Once, with the build's game identifier.
    virtual void Initialize(const std::string& gameId) = 0;
    /// Whether the named placement can be shown now.
    virtual bool IsReady(const std::string& placement) = 0;
    /// Shows the placement; throws on failure.
    virtual void Show(const std::string& placement) = 0;

    /// The current service (the house advert unless replaced).
    static AdService& Current();
    /// Replaces the service (null restores the house advert); returns the previous one.
    static std::unique_ptr<AdService> Set(std::unique_ptr<AdService> service);
};

/// Shows the "house_advert" template in the running world; ready for the placement "video" when no
/// house advert is on screen already.
class HouseAdService : public AdService {
  public:
    static constexpr const char* kTemplate = "house_advert";
    void Initialize(const std::string& gameId) override { gameId_ = gameId; }
    bool IsReady(const std::string& placement) override;
    void Show(const std::string& placement) override;
    const std::string& gameId() const { return gameId_; }

  private:
    std::string gameId_;
};

}  // namespace tovek::game
