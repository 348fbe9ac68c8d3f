/*
 * Parses and builds a binary message that holds one object with primitive members. Read drives a
 * Cursor over the input, and the Cursor checks each read against the bytes left and writes the
 * refusal text into the caller's reason string, so a failed step only has to return false up the
 * chain. Library records must come before the class record, because the class record's library id
 * is looked up as soon as it is read. Write emits the same layout through PutInt and PutString,
 * and PrimitiveSize gives both directions the width of each value.
 */
#include "engine/io/nrbf.h"
#include "engine/core/quote.h"

namespace tovek::nrbf {
namespace {

// The record codes that Read accepts and Write emits; Read refuses a message as soon as it meets
// another code.
enum RecordType : uint8_t {
    kHeader = 0,
    kClassWithMembersAndTypes = 5,
    kMessageEnd = 11,
    kBinaryLibrary = 12,
};
// The one binary type code Read allows for a member; it means a primitive type code follows in the
// next block of the record.
constexpr uint8_t kBinaryTypePrimitive = 0;

// Names a record code for the refusal message only; null makes Read report an unknown record type.
const char* RecordName(uint8_t type) {
    // The position in the array is the record code, so an entry added or dropped in the middle
    // would misname those after it.
    static const char* const names[] = {"SerializedStreamHeader",
                                        "ClassWithId",
                                        "SystemClassWithMembers",
                                        "ClassWithMembers",
                                        "SystemClassWithMembersAndTypes",
                                        "ClassWithMembersAndTypes",
                                        "BinaryObjectString",
                                        "BinaryArray",
                                        "MemberPrimitiveTyped",
                                        "MemberReference",
                                        "ObjectNull",
                                        "MessageEnd",
                                        "BinaryLibrary",
                                        "ObjectNullMultiple256",
                                        "ObjectNullMultiple",
                                        "ArraySinglePrimitive",
                                        "ArraySingleObject",
                                        "ArraySingleString"};
    if (type < sizeof names / sizeof names[0]) return names[type];
    // Codes 18 to 20 have no name here and fall through to null, which is why these two are tested
    // apart from the array.
    if (type == 21) return "MethodCall";
    if (type == 22) return "MethodReturn";
    return nullptr;
}

// Reads little-endian values in sequence. Each read checks left() before it moves pos_, so pos_
// never passes the end and the subtraction in left() cannot wrap. It keeps references to the
// caller's bytes and reason string, which must outlive it.
class Cursor {
  public:
    Cursor(std::span<const uint8_t> bytes, std::string& reason) : bytes_(bytes), reason_(reason) {}

    size_t offset() const { return pos_; }
    size_t left() const { return bytes_.size() - pos_; }

    // Returns false so that callers can write "return in.Fail(...)". The position given is that of
    // the next unread byte, so a byte that was read and then refused lies just before it.
    bool Fail(const std::string& what) {
        reason_ = what + " at byte " + std::to_string(pos_);
        return false;
    }
    bool Byte(uint8_t& out, const char* what) {
        if (left() < 1) return Fail(std::string("the data ends inside ") + what);
        out = bytes_[pos_++];
        return true;
    }
    bool Int32(int32_t& out, const char* what) {
        uint64_t v = 0;
        if (!Unsigned(4, v, what)) return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    bool Unsigned(int size, uint64_t& out, const char* what) {
        if (left() < static_cast<size_t>(size)) return Fail(std::string("the data ends inside ") + what);
        // The bytes are merged with |=, so the target has to start at zero. Bytes 2A 01 00 00 give
        // 0x2A | 0x01 << 8 = 298. A size above 8 would shift past the 64 bits; PrimitiveSize
        // returns no more than that.
        out = 0;
        for (int i = 0; i < size; ++i) out |= static_cast<uint64_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += static_cast<size_t>(size);
        return true;
    }
    /// A length-prefixed string: a 7-bit varint of at most 5 bytes, then that many UTF-8 bytes.
    bool String(std::string& out, const char* what) {
        // Each byte carries seven bits, lowest group first, and its top bit says another follows:
        // AC 02 is 0x2C + (2 << 7) = 300.
        uint32_t length = 0;
        for (int i = 0;; ++i) {
            uint8_t b = 0;
            if (!Byte(b, what)) return false;
            if (i == 4 && (b & 0x80)) return Fail(std::string("the length of ") + what + " runs over 5 bytes");
            // Four bytes fill 28 bits, so the fifth may add only three more: FF FF FF FF 07 is
            // exactly 2^31 - 1, and 08 in the last place would exceed it.
            if (i == 4 && b > 0x07) return Fail(std::string("the length of ") + what + " is over 2^31 - 1");
            length |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) break;
        }
        // Checked before the assign, so a huge claimed length neither allocates memory nor reads
        // past the input.
        if (length > left())
            return Fail(std::string("the length of ") + what + " (" + std::to_string(length) + ") is past the end");
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
        pos_ += length;
        return true;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    std::string& reason_;
};

// Writes the low `size` bytes, lowest first, the mirror of Cursor::Unsigned; higher bits of v are
// dropped.
void PutInt(std::vector<uint8_t>& out, uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutString(std::vector<uint8_t>& out, const std::string& s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    // A do loop, so an empty string still writes its single zero length byte. For 300 it writes
    // AC, with the top bit set because 2 remains, and then 02.
    do {
        uint8_t b = n & 0x7f;
        n >>= 7;
        if (n) b |= 0x80;
        out.push_back(b);
    } while (n);
    out.insert(out.end(), s.begin(), s.end());
}

}  // namespace

// Shared by Read and Write, so a type added here changes both what is accepted and how many bytes
// its value takes.
int PrimitiveSize(uint8_t type) {
    switch (static_cast<PrimitiveType>(type)) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
            return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16:
            return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single:
            return 4;
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::Double:
            return 8;
    }
    // The enum has a fixed underlying type, so the cast above takes any byte and unlisted codes
    // end up here. Read treats 0 as a refusal.
    return 0;
}

Member Member::Int32(std::string name, int32_t value) {
    Member m;
    m.name = std::move(name);
    m.type = PrimitiveType::Int32;
    // Going through uint32_t keeps the upper half of bits zero for negative values: -1 is stored
    // as 0x00000000FFFFFFFF, the same as Read produces from four bytes.
    m.bits = static_cast<uint32_t>(value);
    return m;
}

// A linear search; if names repeat, the first member wins.
const Member* Message::Find(const std::string& name) const {
    for (const Member& m : members)
        if (m.name == name) return &m;
    return nullptr;
}
Member* Message::Find(const std::string& name) {
    // Reuses the const search. The const_cast only removes the const added on this line, since
    // this overload runs on a non-const message.
    return const_cast<Member*>(static_cast<const Message*>(this)->Find(name));
}

// Fills `out` while it goes, so a refusal halfway leaves some fields already overwritten.
bool Read(std::span<const uint8_t> bytes, Message& out, std::string& reason, const Limits& limits) {
    if (bytes.size() > limits.maxBytes) {
        reason = "the data is " + std::to_string(bytes.size()) + " bytes, more than the " +
                 std::to_string(limits.maxBytes) + " accepted";
        return false;
    }
    Cursor in(bytes, reason);
    uint8_t type = 0;
    if (!in.Byte(type, "the header")) return false;
    if (type != kHeader) return in.Fail("the data does not start with a serialization header");
    if (!in.Int32(out.rootId, "the header") || !in.Int32(out.headerId, "the header") ||
        !in.Int32(out.majorVersion, "the header") || !in.Int32(out.minorVersion, "the header"))
        return false;
    if (out.majorVersion != 1 || out.minorVersion != 0)
        return in.Fail("format version " + std::to_string(out.majorVersion) + "." + std::to_string(out.minorVersion) +
                       " is not 1.0");

    // Libraries seen so far, kept only until the class record picks one of them by id.
    struct Library {
        int32_t id;
        std::string name;
    };
    std::vector<Library> libraries;
    bool haveRoot = false;
    // One record per turn, until the message end record or a refusal.
    for (;;) {
        if (!in.Byte(type, "a record type")) return false;
        if (type == kMessageEnd) break;
        if (type == kBinaryLibrary) {
            Library lib;
            if (!in.Int32(lib.id, "a library record") || !in.String(lib.name, "a library name")) return false;
            libraries.push_back(std::move(lib));
            continue;
        }
        if (type != kClassWithMembersAndTypes) {
            const char* name = RecordName(type);
            return in.Fail(name
                               ? std::string("record type ") + std::to_string(type) + " (" + name + ") is not supported"
                               : "unknown record type " + std::to_string(type));
        }
        if (haveRoot) return in.Fail("a second object record follows the root object");
        haveRoot = true;
        int32_t count = 0;
        if (!in.Int32(out.objectId, "the class record") || !in.String(out.className, "the class name") ||
            !in.Int32(count, "the member count"))
            return false;
        // Write copies rootId and objectId separately, so code that changes one must change the
        // other for the result to be readable here.
        if (out.objectId != out.rootId)
            return in.Fail("the object id " + std::to_string(out.objectId) + " is not the root id " +
                           std::to_string(out.rootId));
        if (count < 0 || count > limits.maxMembers)
            return in.Fail("member count " + std::to_string(count) + " is outside 0 to " +
                           std::to_string(limits.maxMembers));
        // Each member needs at least a name length, a type and a value byte; a count beyond that
        // cannot be right, and is refused before anything is sized by it.
        if (static_cast<size_t>(count) * 3 > in.left())
            return in.Fail("member count " + std::to_string(count) + " does not fit in the data");
        out.members.assign(static_cast<size_t>(count), Member{});
        // The record is laid out in columns, not member by member: all names, all binary types,
        // all primitive types, the library id, then all values. The loops below must keep that
        // order.
        for (Member& m : out.members)
            if (!in.String(m.name, "a member name")) return false;
        std::vector<uint8_t> binaryTypes(static_cast<size_t>(count));
        for (uint8_t& b : binaryTypes)
            if (!in.Byte(b, "the member types")) return false;
        for (size_t i = 0; i < out.members.size(); ++i) {
            if (binaryTypes[i] != kBinaryTypePrimitive)
                return in.Fail("member " + QuoteText(out.members[i].name) + " is not a primitive (binary type " +
                               std::to_string(binaryTypes[i]) + ")");
            uint8_t primitive = 0;
            if (!in.Byte(primitive, "the member types")) return false;
            // Without this check a type of unknown width would read zero bytes as its value, and
            // the members after it would be read from the wrong place.
            if (PrimitiveSize(primitive) == 0)
                return in.Fail("member " + QuoteText(out.members[i].name) + " has unsupported primitive type " +
                               std::to_string(primitive));
            out.members[i].type = static_cast<PrimitiveType>(primitive);
        }
        int32_t libraryId = 0;
        if (!in.Int32(libraryId, "the class record's library id")) return false;
        bool known = false;
        // The loop does not stop at a match, so with duplicate ids the library defined last is
        // used.
        for (const Library& lib : libraries)
            if (lib.id == libraryId) {
                out.libraryId = lib.id;
                out.libraryName = lib.name;
                known = true;
            }
        if (!known)
            return in.Fail("the class names library id " + std::to_string(libraryId) + ", which no record defines");
        // Values carry no tags; only the types stored above tell how many bytes each one takes.
        for (Member& m : out.members)
            if (!in.Unsigned(PrimitiveSize(static_cast<uint8_t>(m.type)), m.bits, "a member value")) return false;
    }
    if (!haveRoot) return in.Fail("the message ends without an object");
    return true;
}

// Does not check the message: Read accepts the result only if the version is 1.0, the object id
// equals the root id and the limits hold.
std::vector<uint8_t> Write(const Message& m) {
    std::vector<uint8_t> out;
    out.push_back(kHeader);
    PutInt(out, static_cast<uint32_t>(m.rootId), 4);
    PutInt(out, static_cast<uint32_t>(m.headerId), 4);
    PutInt(out, static_cast<uint32_t>(m.majorVersion), 4);
    PutInt(out, static_cast<uint32_t>(m.minorVersion), 4);
    out.push_back(kBinaryLibrary);
    PutInt(out, static_cast<uint32_t>(m.libraryId), 4);
    PutString(out, m.libraryName);
    out.push_back(kClassWithMembersAndTypes);
    PutInt(out, static_cast<uint32_t>(m.objectId), 4);
    PutString(out, m.className);
    PutInt(out, static_cast<uint32_t>(m.members.size()), 4);
    for (const Member& mem : m.members) PutString(out, mem.name);
    for (size_t i = 0; i < m.members.size(); ++i) out.push_back(kBinaryTypePrimitive);
    for (const Member& mem : m.members) out.push_back(static_cast<uint8_t>(mem.type));
    // The same id as in the library record above, which is how the class finds its library when
    // read back.
    PutInt(out, static_cast<uint32_t>(m.libraryId), 4);
    for (const Member& mem : m.members) PutInt(out, mem.bits, PrimitiveSize(static_cast<uint8_t>(mem.type)));
    out.push_back(kMessageEnd);
    return out;
}

}  // namespace tovek::nrbf
