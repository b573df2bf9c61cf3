#pragma once

// Primitive encodings of the local-network protocol, all little-endian whatever the host's
// byte order:
//   u8, bool        1 byte (bool: 1 true, 0 false)
//   u16, u32, u64   2, 4, 8 bytes, least significant first
//   float           its IEEE-754 bit pattern as a u32, written unchecked
//   string          1 length byte N (0...255), then N bytes of UTF-8, no terminator
// The writer only appends; nothing is ever patched in place.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

class ByteWriter final {
public:
    ByteWriter() = default;
    // Reserves room for `capacity` bytes; a negative capacity counts as 0.
    explicit ByteWriter(std::int64_t capacity);

    void write(std::uint8_t value) { *grow(1) = value; }
    void write(bool value) { *grow(1) = value ? 1 : 0; }
    void write(std::uint16_t value) { storeLittleEndian<2>(grow(2), value); }
    void write(std::uint32_t value) { storeLittleEndian<4>(grow(4), value); }
    void write(std::uint64_t value) { storeLittleEndian<8>(grow(8), value); }
    // Infinities and NaNs are written as they are; the readers reject them.
    void write(float value);
    // A string whose UTF-8 form is longer than 255 bytes loses whole characters from its
    // end until it fits; a character is never split.
    void write(std::string_view value);
    void write(const std::string& value) { write(std::string_view(value)); }

    // Every other type is refused at compile time, so that an int, a double or a string
    // literal (which would silently become a bool) never picks a width by accident.
    template <typename T>
    void write(T) = delete;

    // Everything written so far, in order.
    std::span<const std::uint8_t> bytes() const { return {buffer_.data(), size_}; }
    std::vector<std::uint8_t> takeBytes() &&;
    std::size_t size() const { return size_; }

    // Appends bytes written elsewhere (an element encoded alone to learn its size).
    void append(std::span<const std::uint8_t> bytes);

    // Forgets everything written while keeping the storage, for reuse as scratch space.
    void clear() { size_ = 0; }

private:
    // Room for `count` more bytes, counted as written; the caller fills them. The common
    // case is a compare and an add, so writing a value costs no more than storing it.
    std::uint8_t* grow(std::size_t count) {
        if (buffer_.size() - size_ < count) {
            growStorage(count);
        }
        std::uint8_t* at = buffer_.data() + size_;
        size_ += count;
        return at;
    }
    void growStorage(std::size_t count);

    template <std::size_t Width>
    static void storeLittleEndian(std::uint8_t* at, std::uint64_t value) {
        for (std::size_t i = 0; i < Width; ++i) {
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }

    // Storage in use; only the first size_ bytes are written.
    std::vector<std::uint8_t> buffer_;
    std::size_t size_ = 0;
};

}  // namespace rf
