#include "TankNetworking/ByteWriter.hpp"

#include <array>
#include <bit>

#include "TankSimulation/UnicodeText.hpp"

namespace rf {

namespace {

// The string form's length byte caps the UTF-8 form of any string on the wire.
constexpr std::size_t maxStringBytes = 255;

// Builds the bytes first and appends them at once: one capacity check per value.
template <std::size_t Width>
void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + Width);
    std::uint8_t* out = bytes.data() + at;
    for (std::size_t i = 0; i < Width; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

}  // namespace

ByteWriter::ByteWriter(std::int64_t capacity) {
    if (capacity > 0) {
        bytes_.reserve(static_cast<std::size_t>(capacity));
    }
}

void ByteWriter::write(std::uint16_t value) { appendLittleEndian<2>(bytes_, value); }
void ByteWriter::write(std::uint32_t value) { appendLittleEndian<4>(bytes_, value); }
void ByteWriter::write(std::uint64_t value) { appendLittleEndian<8>(bytes_, value); }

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
