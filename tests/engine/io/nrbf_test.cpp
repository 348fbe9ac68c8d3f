/*
 * Checks the message reader and writer against bytes laid out by hand. Fixture::Build assembles a
 * header, a library record, a class record with its values and an end byte, without calling Write,
 * so a mistake shared by Read and Write still shows. The tests compare Write with those bytes,
 * read them back, then cut, pad or damage them and expect Read to fail with a fitting reason. The
 * damage goes by byte offset, so a change to Build's layout must be matched there.
 */
#include "engine/io/nrbf.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>
#include <vector>

namespace tovek::nrbf {
namespace {

using Bytes = std::vector<uint8_t>;

// Records written out byte by byte, independent of the writer under test.
void I32(Bytes& b, uint32_t v) {
    // Low byte first: -5, passed as 0xFFFFFFFB, becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Str(Bytes& b, const std::string& s) {
    // Lengths hold seven bits per byte, the top bit meaning that another follows, so 128 or more
    // would need a second byte that is not written here.
    b.push_back(static_cast<uint8_t>(s.size()));  // every name here is under 128 bytes
    b.insert(b.end(), s.begin(), s.end());
}

struct Fixture {
    std::string library = "Tovek, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
    uint32_t libraryId = 2;
    std::string className = "PersistentCPULevelManager+UnlockedCPULevels";
    std::vector<std::string> names = {"_iSinglesCPULevel", "_iDoublesCPULevel"};
    std::vector<uint8_t> binaryTypes = {0, 0};
    std::vector<uint8_t> primitives = {8, 8};
    std::vector<int32_t> values = {3, 1};

    Bytes Build() const {
        // The header takes 17 bytes: the type, the root id 1, the header id -1, then major version
        // 1 and minor 0. The major version's low byte is therefore b[9].
        Bytes b{0x00};
        I32(b, 1);
        I32(b, 0xFFFFFFFFu);
        I32(b, 1);
        I32(b, 0);
        b.push_back(0x0C);
        I32(b, libraryId);
        Str(b, library);
        b.push_back(0x05);
        I32(b, 1);
        Str(b, className);
        I32(b, static_cast<uint32_t>(names.size()));
        for (const auto& n : names) Str(b, n);
        // All binary types come first, then all primitive types, not in pairs per member; the
        // library id after them must repeat the one in the library record.
        b.insert(b.end(), binaryTypes.begin(), binaryTypes.end());
        b.insert(b.end(), primitives.begin(), primitives.end());
        I32(b, libraryId);
        for (int32_t v : values) I32(b, static_cast<uint32_t>(v));
        b.push_back(0x0B);
        return b;
    }
};

TEST(Nrbf, WritesTheRecordByteForByteAndReadsItBack) {
    const Bytes expected = Fixture{}.Build();
    Message m;
    m.libraryName = Fixture{}.library;
    m.className = Fixture{}.className;
    m.members = {Member::Int32("_iSinglesCPULevel", 3), Member::Int32("_iDoublesCPULevel", 1)};
    // libraryId is not set on m, so this match also needs its default to equal the fixture's 2.
    EXPECT_EQ(Write(m), expected);

    Message back;
    std::string reason;
    ASSERT_TRUE(Read(expected, back, reason)) << reason;
    EXPECT_EQ(back.className, m.className);
    EXPECT_EQ(back.libraryName, m.libraryName);
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(back.members[0].name, "_iSinglesCPULevel");
    EXPECT_EQ(back.members[0].AsInt32(), 3);
    EXPECT_EQ(back.members[1].AsInt32(), 1);
    EXPECT_EQ(Write(back), expected);
}

TEST(Nrbf, ReadsAnyLibraryNameAndIdAndIgnoresTrailingBytes) {
    Fixture f;
    f.library = "SomeOtherBuild, Version=2.3.0.0, Culture=neutral, PublicKeyToken=null";
    f.libraryId = 7;
    f.values = {-5, 2000000000};
    Bytes bytes = f.Build();
    const Bytes exact = bytes;
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0x00});
    Message m;
    std::string reason;
    ASSERT_TRUE(Read(bytes, m, reason)) << reason;
    EXPECT_EQ(m.libraryName, f.library);
    EXPECT_EQ(m.libraryId, 7);
    EXPECT_EQ(m.members[0].AsInt32(), -5);
    EXPECT_EQ(m.members[1].AsInt32(), 2000000000);
    // The id 7 survives the round trip, while the three trailing bytes are not kept.
    EXPECT_EQ(Write(m), exact);
}

TEST(Nrbf, EveryTruncationIsRefusedWithAReason) {
    const Bytes full = Fixture{}.Build();
    // The longest cut lacks only the final end byte, so a message without its end record is
    // refused too.
    for (size_t n = 0; n < full.size(); ++n) {
        Message m;
        std::string reason;
        EXPECT_FALSE(Read(std::span(full.data(), n), m, reason)) << n << " bytes";
        EXPECT_FALSE(reason.empty()) << n << " bytes";
    }
}

TEST(Nrbf, RefusesBadStructureNamingTheFault) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        const char* reason;
    };
    const Fixture f;
    // 1 + 16 bytes of header, then the library record's type and id, give 22.
    const size_t libLength = 1 + 16 + 1 + 4;                      // offset of the library name's length
    const size_t classRecord = libLength + 1 + f.library.size();  // offset of the class record
    // Past the record type, object id, name length and name. The count's high byte is at countAt +
    // 3: 0x40 there makes it huge, 0x80 negative.
    const size_t countAt = classRecord + 1 + 4 + 1 + f.className.size();
    // Both member names are 17 characters after a length byte. From here the binary types are at
    // +0, the primitive types at +2 and the library id at +4.
    const size_t typesAt = countAt + 4 + 2 * (1 + 17);
    const Case cases[] = {
        {"no header", [](Bytes& b) { b[0] = 0x0C; }, "does not start with a serialization header"},
        {"version 2.0", [](Bytes& b) { b[9] = 2; }, "format version 2.0"},
        {"six-byte length",
         [&](Bytes& b) {
             b.erase(b.begin() + libLength);
             b.insert(b.begin() + libLength, {0x80, 0x80, 0x80, 0x80, 0x80, 0x01});
         },
         "runs over 5 bytes"},
        {"length over 2^31",
         [&](Bytes& b) {
             // Four bytes give 28 one bits and 0x0F adds four more: 2^32 - 1, within five bytes
             // but too large for a signed length.
             b.erase(b.begin() + libLength);
             b.insert(b.begin() + libLength, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
         },
         "over 2^31 - 1"},
        {"length past the end",
         [&](Bytes& b) {
             b[libLength] = 0x7F;
             // Without the cut, 127 bytes would still fit inside the message; now only 39 follow
             // the length.
             b.resize(libLength + 40);
         },
         "is past the end"},
        {"huge member count", [&](Bytes& b) { b[countAt + 3] = 0x40; }, "member count"},
        {"negative member count", [&](Bytes& b) { b[countAt + 3] = 0x80; }, "member count -"},
        {"string member", [&](Bytes& b) { b[typesAt] = 1; }, "is not a primitive (binary type 1)"},
        {"unknown primitive", [&](Bytes& b) { b[typesAt + 2] = 18; }, "unsupported primitive type 18"},
        {"unknown library id", [&](Bytes& b) { b[typesAt + 4] = 9; }, "library id 9"},
        {"array record", [&](Bytes& b) { b[classRecord] = 15; }, "(ArraySinglePrimitive) is not supported"},
        {"unknown record", [&](Bytes& b) { b[classRecord] = 99; }, "unknown record type 99"},
        {"no object",
         [&](Bytes& b) {
             b.resize(classRecord);
             b.push_back(0x0B);
         },
         "ends without an object"},
    };
    for (const Case& c : cases) {
        Bytes b = f.Build();
        c.damage(b);
        Message m;
        std::string reason;
        EXPECT_FALSE(Read(b, m, reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
}

TEST(Nrbf, RefusesInputOverTheSizeLimit) {
    Bytes b = Fixture{}.Build();
    // Trailing bytes alone are accepted, so the refusal has to come from the total size.
    b.resize(5000, 0);
    Message m;
    std::string reason;
    EXPECT_FALSE(Read(b, m, reason));
    EXPECT_NE(reason.find("5000 bytes"), std::string::npos) << reason;
}

}  // namespace
}  // namespace tovek::nrbf
