/*
 * Places data blocks in a frame's shared buffer with overflow-checked 64-bit arithmetic.
 * `requiredFrameLength` runs the same `placeFrameBlock` steps as the writer, so a length it
 * reports fits the same blocks. `stableHash` gives a run-independent hash of text.
 */
#include "WireframeRenderer/Frame/FrameLayout.hpp"

#include <limits>

namespace rf {

std::optional<PlacedBlock> placeFrameBlock(std::int64_t cursor, FrameBlock block,
                                           std::int64_t capacity) {
    if (cursor < 0 || block.count < 0 || block.stride < 1) {
        return std::nullopt;
    }
    if (block.count == 0) {
        // No padding for an empty block: a cursor at 10 stays at 10.
        return PlacedBlock{cursor, cursor};
    }
    std::int64_t offset = 0;
    if (__builtin_add_overflow(cursor, frameBlockAlignment - 1, &offset)) {
        return std::nullopt;
    }
    // Rounding up to 256: cursor 300 gives 555, then 512; cursor 512 gives 767, then 512 again.
    offset -= offset % frameBlockAlignment;
    std::int64_t bytes = 0;
    std::int64_t end = 0;
    // For example, 3 items of stride 48 at offset 512 end at 656.
    if (__builtin_mul_overflow(block.count, block.stride, &bytes) ||
        __builtin_add_overflow(offset, bytes, &end) || end > capacity) {
        return std::nullopt;
    }
    return PlacedBlock{offset, end};
}

std::optional<std::int64_t> requiredFrameLength(std::span<const FrameBlock> blocks) {
    std::int64_t cursor = 0;
    for (const FrameBlock& block : blocks) {
        const auto placed =
            placeFrameBlock(cursor, block, std::numeric_limits<std::int64_t>::max());
        if (!placed) {
            return std::nullopt;
        }
        cursor = placed->end;
    }
    return cursor;
}

std::uint64_t stableHash(std::string_view text) {
    std::uint64_t h = 0;
    for (const char c : text) {
        // Unsigned wrap-around is well defined. The cast to unsigned char makes bytes from 0x80 up
        // hash alike whether char is signed or not.
        h = h * 31u + static_cast<unsigned char>(c);
    }
    return h;
}

}  // namespace rf
