/*
 * Decodes little-endian primitives from a span the reader only views. Every read goes through
 * take, which checks that enough bytes remain before it moves the offset and returns where they
 * start.
 */
#include "TankNetworking/Wire/ByteReader.hpp"

#include <bit>

#include "TankNetworking/Wire/WireError.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

namespace {

constexpr std::uint32_t floatExponentBits = 0x7F80'0000u;

}  // namespace

const std::uint8_t* ByteReader::take(std::size_t count) {
    // remaining() is 0 once the offset is at the end, so the comparison cannot underflow.
    if (remaining() < count) {
        throw WireError::truncated();
    }
    const std::uint8_t* start = bytes_.data() + offset_;
    offset_ += count;
    return start;
}

std::uint8_t ByteReader::readUInt8() { return *take(1); }

bool ByteReader::readBool() {
    switch (readUInt8()) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        throw WireError::malformed("boolean");
    }
}

std::uint16_t ByteReader::readUInt16() {
    const std::uint8_t* b = take(2);
    // Byte 0 is least significant, so bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ByteReader::readUInt32() {
    const std::uint8_t* b = take(4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint64_t ByteReader::readUInt64() {
    const std::uint8_t* b = take(8);
    std::uint64_t value = 0;
    // Walks from the last byte down, so b[0] ends up in the lowest eight bits.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | b[i];
    }
    return value;
}

float ByteReader::readFloat() {
    const std::uint32_t bits = readUInt32();
    // An exponent with all bits set is an infinity or a NaN, whatever the sign and mantissa.
    if ((bits & floatExponentBits) == floatExponentBits) {
        throw WireError::malformed("non-finite float");
    }
    return std::bit_cast<float>(bits);
}

std::string ByteReader::readString() {
    const std::size_t length = readUInt8();
    // take checks that all `length` bytes exist before any UTF-8 check runs.
    const auto* start = reinterpret_cast<const char*>(take(length));
    const std::string_view text(start, length);
    if (!text::isValidUtf8(text)) {
        throw WireError::malformed("invalid UTF-8");
    }
    return std::string(text);
}

}  // namespace rf
