/*
 * Wraps one loopback TCP socket whose descriptor has a single owner: fd_ is -1 when not connected,
 * and moving hands it over. Connect must succeed before data can be sent or received. With a
 * time-out set, SendAll and ReceiveSome let WaitFor poll against a fixed deadline before each
 * socket call; without one, the socket call itself blocks. Failures surface as NetError or
 * NetTimeout and leave the descriptor open, so the caller decides when to Close.
 */
#include "engine/net/tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace tovek {
namespace {

std::string Reason(int err) {
    return std::strerror(err);
}

}  // namespace

TcpClient::~TcpClient() {
    Close();
}

TcpClient::TcpClient(TcpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), timeoutSeconds_(other.timeoutSeconds_) {}

// Closes the connection held so far before taking over the other's; without the self test, a
// self-move would close its own connection.
TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
        timeoutSeconds_ = other.timeoutSeconds_;
    }
    return *this;
}

void TcpClient::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Reset so that a later Close or the destructor does not close the same number again, which by
    // then may belong to another open file.
    fd_ = -1;
}

// Drops any earlier connection first, so a failed attempt leaves the client disconnected. fd_ is
// set only at the end; until then the error paths close the local descriptor themselves.
void TcpClient::Connect(int port) {
    Close();
    if (port < 1 || port > 65535) throw NetError("cannot connect to port " + std::to_string(port) + ": not a TCP port");
    port_ = port;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw NetError("cannot open a socket: " + Reason(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved before the close below, which may overwrite errno.
        int err = errno;
        ::close(fd);
        if (err == ECONNREFUSED)
            throw NetError("cannot connect to 127.0.0.1:" + std::to_string(port) +
                           ": connection refused (nothing listens on port " + std::to_string(port) + ")");
        throw NetError("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " + Reason(err));
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
}

// Callers take the deadline once per exchange and pass it to each wait, so partial progress does
// not extend it.
TcpClient::Deadline TcpClient::DeadlineFromNow() const {
    if (timeoutSeconds_ <= 0.0) return kNoDeadline;
    return std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(timeoutSeconds_));
}

void TcpClient::WaitFor(short events, const char* what, Deadline deadline) {
    // Without a deadline there is nothing to bound, and the blocking send or recv that follows
    // does the waiting.
    if (deadline == kNoDeadline) return;
    pollfd p{fd_, events, 0};
    for (;;) {
        // What is left of the exchange's time; past it, a last look that does not wait.
        const auto left =
            std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
        // Rounded up, so 0.3 ms left polls for 1 ms; rounded down it would be 0 and time out
        // early.
        const int ms = left > 0.0 ? static_cast<int>(std::ceil(left)) : 0;
        int rc = ::poll(&p, 1, ms);
        // Also reached when poll reports an error or hang-up; the socket call that follows then
        // returns the actual result.
        if (rc > 0) return;
        if (rc == 0)
            throw NetTimeout(std::string("timed out after ") + std::to_string(timeoutSeconds_) + " s " + what +
                             " on port " + std::to_string(port_));
        // After a signal the loop computes the remaining time anew, so interruptions do not
        // lengthen the wait.
        if (errno != EINTR) throw NetError(std::string("poll failed ") + what + ": " + Reason(errno));
    }
}

void TcpClient::SendAll(const void* data, size_t size) {
    if (fd_ < 0) throw NetError("cannot send: not connected");
    const char* p = static_cast<const char*>(data);
    const Deadline deadline = DeadlineFromNow();
    // With a time-out, each send takes only what fits now: a blocking send of a large buffer would
    // wait inside the call for a peer that stopped reading, past any time-out.
    const int flags = MSG_NOSIGNAL | (deadline == kNoDeadline ? 0 : MSG_DONTWAIT);
    while (size > 0) {
        WaitFor(POLLOUT, "sending", deadline);
        ssize_t n = ::send(fd_, p, size, flags);
        if (n < 0) {
            // Nothing was sent, so p and size stay as they are and the loop waits again under the
            // same deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw NetError("cannot send to port " + std::to_string(port_) + ": " + Reason(errno));
        }
        // send may take only part: if 4000 of 10000 bytes fit, the next turn offers the remaining
        // 6000.
        p += n;
        size -= static_cast<size_t>(n);
    }
}

size_t TcpClient::ReceiveSome(void* buffer, size_t capacity, Deadline deadline) {
    if (fd_ < 0) throw NetError("cannot receive: not connected");
    for (;;) {
        WaitFor(POLLIN, "waiting for data", deadline);
        ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        throw NetError("cannot receive from port " + std::to_string(port_) + ": " + Reason(errno));
    }
}

size_t TcpClient::ReceiveArrived(void* buffer, size_t capacity) {
    if (fd_ < 0) throw NetError("cannot receive: not connected");
    for (;;) {
        // The flag makes this one call non-blocking and leaves the socket in blocking mode for the
        // other methods.
        ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        throw NetError("cannot receive from port " + std::to_string(port_) + ": " + Reason(errno));
    }
}

}  // namespace tovek
