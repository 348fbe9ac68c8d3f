// A trainer that misbehaves, against the real executable over loopback: whatever it does, the game
// ends by itself within its time-out with the exit status and message of that fault, and never hangs
// or crashes. The trainer here is a listening socket on 127.0.0.1 and a thread that plays one fault.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/trainer_stand_in.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// The trainer's end of one connection. Every wait is bounded, so a game that misbehaves in turn
/// fails the test instead of holding it.
class Peer {
  public:
    explicit Peer(int fd) : fd_(fd) {}
    /// Reads until one whole JSON object has arrived (the academy parameters); false on a closed
    /// connection or after 10 s.
    bool ReadJsonObject() {
        int depth = 0;
        bool started = false, inString = false, escaped = false;
        char ch;
        while (Read(&ch, 1)) {
            if (!started) {
                if (ch != '{') continue;
                started = true;
            }
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (ch == '\\')
                    escaped = true;
                else if (ch == '"')
                    inString = false;
            } else if (ch == '"') {
                inString = true;
            } else if (ch == '{' || ch == '[') {
                ++depth;
            } else if ((ch == '}' || ch == ']') && --depth == 0) {
                return true;
            }
        }
        return false;
    }
    /// Reads exactly `word` (CONFIG_REQUEST, STEPPING); false when something else or nothing came.
    bool Expect(const std::string& word) {
        std::string got(word.size(), '\0');
        return Read(got.data(), got.size()) && got == word;
    }
    /// Sends every byte; false once the game has closed its end (it may stop reading at a fault).
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    /// The academy parameters, the acknowledgement, RESET and the reset parameters' request: the
    /// start of every session.
    bool HandshakeAndAskReset() {
        return ReadJsonObject() && Send("ack") && Pause() && Send("RESET") && Expect("CONFIG_REQUEST");
    }
    /// Sends `bytes` one at a time, each `gap` after the last, until all went or the game let go.
    bool Trickle(const std::string& bytes, std::chrono::milliseconds gap) {
        for (char ch : bytes) {
            std::this_thread::sleep_for(gap);
            if (!Send(std::string(1, ch))) return false;
        }
        return true;
    }
    /// Lets the game read what was sent on its own, so the next message is not merged into it.
    static bool Pause() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }
    /// Waits until the game closes the connection (reading and dropping what it sends), at most 20 s.
    void WaitForClose() {
        if (fd_ < 0) return;
        char buf[4096];
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) < 0) return;
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(fd_, buf, sizeof buf, 0) <= 0) return;
        }
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    /// Ends the connection as a killed process with unread data does: a reset, not an orderly close.
    void Reset() {
        if (fd_ < 0) return;
        linger l{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

  private:
    bool Read(char* out, size_t size) {
        size_t got = 0;
        while (got < size) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            const ssize_t n = ::recv(fd_, out + got, size - got, 0);
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }
    int fd_;
};

/// Listens on an ephemeral loopback port; the first connection is handed to `play`, which may close
/// it; left open, it is closed once the game has let go of it.
class FaultyTrainer {
  public:
    explicit FaultyTrainer(std::function<void(Peer&)> play) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 1) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        thread_ = std::thread([this, play = std::move(play)] {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) return;
            connected = true;
            Peer peer(fd);
            play(peer);
            peer.WaitForClose();
            peer.Close();
        });
    }
    ~FaultyTrainer() {
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) ::close(listen_);
    }
    int port = 0;
    std::atomic<bool> connected{false};

  private:
    int listen_ = -1;
    std::thread thread_;
};

struct GameRun {
    int status = -1;  ///< exit status; 128 + signal when killed; -1 when it hung and was killed
    double seconds = 0;
    std::string output;
};

/// Runs the game headless in the AgentTest scene against the port, killing it after 30 s.
GameRun RunGame(int port, double trainerTimeout) {
    const fs::path out = fs::temp_directory_path() / ("tovek_trainer_faults_" + std::to_string(::getpid()) + ".txt");
    std::vector<std::string> args = {TOVEK_BINARY,
                                     "--headless",
                                     "--scene",
                                     "AgentTest",
                                     "--fps",
                                     "50",
                                     "--frames",
                                     "500",
                                     "--port",
                                     std::to_string(port),
                                     "--trainer-timeout",
                                     std::to_string(trainerTimeout)};
    GameRun r;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int raw = 0;
    bool ended = false;
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (::waitpid(pid, &raw, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
    } else {
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    fs::remove(out);
    return r;
}

TEST(TrainerFaults, EachFaultEndsTheGameWithItsStatusAndMessage) {
    struct Case {
        const char* name;
        std::function<void(Peer&)> play;
        int status;
        std::string message;
    };
    const std::string twentyMiB = R"({"train_model": true, "parameters": {"speed": ")" + std::string(20u << 20, '7');
    const Case cases[] = {
        {"closes the socket mid-message",
         [](Peer& p) {
             p.HandshakeAndAskReset() && p.Send(R"({"train_model": true, "param)");
             p.Close();
         },
         1,
         "the trainer closed the connection while the game waited for the reset parameters message (it had sent 28 "
         "bytes of it)"},
        {"sends garbage for a command",
         [](Peer& p) { p.ReadJsonObject() && p.Send("ack") && Peer::Pause() && p.Send("\x17\xff\xfe garbage"); }, 1,
         R"(unknown command from the trainer: "\x17\xff\xfe garbage" (expected STEP, RESET or QUIT))"},
        {"sends garbage for a message", [](Peer& p) { p.HandshakeAndAskReset() && p.Send("<html>"); }, 1,
         R"(expected the reset parameters message (a JSON object) from the trainer, got "<html>")"},
        {"sends 20 MiB", [&](Peer& p) { p.HandshakeAndAskReset() && p.Send(twentyMiB); }, 1,
         "the reset parameters message from the trainer exceeds the limit of 16 MiB"},
        {"stalls mid-message past the time-out",
         [](Peer& p) { p.HandshakeAndAskReset() && p.Send(R"({"train_model": )"); }, 1,
         "no answer from the trainer within 0.5 s while waiting for the reset parameters message"},
        {"stalls where a command is due", [](Peer& p) { p.ReadJsonObject() && p.Send("ack"); }, 1,
         "no answer from the trainer within 0.5 s while waiting for a command"},
        // Where a command is due, only QUIT ends the run cleanly: a close there is how a trainer
        // killed after reading everything ends too, and a reset how one killed with data unread does.
        {"closes where a command is due",
         [](Peer& p) {
             p.ReadJsonObject() && p.Send("ack") && Peer::Pause();
             p.Close();
         },
         1, "the trainer closed the connection where a command was due, without sending QUIT"},
        {"resets the connection where a command is due",
         [](Peer& p) {
             p.ReadJsonObject() && p.Send("ack") && Peer::Pause();
             p.Reset();
         },
         1, "Connection reset by peer"},
        {"connects and never answers", [](Peer&) {}, 1,
         "no answer from the trainer within 0.5 s while waiting for the acknowledgement of the academy parameters"},
        // A byte every 0.3 s keeps each wait short of the 0.5 s, but not the message as a whole.
        {"trickles a message a byte at a time",
         [](Peer& p) {
             p.HandshakeAndAskReset() &&
                 p.Trickle(R"({"train_model": true, "parameters": {}})", std::chrono::milliseconds(300));
         },
         1, "no answer from the trainer within 0.5 s while waiting for the reset parameters message (it had sent "},
        {"trickles a command a byte at a time",
         [](Peer& p) {
             p.ReadJsonObject() && p.Send("ack") && Peer::Pause() && p.Trickle("RESET", std::chrono::milliseconds(300));
         },
         1, "no answer from the trainer within 0.5 s while waiting for a command (it had sent "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyTrainer trainer(c.play);
        ASSERT_GT(trainer.port, 0);
        GameRun r = RunGame(trainer.port, 0.5);
        EXPECT_TRUE(trainer.connected);
        EXPECT_NE(r.status, -1) << "the game hung for 30 s\n" << r.output;
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
        // The time-out bounds every wait: no fault keeps the game much past it (start-up included).
        EXPECT_LT(r.seconds, 10.0) << r.output;
    }
}

// Messages nested past the reader's limit, or quoting a megabyte back, from a trainer that plays the
// rest of the exchange by the rules: the game names the message and the limit, or quotes a short
// prefix, and ends with status 1 instead of overflowing its stack or its log.
TEST(TrainerFaults, DeepOrLongMessagesEndTheGameWithAShortMessage) {
    const std::string limit = "arrays and objects nest deeper than the limit of 256 levels";
    const std::string cut = "\"" + std::string(100, 'N') + "...\" (1048576 bytes in all)";
    const struct Case {
        const char* fault;
        std::string message;
    } cases[] = {
        {"deep-actions", "the actions message from the trainer is refused: " + limit + " (line 3, column "},
        {"deep-reset", "the reset parameters message from the trainer is refused: " + limit + " (line 3, column "},
        {"long-string", "\"action\" of brain TestBrain holds " + cut + " at position 0, not a number"},
        {"long-name", "parameter " + cut + " must be a finite number, got \"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        tovek::app::StandIn trainer(std::string("--plan RESET,STEP,STEP,QUIT --fault ") + c.fault);
        ASSERT_GT(trainer.port, 0);
        GameRun r = RunGame(trainer.port, 10);
        trainer.Report();
        EXPECT_EQ(r.status, 1) << r.output.substr(0, 2000);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output.substr(0, 2000);
        EXPECT_LT(r.output.size(), 20000u) << r.output.substr(0, 2000);
    }
}

}  // namespace
