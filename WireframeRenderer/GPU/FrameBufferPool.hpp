#pragma once

// Per-frame data lives in one shared buffer per frame, taken from a ring of three (one per
// frame in flight, so a slot is never rewritten while the GPU may still read it). A slot's
// buffer is reused until a frame needs more, and is never smaller than 256 KiB.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "WireframeRenderer/Frame/FrameLayout.hpp"
#include "WireframeRenderer/GPU/GPUBuffer.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"

namespace rf {

class FrameBufferPool final {
public:
    static constexpr std::size_t slotCount = 3;
    static constexpr std::int64_t minimumBufferLength = 262144;

    // Makes a buffer of at least that many bytes, or nothing.
    using MakeBuffer = std::function<std::unique_ptr<GPUBuffer>(std::int64_t length)>;

    explicit FrameBufferPool(MakeBuffer makeBuffer) : makeBuffer_(std::move(makeBuffer)) {}

    // The slot's buffer when it holds `minimumLength` bytes, else a new one that replaces it.
    // Nothing for a length below 1 or when no buffer of that length can be made; the slot is
    // then left as it was.
    GPUBuffer* buffer(std::int64_t minimumLength);

    std::size_t nextIndex() const { return nextIndex_; }
    // Called after a frame was committed.
    void advance() { nextIndex_ = (nextIndex_ + 1) % slotCount; }

    static std::optional<std::int64_t> requiredLength(std::span<const FrameBlock> blocks) {
        return requiredFrameLength(blocks);
    }

private:
    std::array<std::unique_ptr<GPUBuffer>, slotCount> buffers_{};
    std::size_t nextIndex_ = 0;
    MakeBuffer makeBuffer_;
};

// Fills one frame's buffer front to back, each block at the next 256-byte boundary, with the
// same arithmetic as requiredLength, so a buffer of the required length takes every block.
struct FrameBufferWriter {
    struct Placement {
        GPUBuffer* buffer = nullptr;
        std::int64_t offset = 0;
    };

    GPUBuffer* buffer = nullptr;
    std::int64_t capacity = 0;
    std::int64_t cursor = 0;

    explicit FrameBufferWriter(GPUBuffer& target)
        : buffer(&target), capacity(static_cast<std::int64_t>(target.length())) {}

    // Copies the records in; nothing (and the cursor unchanged) when they do not fit. An
    // empty list moves nothing and is placed at the cursor.
    std::optional<Placement> append(std::span<const FrameUniforms> records) {
        return appendBytes(records.data(), static_cast<std::int64_t>(records.size()),
                           sizeof(FrameUniforms));
    }
    std::optional<Placement> append(std::span<const ObjectInstance> records) {
        return appendBytes(records.data(), static_cast<std::int64_t>(records.size()),
                           sizeof(ObjectInstance));
    }
    std::optional<Placement> append(std::span<const EdgeSegment> records) {
        return appendBytes(records.data(), static_cast<std::int64_t>(records.size()),
                           sizeof(EdgeSegment));
    }
    std::optional<Placement> append(std::span<const FaceVertex> records) {
        return appendBytes(records.data(), static_cast<std::int64_t>(records.size()),
                           sizeof(FaceVertex));
    }

private:
    std::optional<Placement> appendBytes(const void* records, std::int64_t count,
                                         std::size_t stride);
};

}  // namespace rf
