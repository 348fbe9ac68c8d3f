/*
 * Carries an academy's side of the talk with a trainer over one shared connection, mostly as JSON
 * text. The academy parameters go out first, unless an open connection has already had them; after
 * that, commands are read, a reset fetches its parameters, and a step sends states brain by brain
 * followed by one done flag. One actions message then answers for the subscribed brains and is cut
 * up per agent. Brains and their exchange records share an index, and the agent ids noted when
 * states go out fix both the expected counts and who gets which numbers, so sending, reading and
 * applying must happen in that order.
 */
#include "agents/external_communicator.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agents/academy.h"
#include "agents/agent.h"
#include "agents/agent_run_settings.h"
#include "agents/pallum_agents_exception.h"
#include "agents/trainer_connection.h"
#include "engine/core/log.h"
#include "engine/io/json_text.h"
#include "engine/render/camera.h"
#include "engine/render/png.h"
#include "engine/scene/object.h"

namespace tovek::game {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr const char* kArgsMessage =
    "One of the brains was set isExternal but Pallum was unable to read the arguments passed at launch";

/// A float as the shortest decimal that reads back as the same float (0.1f goes out as 0.1).
double Wire(float f) {
    if (!std::isfinite(f)) return 0.0;  // JSON has no NaN or infinity; states are checked before this
    // A plain cast would widen 0.1f to 0.10000000149011612. Printing the shortest float text and
    // reading that back as a double gives 0.1, which the library then writes in its short form.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0.0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Indents by four spaces and escapes non-ASCII characters, so the text on the wire is pure ASCII
// whatever the names contain.
std::string Dump(const OrderedJson& j) {
    return j.dump(4, ' ', true);
}

std::string Plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Turns a parse fault into an exception that names the message through `what`. Text nested too
// deeply is reported as refused, with its position, while other faults are reported as invalid
// JSON.
Json ParseMessage(const std::string& text, const std::string& what) {
    Json m;
    JsonFault fault;
    if (ParseJson(text, m, fault)) return m;
    if (fault.tooDeep)
        throw PallumAgentsException(what + " from the trainer is refused: " + fault.message + " (line " +
                                    std::to_string(fault.line) + ", column " + std::to_string(fault.column) +
                                    (fault.field.empty() ? "" : ", field " + fault.field) + ")");
    std::string message = fault.message;
    if (!message.starts_with("parse error") && !fault.field.empty()) message += " (field " + fault.field + ")";
    throw PallumAgentsException(what + " from the trainer is not valid JSON: " + message);
}

}  // namespace

// The last "--port" decides: a later one with a value replaces an earlier value and clears an
// earlier dangling one, while "--port 5005 --port" fails because the final option has none. The
// result lies in 1 to 65535 or an exception is thrown.
int ExternalCommunicator::ReadArgs(const std::vector<std::string>& args) {
    const std::string* value = nullptr;
    bool dangling = false;
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--port") {
            // "--port --fps 50" has no port: the next option is not its value.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                // Stepping over the value keeps the loop from looking at it as an option of its
                // own.
                value = &args[++i];
                dangling = false;
            } else {
                dangling = true;
            }
        }
    if (dangling) throw PallumAgentsException(std::string(kArgsMessage) + " (\"--port\" has no value)", 2);
    if (!value) throw PallumAgentsException(std::string(kArgsMessage) + " (no \"--port\" given)", 2);
    int port = 0;
    // The whole value must be consumed. "5005x" stops at the x and leaves r.ptr short of the end,
    // and a number too big for an int sets r.ec, so both are reported as not a number rather than
    // cut down to a port.
    auto r = std::from_chars(value->data(), value->data() + value->size(), port);
    if (r.ec != std::errc() || r.ptr != value->data() + value->size() || value->empty())
        throw PallumAgentsException(
            std::string(kArgsMessage) + " (\"--port\" " + TrainerConnection::Escape(*value) + " is not a number)", 2);
    if (port < 1 || port > 65535)
        throw PallumAgentsException(
            std::string(kArgsMessage) + " (\"--port\" " + *value + " is not a TCP port, 1 to 65535)", 2);
    return port;
}

// Adds to brains and exchanges_ together, which keeps one index valid for both; the rest of the
// class relies on that. The quoted name and the error texts are built once here so that a step
// need not build them again, which also means the name sent is the one the brain had at this
// moment.
void ExternalCommunicator::SubscribeBrain(Brain* brain) {
    if (actionsText_.capacity() < 4096) actionsText_.reserve(4096);  // a decision's actions need no more room
    brains.push_back(brain);
    Exchange& e = exchanges_.emplace_back();
    e.nameJson = Json(brain->name()).dump(-1, ' ', true);
    e.stepWhat = "the step message of brain " + ShortName(brain->name());
    e.ackWhat = "the acknowledgement of the step message of brain " + ShortName(brain->name());
}

ExternalCommunicator::Exchange& ExternalCommunicator::ExchangeOf(const Brain* brain) {
    for (size_t i = 0; i < brains.size(); ++i)
        if (brains[i] == brain) return exchanges_[i];
    throw PallumAgentsException("brain " + ShortName(brain->name()) +
                                " is not subscribed to the trainer's communicator");
}

// Compares the kept pointer with the current shared connection before using it, so a connection
// that was closed or replaced elsewhere gives an exception instead of a stale pointer being
// followed.
TrainerConnection& ExternalCommunicator::Connection() const {
    if (!connection_ || connection_ != TrainerConnection::Shared())
        throw PallumAgentsException("the connection to the trainer is closed");
    return *connection_;
}

// The ordered JSON type keeps keys in the order they are inserted here. Entry i of brainNames and
// entry i of brainParameters describe the same brain, because one loop fills both.
std::string ExternalCommunicator::BuildParameters() const {
    OrderedJson params = OrderedJson::object();
    params["AcademyName"] = academy->name();
    OrderedJson reset = OrderedJson::object();
    for (const auto& [key, value] : academy->resetParameters) reset[key] = Wire(value);
    params["resetParameters"] = reset;
    OrderedJson names = OrderedJson::array();
    OrderedJson all = OrderedJson::array();
    for (Brain* b : brains) {
        names.push_back(b->name());
        const BrainParameters& p = b->brainParameters;
        OrderedJson bp = OrderedJson::object();
        bp["stateSize"] = p.stateSize;
        bp["actionSize"] = p.actionSize;
        bp["memorySize"] = p.memorySize;
        OrderedJson cams = OrderedJson::array();
        for (const resolution& r : p.cameraResolutions) {
            OrderedJson c = OrderedJson::object();
            c["width"] = r.width;
            c["height"] = r.height;
            c["blackAndWhite"] = r.blackAndWhite;
            cams.push_back(c);
        }
        bp["cameraResolutions"] = cams;
        bp["actionDescriptions"] = p.actionDescriptions;
        // Both space types go out as the integer values of their enums, so renumbering those enums
        // changes what the trainer receives.
        bp["actionSpaceType"] = static_cast<int>(p.actionSpaceType);
        bp["stateSpaceType"] = static_cast<int>(p.stateSpaceType);
        all.push_back(bp);
    }
    params["brainNames"] = names;
    params["brainParameters"] = all;
    return Dump(params);
}

// Either joins the connection that is already open or opens one and performs the handshake. The
// subscribed brains are described in the handshake, so they have to be subscribed before this
// call.
void ExternalCommunicator::InitializeCommunicator() {
    comPort = ReadArgs(AgentRunSettings::Current().commandLine);
    TrainerConnection* shared = TrainerConnection::Shared();
    // Reuse needs a finished handshake and the same port; otherwise a connection is opened and the
    // parameters are sent afresh.
    if (shared && shared->handshakeDone && shared->port() == comPort) {
        // A reloaded scene: the trainer already has the parameters and waits for states.
        connection_ = shared;
        attached_ = true;
        // The first GetCommand then answers STEP without reading, since the trainer is waiting for
        // states and would not send a command first.
        pendingCommand_ = ExternalCommand::STEP;
        Log::Info("Academy " + academy->name() + " uses the open connection to the trainer on port " +
                  std::to_string(comPort));
        return;
    }
    connection_ = &TrainerConnection::Open(comPort, AgentRunSettings::Current().trainerTimeout);
    Connection().Send(BuildParameters(), "the academy parameters");
    std::string ack = Connection().ReadAck("the acknowledgement of the academy parameters");
    // Set only once the acknowledgement has been read, so a handshake that fails with an exception
    // does not leave a connection that a later scene would take as ready.
    connection_->handshakeDone = true;
    // Any text acknowledges, so an acknowledgement that ends in a command word ("got it, RESET") is
    // only that, and the command follows. Only when nothing follows, as from a trainer that sent its
    // first command in the same write and now waits for the answer, is that word the command.
    static const char* kWords[] = {"STEP", "RESET", "QUIT"};
    // The index is cast to ExternalCommand below, so the order of kWords has to match the enum.
    for (int c = 0; c < 3; ++c) {
        const std::string w = kWords[c];
        // The acknowledgement must be longer than the word. "got it, RESET" qualifies, but a bare
        // "RESET" counts as the acknowledgement alone and the command is read as usual.
        if (ack.size() > w.size() && ack.compare(ack.size() - w.size(), w.size(), w) == 0) {
            // More data means the real command is on its way, so pendingCommand_ stays empty and
            // GetCommand reads from the connection.
            if (Connection().MoreArrivesWithin(kMergedCommandWait)) break;
            pendingCommand_ = static_cast<ExternalCommand>(c);
            Log::Warning("the trainer's acknowledgement of the academy parameters came with its first command (" +
                         QuoteText(ack) + ") and nothing followed it; taking " + w + " as that command");
            break;
        }
    }
}

// A command left by InitializeCommunicator is handed out once, before anything is read; later
// calls block on the connection for the next one.
ExternalCommand ExternalCommunicator::GetCommand() {
    if (pendingCommand_) {
        ExternalCommand c = *pendingCommand_;
        pendingCommand_.reset();
        return c;
    }
    std::optional<ExternalCommand> c = Connection().ReadCommand();
    // A trainer that ends says QUIT. A connection that ends where a command is due looks the same
    // whether the trainer closed it or was killed after reading the done flag, so it is a fault.
    if (!c)
        throw PallumAgentsException("the trainer closed the connection where a command was due, without sending QUIT");
    return *c;
}

// Asks for the configuration, then switches the academy between training and inference as the
// reply says. The returned map leaves out the seed, which is collected through TakeResetSeed.
std::unordered_map<std::string, float> ExternalCommunicator::GetResetParameters() {
    Connection().Send(std::string("CONFIG_REQUEST"), "CONFIG_REQUEST");
    bool trainModel = true;
    std::unordered_map<std::string, float> out =
        ReadResetParameters(Connection().ReadJson("the reset parameters message"), trainModel);
    // Compared before isInference is overwritten on the next line, so a resize is requested only
    // when the mode changes.
    if (academy->isInference != !trainModel) academy->windowResize = true;
    academy->isInference = !trainModel;
    return out;
}

// Checks the message and gathers its parameters. trainModel is written only at the end, so the
// caller's value is untouched when a check throws.
std::unordered_map<std::string, float> ExternalCommunicator::ReadResetParameters(const std::string& text,
                                                                                 bool& trainModel) {
    static const std::string what = "the reset parameters message";
    Json m = ParseMessage(text, what);
    if (!m.is_object()) throw PallumAgentsException(what + " must be a JSON object");
    if (!m.contains("train_model") || !m["train_model"].is_boolean())
        throw PallumAgentsException(what + " needs \"train_model\": true or false");
    std::unordered_map<std::string, float> out;
    if (m.contains("parameters")) {
        const Json& p = m["parameters"];
        if (!p.is_object()) throw PallumAgentsException(what + ": \"parameters\" must be an object of numbers");
        // Drops a seed left over from an earlier message, so a reset whose parameters hold no seed
        // does not inherit one.
        resetSeed_.reset();
        for (const auto& [key, v] : p.items()) {
            if (key == "seed") {
                // Read exactly: a float would merge neighbouring seeds above 2^24.
                const bool whole = v.is_number_unsigned() || (v.is_number_float() && v.get<double>() >= 0 &&
                                                              v.get<double>() < 9007199254740992.0 &&
                                                              std::floor(v.get<double>()) == v.get<double>());
                if (!whole)
                    throw PallumAgentsException(
                        what + ": parameter \"seed\" must be a whole number of at least 0, got " + QuoteJson(v));
                resetSeed_ = v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<double>());
                // The seed is kept apart in resetSeed_ and does not appear in the returned map.
                continue;
            }
            // The test is made on the float, so a value such as 1e40, finite as a double but
            // infinite as a float, is refused too.
            if (!v.is_number() || !std::isfinite(v.get<float>()))
                throw PallumAgentsException(what + ": parameter " + QuoteText(key) + " must be a finite number, got " +
                                            QuoteJson(v));
            // A knock-out reward of 0 or less would quietly pay nothing, or pay for being knocked out.
            if (key == "koReward" && !(v.get<float>() > 0.f))
                throw PallumAgentsException(what + ": parameter \"koReward\" must be above 0, got " + QuoteJson(v));
            // The arena's opponent: a level 0 (idle) to 5, a policy number from -1 (none) up.
            const bool level = key == "opponentLevel", policy = key == "opponentPolicy";
            if (level || policy) {
                // Read as a double because a float would hide small errors: 5.0000001 rounds to
                // exactly 5 as a float and would pass, while the double still fails the
                // whole-number test.
                const double d = v.get<double>();
                if (std::floor(d) != d || d < (level ? 0.0 : -1.0) || d > (level ? 5.0 : 1e6))
                    throw PallumAgentsException(what + ": parameter \"" + key + "\" must be a whole number from " +
                                                (level ? "0 (idle) to 5" : "-1 (none) to 1000000") + ", got " +
                                                QuoteJson(v));
            }
            out[key] = v.get<float>();
        }
    } else {
        throw PallumAgentsException(what + " needs \"parameters\" (an object, possibly empty)");
    }
    trainModel = m["train_model"].get<bool>();
    return out;
}

// Hands the seed over once; a second call gives nothing until another message brings a seed.
std::optional<uint64_t> ExternalCommunicator::TakeResetSeed() {
    std::optional<uint64_t> s = resetSeed_;
    resetSeed_.reset();
    return s;
}

namespace {

/// A float as the library writes the double `Wire` makes of it, from a small cache: most states
/// (flags, zeros, still positions) repeat from decision to decision.
class WireText {
  public:
    // A direct-mapped cache: the top 10 bits of the multiplied bit pattern choose one of 1024
    // slots, and a value that lands on an occupied slot replaces what was there. Comparing bits
    // rather than floats keeps 0.0 and -0.0 apart and lets a NaN find its own entry.
    void Append(std::string& out, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        Slot& slot = slots_[(bits * 2654435761u) >> (32 - kBits)];
        // The used flag matters for 0.0f: its bits are 0, the same as in a fresh slot, so without
        // the flag its first lookup would hit and append an empty text.
        if (!slot.used || slot.bits != bits) {
            const double d = Wire(f);
            // The library's writer adds no terminating zero, so the length is taken from the
            // returned end and stored with the text.
            char* end = nlohmann::detail::to_chars(slot.text, slot.text + sizeof slot.text, d);
            slot.length = static_cast<uint8_t>(end - slot.text);
            slot.bits = bits;
            slot.used = true;
        }
        out.append(slot.text, slot.length);
    }

  private:
    static constexpr int kBits = 10;
    struct Slot {
        uint32_t bits = 0;
        bool used = false;
        uint8_t length = 0;
        char text[40];
    };
    Slot slots_[1 << kBits];
};

WireText& WireCache() {
    // One cache per thread, so the slots can be rewritten without a lock.
    thread_local WireText cache;  // texts of numbers, the same for every game
    return cache;
}

constexpr const char* kItem = "\n        ";

// Writes one member of the message the way dump(4) would: an empty list stays "[]" on its line,
// and otherwise items go one per line at eight spaces with the closing bracket at four. `last`
// drops the comma after the final member, which JSON does not allow.
template <class T, class Write>
void AppendArray(std::string& out, const char* key, const std::vector<T>& values, Write write, bool last = false) {
    out += "    \"";
    out += key;
    out += "\": ";
    if (values.empty()) {
        out += "[]";
    } else {
        out += '[';
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) out += ',';
            out += kItem;
            write(values[i]);
        }
        out += "\n    ]";
    }
    out += last ? "\n" : ",\n";
}

}  // namespace

// Appends to out without clearing it, so the caller empties it first. nameJson must already be
// quoted and escaped, because it is copied as it stands. The per-agent values are flat lists in
// the order of agents, with no marks between one agent and the next.
void ExternalCommunicator::WriteStepMessage(std::string& out, const std::string& nameJson,
                                            const std::vector<int32_t>& agents, const std::vector<float>& states,
                                            const std::vector<float>& rewards, const std::vector<float>& memories,
                                            const std::vector<uint8_t>& dones) {
    // The layout the library's dump(4) gives the message, written straight into the reused text.
    WireText& wire = WireCache();
    auto number = [&](float f) { wire.Append(out, f); };
    out += "{\n    \"brain_name\": ";
    out += nameJson;
    out += ",\n";
    AppendArray(out, "agents", agents, [&](int32_t id) {
        // Enough for an int32_t in decimal: the longest, -2147483648, takes 11 characters.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, id);
        out.append(buf, r.ptr);
    });
    AppendArray(out, "states", states, number);
    AppendArray(out, "rewards", rewards, number);
    out += "    \"actions\": null,\n";
    AppendArray(out, "memories", memories, number);
    AppendArray(
        out, "dones", dones, [&](uint8_t d) { out += d ? "true" : "false"; }, true);
    out += '}';
}

// Sends one brain's step message, then its images, waiting for an acknowledgement after each. The
// call that completes the round of subscribed brains also sends the done flag, so every subscribed
// brain has to come through here before the trainer gets it.
void ExternalCommunicator::giveBrainInfo(Brain* brain) {
    Exchange& e = ExchangeOf(brain);
    const BrainParameters& p = brain->brainParameters;
    const bool cameras = !p.cameraResolutions.empty();
    if (cameras) brain->CollectObservationsInto();
    brain->CollectStatesInto();
    // Resizing to zero, unlike replacing the vectors, keeps their storage for the next step.
    e.ids.resize(0);
    e.states.resize(0);
    e.rewards.resize(0);
    e.memories.resize(0);
    e.dones.resize(0);
    const std::vector<std::vector<float>>& states = brain->stateBuffers();
    for (size_t i = 0; i < brain->agents.size(); ++i) {
        const auto& [id, agent] = brain->agents[i];
        // This order of ids is the key to the reply: CheckEntry counts them, and ApplyDecision
        // uses an agent's place among them to find its numbers.
        e.ids.push_back(id);
        for (float f : states[i]) {
            // A bad state stops the step before anything is sent. Rewards and memories have no
            // such check, and Wire turns a non-finite one into 0.
            if (!std::isfinite(f))
                throw PallumAgentsException("agent " + ShortName(agent->name()) + " of brain " +
                                            ShortName(brain->name()) + " reported a state that is not a finite number");
            e.states.push_back(f);
        }
        e.rewards.push_back(agent->reward);
        e.memories.insert(e.memories.end(), agent->memory.begin(), agent->memory.end());
        e.dones.push_back(agent->done ? 1 : 0);
    }
    message_.clear();
    WriteStepMessage(message_, e.nameJson, e.ids, e.states, e.rewards, e.memories, e.dones);
    Connection().Send(message_, e.stepWhat);
    Connection().ReadAck(e.ackWhat);

    if (cameras) {
        const auto& resolutions = p.cameraResolutions;
        // Images go camera by camera, with the agents inside: two cameras and three agents give
        // camera 0 for agents 0, 1 and 2, then camera 1 for the same three.
        for (size_t r = 0; r < resolutions.size(); ++r)
            for (size_t i = 0; i < brain->agents.size(); ++i) {
                Camera* cam = brain->cameraBuffers()[i][r];
                Agent* agent = brain->agents[i].second;
                if (!cam)
                    throw PallumAgentsException("camera " + std::to_string(r) + " of agent " +
                                                ShortName(agent->name()) + " is missing");
                std::vector<uint8_t> rgba = Brain::ObservationToTex(*cam, resolutions[r].width, resolutions[r].height);
                std::vector<uint8_t> png;
                std::string error;
                if (!EncodePngRgb(resolutions[r].width, resolutions[r].height, rgba, png, error))
                    throw PallumAgentsException("cannot encode the observation of agent " + ShortName(agent->name()) +
                                                ": " + error);
                const std::string what = "image " + std::to_string(r) + " of agent " + agent->name();
                Connection().Send(png, what);
                Connection().ReadAck("the acknowledgement of " + what);
            }
    }

    // With two brains, the first call marks its own record and returns in the loop below. The
    // second finds both marked, sends the flag and clears the marks for the next step.
    e.sentState = true;
    for (const Exchange& other : exchanges_)
        if (!other.sentState) return;
    static const std::string kTrue = "True", kFalse = "False", kWhat = "the academy's done flag";
    Connection().Send(academy->done ? kTrue : kFalse, kWhat);
    for (Exchange& other : exchanges_) other.sentState = false;
}

namespace {
// A section's place here is the index k into numbers and present: 0 for actions, 1 for memories, 2
// for values. CheckEntry and ApplyDecision use these numbers directly, so the order must not
// change.
constexpr const char* kSections[3] = {"action", "memory", "value"};

/// A cursor over the actions message for the quick reader: plain JSON with nothing unusual.
struct Scan {
    const char* p;
    const char* end;
    void Space() {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    }
    // A mismatch consumes nothing but white space, so callers can probe for an optional character,
    // such as a closing bracket, and carry on from the same place.
    bool Take(char c) {
        Space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    /// A string without escapes.
    bool Name(std::string_view& out) {
        if (!Take('"')) return false;
        const char* start = p;
        while (p < end && *p != '"') {
            // The cast keeps UTF-8 bytes from 0x80 up from looking negative, and so below 0x20,
            // where char is signed. The name returned is a view into the message and lives only as
            // long as that text.
            if (*p == '\\' || static_cast<unsigned char>(*p) < 0x20) return false;
            ++p;
        }
        if (p >= end) return false;
        out = std::string_view(start, static_cast<size_t>(p - start));
        ++p;
        return true;
    }
    /// A JSON number, made a float as the library's `get<float>()` makes it: whole numbers are
    /// integers to the library (so -0 is 0); the rest are read as doubles, correctly rounded.
    bool Number(float& out) {
        Space();
        const char* start = p;
        if (p < end && *p == '-') ++p;
        auto digits = [&] {
            const char* from = p;
            while (p < end && *p >= '0' && *p <= '9') ++p;
            return p > from;
        };
        const char* integer = p;
        // JSON forbids leading zeros: "007" is refused, while "0" and the integer part of "0.5"
        // are a single digit and pass.
        if (!digits() || (*integer == '0' && p - integer > 1)) return false;
        bool whole = true;
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) return false;
            whole = false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (!digits()) return false;
            whole = false;
        }
        // Negative whole numbers go through int64_t and the others through uint64_t, so the
        // accepted range reaches up to 18446744073709551615. Going by way of an integer is also
        // what makes "-0" a plain 0.
        if (whole && *start == '-') {
            int64_t v = 0;
            auto r = std::from_chars(start, p, v);
            if (r.ec != std::errc() || r.ptr != p) return false;  // out of range: left to the library
            out = static_cast<float>(v);
            return true;
        }
        if (whole) {
            uint64_t v = 0;
            auto r = std::from_chars(start, p, v);
            if (r.ec != std::errc() || r.ptr != p) return false;
            out = static_cast<float>(v);
            return true;
        }
        double d = 0.0;
        auto r = std::from_chars(start, p, d);
        if (r.ec != std::errc() || r.ptr != p) return false;
        out = static_cast<float>(d);
        // 1e300 fits a double but not a float, so it fails here and the full reader gets to name
        // the brain and position.
        return std::isfinite(out);
    }
};
}  // namespace

// Reads the message in one pass without building a JSON tree. False means only that the text is
// not of the plain form, not that it is wrong; numbers gathered up to that point remain, and
// ReadActionsFully clears them before it fills the lists again.
bool ExternalCommunicator::ReadActionsQuickly(const std::string& text) {
    for (Exchange& e : exchanges_) {
        for (int k = 0; k < 3; ++k) {
            e.numbers[k].resize(0);
            e.present[k] = false;
        }
    }
    Scan s{text.data(), text.data() + text.size()};
    bool seen[3] = {false, false, false};
    if (!s.Take('{')) return false;
    if (s.Take('}')) return false;  // no sections: the full reader names the first that is missing
    do {
        std::string_view key;
        if (!s.Name(key) || !s.Take(':')) return false;
        int k = 0;
        while (k < 3 && key != kSections[k]) ++k;
        // An unfamiliar or repeated section ends the quick read, leaving the full parser to settle
        // what it means.
        if (k == 3 || seen[k]) return false;
        seen[k] = true;
        if (!s.Take('{')) return false;
        if (!s.Take('}')) {
            do {
                std::string_view name;
                if (!s.Name(name) || !s.Take(':') || !s.Take('[')) return false;
                Exchange* e = nullptr;
                for (size_t b = 0; b < brains.size(); ++b)
                    if (brains[b]->name() == name) e = &exchanges_[b];
                // An entry for a name that is not subscribed also ends the quick read; the full
                // reader looks up only the subscribed brains and so passes over such an entry.
                if (!e || e->present[k]) return false;
                e->present[k] = true;
                // An empty list still counts as present, with no numbers; CheckEntry decides
                // whether that is enough.
                if (!s.Take(']')) {
                    do {
                        float f = 0.f;
                        if (!s.Number(f)) return false;
                        e->numbers[k].push_back(f);
                    } while (s.Take(','));
                    if (!s.Take(']')) return false;
                }
            } while (s.Take(','));
            if (!s.Take('}')) return false;
        }
    } while (s.Take(','));
    if (!s.Take('}')) return false;
    s.Space();
    // Text after the closing brace, or a missing section, also sends the message to the full
    // reader.
    return s.p == s.end && seen[0] && seen[1] && seen[2];
}

// Parses the message as a tree and throws at the first fault. A message that is not an object
// fails the section test below, since it contains no keys. A brain absent from a section is not a
// fault in itself; CheckEntry judges that by how many numbers are needed.
void ExternalCommunicator::ReadActionsFully(const std::string& text, const std::string& what) {
    Json m = ParseMessage(text, what);
    for (const char* key : kSections)
        if (!m.contains(key) || !m[key].is_object())
            throw PallumAgentsException(what + " has no " + QuoteText(key) + " object");
    for (size_t b = 0; b < brains.size(); ++b) {
        const std::string& name = brains[b]->name();
        Exchange& e = exchanges_[b];
        for (int k = 0; k < 3; ++k) {
            const char* key = kSections[k];
            e.numbers[k].resize(0);
            const Json& section = m[key];
            e.present[k] = section.contains(name);
            if (e.present[k]) {
                const Json& list = section[name];
                if (!list.is_array())
                    throw PallumAgentsException(what + ": " + QuoteText(key) + " of brain " + ShortName(name) +
                                                " must be an array of numbers");
                for (size_t i = 0; i < list.size(); ++i) {
                    const Json& v = list[i];
                    if (!v.is_number())
                        throw PallumAgentsException(what + ": " + QuoteText(key) + " of brain " + ShortName(name) +
                                                    " holds " + QuoteJson(v) + " at position " + std::to_string(i) +
                                                    ", not a number");
                    const float f = v.get<float>();
                    if (!std::isfinite(f))
                        throw PallumAgentsException(what + ": " + QuoteText(key) + " of brain " + ShortName(name) +
                                                    " holds " + QuoteJson(v) + " at position " + std::to_string(i) +
                                                    ", not a finite number");
                    e.numbers[k].push_back(f);
                }
            }
            // Each entry is checked as soon as it is read, so the first fault named is the one in order.
            CheckEntry(b, k, what);
        }
    }
}

// Compares an entry with what the agents recorded in ids require. For two agents with a continuous
// action of size 3 and a memory of size 4, that is 6 action numbers, 8 memory numbers and 2
// values; a discrete action needs one number per agent. Too few throws, too many only warns.
void ExternalCommunicator::CheckEntry(size_t b, int k, const std::string& what) {
    Brain* brain = brains[b];
    Exchange& e = exchanges_[b];
    const std::string& name = brain->name();
    const BrainParameters& p = brain->brainParameters;
    const size_t agents = e.ids.size();
    const size_t per = k == 0   ? (p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1)
                       : k == 1 ? static_cast<size_t>(p.memorySize)
                                : 1;
    const char* key = kSections[k];
    size_t need = per * agents;
    if (k == 0) {
        // One number per agent is each agent's first action number alone: the rest of its action
        // is left out, and the agent keeps what those numbers drive as it was.
        const size_t got = e.present[k] ? e.numbers[k].size() : 0;
        // Two agents with an action size of 3 normally need 6 numbers, but exactly 2 sets
        // actionLength to 1 and need to 2. ApplyDecision slices by this length, so the action
        // section has to be checked before it runs.
        e.actionLength = per > 1 && agents > 0 && got == agents ? 1 : per;
        need = e.actionLength * agents;
    }
    if (!e.present[k]) {
        // Nothing is needed when there are no agents or the memory size is 0, so the entry may be
        // left out.
        if (need == 0) return;
        throw PallumAgentsException(what + " has no " + QuoteText(key) + " entry for brain " + ShortName(name));
    }
    const size_t got = e.numbers[k].size();
    if (got < need)
        throw PallumAgentsException(what + ": " + QuoteText(key) + " of brain " + ShortName(name) + ": expected " +
                                    Plural(need, "number") + " for " + Plural(agents, "agent") + ", got " +
                                    std::to_string(got));
    // The insertion succeeds only the first time for a brain and section, which keeps a trainer
    // that sends extra numbers at every step from filling the log.
    if (got > need && warnedExtra_.insert(name + "/" + key).second)
        Log::Warning(what + ": " + QuoteText(key) + " of brain " + ShortName(name) + " holds " + std::to_string(got) +
                     " numbers where " + std::to_string(need) + " are used; the rest are ignored");
}

// Asks for the actions and reads them into the text kept from step to step. The states must have
// gone out first, since the counts are checked against the ids noted then.
void ExternalCommunicator::UpdateActions() {
    static const std::string what = "the actions message";
    Connection().Send(std::string("STEPPING"), "STEPPING");
    Connection().ReadJson(what, actionsText_);
    ReadActions(actionsText_);
}

void ExternalCommunicator::ReadActions(const std::string& text) {
    static const std::string what = "the actions message";
    // The quick reader takes the plain messages a trainer sends; anything else goes to the full
    // parser, whose checks name what is wrong.
    if (ReadActionsQuickly(text)) {
        // The quick reader checks form only, so the counts are checked here, in the same order of
        // brains and sections as in the full reader.
        for (size_t b = 0; b < brains.size(); ++b)
            for (int k = 0; k < 3; ++k) CheckEntry(b, k, what);
    } else {
        ReadActionsFully(text, what);
    }
    // Reached only when no check has thrown, so a faulty message does not mark a brain as decided.
    for (Exchange& e : exchanges_) e.decided = true;
}

// Sets the agent order that giveBrainInfo would otherwise record. It has to be called before
// ReadActions, which takes the expected counts from these ids.
void ExternalCommunicator::SetSentAgents(const Brain* brain, const std::vector<int32_t>& ids) {
    ExchangeOf(brain).ids = ids;
}

// Copies each agent's share of the last actions message into the agent. CheckEntry has already
// made sure the lists are long enough for the recorded ids, so ids must not change between reading
// and applying.
void ExternalCommunicator::ApplyDecision(Brain* brain) {
    Exchange& e = ExchangeOf(brain);
    if (!e.decided)
        throw PallumAgentsException("no actions from the trainer for brain " + ShortName(brain->name()) + " yet");
    const BrainParameters& p = brain->brainParameters;
    const size_t actionLength = e.actionLength;
    const size_t memoryLength = static_cast<size_t>(p.memorySize);
    for (const auto& [id, agent] : brain->agents) {
        // The agents in the order the states went out; one that came since has no numbers.
        size_t i = 0;
        while (i < e.ids.size() && e.ids[i] != id) ++i;
        if (i == e.ids.size())
            throw PallumAgentsException("brain " + ShortName(brain->name()) + " has no action for agent " +
                                        ShortName(agent->name()) + " (id " + std::to_string(id) + ")");
        const std::vector<float>& a = e.numbers[0];
        // With an actionLength of 3, the agent at place 1 gets numbers 3 to 5. When the trainer
        // sent one number per agent the stored action has length 1, whatever the brain's action
        // size.
        agent->agentStoredAction.assign(a.begin() + static_cast<ptrdiff_t>(i * actionLength),
                                        a.begin() + static_cast<ptrdiff_t>((i + 1) * actionLength));
        const std::vector<float>& m = e.numbers[1];
        // A memory size of 0 makes this an empty range and leaves the agent with an empty memory.
        agent->memory.assign(m.begin() + static_cast<ptrdiff_t>(i * memoryLength),
                             m.begin() + static_cast<ptrdiff_t>((i + 1) * memoryLength));
        agent->value = e.numbers[2][i];
    }
}

}  // namespace tovek::game
