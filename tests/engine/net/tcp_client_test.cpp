// The loopback TCP client against a listening socket of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/tcp_client.h"

namespace tovek {
namespace {

/// A listening socket on 127.0.0.1 with a port the system chose; one that does not listen holds its
/// port for nobody, so that connecting there is refused and no other process can listen there.
class Listener {
  public:
    explicit Listener(bool listening = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        if (listening) ::listen(fd_, 1);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~Listener() {
        if (peer >= 0) ::close(peer);
        ::close(fd_);
    }
    void Accept() { peer = ::accept(fd_, nullptr, nullptr); }
    int port = 0;
    int peer = -1;

  private:
    int fd_ = -1;
};

TEST(TcpClient, SendsAndReceivesWhatArrivesInPieces) {
    Listener l;
    TcpClient c;
    c.Connect(l.port);
    l.Accept();
    ASSERT_GE(l.peer, 0);
    const std::string big(300000, 'x');  // more than one write of the kernel takes
    std::thread reader([&] {
        std::string got;
        char buf[65536];
        while (got.size() < big.size()) {
            ssize_t n = ::recv(l.peer, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        EXPECT_EQ(got, big);
        ::send(l.peer, "ab", 2, 0);
        ::send(l.peer, "c", 1, 0);
    });
    c.SendAll(big);
    reader.join();
    std::string got;
    char buf[8];
    while (got.size() < 3) {
        size_t n = c.ReceiveSome(buf, sizeof buf);
        ASSERT_GT(n, 0u);
        got.append(buf, n);
    }
    EXPECT_EQ(got, "abc");
}

TEST(TcpClient, ReceiveArrivedTakesWhatHasComeAndNeverWaits) {
    Listener l;
    TcpClient c;
    c.Connect(l.port);
    c.SetTimeout(0);  // no time-out: a read that waited would wait for ever
    l.Accept();
    char buf[8];
    EXPECT_EQ(c.ReceiveArrived(buf, sizeof buf), 0u);
    ASSERT_EQ(::send(l.peer, "ab", 2, 0), 2);
    size_t got = 0;
    // Loopback delivers at once, but the test does not lean on when: it polls for the bytes.
    for (int i = 0; i < 1000 && got == 0; ++i) {
        got = c.ReceiveArrived(buf, sizeof buf);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(c.ReceiveArrived(buf, sizeof buf), 0u);
}

TEST(TcpClient, APeerThatGoesAwayIsAnErrorOrAnEndNeverASignal) {
    Listener l;
    TcpClient c;
    c.Connect(l.port);
    l.Accept();
    ::close(l.peer);
    l.peer = -1;
    char buf[4];
    EXPECT_EQ(c.ReceiveSome(buf, sizeof buf), 0u);  // the end of the stream
    // Writing on: the first writes may still be taken, then the reset shows as an error (and the
    // process lives on: no SIGPIPE).
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        try {
            c.SendAll(std::string(4096, 'y'));
        } catch (const NetError& e) {
            failed = true;
            EXPECT_NE(std::string(e.what()).find(std::to_string(l.port)), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(failed);
}

TEST(TcpClient, ConnectAndWaitFailuresNameThePort) {
    const Listener deaf(false);
    const int port = deaf.port;
    TcpClient c;
    try {
        c.Connect(port);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const NetError& e) {
        EXPECT_NE(std::string(e.what()).find("connection refused (nothing listens on port " + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
    Listener l;
    c.Connect(l.port);
    c.SetTimeout(0.05);
    char buf[4];
    EXPECT_THROW(c.ReceiveSome(buf, sizeof buf), NetTimeout);
    EXPECT_THROW(TcpClient().Connect(0), NetError);
}

// The time-out is for a whole send or message: a peer that keeps taking (or giving) a little well
// within each wait does not stretch it.
TEST(TcpClient, APeerThatTricklesDoesNotStretchTheTimeout) {
    Listener l;
    TcpClient c;
    c.Connect(l.port);
    l.Accept();
    c.SetTimeout(0.5);
    std::atomic<bool> done{false};
    std::thread slowReader([&] {
        std::vector<char> chunk(64 * 1024);
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::recv(l.peer, chunk.data(), chunk.size(), MSG_DONTWAIT) == 0) break;
        }
    });
    const std::string big(64u << 20, 'x');  // far more than the socket buffers hold
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(c.SendAll(big), NetTimeout);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    done = true;
    slowReader.join();

    // Receiving until a deadline: a byte every 0.2 s, against a 0.5 s deadline for the whole.
    TcpClient r;
    Listener l2;
    r.Connect(l2.port);
    l2.Accept();
    done = false;
    std::thread trickler([&] {
        for (int i = 0; i < 10 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (::send(l2.peer, "y", 1, MSG_NOSIGNAL) != 1) break;
        }
    });
    r.SetTimeout(0.5);
    const TcpClient::Deadline deadline = r.DeadlineFromNow();
    char buf[8];
    size_t got = 0;
    EXPECT_THROW(for (;;) got += r.ReceiveSome(buf, sizeof buf, deadline), NetTimeout);
    EXPECT_GE(got, 1u);
    EXPECT_LE(got, 3u);
    done = true;
    trickler.join();
}

}  // namespace
}  // namespace tovek
