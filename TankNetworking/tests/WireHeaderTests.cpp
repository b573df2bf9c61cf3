/*
 * Tests the four-byte message header and the length prefix that Framing puts before a payload. The
 * header is the quoted magic 'RF', version 2 and a kind byte. readHeader checks the magic, then
 * the version, then the kind, and throws a WireError for the first that fails. The cases pin that
 * order and what happens when the input runs short.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "TankNetworking/Wire/WireCodec.hpp"
#include "TankNetworking/Wire/WireFraming.hpp"
#include "WireTestSupport.hpp"

namespace rf::testing {
namespace {

// Session messages use kinds 01 to 0b and game messages use 20 and 21. Each header must read back
// its own kind and consume exactly four bytes.
TEST(WireHeader, EveryKindWritesAndReadsBack) {
    const std::pair<MessageKind, const char*> cases[] = {
        {MessageKind::hello, "'RF' 02 01"},        {MessageKind::joinPending, "'RF' 02 02"},
        {MessageKind::joinAccepted, "'RF' 02 03"}, {MessageKind::joinDeclined, "'RF' 02 04"},
        {MessageKind::refused, "'RF' 02 05"},      {MessageKind::roster, "'RF' 02 06"},
        {MessageKind::leave, "'RF' 02 07"},        {MessageKind::kick, "'RF' 02 08"},
        {MessageKind::sessionEnded, "'RF' 02 09"}, {MessageKind::ping, "'RF' 02 0a"},
        {MessageKind::pong, "'RF' 02 0b"},         {MessageKind::command, "'RF' 02 20"},
        {MessageKind::snapshot, "'RF' 02 21"},
    };
    for (const auto& [kind, expected] : cases) {
        ByteWriter writer(4);
        WireCodec::writeHeader(kind, writer);
        EXPECT_EQ(hex(writer.bytes()), hex(bytesFromHex(expected)));
        ByteReader reader(writer.bytes());
        EXPECT_EQ(WireCodec::readHeader(reader), kind);
        EXPECT_TRUE(reader.isAtEnd());
    }
}

// The magic is judged as soon as its two bytes are read, so 'XY' alone is badMagic, not truncated.
// A bad version hides a bad kind, as in 'RF' 03 ff. Kinds in the gap 0c to 1f, or past 21, are
// unknown.
TEST(WireHeader, RefusesBadFieldsInOrder) {
    const std::pair<const char*, WireError> cases[] = {
        {"'FR' 02 01", WireError::badMagic()},
        {"'RF' 03 01", WireError::unsupportedVersion(3)},
        {"'RF' 03 ff", WireError::unsupportedVersion(3)},
        {"'RF' 00 20", WireError::unsupportedVersion(0)},
        {"'RF' 02 0c", WireError::unknownKind(12)},
        {"'RF' 02 00", WireError::unknownKind(0)},
        {"'RF' 02 1f", WireError::unknownKind(31)},
        {"'RF' 02 22", WireError::unknownKind(34)},
        {"'RF' 02 ff", WireError::unknownKind(255)},
        {"'RF' 02", WireError::truncated()},
        {"'RF'", WireError::truncated()},
        {"52", WireError::truncated()},
        {"", WireError::truncated()},
        {"'XY'", WireError::badMagic()},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto data = bytesFromHex(bytes);
        ByteReader reader(data);
        EXPECT_EQ(wireErrorOf([&] { WireCodec::readHeader(reader); }), expected) << bytes;
    }
}

// The length is four bytes, little-endian: 300 is 0x012C, written 2c 01 00 00. The payload follows
// unchanged, 304 bytes in all, and an empty payload gives just the four zero bytes.
TEST(Framing, PrefixesTheLittleEndianLength) {
    EXPECT_EQ(hex(Framing::frame({})), "00 00 00 00");
    const std::vector<std::uint8_t> payload(300, 0xEE);
    const auto framed = Framing::frame(payload);
    ASSERT_EQ(framed.size(), 304u);
    EXPECT_EQ(hex({framed.begin(), framed.begin() + 5}), "2c 01 00 00 ee");
    EXPECT_EQ(std::vector<std::uint8_t>(framed.begin() + 4, framed.end()), payload);
}

}  // namespace
}  // namespace rf::testing
