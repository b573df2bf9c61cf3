/*
 * Tests the little-endian wire primitives. It checks what ByteWriter emits byte for byte and how
 * it shortens strings to fit a one-byte length. It checks that ByteReader reads the same values
 * back and raises a WireError naming the case for short or unacceptable input. It also checks how
 * WireError compares and describes itself. Expected bytes are written as hex text, turned into
 * bytes with bytesFromHex, and compared with the writer's output rendered by hex().
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TankNetworking/Wire/ByteReader.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

TEST(ByteWriter, WritesPrimitivesLittleEndian) {
    ByteWriter writer(16);
    writer.write(std::uint8_t{0xAB});
    writer.write(true);
    writer.write(false);
    writer.write(std::uint16_t{0x1234});
    writer.write(std::uint32_t{1});
    writer.write(std::uint64_t{0x0102030405060708});
    writer.write(0.25f);
    writer.write(-0.0f);
    // Each value comes out low byte first: 0x1234 as 34 12, the uint32 1 as 01 00 00 00, the bools
    // as single 01 and 00 bytes, and -0.0f as 00 00 00 80 with only the sign bit set.
    EXPECT_EQ(hex(writer.bytes()),
              "ab 01 00 34 12 01 00 00 00 08 07 06 05 04 03 02 01 00 00 80 3e 00 00 00 80");
}

// The writer stores NaN and infinity bit for bit, keeping the NaN's low 01 byte; it is the reader
// that refuses non-finite floats, as the failure table below shows.
TEST(ByteWriter, WritesNonFiniteFloatsUnchecked) {
    ByteWriter writer(-5);
    writer.write(std::bit_cast<float>(0x7FC00001u));
    writer.write(-INFINITY);
    EXPECT_EQ(hex(writer.bytes()), "01 00 c0 7f 00 00 80 ff");
}

// One row of the shortening table: the input and how many bytes should follow the length byte.
struct StringCase {
    const char* name;
    std::string value;
    std::size_t writtenLength;  // bytes after the length byte
};

TEST(ByteWriter, ShortensLongStringsByWholeCharacters) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
    const std::string accent = "e\xCC\x81";        // e + combining acute, one character
    // The length prefix holds at most 255, and cutting falls back to a whole character. 254 'a'
    // plus the 4-byte emoji is 258 bytes, so the emoji goes and 254 remain. 253 'a' plus the
    // 3-byte e and accent is 256, so both go and 253 remain. 253 'a', the 2-byte é and x is also
    // 256, but only x is dropped, leaving 255.
    const StringCase cases[] = {
        {"empty", "", 0},
        {"255 ASCII written whole", std::string(255, 'a'), 255},
        {"256 ASCII loses the last", std::string(256, 'a'), 255},
        {"emoji over the limit dropped whole", std::string(254, 'a') + emoji, 254},
        {"letter and its accent go together", std::string(253, 'a') + accent, 253},
        {"a multi-byte character is never split", std::string(253, 'a') + "\xC3\xA9" + "x", 255},
    };
    for (const auto& c : cases) {
        ByteWriter writer(0);
        writer.write(c.value);
        // A wrong size ends the test here, before the checks below read the length byte and the
        // tail.
        ASSERT_EQ(writer.size(), c.writtenLength + 1) << c.name;
        EXPECT_EQ(writer.bytes()[0], c.writtenLength) << c.name;
        // The bytes written must be a prefix of the input, so shortening never alters the
        // characters it keeps.
        EXPECT_EQ(std::string(writer.bytes().begin() + 1, writer.bytes().end()),
                  c.value.substr(0, c.writtenLength))
            << c.name;
    }
}

TEST(ByteReader, ReadsBackWhatTheWriterWrote) {
    ByteWriter writer(0);
    writer.write(std::uint8_t{7});
    writer.write(true);
    writer.write(std::uint16_t{65535});
    writer.write(std::uint32_t{0xDEADBEEF});
    writer.write(std::uint64_t{0x8000000000000001});
    // The smallest positive subnormal is finite, so it must round-trip; the bit_cast comparisons
    // below also catch -0.0f turning into +0.0f, which == on floats would miss.
    writer.write(std::bit_cast<float>(0x00000001u));
    writer.write(-0.0f);
    writer.write(std::string("héllo"));
    writer.write(std::string());

    ByteReader reader(writer.bytes());
    EXPECT_EQ(reader.readUInt8(), 7);
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readUInt16(), 65535);
    EXPECT_EQ(reader.readUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.readUInt64(), 0x8000000000000001u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.readFloat()), 0x00000001u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.readFloat()), 0x80000000u);
    EXPECT_EQ(reader.readString(), "héllo");
    // The empty string still costs its zero length byte, which is the one byte left here.
    EXPECT_FALSE(reader.isAtEnd());
    EXPECT_EQ(reader.remaining(), 1u);
    EXPECT_EQ(reader.readString(), "");
    EXPECT_TRUE(reader.isAtEnd());
    EXPECT_EQ(reader.remaining(), 0u);
}

// One row of the refusal table: the input as hex text, the single read to attempt and the
// WireError it must raise.
struct ReadFailure {
    const char* name;
    const char* bytes;
    std::function<void(ByteReader&)> read;
    WireError expected;
};

TEST(ByteReader, RefusesMissingAndUnacceptableBytes) {
    const auto u8 = [](ByteReader& r) { r.readUInt8(); };
    const auto boolean = [](ByteReader& r) { r.readBool(); };
    const auto u16 = [](ByteReader& r) { r.readUInt16(); };
    const auto u32 = [](ByteReader& r) { r.readUInt32(); };
    const auto u64 = [](ByteReader& r) { r.readUInt64(); };
    const auto f32 = [](ByteReader& r) { r.readFloat(); };
    const auto string = [](ByteReader& r) { r.readString(); };
    // Every fixed-size read fails as truncated if even one byte is missing. A string's length byte
    // is checked against what follows, so ff with one byte behind it is truncated rather than
    // malformed. Only 00 and 01 are booleans. Strings must be valid UTF-8, which also rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    const ReadFailure cases[] = {
        {"u8 of nothing", "", u8, WireError::truncated()},
        {"bool of nothing", "", boolean, WireError::truncated()},
        {"bool of 2", "02", boolean, WireError::malformed("boolean")},
        {"u16 of one byte", "01", u16, WireError::truncated()},
        {"u32 of three bytes", "01 02 03", u32, WireError::truncated()},
        {"u64 of seven bytes", "01 02 03 04 05 06 07", u64, WireError::truncated()},
        {"float of three bytes", "00 00 80", f32, WireError::truncated()},
        {"plus infinity", "00 00 80 7f", f32, WireError::malformed("non-finite float")},
        {"minus infinity", "00 00 80 ff", f32, WireError::malformed("non-finite float")},
        {"quiet NaN", "00 00 c0 7f", f32, WireError::malformed("non-finite float")},
        {"negative NaN", "01 00 80 ff", f32, WireError::malformed("non-finite float")},
        {"string without length", "", string, WireError::truncated()},
        {"string shorter than its length", "05 61 62 63 64", string, WireError::truncated()},
        {"string of 255 bytes missing one", "ff 61", string, WireError::truncated()},
        {"invalid UTF-8", "02 c3 28", string, WireError::malformed("invalid UTF-8")},
        {"overlong form", "02 c0 af", string, WireError::malformed("invalid UTF-8")},
        {"encoded surrogate", "03 ed a0 80", string, WireError::malformed("invalid UTF-8")},
        {"beyond U+10FFFF", "04 f4 90 80 80", string, WireError::malformed("invalid UTF-8")},
    };
    for (const auto& c : cases) {
        const auto bytes = bytesFromHex(c.bytes);
        ByteReader reader(bytes);
        // A fresh reader for each row, so one row's failure leaves no read position behind for the
        // next.
        EXPECT_EQ(wireErrorOf([&] { c.read(reader); }), c.expected) << c.name;
    }
}

// The accepted counterpart to the bool of 2 row in the refusal table.
TEST(ByteReader, ReadsBoolZeroAndOne) {
    const auto bytes = bytesFromHex("00 01");
    ByteReader reader(bytes);
    EXPECT_FALSE(reader.readBool());
    EXPECT_TRUE(reader.readBool());
}

TEST(WireError, LogTextIsTheCaseNameWithoutPayload) {
    // Payloads such as a kind number, a tank count or a malformed detail never appear: all three
    // ways of describing an error give only the case name.
    const std::pair<WireError, const char*> cases[] = {
        {WireError::unsupportedVersion(3), "WireError.unsupportedVersion"},
        {WireError::unknownKind(12), "WireError.unknownKind"},
        {WireError::malformed("trailing bytes"), "WireError.malformed"},
        {WireError::unsupportedTankCount(33), "WireError.unsupportedTankCount"},
        {WireError::truncated(), "WireError.truncated"},
        {WireError::badMagic(), "WireError.badMagic"},
        {WireError::datagramTooLarge(), "WireError.datagramTooLarge"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.safeDescription(), text);
        EXPECT_STREQ(error.what(), text);
        EXPECT_EQ(Log::describe(error), text);
    }
}

TEST(WireError, EqualWhenSameCaseAndPayload) {
    // Equality needs both the same case and the same payload, so equal numbers under different
    // cases still differ.
    EXPECT_EQ(WireError::malformed("boolean"), WireError::malformed("boolean"));
    EXPECT_NE(WireError::malformed("boolean"), WireError::malformed("phase"));
    EXPECT_EQ(WireError::truncated(), WireError::truncated());
    EXPECT_NE(WireError::truncated(), WireError::badMagic());
    EXPECT_NE(WireError::unknownKind(7), WireError::unknownKind(8));
    EXPECT_NE(WireError::unknownKind(7), WireError::unsupportedVersion(7));
}

}  // namespace
}  // namespace rf::testing
