#pragma once

// How a frame's data blocks are laid out in its one shared buffer: each non-empty block
// starts at the next multiple of 256 bytes, and blocks follow each other in order. The length
// computed up front and the writer that fills the buffer use the same arithmetic here, so a
// buffer of the computed length always takes the same blocks. Every step is checked for
// overflow; an impossible layout has no length rather than a wrapped one.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace rf {

inline constexpr std::int64_t frameBlockAlignment = 256;

struct FrameBlock {
    std::int64_t count = 0;
    std::int64_t stride = 0;

    bool operator==(const FrameBlock&) const = default;
};

struct PlacedBlock {
    std::int64_t offset = 0;  // where the block starts
    std::int64_t end = 0;     // the cursor after it

    bool operator==(const PlacedBlock&) const = default;
};

// Places a block at `cursor`: an empty block stays at the cursor and moves nothing; any other
// starts at the cursor rounded up to 256. Nothing for a negative count or cursor, a stride
// below 1, an overflow, or an end beyond `capacity`.
std::optional<PlacedBlock> placeFrameBlock(std::int64_t cursor, FrameBlock block,
                                           std::int64_t capacity);

// The bytes needed for the blocks in order from 0, or nothing when a block is invalid or the
// total overflows.
std::optional<std::int64_t> requiredFrameLength(std::span<const FrameBlock> blocks);
inline std::optional<std::int64_t> requiredFrameLength(std::initializer_list<FrameBlock> blocks) {
    return requiredFrameLength(std::span<const FrameBlock>(blocks.begin(), blocks.size()));
}

// h = h * 31 + byte over the UTF-8 bytes, wrapping modulo 2^64: a hash that is the same in
// every run, for choosing a match's palette and sky.
std::uint64_t stableHash(std::string_view text);

}  // namespace rf
