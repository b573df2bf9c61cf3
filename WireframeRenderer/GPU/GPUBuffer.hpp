#pragma once

// GPU buffers. The renderer's shaders read records out of them as texture buffers (RGBA32F
// texels, 16 bytes each), so every buffer also carries a buffer texture over its whole length.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "WireframeRenderer/GPU/GLDevice.hpp"

namespace rf {

// What the frame buffer pool and its writer need of a buffer; tests use an in-memory one.
class GPUBuffer {
public:
    virtual ~GPUBuffer() = default;
    virtual std::size_t length() const = 0;
    virtual const std::string& label() const = 0;
    virtual void setLabel(std::string label) = 0;
    // Bytes written here reach the GPU with the next upload.
    virtual std::span<std::byte> contents() = 0;
    // Sends the first `byteCount` bytes of the contents to the GPU.
    virtual void upload(std::size_t byteCount) = 0;
};

class GLBuffer final : public GPUBuffer {
public:
    // A buffer of exactly `length` bytes with a writable copy of its contents; nothing when
    // the length is 0 or beyond the device's limit.
    static std::unique_ptr<GLBuffer> make(GLDevice& device, std::size_t length);
    // A buffer initialised from the bytes, without a processor-side copy.
    static std::unique_ptr<GLBuffer> make(GLDevice& device, std::span<const std::byte> bytes);
    ~GLBuffer() override;

    std::size_t length() const override { return length_; }
    const std::string& label() const override { return label_; }
    void setLabel(std::string label) override;
    std::span<std::byte> contents() override { return contents_; }
    void upload(std::size_t byteCount) override;

    GLuint id() const { return buffer_; }
    GLuint texture() const { return texture_; }

private:
    GLBuffer(GLDevice& device, std::size_t length);

    GLDevice& device_;
    std::size_t length_ = 0;
    GLuint buffer_ = 0;
    GLuint texture_ = 0;
    std::string label_;
    std::vector<std::byte> contents_;
};

}  // namespace rf
