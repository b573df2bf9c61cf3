#pragma once

// Frames of the stream channel, one per session message, back to back:
//   offset 0  u32  length N of the payload, little-endian
//   offset 4  N    the encoded session message, header included
// Datagrams are never framed.

#include <cstdint>
#include <span>
#include <vector>

namespace rf::Framing {

// The frame of one payload. A payload too long for the 32-bit length is a broken
// assumption of the caller (session messages are capped far below) and stops the process.
std::vector<std::uint8_t> frame(std::span<const std::uint8_t> payload);

}  // namespace rf::Framing
