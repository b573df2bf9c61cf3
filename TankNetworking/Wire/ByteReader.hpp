#pragma once

// Reads the primitive encodings that ByteWriter.hpp lists, front to back. Every read
// throws WireError: `truncated` when fewer bytes remain than it needs, `malformed` when a
// primitive is unacceptable. A reader is abandoned at its first error; where its offset
// then stands means nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rf {

class ByteReader final {
public:
    // The reader only views `bytes`: they must outlive it.
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t readUInt8();
    // 0 is false, 1 is true, anything else is malformed ("boolean").
    bool readBool();
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    std::uint64_t readUInt64();
    // Refuses an infinity or NaN of either sign ("non-finite float"); subnormals and
    // negative zero pass unchanged.
    float readFloat();
    // The length byte, then that many bytes of strict UTF-8 ("invalid UTF-8"). The length
    // in characters is not checked here.
    std::string readString();

    std::size_t offset() const { return offset_; }
    std::size_t remaining() const { return offset_ < bytes_.size() ? bytes_.size() - offset_ : 0; }
    bool isAtEnd() const { return offset_ >= bytes_.size(); }

private:
    // The next `count` bytes, consumed; throws `truncated` when fewer remain.
    const std::uint8_t* take(std::size_t count);

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace rf
