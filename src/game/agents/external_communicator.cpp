/*
 * Lets a trainer at the other end of a TCP connection decide for the subscribed brains. Brains
 * subscribe first, because InitializeCommunicator sends their names and parameters in the
 * handshake. After that GetCommand yields the trainer's next command, GetResetParameters fetches
 * the settings of a reset, giveBrainInfo reports one brain's agents, and UpdateActions fetches the
 * answers that the getters then return. The two sides take turns, so a message sent or read out of
 * order breaks the exchange. The agent order saved by giveBrainInfo is what UpdateActions uses to
 * split the flat answer arrays.
 */
#include "game/agents/external_communicator.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/png.h"
#include "engine/scene/object.h"
#include "game/agents/academy.h"
#include "game/agents/agent.h"
#include "game/agents/agent_run_settings.h"
#include "game/agents/pallum_agents_exception.h"
#include "game/agents/trainer_connection.h"

namespace tovek::game {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr const char* kArgsMessage =
    "One of the brains was set isExternal but Pallum was unable to read the arguments passed at launch";

/// A float as the shortest decimal that reads back as the same float (0.1f goes out as 0.1).
double Wire(float f) {
    if (!std::isfinite(f)) return 0.0;  // JSON has no NaN or infinity; states are checked before this
    char buf[32];
    // Casting 0.1f straight to double would send 0.10000000149011612. Printing the shortest float
    // text, "0.1", and reading that as a double sends 0.1. Such text fits well within 32
    // characters.
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0.0;
    std::from_chars(buf, r.ptr, d);
    return d;
}

// Indents by four spaces and escapes non-ASCII characters, so the text sent is plain ASCII. The
// library throws if a name in it is not valid UTF-8.
std::string Dump(const OrderedJson& j) { return j.dump(4, ' ', true); }

std::string Plural(size_t n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Turns the JSON library's exception into the agents' own type, with `what` naming the message
// that failed.
Json ParseMessage(const std::string& text, const std::string& what) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw PallumAgentsException(what + " from the trainer is not valid JSON: " + e.what());
    }
}

}  // namespace

// The last "--port" decides. "--port --port 5005" gives 5005, since the second one clears
// `dangling`, while "--port 5005 --port" throws even though a value was seen earlier.
int ExternalCommunicator::ReadArgs(const std::vector<std::string>& args) {
    const std::string* value = nullptr;
    bool dangling = false;
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--port") {
            // "--port --fps 50" has no port: the next option is not its value.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                value = &args[++i];
                dangling = false;
            } else {
                dangling = true;
            }
        }
    if (dangling) throw PallumAgentsException(std::string(kArgsMessage) + " (\"--port\" has no value)", 2);
    if (!value) throw PallumAgentsException(std::string(kArgsMessage) + " (no \"--port\" given)", 2);
    int port = 0;
    // The number must fill the whole argument: "5005x", "+5005" and a value too big for int are
    // refused here. "-5" does parse, and the range check below refuses it.
    auto r = std::from_chars(value->data(), value->data() + value->size(), port);
    if (r.ec != std::errc() || r.ptr != value->data() + value->size() || value->empty())
        throw PallumAgentsException(std::string(kArgsMessage) + " (\"--port\" " + TrainerConnection::Escape(*value) +
                                        " is not a number)",
                                    2);
    if (port < 1 || port > 65535)
        throw PallumAgentsException(std::string(kArgsMessage) + " (\"--port\" " + *value + " is not a TCP port, 1 to 65535)",
                                    2);
    return port;
}

// The name is the key for the sent flag, the agent order and the stored answers, so brains need
// distinct names. The false entry makes giveBrainInfo hold back the done flag until this brain has
// reported too.
void ExternalCommunicator::SubscribeBrain(Brain* brain) {
    brains.push_back(brain);
    hasSentState[brain->name()] = false;
}

// Compares the kept pointer with the shared connection before using it, so a connection that was
// closed or replaced elsewhere ends in an exception and not in a stale pointer being followed.
TrainerConnection& ExternalCommunicator::Connection() const {
    if (!connection_ || connection_ != TrainerConnection::Shared())
        throw PallumAgentsException("the connection to the trainer is closed");
    return *connection_;
}

std::string ExternalCommunicator::BuildParameters() const {
    OrderedJson params = OrderedJson::object();
    params["AcademyName"] = academy->name();
    OrderedJson reset = OrderedJson::object();
    for (const auto& [key, value] : academy->resetParameters) reset[key] = Wire(value);
    params["resetParameters"] = reset;
    OrderedJson names = OrderedJson::array();
    OrderedJson all = OrderedJson::array();
    // Names and parameters go into two parallel arrays: entry i of "brainNames" belongs to entry i
    // of "brainParameters", so both must be filled in the same loop.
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
        // The space types go out as the enum's integer values, so renumbering StateType changes
        // what the trainer reads.
        bp["actionSpaceType"] = static_cast<int>(p.actionSpaceType);
        bp["stateSpaceType"] = static_cast<int>(p.stateSpaceType);
        all.push_back(bp);
    }
    params["brainNames"] = names;
    params["brainParameters"] = all;
    return Dump(params);
}

void ExternalCommunicator::InitializeCommunicator() {
    comPort = ReadArgs(AgentRunSettings::Current().commandLine);
    TrainerConnection* shared = TrainerConnection::Shared();
    // Reuse needs a finished handshake and the same port; otherwise a connection is opened and the
    // parameters are sent.
    if (shared && shared->handshakeDone && shared->port() == comPort) {
        // A reloaded scene: the trainer already has the parameters and waits for states.
        connection_ = shared;
        attached_ = true;
        // GetCommand will return this STEP without reading. The trainer is waiting for states and
        // has no command on the way, so a read would find nothing.
        pendingCommand_ = ExternalCommand::STEP;
        Log::Info("Academy " + academy->name() + " uses the open connection to the trainer on port " +
                  std::to_string(comPort));
        return;
    }
    connection_ = &TrainerConnection::Open(comPort, AgentRunSettings::Current().trainerTimeout);
    Connection().Send(BuildParameters(), "the academy parameters");
    std::string ack = Connection().ReadAck("the acknowledgement of the academy parameters");
    // Set only once the acknowledgement has been read, because a later scene relies on this flag
    // to skip sending the parameters.
    connection_->handshakeDone = true;
    // A trainer that sends its first command right behind the acknowledgement has both arrive in
    // one read: the trailing command word is that command.
    static const char* kWords[] = {"STEP", "RESET", "QUIT"};
    // The index is cast to ExternalCommand, so the order of kWords must match the enum's values 0,
    // 1 and 2.
    for (int c = 0; c < 3; ++c) {
        const std::string w = kWords[c];
        // The strict size test means an acknowledgement that is just "STEP" counts as a plain
        // acknowledgement. One ending in more text, such as "okRESET", compares its last five
        // characters with RESET and stores that command.
        if (ack.size() > w.size() && ack.compare(ack.size() - w.size(), w.size(), w) == 0) {
            pendingCommand_ = static_cast<ExternalCommand>(c);
            Log::Warning("the trainer's acknowledgement of the academy parameters came with its first command (\"" +
                         TrainerConnection::Escape(ack) + "\"); taking " + w + " as that command");
            break;
        }
    }
}

ExternalCommand ExternalCommunicator::GetCommand() {
    // A command stored during InitializeCommunicator is handed out once, before anything is read
    // from the connection.
    if (pendingCommand_) {
        ExternalCommand c = *pendingCommand_;
        pendingCommand_.reset();
        return c;
    }
    std::optional<ExternalCommand> c = Connection().ReadCommand();
    if (!c) {
        Log::Warning("the trainer closed the connection; quitting as if it had sent QUIT");
        return ExternalCommand::QUIT;
    }
    return *c;
}

// Asks the trainer for the settings of a reset and returns its numeric parameters. The seed is
// kept apart for TakeResetSeed, and the academy's mode changes only after the whole message has
// passed its checks.
std::unordered_map<std::string, float> ExternalCommunicator::GetResetParameters() {
    const std::string what = "the reset parameters message";
    Connection().Send(std::string("CONFIG_REQUEST"), "CONFIG_REQUEST");
    Json m = ParseMessage(Connection().ReadJson(what), what);
    if (!m.is_object()) throw PallumAgentsException(what + " must be a JSON object");
    if (!m.contains("train_model") || !m["train_model"].is_boolean())
        throw PallumAgentsException(what + " needs \"train_model\": true or false");
    std::unordered_map<std::string, float> out;
    if (m.contains("parameters")) {
        const Json& p = m["parameters"];
        if (!p.is_object()) throw PallumAgentsException(what + ": \"parameters\" must be an object of numbers");
        // Drops a seed nobody took, so a message without "seed" does not inherit the one from an
        // earlier reset.
        resetSeed_.reset();
        for (const auto& [key, v] : p.items()) {
            if (key == "seed") {
                // Read exactly: a float would merge neighbouring seeds above 2^24.
                const bool whole = v.is_number_unsigned() ||
                                   (v.is_number_float() && v.get<double>() >= 0 && v.get<double>() < 9007199254740992.0 &&
                                    std::floor(v.get<double>()) == v.get<double>());
                if (!whole)
                    throw PallumAgentsException(what + ": parameter \"seed\" must be a whole number of at least 0, got " +
                                                v.dump());
                resetSeed_ = v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<double>());
                // The seed stays out of the returned map, whose float values could not hold it
                // exactly.
                continue;
            }
            // The type test must come first, since get<float> on a string would throw the
            // library's own exception. A number too large for a float, such as 1e39, becomes
            // infinity and is refused.
            if (!v.is_number() || !std::isfinite(v.get<float>()))
                throw PallumAgentsException(what + ": parameter \"" + TrainerConnection::Escape(key) +
                                            "\" must be a finite number, got " + v.dump());
            out[key] = v.get<float>();
        }
    } else {
        throw PallumAgentsException(what + " needs \"parameters\" (an object, possibly empty)");
    }
    const bool trainModel = m["train_model"].get<bool>();
    // Compared before the assignment, so a resize is requested only when the mode changes. With
    // isInference true and "train_model" true, true differs from false and the flag is set; the
    // same message again leaves it alone.
    if (academy->isInference != !trainModel) academy->windowResize = true;
    academy->isInference = !trainModel;
    return out;
}

// Hands the seed over once: a second call returns nothing until another reset message brings a
// seed.
std::optional<uint64_t> ExternalCommunicator::TakeResetSeed() {
    std::optional<uint64_t> s = resetSeed_;
    resetSeed_.reset();
    return s;
}

void ExternalCommunicator::giveBrainInfo(Brain* brain) {
    const std::string name = brain->name();
    // This order is kept for UpdateActions, which gives the i-th slice of the answer to ids[i].
    // Rebuilding it between the step message and the answer would hand actions to the wrong
    // agents.
    std::vector<int32_t>& ids = current_agents[name];
    ids.clear();
    for (const auto& e : brain->agents) ids.push_back(e.first);
    auto observations = brain->CollectObservations();
    auto states = brain->CollectStates();
    auto rewards = brain->CollectRewards();
    auto memories = brain->CollectMemories();
    auto dones = brain->CollectDones();

    OrderedJson msg = OrderedJson::object();
    OrderedJson states_ = OrderedJson::array(), rewards_ = OrderedJson::array(), memories_ = OrderedJson::array(),
                dones_ = OrderedJson::array();
    // The agents' numbers are laid end to end in the order of `ids`. With two agents of 102 state
    // numbers each, "states" holds 204 and the second agent starts at index 102.
    for (int32_t id : ids) {
        for (float f : states[id]) {
            // Checked here because Wire would quietly turn the value into 0. Rewards and memories
            // have no such check, so a non-finite one goes out as 0.
            if (!std::isfinite(f))
                throw PallumAgentsException("agent " + brain->FindAgent(id)->name() + " of brain " + name +
                                            " reported a state that is not a finite number");
            states_.push_back(Wire(f));
        }
        rewards_.push_back(Wire(rewards[id]));
        for (float f : memories[id]) memories_.push_back(Wire(f));
        dones_.push_back(dones[id]);
    }
    msg["brain_name"] = name;
    msg["agents"] = ids;
    msg["states"] = states_;
    msg["rewards"] = rewards_;
    // The key is sent without data; actions travel the other way, in UpdateActions.
    msg["actions"] = nullptr;
    msg["memories"] = memories_;
    msg["dones"] = dones_;
    Connection().Send(Dump(msg), "the step message of brain " + name);
    // The acknowledgement must be read before the images follow, or it would be taken for the
    // reply to the first image.
    Connection().ReadAck("the acknowledgement of the step message of brain " + name);

    const auto& resolutions = brain->brainParameters.cameraResolutions;
    // Images go camera by camera, then agent by agent. Two cameras and agents 3 and 7 give camera
    // 0 of 3, camera 0 of 7, camera 1 of 3, camera 1 of 7. The trainer has to read them in that
    // order.
    for (size_t r = 0; r < resolutions.size(); ++r)
        for (int32_t id : ids) {
            Camera* cam = observations[id][r];
            Agent* agent = brain->FindAgent(id);
            if (!cam)
                throw PallumAgentsException("camera " + std::to_string(r) + " of agent " + agent->name() +
                                            " is missing");
            // Drawn at the resolution that the handshake announced for this camera.
            std::vector<uint8_t> rgba = Brain::ObservationToTex(*cam, resolutions[r].width, resolutions[r].height);
            std::vector<uint8_t> png;
            std::string error;
            if (!EncodePngRgb(resolutions[r].width, resolutions[r].height, rgba, png, error))
                throw PallumAgentsException("cannot encode the observation of agent " + agent->name() + ": " + error);
            const std::string what = "image " + std::to_string(r) + " of agent " + agent->name();
            Connection().Send(png, what);
            Connection().ReadAck("the acknowledgement of " + what);
        }

    // The last brain to report closes the step. With two brains, the first call finds the other
    // flag false and returns; the second sends the academy's done flag and clears both flags for
    // the next step.
    hasSentState[name] = true;
    for (const auto& [key, sent] : hasSentState)
        if (!sent) return;
    Connection().Send(std::string(academy->done ? "True" : "False"), "the academy's done flag");
    for (auto& [key, sent] : hasSentState) sent = false;
}

// Fetches the trainer's answer for the agents last reported by giveBrainInfo and replaces the
// stored actions, memories and values of each subscribed brain.
void ExternalCommunicator::UpdateActions() {
    const std::string what = "the actions message";
    Connection().Send(std::string("STEPPING"), "STEPPING");
    Json m = ParseMessage(Connection().ReadJson(what), what);
    // A message that is not an object is refused here too, since `contains` is false for it.
    for (const char* key : {"action", "memory", "value"})
        if (!m.contains(key) || !m[key].is_object())
            throw PallumAgentsException(what + " has no \"" + key + "\" object");

    // Reads `perAgent` numbers for each agent of a brain from one entry of the message.
    auto numbers = [&](const char* key, Brain* brain, size_t perAgent, size_t agents) {
        const std::string& name = brain->name();
        std::vector<float> out;
        const Json& section = m[key];
        if (!section.contains(name)) {
            // A missing entry is fine when no numbers are needed, for example "memory" with a
            // memorySize of 0 or a brain without agents.
            if (perAgent * agents == 0) return out;
            throw PallumAgentsException(what + " has no \"" + key + "\" entry for brain " + name);
        }
        const Json& list = section[name];
        if (!list.is_array())
            throw PallumAgentsException(what + ": \"" + key + "\" of brain " + name + " must be an array of numbers");
        for (size_t i = 0; i < list.size(); ++i) {
            const Json& v = list[i];
            if (!v.is_number())
                throw PallumAgentsException(what + ": \"" + key + "\" of brain " + name + " holds " + v.dump() +
                                            " at position " + std::to_string(i) + ", not a number");
            const float f = v.get<float>();
            if (!std::isfinite(f))
                throw PallumAgentsException(what + ": \"" + key + "\" of brain " + name + " holds " + v.dump() +
                                            " at position " + std::to_string(i) + ", not a finite number");
            out.push_back(f);
        }
        const size_t need = perAgent * agents;
        // Two agents with two actions each need 4 numbers. With 3 the slices below would run past
        // the end, so a short list throws, while surplus numbers are merely ignored.
        if (out.size() < need)
            throw PallumAgentsException(what + ": \"" + key + "\" of brain " + name + ": expected " +
                                        Plural(need, "number") + " for " + Plural(agents, "agent") + ", got " +
                                        std::to_string(out.size()));
        // The insert succeeds only the first time for a brain and key, which limits the warning to
        // one for each such pair.
        if (out.size() > need && warnedExtra_.insert(name + "/" + key).second)
            Log::Warning(what + ": \"" + key + "\" of brain " + name + " holds " + std::to_string(out.size()) +
                         " numbers where " + std::to_string(need) + " are used; the rest are ignored");
        return out;
    };

    for (Brain* brain : brains) {
        const std::string& name = brain->name();
        // The agents as last reported, not as they are now: one that joined since then gets no
        // entry. A brain that has never reported has an empty list and ends up with empty maps.
        const std::vector<int32_t>& ids = current_agents[name];
        const BrainParameters& p = brain->brainParameters;
        const size_t actionLength = p.actionSpaceType == StateType::continuous ? static_cast<size_t>(p.actionSize) : 1;
        const size_t memoryLength = static_cast<size_t>(p.memorySize);
        std::vector<float> a = numbers("action", brain, actionLength, ids.size());
        std::vector<float> mem = numbers("memory", brain, memoryLength, ids.size());
        std::vector<float> val = numbers("value", brain, 1, ids.size());
        AgentMap<std::vector<float>> actions, memories;
        AgentMap<float> values;
        for (size_t i = 0; i < ids.size(); ++i) {
            // With an actionLength of 2, agent i = 1 takes elements 2 and 3. The length check in
            // `numbers` guarantees that the last slice fits.
            actions[ids[i]].assign(a.begin() + static_cast<ptrdiff_t>(i * actionLength),
                                   a.begin() + static_cast<ptrdiff_t>((i + 1) * actionLength));
            memories[ids[i]].assign(mem.begin() + static_cast<ptrdiff_t>(i * memoryLength),
                                    mem.begin() + static_cast<ptrdiff_t>((i + 1) * memoryLength));
            values[ids[i]] = val[i];
        }
        // The whole map is replaced, so no answer remains for an agent missing from the latest
        // step.
        storedActions[name] = std::move(actions);
        storedMemories[name] = std::move(memories);
        storedValues[name] = std::move(values);
    }
}

namespace {
// Finds a brain's entry or throws when UpdateActions has not stored one yet. An empty map counts
// as an entry, so callers must still allow for an agent without an answer.
template <class Map>
const typename Map::mapped_type& Stored(const Map& maps, const std::string& brainName, const char* what) {
    auto it = maps.find(brainName);
    if (it == maps.end())
        throw PallumAgentsException(std::string("no ") + what + " from the trainer for brain " + brainName + " yet");
    return it->second;
}
}  // namespace

// This getter and the two below return references into the stored maps; the next UpdateActions
// changes what they refer to, so copy whatever must last longer.
const AgentMap<std::vector<float>>& ExternalCommunicator::GetDecidedAction(const std::string& brainName) {
    return Stored(storedActions, brainName, "actions");
}
const AgentMap<std::vector<float>>& ExternalCommunicator::GetMemories(const std::string& brainName) {
    return Stored(storedMemories, brainName, "memories");
}
const AgentMap<float>& ExternalCommunicator::GetValues(const std::string& brainName) {
    return Stored(storedValues, brainName, "values");
}

}  // namespace tovek::game
