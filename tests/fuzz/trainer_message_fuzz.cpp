// The trainer's byte stream after its acknowledgement of the academy parameters, as the game reads it.
// The input is what the trainer writes, in turns: a NUL byte ends a turn, and each turn goes over a
// loopback connection just before the game's next read (a command is a whole word only when nothing
// has come behind it yet, so a trainer waits for the game between messages); the last turn is
// followed by the end of the stream. The game's reader takes the stream apart the way a session
// does: commands, each STEP followed by an actions message and each RESET by a reset parameters
// message, which the game's communicator reads and checks against two brains (one continuous with
// two agents, one discrete with one). Any fault must be a named protocol error, nothing else. (The
// acknowledgement itself is whatever has arrived when it is read, so it is left out: it would
// swallow the whole input.)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agents/brain.h"
#include "agents/external_communicator.h"
#include "agents/pallum_agents_exception.h"
#include "agents/trainer_connection.h"
#include "engine/scene/world.h"
#include "fuzz/fuzz_support.h"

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

/// The trainer's end: hands the game one turn of the input before each of its reads.
class Turns {
  public:
    Turns(int peer, const uint8_t* data, size_t size) : peer_(peer), data_(data), size_(size) {}
    void Next() {
        if (done_) return;
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data_ + at_, 0, size_ - at_));
        const size_t stop = end ? static_cast<size_t>(end - data_) : size_;
        // What does not fit the socket's buffers is cut (inputs are far smaller).
        for (size_t sent = at_; sent < stop;) {
            const ssize_t n = ::send(peer_, data_ + sent, stop - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        at_ = end ? stop + 1 : size_;
        if (!end) {
            ::shutdown(peer_, SHUT_WR);
            done_ = true;
        }
    }

  private:
    int peer_;
    const uint8_t* data_;
    size_t size_, at_ = 0;
    bool done_ = false;
};

void ReadSession(tovek::game::TrainerConnection& c, Turns& turns) {
    using tovek::game::ExternalCommand;
    tovek::game::ExternalCommunicator& communicator = Communicator();
    for (int i = 0; i < 1000; ++i) {
        turns.Next();
        std::optional<ExternalCommand> command = c.ReadCommand();
        if (!command || *command == ExternalCommand::QUIT) return;
        const std::string what =
            *command == ExternalCommand::STEP ? "the actions message" : "the reset parameters message";
        turns.Next();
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
    // A turn that leaves a message unfinished keeps the game waiting for the rest: a short time-out
    // ends that wait as a trainer that stalls would.
    auto& connection = tovek::game::TrainerConnection::Open(port, 0.01);
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) std::abort();
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
    Turns turns(peer, data, size);
    try {
        ReadSession(connection, turns);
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
