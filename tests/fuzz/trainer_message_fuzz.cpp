// The trainer's byte stream after its acknowledgement of the academy parameters, as the game reads it:
// the input arrives over a loopback connection (all of it, then the end of the stream) and the game's
// reader takes it apart the way a session does — commands, each STEP followed by an actions message
// and each RESET by a reset parameters message — and the game's communicator reads and checks each
// message against two brains (one continuous with two agents, one discrete with one) as it does in a
// session. Any fault must be a named protocol error, nothing else. (The acknowledgement itself is
// whatever has arrived when it is read, so it is left out: it would swallow the whole input.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"
#include "game/agents/brain.h"
#include "game/agents/external_communicator.h"
#include "game/agents/pallum_agents_exception.h"
#include "game/agents/trainer_connection.h"

namespace {

int Listener(int& port) {
    static int fd = -1, listenPort = 0;
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            std::perror("trainer message fuzz: cannot listen on the loopback");
            std::abort();
        }
        listenPort = ntohs(addr.sin_port);
    }
    port = listenPort;
    return fd;
}

/// The brains of the scene "AgentTest" as the trainer sees them, with the agents of a step message.
tovek::game::ExternalCommunicator& Communicator() {
    using namespace tovek::game;
    // Made once and kept to the end of the process: destroyed among the statics, the brains would
    // outlive what their destructors use.
    static tovek::World& world = *new tovek::World();
    static ExternalCommunicator& communicator = *new ExternalCommunicator(nullptr);
    static bool made = false;
    if (!made) {
        made = true;
        Brain* continuous = world.CreateObject("TestBrain")->AddComponent<Brain>();
        continuous->brainParameters.stateSize = 3;
        continuous->brainParameters.actionSize = 2;
        continuous->brainParameters.memorySize = 2;
        continuous->brainParameters.actionSpaceType = StateType::continuous;
        Brain* discrete = world.CreateObject("TestBrainDiscrete")->AddComponent<Brain>();
        discrete->brainParameters.stateSize = 3;
        discrete->brainParameters.actionSize = 5;
        discrete->brainParameters.actionSpaceType = StateType::discrete;
        communicator.SubscribeBrain(continuous);
        communicator.SubscribeBrain(discrete);
        communicator.SetSentAgents(continuous, {7, 9});
        communicator.SetSentAgents(discrete, {3});
    }
    return communicator;
}

void ReadSession(tovek::game::TrainerConnection& c) {
    using tovek::game::ExternalCommand;
    tovek::game::ExternalCommunicator& communicator = Communicator();
    for (int i = 0; i < 1000; ++i) {
        std::optional<ExternalCommand> command = c.ReadCommand();
        if (!command || *command == ExternalCommand::QUIT) return;
        const std::string what =
            *command == ExternalCommand::STEP ? "the actions message" : "the reset parameters message";
        const std::string text = c.ReadJson(what);
        if (text.empty() || text.front() != '{') __builtin_trap();  // the reader frames whole objects only
        // As the game reads them: a fault of any kind must leave as a named protocol error.
        if (*command == ExternalCommand::STEP) {
            communicator.ReadActions(text);
            // Checked as enough: at least one action number for each agent.
            for (size_t b = 0; b < 2; ++b)
                if (communicator.Numbers(b, 0).size() < (b == 0 ? 2u : 1u)) __builtin_trap();
        } else {
            bool trainModel = false;
            communicator.ReadResetParameters(text, trainModel);
            communicator.TakeResetSeed();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tovek::fuzz::Init();
    int port = 0;
    const int listener = Listener(port);
    auto& connection = tovek::game::TrainerConnection::Open(port, 2.0);
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) std::abort();
    // Everything the trainer sends, then the end of its stream; what does not fit the socket's
    // buffers is cut (inputs are far smaller).
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(peer, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    try {
        ReadSession(connection);
    } catch (const tovek::game::PallumAgentsException&) {
        // A named protocol error: the game ends the session with it.
    }
    tovek::game::TrainerConnection::CloseShared();
    // Closed with a reset, so a long run leaves no connections waiting out their time.
    linger noWait{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &noWait, sizeof noWait);
    ::close(peer);
    return 0;
}
