#include "TankNetworking/ByteWriter.hpp"

#include <bit>

#include "TankSimulation/UnicodeText.hpp"

namespace rf {

namespace {

// The string form's length byte caps the UTF-8 form of any string on the wire.
constexpr std::size_t maxStringBytes = 255;

}  // namespace

ByteWriter::ByteWriter(std::int64_t capacity) {
    if (capacity > 0) {
        bytes_.reserve(static_cast<std::size_t>(capacity));
    }
}

void ByteWriter::write(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value));
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void ByteWriter::write(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void ByteWriter::write(std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void ByteWriter::write(float value) { write(std::bit_cast<std::uint32_t>(value)); }

void ByteWriter::write(std::string_view value) {
    std::string shortened;
    if (value.size() > maxStringBytes) {
        shortened = text::prefixWholeCharactersFittingBytes(value, maxStringBytes);
        value = shortened;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
}

}  // namespace rf
