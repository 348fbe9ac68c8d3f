// Services the match flow talks to, replaced by recorders: analytics events, and an advert service
// whose readiness and failures a test sets.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "game/match/ad_service.h"
#include "game/match/analytics_service.h"

namespace tovek::game::testing {

struct RecordedEvent {
    std::string event;
    std::string level;
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingAnalytics : public AnalyticsService {
  public:
    explicit RecordingAnalytics(std::vector<RecordedEvent>& out) : out_(out) {}
    void LevelEvent(std::string_view event, std::string_view level, float) override {
        out_.push_back({std::string(event), std::string(level)});
    }

  private:
    std::vector<RecordedEvent>& out_;
};

class FakeAds : public AdService {
  public:
    void Initialize(const std::string& id) override { gameId = id; }
    bool IsReady(const std::string& placement) override {
        if (throwOnReady) throw std::runtime_error("service down");
        return ready && placement == "video";
    }
    void Show(const std::string&) override { ++shown; }
    std::string gameId;
    bool ready = true;
    bool throwOnReady = false;
    int shown = 0;
};

/// Installs a recording analytics service for the test's life.
class AnalyticsRecorder {
  public:
    AnalyticsRecorder() { previous_ = AnalyticsService::Set(std::make_unique<RecordingAnalytics>(events)); }
    ~AnalyticsRecorder() { AnalyticsService::Set(std::move(previous_)); }
    std::vector<RecordedEvent> events;

  private:
    std::unique_ptr<AnalyticsService> previous_;
};

}  // namespace tovek::game::testing
