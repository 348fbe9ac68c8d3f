// A blocking TCP client on the IPv4 loopback: connect, send whole buffers, read what has arrived.
// Writes to a peer that has gone away fail with an error instead of raising SIGPIPE; partial writes
// and interrupted calls are continued. An optional time-out bounds each wait.
#pragma once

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

    /// Seconds that each send or receive may wait; 0 or less waits for ever.
    void SetTimeout(double seconds) { timeoutSeconds_ = seconds; }
    double timeout() const { return timeoutSeconds_; }

    /// Sends every byte. Throws NetError (NetTimeout when the peer stops reading for too long).
    void SendAll(const void* data, size_t size);
    void SendAll(const std::string& text) { SendAll(text.data(), text.size()); }
    /// Reads what is there, up to `capacity` bytes, waiting for at least one; 0 means the peer
    /// closed the connection. Throws NetError or NetTimeout.
    size_t ReceiveSome(void* buffer, size_t capacity);

private:
    /// Waits until the socket is readable (POLLIN) or writable (POLLOUT), within the time-out.
    void WaitFor(short events, const char* what);

    int fd_ = -1;
    int port_ = 0;
    double timeoutSeconds_ = 0.0;
};

}  // namespace tovek
