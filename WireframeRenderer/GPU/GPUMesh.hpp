#pragma once

// A mesh uploaded to the GPU once: its face vertices and edge segments in buffers of their own.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "WireframeRenderer/GPU/GPUBuffer.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"

namespace rf {

class GPUMesh final {
public:
    // Throws WireframeRendererError::bufferUnavailable when a non-empty list does not fit a
    // buffer of the device. An empty list gets no buffer.
    GPUMesh(GLDevice& device, std::span<const FaceVertex> faces, std::span<const EdgeSegment> edges,
            const std::string& label);

    const GLBuffer* faces() const { return faces_.get(); }
    std::int64_t faceCount() const { return faceCount_; }
    const GLBuffer* edges() const { return edges_.get(); }
    std::int64_t edgeCount() const { return edgeCount_; }

private:
    std::unique_ptr<GLBuffer> faces_;
    std::int64_t faceCount_ = 0;
    std::unique_ptr<GLBuffer> edges_;
    std::int64_t edgeCount_ = 0;
};

}  // namespace rf
