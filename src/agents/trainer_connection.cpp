/*
 * Frames the trainer's unmarked byte stream into JSON messages, commands and acknowledgements,
 * over one connection held by the current game context. A read first uses what is in buffer_, then
 * calls Fill for more until its message is whole; the deadline is taken once at its start, so all
 * its fills share one limit. ReadJson sets isAfterJson_, and the next send or read settles the
 * white space behind that value through EndJsonTail. Socket errors met while connecting, sending
 * or filling leave as PallumAgentsException with words on what was under way.
 */
#include "agents/trainer_connection.h"

#include <chrono>
#include <memory>
#include <sstream>

#include "engine/core/game_context.h"

#include "agents/pallum_agents_exception.h"

namespace tovek::game {

namespace {
struct Shared {
    std::unique_ptr<TrainerConnection> connection;
};
// The slot belongs to the context that is current at the call, so Shared, Open and CloseShared act
// on that context's connection.
std::unique_ptr<TrainerConnection>& SharedSlot() {
    return GameContext::Current().Get<Shared>().connection;
}
// ReadCommand casts a word's index to ExternalCommand and loops over three entries, so the order
// and count here must agree with both. No word begins another, which lets a full match be accepted
// at once.
constexpr const char* kCommands[] = {"STEP", "RESET", "QUIT"};

std::string Bytes(size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// A stream drops trailing zeros: 2.5 gives "2.5 s", where std::to_string would give "2.500000 s".
std::string Seconds(double s) {
    std::ostringstream o;
    o << s << " s";
    return o.str();
}
}  // namespace

TrainerConnection* TrainerConnection::Shared() {
    return SharedSlot().get();
}

// The old connection goes first and the new one is stored only after Connect succeeds, so a failed
// Open leaves no shared connection. The time-out is set after connecting and so governs the
// exchange alone.
TrainerConnection& TrainerConnection::Open(int port, double timeoutSeconds) {
    CloseShared();
    auto c = std::make_unique<TrainerConnection>();
    c->buffer_.reserve(4096);  // room for a decision's messages from the start, so they need no more
    try {
        c->client_.Connect(port);
    } catch (const NetError& e) {
        throw PallumAgentsException(std::string("cannot reach the trainer: ") + e.what());
    }
    c->client_.SetTimeout(timeoutSeconds);
    SharedSlot() = std::move(c);
    return *SharedSlot();
}

void TrainerConnection::CloseShared() {
    SharedSlot().reset();
}

std::string TrainerConnection::Escape(const std::string& text) {
    static const char* kHex = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up stay positive for the range test
    // and the table index: 0xe9 gives digits 14 and 9, written as \xe9.
    for (unsigned char ch : text) {
        if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\\' || ch == '"') {
            out += '\\';
            out += static_cast<char>(ch);
        } else if (ch < 0x20 || ch >= 0x7f) {
            out += "\\x";
            out += kHex[ch >> 4];
            out += kHex[ch & 15];
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

void TrainerConnection::EndJsonTail() {
    if (!isAfterJson_) return;
    // Cleared before receiving, so the tail of one JSON message is settled once, even if the
    // connection fails below.
    isAfterJson_ = false;
    // What the trainer sent before it could have seen the game's next message answers none of it:
    // white space there still ends the JSON message. Faults of the connection show at the next
    // send or read, which names what it was for.
    try {
        // Stops once the buffer passes the message limit, by at most one chunk, so a trainer that
        // keeps sending cannot hold the game here.
        for (size_t n; (n = client_.ReceiveArrived(chunk_.data(), chunk_.size())) > 0;) {
            buffer_.append(chunk_.data(), n);
            if (buffer_.size() > kMaxMessageBytes) break;
        }
    } catch (const NetError&) {
    }
    // Runs after a failed receive too, since earlier passes may have added bytes. Anything behind
    // the white space stays for the next read.
    SkipWhiteSpace();
}

void TrainerConnection::Send(const std::string& text, const std::string& what) {
    // Must come before the send: a line break already waiting behind a JSON message would
    // otherwise be taken by a following ReadAck as the answer to this text.
    EndJsonTail();
    try {
        client_.SendAll(text);
    } catch (const NetTimeout&) {
        throw PallumAgentsException("the trainer stopped reading while the game sent " + what +
                                    " (not all of it taken within " + Seconds(client_.timeout()) + ")");
    } catch (const NetError& e) {
        throw PallumAgentsException("cannot send " + what + " to the trainer: " + e.what());
    }
}

void TrainerConnection::Send(const std::vector<uint8_t>& bytes, const std::string& what) {
    EndJsonTail();
    try {
        client_.SendAll(bytes.data(), bytes.size());
    } catch (const NetTimeout&) {
        throw PallumAgentsException("the trainer stopped reading while the game sent " + what +
                                    " (not all of it taken within " + Seconds(client_.timeout()) + ")");
    } catch (const NetError& e) {
        throw PallumAgentsException("cannot send " + what + " to the trainer: " + e.what());
    }
}

namespace {
bool IsWhiteSpace(char ch) {
    return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
}
}  // namespace

void TrainerConnection::SkipWhiteSpace() {
    size_t n = 0;
    while (n < buffer_.size() && IsWhiteSpace(buffer_[n])) ++n;
    buffer_.erase(0, n);
}

bool TrainerConnection::Fill(const std::string& what, TcpClient::Deadline deadline) {
    size_t n = 0;
    try {
        n = client_.ReceiveSome(chunk_.data(), chunk_.size(), deadline);
    } catch (const NetTimeout&) {
        // Bytes of the awaited message may have come; the limit is for the whole of it.
        throw PallumAgentsException(
            "no answer from the trainer within " + Seconds(client_.timeout()) + " while waiting for " + what +
            (buffer_.empty() ? std::string() : " (it had sent " + Bytes(buffer_.size()) + " of it)"));
    } catch (const NetError& e) {
        throw PallumAgentsException("cannot read " + what + " from the trainer: " + e.what());
    }
    // Zero bytes means the trainer closed; each caller decides whether that is an error.
    if (n == 0) return false;
    buffer_.append(chunk_.data(), n);
    // The limit counts everything buffered, not just the awaited message; exactly 16 MiB still
    // passes.
    if (buffer_.size() > kMaxMessageBytes)
        throw PallumAgentsException(what + " from the trainer exceeds the limit of 16 MiB");
    return true;
}

std::string TrainerConnection::ReadJson(const std::string& what) {
    std::string message;
    ReadJson(what, message);
    return message;
}

// Finds the end of the object by counting brackets outside strings; it does not check that the
// text is valid JSON. The buffer is not cut until the value is complete, so pos and start stay
// valid across fills and no byte is scanned twice.
void TrainerConnection::ReadJson(const std::string& what, std::string& message) {
    const TcpClient::Deadline deadline = client_.DeadlineFromNow();
    isAfterJson_ = false;
    size_t pos = 0;
    size_t start = std::string::npos;
    int depth = 0;
    bool inString = false, escaped = false;
    for (;;) {
        for (; pos < buffer_.size(); ++pos) {
            const char ch = buffer_[pos];
            if (start == std::string::npos) {
                if (IsWhiteSpace(ch)) continue;
                if (ch != '{')
                    throw PallumAgentsException("expected " + what + " (a JSON object) from the trainer, got \"" +
                                                Escape(buffer_.substr(pos, 200)) + "\"");
                start = pos;
            }
            // Brackets inside strings do not count: in {"a":"}"} the brace at index 6 is skipped
            // and the one at index 8 ends the message, 9 characters long. An escaped quote does
            // not close the string.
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
            } else if (ch == '}' || ch == ']') {
                if (--depth == 0) {
                    message.assign(buffer_, start, pos + 1 - start);
                    // Also drops any white space that stood before start.
                    buffer_.erase(0, pos + 1);
                    SkipWhiteSpace();
                    isAfterJson_ = true;
                    return;
                }
            }
        }
        if (!Fill(what, deadline))
            throw PallumAgentsException(
                "the trainer closed the connection while the game waited for " + what +
                (buffer_.empty() ? std::string() : " (it had sent " + Bytes(buffer_.size()) + " of it)"));
    }
}

bool TrainerConnection::MoreArrivesWithin(double seconds) {
    if (!buffer_.empty()) return true;
    // Uses the caller's seconds instead of the connection's time-out. The cast is needed because
    // the clock's duration does not take fractional seconds implicitly.
    const TcpClient::Deadline deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    try {
        const size_t n = client_.ReceiveSome(chunk_.data(), chunk_.size(), deadline);
        buffer_.append(chunk_.data(), n);
        return n > 0;
    } catch (const NetError&) {
        // Silence (or a broken connection, which the next read reports) is no further message.
        return false;
    }
}

std::optional<ExternalCommand> TrainerConnection::ReadCommand() {
    const TcpClient::Deadline deadline = client_.DeadlineFromNow();
    EndJsonTail();
    for (;;) {
        // A line break or space left behind by the trainer's last message is no part of a command.
        SkipWhiteSpace();
        if (!buffer_.empty()) {
            bool isPrefix = false;
            for (int c = 0; c < 3; ++c) {
                const std::string word = kCommands[c];
                // The whole buffer must equal the word, so "STEPX" is refused.
                if (buffer_ == word) {
                    buffer_.clear();
                    return static_cast<ExternalCommand>(c);
                }
                // "RE" is a beginning of RESET, so the loop waits for more; "RX" begins no word
                // and fails at once.
                if (buffer_.size() < word.size() && word.compare(0, buffer_.size(), buffer_) == 0) isPrefix = true;
            }
            if (!isPrefix)
                throw PallumAgentsException("unknown command from the trainer: \"" + Escape(buffer_.substr(0, 200)) +
                                            "\" (expected STEP, RESET or QUIT)");
        }
        if (!Fill("a command", deadline)) {
            // Closing between commands is a normal end, while closing after part of a word is an
            // error.
            if (buffer_.empty()) return std::nullopt;
            throw PallumAgentsException("unknown command from the trainer: \"" + Escape(buffer_) +
                                        "\" (the connection closed after it)");
        }
    }
}

// Takes everything buffered as one acknowledgement, since nothing marks where such text ends.
std::string TrainerConnection::ReadAck(const std::string& what) {
    const TcpClient::Deadline deadline = client_.DeadlineFromNow();
    EndJsonTail();
    // Any text acknowledges, white space alone included.
    while (buffer_.empty())
        if (!Fill(what, deadline))
            throw PallumAgentsException("the trainer closed the connection while the game waited for " + what);
    // A copy, not a swap: the buffer keeps its room for the next message.
    std::string text = buffer_;
    buffer_.clear();
    return text;
}

}  // namespace tovek::game
