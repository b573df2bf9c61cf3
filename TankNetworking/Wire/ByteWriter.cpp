#include "TankNetworking/Wire/ByteWriter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

namespace {

// The string form's length byte caps the UTF-8 form of any string on the wire.
constexpr std::size_t maxStringBytes = 255;

// The smallest storage a writer grows to, and the factor it grows by.
constexpr std::size_t minimumStorage = 64;
constexpr std::size_t growthFactor = 2;

}  // namespace

ByteWriter::ByteWriter(std::int64_t capacity) {
    if (capacity > 0) {
        buffer_.resize(static_cast<std::size_t>(capacity));
    }
}

void ByteWriter::growStorage(std::size_t count) {
    buffer_.resize(std::max({buffer_.size() * growthFactor, size_ + count, minimumStorage}));
}

std::vector<std::uint8_t> ByteWriter::takeBytes() && {
    buffer_.resize(size_);
    size_ = 0;
    return std::move(buffer_);
}

void ByteWriter::append(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
    }
}

void ByteWriter::write(float value) { write(std::bit_cast<std::uint32_t>(value)); }

void ByteWriter::write(std::string_view value) {
    std::string shortened;
    if (value.size() > maxStringBytes) {
        shortened = text::prefixWholeCharactersFittingBytes(value, maxStringBytes);
        value = shortened;
    }
    write(static_cast<std::uint8_t>(value.size()));
    append(std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
}

}  // namespace rf
