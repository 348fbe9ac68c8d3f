// The External back-end's messages without a trainer: the step message written straight into a
// buffer must be the text the JSON library's dump(4) gives, and the quick reader of the actions
// message must read what the library reads, or leave the message to the full parser.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/external_communicator.h"
#include "engine/scene/world.h"
#include "support/world_fixture.h"

namespace tovek::game {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The message as the library writes it: each float as the shortest decimal that reads back as it.
std::string LibraryText(const std::string& name, const std::vector<int32_t>& agents, const std::vector<float>& states,
                        const std::vector<float>& rewards, const std::vector<float>& memories,
                        const std::vector<uint8_t>& dones) {
    // Pushing the float itself would widen it to double and print the widening error: 0.1f would
    // come out as 0.10000000149011612. Going through the shortest float text first gives the
    // double 0.1, which the library prints as 0.1.
    auto wire = [](float f) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, f);
        double d = 0.0;
        std::from_chars(buf, r.ptr, d);
        return d;
    };
    // The ordered variant keeps keys in the order they are inserted. The default json type would
    // sort them, and the comparison is of whole texts, so the assignments below fix the order of
    // the message.
    OrderedJson msg = OrderedJson::object();
    OrderedJson s = OrderedJson::array(), rw = OrderedJson::array(), m = OrderedJson::array(), d = OrderedJson::array();
    for (float f : states) s.push_back(wire(f));
    for (float f : rewards) rw.push_back(wire(f));
    for (float f : memories) m.push_back(wire(f));
    // The flags are stored as bytes, and pushing them unchanged would write 0 and 1 instead of
    // false and true.
    for (uint8_t b : dones) d.push_back(b != 0);
    msg["brain_name"] = name;
    msg["agents"] = agents;
    msg["states"] = s;
    msg["rewards"] = rw;
    msg["actions"] = nullptr;
    msg["memories"] = m;
    msg["dones"] = d;
    return msg.dump(4, ' ', true);
}

TEST(ExternalMessages, TheStepMessageIsTheLibrarysTextForAnyNumbers) {
    std::mt19937 rng(7);
    std::vector<float> special = {0.f,   -0.f,    1.f,    -1.f,   0.1f, 1e-5f,   1e-4f,  123456789.f, 1e15f,
                                  1e16f, 3.4e38f, 1e-38f, 1e-45f, 0.5f, 2.f / 3, -7.25f, 100.f,       1e21f};
    // The default range covers all 32-bit values, so any float pattern can come up, subnormals
    // included. Infinities and NaN are dropped below because JSON has no number for them. The
    // fixed seed keeps the set the same from run to run.
    std::uniform_int_distribution<uint32_t> bits;
    std::vector<float> states;
    // Every float pattern class: specials, then random bit patterns (finite ones), then repeats,
    // which come from the writer's cache the second time.
    for (float f : special) states.push_back(f);
    while (states.size() < 4000) {
        uint32_t b = bits(rng);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (std::isfinite(f)) states.push_back(f);
    }
    for (size_t i = 0; i < 500; ++i) states.push_back(states[i]);
    // The name holds quotes and a non-ASCII letter, so both kinds of escaping are exercised. The
    // writer is given the name already quoted and escaped, while LibraryText gets the raw name and
    // lets the library escape it.
    const std::string name = "Brain \"A\"\u00e9";
    const std::string nameJson = nlohmann::json(name).dump(-1, ' ', true);
    struct Case {
        std::vector<int32_t> agents;
        size_t stateCount, memoryCount;
    };
    // The first case takes all 4500 states, repeats included; the third has empty arrays
    // throughout, and the last holds the largest int32 as an agent id. The number of states need
    // not be a multiple of the number of agents for the text to be right.
    const Case cases[] = {{{3}, 4500, 0}, {{1, -2}, 102, 4}, {{}, 0, 0}, {{7, 8, 2147483647}, 9, 3}};
    for (const Case& c : cases) {
        const std::vector<float> s(states.begin(), states.begin() + static_cast<ptrdiff_t>(c.stateCount));
        std::vector<float> rewards, memories;
        std::vector<uint8_t> dones;
        for (size_t i = 0; i < c.agents.size(); ++i) {
            // Rewards start at state 3 and memories at state 5, so these short arrays hold awkward
            // values too: three agents get -1, 0.1 and 1e-5.
            rewards.push_back(states[i + 3]);
            dones.push_back(i % 2 == 0);
        }
        memories.assign(states.begin() + 5, states.begin() + 5 + static_cast<ptrdiff_t>(c.memoryCount));
        // The buffer starts with text to show that the writer appends to what is there and does
        // not clear it.
        std::string out = "kept ";
        ExternalCommunicator::WriteStepMessage(out, nameJson, c.agents, s, rewards, memories, dones);
        EXPECT_EQ(out, "kept " + LibraryText(name, c.agents, s, rewards, memories, dones))
            << c.agents.size() << " agents, " << c.stateCount << " states";
    }
}

class ExternalActions : public tovek::testing::WorldTest {};

TEST_F(ExternalActions, TheQuickActionsReaderReadsWhatTheLibraryReadsOrDeclines) {
    ExternalCommunicator com(nullptr);
    Brain& a = *world.CreateObject("FighterBrain")->AddComponent<Brain>();
    Brain& b = *world.CreateObject("Other")->AddComponent<Brain>();
    // The order of subscription matters: the first brain gets index 0, which is the index passed
    // to Numbers below.
    com.SubscribeBrain(&a);
    com.SubscribeBrain(&b);
    const std::string na = "\"FighterBrain\"", nb = "\"Other\"";
    struct Case {
        std::string text;
        bool quick;
    };
    // The accepted cases sit on the edges: 16777217 is 2^24 + 1 and has no exact float, the two
    // long integers are the smallest signed and the largest unsigned 64-bit values, and
    // 3.4028235e38 is the largest float. One more than the unsigned limit is declined. Some
    // declined texts are valid JSON that the full parser can still take; others, such as 01 and
    // "1.", are not JSON at all.
    const Case cases[] = {
        {"{\"action\":{" + na + ":[1.0,-0.5,3],\"x\":[]},\"memory\":{},\"value\":{}}", false},  // unknown brain
        {"{\"action\":{" + na + ":[1.0,-0.5,3]," + nb + ":[]},\"memory\":{" + na + ":[]},\"value\":{" + na +
             ":[0.25]}}",
         true},
        {"{\n  \"value\": {" + na + ": [1e-3, 2E+2]},\n  \"action\": {" + na + ": [-0, 0.1, 16777217, " +
             "-9223372036854775808, 18446744073709551615, 3.4028235e38]},\n  \"memory\": {}\n}  ",
         true},
        {"{\"action\":{" + na + ":[1e39]},\"memory\":{},\"value\":{}}", false},  // not finite as a float
        {"{\"action\":{" + na + ":[18446744073709551616]},\"memory\":{},\"value\":{}}", false},  // past 64 bits
        {"{\"action\":{" + na + ":[01]},\"memory\":{},\"value\":{}}", false},
        {"{\"action\":{" + na + ":[1.]},\"memory\":{},\"value\":{}}", false},
        {"{\"action\":{" + na + ":[\"x\"]},\"memory\":{},\"value\":{}}", false},
        {"{\"action\":{" + na + ":[1]},\"memory\":{},\"value\":{},\"extra\":1}", false},
        {"{\"action\":{" + na + ":[1]},\"action\":{},\"memory\":{},\"value\":{}}", false},  // a key twice
        {"{\"action\":{" + na + ":[1]},\"memory\":{}}", false},                             // no values
        {"{\"action\":{\"Fighter\\u0042rain\":[1]},\"memory\":{},\"value\":{}}", false},    // an escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(com.ReadActionsQuickly(c.text), c.quick);
        // A declined message has no numbers to compare, and parsing it here would throw for the
        // texts that are not JSON.
        if (!c.quick) continue;
        // What the library reads, entry by entry, as get<float>() makes it.
        const nlohmann::json j = nlohmann::json::parse(c.text);
        const char* keys[] = {"action", "memory", "value"};
        for (int k = 0; k < 3; ++k) {
            std::vector<float> expect;
            // A brain left out of a section must end up with an empty list, so numbers from the
            // case before may not remain. Indexing the const object needs the key to exist, which
            // holds because both accepted texts have all three sections.
            if (j[keys[k]].contains(a.name()))
                for (const auto& v : j[keys[k]][a.name()]) expect.push_back(v.get<float>());
            const std::vector<float>& got = com.Numbers(0, k);
            ASSERT_EQ(got.size(), expect.size()) << keys[k];
            for (size_t i = 0; i < got.size(); ++i) {
                // Zero and negative zero compare equal, so the sign is checked on its own. It
                // matters for -0, which the library reads as an integer and so turns into a
                // positive zero.
                EXPECT_EQ(std::signbit(got[i]), std::signbit(expect[i])) << keys[k] << " " << i;
                EXPECT_EQ(got[i], expect[i]) << keys[k] << " " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tovek::game
