// The one connection to the trainer process, kept for the whole run: a scene that reloads builds a
// new academy, which attaches to the open connection instead of connecting and greeting again.
// It also frames the stream: the trainer's messages carry no length or delimiter, so a JSON message
// is read until it is one complete value, and a command until it is a whole command word; bytes
// that arrive early wait for the next read. White space behind a JSON value belongs to it as far as
// it has come when the game sends its next message (the trainer sent it before it could read that
// message, so it answers nothing); white space before a command word is skipped.
// `--trainer-timeout` bounds each whole message: a trainer that sends it a byte at a time does not
// stretch the wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/communicator.h"
#include "engine/net/tcp_client.h"

namespace tovek::game {

class TrainerConnection {
  public:
    /// The longest message the trainer may send.
    static constexpr size_t kMaxMessageBytes = 16u << 20;

    /// The open connection, or null.
    static TrainerConnection* Shared();
    /// Connects to 127.0.0.1:port (closing any earlier connection); throws PallumAgentsException.
    static TrainerConnection& Open(int port, double timeoutSeconds);
    static void CloseShared();

    int port() const { return client_.port(); }
    bool handshakeDone = false;

    /// Each throws PallumAgentsException naming what was being sent or awaited.
    void Send(const std::string& text, const std::string& what);
    void Send(const std::vector<uint8_t>& bytes, const std::string& what);
    /// One complete JSON value (an object), leading white space skipped.
    std::string ReadJson(const std::string& what);
    /// The same into `message`, whose room is reused.
    void ReadJson(const std::string& what, std::string& message);
    /// The next command, leading white space skipped; nullopt when the trainer closed the
    /// connection before sending one.
    std::optional<ExternalCommand> ReadCommand();
    /// An acknowledgement: whatever non-empty text has arrived, white space alone included; after a
    /// JSON message, the white space that had come by the game's next send ended that message.
    std::string ReadAck(const std::string& what);
    /// Whether any byte arrives within `seconds` (or is waiting already); kept for the next read.
    bool MoreArrivesWithin(double seconds);

    /// Text made printable for a log line: control and non-ASCII bytes escaped.
    static std::string Escape(const std::string& text);

  private:
    /// One read appended to the buffer, waiting at most until `deadline` (the end of the time-out
    /// of the message being read); false when the trainer closed the connection.
    bool Fill(const std::string& what, TcpClient::Deadline deadline);
    /// Drops the white space at the front of the buffer.
    void SkipWhiteSpace();
    /// After a JSON message, at the game's next send or read: takes in what has arrived, and the
    /// white space at its front, which ended that message.
    void EndJsonTail();

    TcpClient client_;
    std::string buffer_;
    /// The last message read was a JSON value: white space that follows it is still part of it.
    bool isAfterJson_ = false;
    std::vector<char> chunk_ = std::vector<char>(64 * 1024);
};

}  // namespace tovek::game
