// The loopback TCP client against a listening socket of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "engine/net/tcp_client.h"

namespace tovek {
namespace {

/// A listening socket on 127.0.0.1 with a port the system chose.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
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
    int port;
    {
        Listener gone;
        port = gone.port;
    }
    TcpClient c;
    try {
        c.Connect(port);
        ADD_FAILURE() << "connected to a closed port";
    } catch (const NetError& e) {
        EXPECT_NE(std::string(e.what()).find("connection refused (nothing listens on port " +
                                             std::to_string(port)),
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

}  // namespace
}  // namespace tovek
