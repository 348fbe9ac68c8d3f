// A small reader and writer of the binary object-serialization format MS-NRBF, enough for one root
// object of a serializable class whose members are all primitives: the serialization header, the
// library records, one class-with-members-and-types record with its values, and the message end.
// The reader bounds every count and length by the bytes it was given and says why it refused a
// message; it never reads past its input.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovek::nrbf {

/// The format's primitive type codes (the ones a member of a plain record can have).
enum class PrimitiveType : uint8_t {
    Boolean = 1,
    Byte = 2,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
};

/// Bytes a value of the type takes on the wire; 0 for codes this reader does not handle.
int PrimitiveSize(uint8_t type);

struct Member {
    std::string name;
    PrimitiveType type = PrimitiveType::Int32;
    /// The value's bytes as an unsigned little-endian number (floats keep their bit pattern).
    uint64_t bits = 0;

    int32_t AsInt32() const { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }
    static Member Int32(std::string name, int32_t value);
};

/// One serialized root object and the records around it.
struct Message {
    int32_t rootId = 1;
    int32_t headerId = -1;
    int32_t majorVersion = 1;
    int32_t minorVersion = 0;
    int32_t libraryId = 2;
    std::string libraryName;
    int32_t objectId = 1;
    std::string className;
    std::vector<Member> members;

    /// The member of that name, or null.
    const Member* Find(const std::string& name) const;
    Member* Find(const std::string& name);
};

struct Limits {
    /// Largest input accepted, bytes.
    size_t maxBytes = 4096;
    /// Most members a class record may declare.
    int32_t maxMembers = 64;
};

/// Parses a message. False with `reason` naming the record and what was wrong; `out` is then
/// unspecified. Bytes after the message end are ignored.
bool Read(std::span<const uint8_t> bytes, Message& out, std::string& reason, const Limits& limits = {});

/// The message as the format writes it: header, library, class record with values, message end.
std::vector<uint8_t> Write(const Message& message);

}  // namespace tovek::nrbf
