// A blocking TCP client on the IPv4 loopback: connect, send whole buffers, read what has arrived.
// Writes to a peer that has gone away fail with an error instead of raising SIGPIPE; partial writes
// and interrupted calls are continued. An optional time-out bounds each wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tovek {

/// A socket call failed; the message names the operation, the port and the system's reason.
class NetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// A wait ran past the client's time-out.
class NetTimeout : public NetError {
  public:
    using NetError::NetError;
};

class TcpClient {
  public:
    /// When a whole exchange (a message sent or received in several reads) must be through.
    using Deadline = std::chrono::steady_clock::time_point;
    static constexpr Deadline kNoDeadline = Deadline::max();

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    TcpClient(TcpClient&& other) noexcept;
    TcpClient& operator=(TcpClient&& other) noexcept;

    /// Connects to 127.0.0.1:port with Nagle's delay off. Throws NetError (a refused connection
    /// names the port).
    void Connect(int port);
    bool connected() const { return fd_ >= 0; }
    int port() const { return port_; }
    void Close();

    /// Seconds that a whole send, or a whole message read in several receives, may take; 0 or less
    /// waits for ever.
    void SetTimeout(double seconds) { timeoutSeconds_ = seconds; }
    double timeout() const { return timeoutSeconds_; }
    /// The time-out from now, for an exchange that starts now; kNoDeadline without a time-out.
    Deadline DeadlineFromNow() const;

    /// Sends every byte, all of them within the time-out (a peer that takes a byte now and then
    /// does not stretch it). Throws NetError (NetTimeout when the peer does not take them in time).
    void SendAll(const void* data, size_t size);
    void SendAll(const std::string& text) { SendAll(text.data(), text.size()); }
    /// Reads what is there, up to `capacity` bytes, waiting for at least one until `deadline`
    /// (by default, the time-out from now); 0 means the peer closed the connection. Throws NetError
    /// or NetTimeout.
    size_t ReceiveSome(void* buffer, size_t capacity) { return ReceiveSome(buffer, capacity, DeadlineFromNow()); }
    size_t ReceiveSome(void* buffer, size_t capacity, Deadline deadline);
    /// Reads what has already arrived, up to `capacity` bytes, without waiting: 0 when nothing has
    /// (or the peer has closed its end, which the next ReceiveSome reports). Throws NetError.
    size_t ReceiveArrived(void* buffer, size_t capacity);

  private:
    /// Waits until the socket is readable (POLLIN) or writable (POLLOUT), at most until `deadline`.
    void WaitFor(short events, const char* what, Deadline deadline);

    int fd_ = -1;
    int port_ = 0;
    double timeoutSeconds_ = 0.0;
};

}  // namespace tovek
