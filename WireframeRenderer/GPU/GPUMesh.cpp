/*
 * Uploads a mesh's face vertices and edge segments once into static GL buffers, labelled with the
 * mesh's label plus " faces" and " edges".
 */
#include "WireframeRenderer/GPU/GPUMesh.hpp"

#include <limits>

#include "WireframeRenderer/GPU/WireframeRendererError.hpp"

namespace rf {

namespace {

template <typename Record>
std::unique_ptr<GLBuffer> upload(GLDevice& device, std::span<const Record> records,
                                 const std::string& label) {
    // An empty list gives a null buffer rather than a failure, and its count is then 0.
    if (records.empty()) return nullptr;
    // Keeps the byte count, sizeof(Record) times size, from wrapping before as_bytes is taken.
    if (records.size() > std::numeric_limits<std::size_t>::max() / sizeof(Record)) {
        throw WireframeRendererError::bufferUnavailable();
    }
    std::unique_ptr<GLBuffer> buffer = GLBuffer::make(device, std::as_bytes(records));
    if (buffer == nullptr) throw WireframeRendererError::bufferUnavailable();
    buffer->setLabel(label);
    return buffer;
}

}  // namespace

GPUMesh::GPUMesh(GLDevice& device, std::span<const FaceVertex> faces,
                 std::span<const EdgeSegment> edges, const std::string& label)
    : faces_(upload(device, faces, label + " faces")),
      faceCount_(static_cast<std::int64_t>(faces.size())),
      edges_(upload(device, edges, label + " edges")),
      edgeCount_(static_cast<std::int64_t>(edges.size())) {}

}  // namespace rf
