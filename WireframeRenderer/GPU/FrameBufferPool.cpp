/*
 * Hands out the current ring slot's frame buffer, replacing it only when a frame needs more bytes
 * than it holds. The writer then copies a frame's record lists in one after another at offsets
 * from placeFrameBlock, with a cursor marking where the next block starts.
 */
#include "WireframeRenderer/GPU/FrameBufferPool.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace rf {

GPUBuffer* FrameBufferPool::buffer(std::int64_t minimumLength) {
    if (minimumLength < 1) return nullptr;
    std::unique_ptr<GPUBuffer>& slot = buffers_[nextIndex_];
    if (slot != nullptr && static_cast<std::int64_t>(slot->length()) >= minimumLength) {
        return slot.get();
    }
    // Growth goes straight to the request with the 256 KiB floor: a slot holding 300 KiB asked for
    // 400 KiB gets 400 KiB, while a request of 1 KiB still gets 256 KiB.
    std::unique_ptr<GPUBuffer> made = makeBuffer_(std::max(minimumLength, minimumBufferLength));
    // The slot is assigned only after this check, so a maker that returns nothing or a short
    // buffer leaves the old buffer in place.
    if (made == nullptr || static_cast<std::int64_t>(made->length()) < minimumLength) {
        return nullptr;
    }
    made->setLabel("Frame buffer " + std::to_string(nextIndex_));
    slot = std::move(made);
    return slot.get();
}

std::optional<FrameBufferWriter::Placement> FrameBufferWriter::appendBytes(const void* records,
                                                                           std::int64_t count,
                                                                           std::size_t stride) {
    // placeFrameBlock starts from the cursor and gives the block's offset and end, or nothing when
    // the block would run past the capacity.
    const std::optional<PlacedBlock> placed =
        placeFrameBlock(cursor, {count, static_cast<std::int64_t>(stride)}, capacity);
    if (!placed) return std::nullopt;
    // An empty list skips the copy, so an empty span's data pointer is never handed to memcpy.
    if (count > 0) {
        std::memcpy(buffer->contents().data() + placed->offset, records,
                    static_cast<std::size_t>(count) * stride);
    }
    cursor = placed->end;
    return Placement{buffer, placed->offset};
}

}  // namespace rf
