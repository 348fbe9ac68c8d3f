/*
 * Replays and records touch input as text with one JSON object per line. Parsing checks the whole
 * script up front and fills two lists in frame order, one of touch entries and one of restart
 * frames. Feeding walks the entries with a cursor that only moves forward, so frames must be fed
 * in rising order; it turns each entry into a pixel sample and remembers where each finger was
 * last. The recorder writes lines in the same format, and its first write error sticks until Close
 * hands it over.
 */
#include "app/touch_script.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/output_file.h"
#include "engine/io/assets.h"
#include "engine/io/json_text.h"

namespace tovek::app {

namespace {

using Json = nlohmann::json;

// An empty result means either that neither key is present, with `error` untouched, or that the
// pair is bad, with `error` set. Callers therefore pass an empty `error` and test it afterwards.
std::optional<Vec2> ReadPair(const Json& j, const char* kx, const char* ky, const char* what, std::string& error) {
    const bool hx = j.contains(kx), hy = j.contains(ky);
    if (!hx && !hy) return std::nullopt;
    if (hx != hy) {
        error = std::string(what) + " needs both " + QuoteText(kx) + " and " + QuoteText(ky);
        return std::nullopt;
    }
    if (!j[kx].is_number() || !j[ky].is_number()) {
        error = QuoteText(kx) + " and " + QuoteText(ky) + " must be numbers";
        return std::nullopt;
    }
    // The range is checked on the double, before the value is narrowed to float; 1e7 itself still
    // passes.
    for (const char* k : {kx, ky}) {
        const double v = j[k].get<double>();
        if (!std::isfinite(v) || std::fabs(v) > 1e7) {
            error = std::string("\"") + k + "\" is out of range (at most 1e7 in size)";
            return std::nullopt;
        }
    }
    return Vec2{j[kx].get<float>(), j[ky].get<float>()};
}

}  // namespace

bool TouchScript::Load(const std::string& path, std::string& error) {
    std::string text;
    if (!Assets::ReadText(path, text, error)) {
        error = "touch script " + error;
        return false;
    }
    return Parse(text, path, error);
}

// Starts from a clean state, so one object can parse again. A failure leaves both lists empty, and
// a bad last line thus discards the good ones before it.
bool TouchScript::Parse(const std::string& text, const std::string& name, std::string& error) {
    entries_.clear();
    restartFrames_.clear();
    // Shared by key lines and touch lines, so both kinds stand in one order. Equal frames are
    // allowed, and -1 lets the first line name frame 0.
    int64_t lastFrame = -1;
    next_ = 0;
    lastPosition_.clear();
    pendingEnds_.clear();
    name_ = name;
    std::istringstream in(text);
    std::string lineText;
    int line = 0;
    auto fail = [&](const std::string& message) {
        error = name + ":" + std::to_string(line) + ": " + message;
        entries_.clear();
        restartFrames_.clear();
        return false;
    };
    static const char* kKeys[] = {"frame", "finger", "phase", "x", "y", "wx", "wy", "dx", "dy", "at", "press"};
    while (std::getline(in, lineText)) {
        // Counted before blank lines are skipped, so that messages give the line number an editor
        // shows.
        ++line;
        if (lineText.find_first_not_of(" \t\r") == std::string::npos) continue;
        Json j;
        JsonFault fault;
        if (!ParseJson(lineText, j, fault)) return fail(DescribeLineFault(fault));
        if (!j.is_object()) return fail("each line must be a JSON object");
        // Key lines are handled apart because "key" is not in kKeys and would be refused as
        // unknown below.
        if (j.contains("key")) {
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != "frame" && it.key() != "key")
                    return fail("a key line has only \"frame\" and \"key\", not " + QuoteText(it.key()));
            if (!j.contains("frame") || !j["frame"].is_number_integer() || j["frame"].get<int64_t>() < 0)
                return fail("\"frame\" must be a non-negative integer");
            if (!j["key"].is_string() || j["key"].get<std::string>() != "R")
                return fail("\"key\" must be \"R\", the restart key (the only key a session records)");
            const int64_t frame = j["frame"].get<int64_t>();
            if (frame < lastFrame)
                return fail("frame " + std::to_string(frame) + " comes after frame " + std::to_string(lastFrame) +
                            ": lines must be in frame order");
            lastFrame = frame;
            // Appended in frame order, which keeps the list sorted for the binary search in
            // RestartsAt.
            restartFrames_.push_back(frame);
            continue;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            bool known = false;
            for (const char* k : kKeys) known |= it.key() == k;
            if (!known) return fail("unknown key " + QuoteText(it.key()));
        }
        Entry e;
        e.line = line;
        if (!j.contains("frame") || !j["frame"].is_number_integer() || j["frame"].get<int64_t>() < 0)
            return fail("\"frame\" must be a non-negative integer");
        e.frame = j["frame"].get<int64_t>();
        if (e.frame < lastFrame)
            return fail("frame " + std::to_string(e.frame) + " comes after frame " + std::to_string(lastFrame) +
                        ": lines must be in frame order");
        lastFrame = e.frame;
        if (j.contains("press")) {
            if (!j["press"].is_string() || j["press"].get<std::string>().empty())
                return fail("\"press\" must be the object path of a UI element");
            // "frame" and "press" are both known to be present here, so a size of 2 means there is
            // nothing else.
            if (j.size() != 2) return fail("a press line takes only \"frame\" and \"press\"");
            e.press = j["press"].get<std::string>();
            entries_.push_back(e);
            continue;
        }
        // Compared as 64-bit before narrowing: 2147483648 is refused instead of wrapping to a
        // negative finger.
        if (!j.contains("finger") || !j["finger"].is_number_integer() || j["finger"].get<int64_t>() < INT32_MIN ||
            j["finger"].get<int64_t>() > INT32_MAX)
            return fail("\"finger\" must be a 32-bit integer");
        e.finger = j["finger"].get<int32_t>();
        if (!j.contains("phase") || !j["phase"].is_string())
            return fail("\"phase\" must be one of Began, Moved, Stationary, Ended, Canceled");
        if (!ParseFingerPhase(j["phase"].get<std::string>().c_str(), e.phase))
            return fail("unknown phase " + QuoteText(j["phase"].get<std::string>()) +
                        " (expected Began, Moved, Stationary, Ended or Canceled)");
        std::string pairError;
        e.screen = ReadPair(j, "x", "y", "a pixel position", pairError);
        if (!pairError.empty()) return fail(pairError);
        if (j.contains("at")) {
            // Beside "at", wx and wy are each an optional offset.
            Json offset = Json::object();
            // Filling a missing key with 0 satisfies ReadPair's demand for both: "wx": 2 alone
            // becomes the offset (2, 0).
            for (const char* k : {"wx", "wy"}) offset[k] = j.contains(k) ? j[k] : Json(0);
            e.world = ReadPair(offset, "wx", "wy", "an offset", pairError);
        } else {
            e.world = ReadPair(j, "wx", "wy", "a world position", pairError);
        }
        if (!pairError.empty()) return fail(pairError);
        // Has to precede the next check: with "at", `e.world` is set even when the line has no wx
        // or wy, and the message would then blame keys that were not given.
        if (j.contains("at") && e.screen) return fail("give the position as x/y or as \"at\", not both");
        if (e.screen && e.world) return fail("give the position as x/y or as wx/wy, not both");
        if (j.contains("at")) {
            if (!j["at"].is_string() || j["at"].get<std::string>().empty())
                return fail("\"at\" must be the name of an object (a non-empty string)");
            e.at = j["at"].get<std::string>();
            // With "at", wx/wy move the point off the object's origin.
            e.atOffset = e.world.value_or(Vec2{});
            // Feed tests `world` before `at`, so an offset left here would be played as a world
            // position.
            e.world.reset();
        }
        e.delta = ReadPair(j, "dx", "dy", "a delta", pairError);
        if (!pairError.empty()) return fail(pairError);
        const bool positioned = e.screen || e.world || !e.at.empty();
        if (!positioned && !e.delta) return fail("a sample needs a position (x/y, wx/wy or at) or a delta");
        // A delta is added to the finger's last position, and a Began sample takes none from
        // earlier touches.
        if (e.phase == FingerPhase::Began && !positioned)
            return fail("a Began sample needs a position (x/y, wx/wy or at)");
        entries_.push_back(e);
    }
    return true;
}

// Independent of Feed's cursor: it consumes nothing and may be asked for any frame, in any order.
bool TouchScript::RestartsAt(int64_t frame) const {
    return std::binary_search(restartFrames_.begin(), restartFrames_.end(), frame);
}

// For callers without a scene: lines with "at" or "press" yield no sample, and the reason is
// dropped.
void TouchScript::Feed(int64_t frame, const std::function<Vec2(Vec2)>& worldToScreen, std::vector<TouchSample>& out) {
    std::string error;
    Feed(
        frame, worldToScreen, [](const std::string&, Vec2) { return std::optional<Vec2>{}; }, nullptr, out, error);
}

// Appends to `out` the samples due at `frame`. A line that cannot be resolved is skipped and the
// others are still delivered, so `out` may hold samples when the result is false; `error` names
// the first such line. `locate` may be null, but the other two functions must be callable when a
// line needs them.
bool TouchScript::Feed(int64_t frame, const std::function<Vec2(Vec2)>& worldToScreen,
                       const ObjectToScreen& objectToScreen, const UiLocator& locate, std::vector<TouchSample>& out,
                       std::string& error) {
    bool ok = true;
    // Lifts from earlier presses go out before this frame's new samples. The test is `<=`, so a
    // press at frame 10 is lifted at 11, or at 15 if that is the next frame fed.
    for (auto it = pendingEnds_.begin(); it != pendingEnds_.end();) {
        if (it->frame <= frame) {
            out.push_back(it->sample);
            it = pendingEnds_.erase(it);
        } else {
            ++it;
        }
    }
    while (next_ < entries_.size() && entries_[next_].frame < frame) ++next_;  // frames already gone
    // Entries of frames that were passed over are dropped, not delivered late; the cursor stops at
    // the first later entry and waits there for the next call.
    for (; next_ < entries_.size() && entries_[next_].frame == frame; ++next_) {
        const Entry& e = entries_[next_];
        if (!e.press.empty()) {
            std::string why = "presses need a running scene";
            // The preset reason serves when there is no locator.
            std::optional<Vec2> centre = locate ? locate(e.press, why) : std::nullopt;
            if (!centre) {
                if (ok) error = name_ + ":" + std::to_string(e.line) + ": " + why;
                ok = false;
                continue;
            }
            TouchSample s;
            // Derived from the script line, so two presses in one frame act as separate fingers.
            s.fingerId = kPressFingerBase + e.line;
            s.phase = FingerPhase::Began;
            s.position = *centre;
            out.push_back(s);
            s.phase = FingerPhase::Ended;
            // The lift is held back a frame and reuses the position of the press, even if the
            // element has moved since.
            pendingEnds_.push_back({frame + 1, s});
            continue;
        }
        auto last = std::find_if(lastPosition_.begin(), lastPosition_.end(),
                                 [&](const std::pair<int32_t, Vec2>& p) { return p.first == e.finger; });
        // Began starts a new touch: a position left by an earlier touch of the same finger must
        // not produce a delta.
        const bool hasLast = last != lastPosition_.end() && e.phase != FingerPhase::Began;
        TouchSample s;
        s.fingerId = e.finger;
        s.phase = e.phase;
        if (e.screen) {
            s.position = *e.screen;
        } else if (e.world) {
            s.position = worldToScreen(*e.world);
        } else if (!e.at.empty()) {
            const std::optional<Vec2> p = objectToScreen(e.at, e.atOffset);
            if (!p) {
                if (ok)
                    error = name_ + ":" + std::to_string(e.line) + ": no active object named " + QuoteText(e.at) +
                            " at frame " + std::to_string(frame);
                ok = false;
                continue;
            }
            s.position = *p;
        } else {
            // Only a delta was given: from (100, 50), a delta of (5, -2) leads to (105, 48).
            s.position = (hasLast ? last->second : Vec2{}) + *e.delta;
        }
        // A delta in the script wins over the computed one; without it, moving from (100, 50) to
        // (110, 50) gives (10, 0).
        if (e.delta)
            s.deltaPosition = *e.delta;
        else
            s.deltaPosition = hasLast ? s.position - last->second : Vec2{};
        if (last != lastPosition_.end())
            last->second = s.position;
        else
            lastPosition_.emplace_back(e.finger, s.position);
        out.push_back(s);
    }
    return ok;
}

// Covers a recorder dropped without Close, where the result is lost; after Close the pointer is
// null and nothing is closed twice.
TouchRecorder::~TouchRecorder() {
    if (file_) std::fclose(file_);
}

// Opening with "w" empties an existing file at once.
bool TouchRecorder::Open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot write touch recording " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// After the first failure nothing more is written, so the message keeps the original cause.
// `errno` is cleared first to keep out a stale reason, and EIO stands in when the library sets
// none.
bool TouchRecorder::Put(const char* text, size_t size) {
    if (!file_ || !error_.empty()) return false;
    errno = 0;
    if (std::fwrite(text, 1, size, file_) != size) {
        error_ = "cannot write touch recording " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// Nine significant digits are enough to read a float back exactly, so a replay gets the recorded
// positions.
bool TouchRecorder::Write(int64_t frame, const std::vector<TouchSample>& samples) {
    char buf[256];
    for (const TouchSample& s : samples) {
        const int n = std::snprintf(
            buf, sizeof buf,
            "{\"frame\": %lld, \"finger\": %d, \"phase\": \"%s\", \"x\": %.9g, \"y\": %.9g, \"dx\": %.9g, "
            "\"dy\": %.9g}\n",
            static_cast<long long>(frame), s.fingerId, FingerPhaseName(s.phase), s.position.x, s.position.y,
            s.deltaPosition.x, s.deltaPosition.y);
        if (!Put(buf, static_cast<size_t>(n))) return false;
    }
    // A frame without samples costs no flush. Past this point at least one Put has succeeded, so
    // `file_` is not null.
    if (samples.empty()) return error_.empty();
    // Each frame is complete on disk, so the recording of a session that crashes still replays.
    errno = 0;
    if (std::fflush(file_) != 0) {
        error_ = "cannot write touch recording " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// Writes the line that Parse accepts as a restart. Calls must keep frame order with Write, since
// Parse refuses a frame lower than the one before.
bool TouchRecorder::WriteRestart(int64_t frame) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "{\"frame\": %lld, \"key\": \"R\"}\n", static_cast<long long>(frame));
    if (!Put(buf, static_cast<size_t>(n))) return false;
    errno = 0;
    if (std::fflush(file_) != 0) {
        error_ = "cannot write touch recording " + path_ + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool TouchRecorder::Close(std::string& error) {
    // Passing `error_` keeps an earlier write failure, as CloseOutput fills in only an empty
    // message. It also nulls `file_`, so a second Close just repeats the result.
    CloseOutput(file_, "touch recording", path_, error_);
    error = error_;
    return error_.empty();
}

}  // namespace tovek::app
