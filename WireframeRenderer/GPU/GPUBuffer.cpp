/*
 * Creates GL buffers that shaders read as RGBA32F texture buffers, each paired with a buffer
 * texture over its whole storage. The length-only make allocates stream storage and a zero-filled
 * processor copy; callers fill the copy through contents() and send it with upload(). The bytes
 * make sends static data once and keeps no copy.
 */
#include "WireframeRenderer/GPU/GPUBuffer.hpp"

#include <algorithm>

namespace rf {

GLBuffer::GLBuffer(GLDevice& device, std::size_t length) : device_(device), length_(length) {
    // Names are generated here, but storage is only given by make, after the length has passed
    // fits.
    glGenBuffers(1, &buffer_);
    glGenTextures(1, &texture_);
}

GLBuffer::~GLBuffer() {
    glDeleteTextures(1, &texture_);
    glDeleteBuffers(1, &buffer_);
}

namespace {

bool fits(const GLDevice& device, std::size_t length) {
    return length > 0 && length <= device.maxBufferLength();
}

// Points the buffer texture at the buffer; the texture unit used is the scratch unit past
// the renderer's own, so the device's cache stays true.
void attachTexture(GLuint texture, GLuint buffer) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + GLDevice::textureUnitCount));
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
}

}  // namespace

std::unique_ptr<GLBuffer> GLBuffer::make(GLDevice& device, std::size_t length) {
    // A zero length, or one past maxBufferLength, yields nothing before any GL name is created.
    if (!fits(device, length)) return nullptr;
    std::unique_ptr<GLBuffer> buffer(new GLBuffer(device, length));
    glBindBuffer(GL_TEXTURE_BUFFER, buffer->buffer_);
    // No initial data: the contents reach the GPU only through upload.
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    attachTexture(buffer->texture_, buffer->buffer_);
    buffer->contents_.resize(length);
    return buffer;
}

std::unique_ptr<GLBuffer> GLBuffer::make(GLDevice& device, std::span<const std::byte> bytes) {
    if (!fits(device, bytes.size())) return nullptr;
    std::unique_ptr<GLBuffer> buffer(new GLBuffer(device, bytes.size()));
    glBindBuffer(GL_TEXTURE_BUFFER, buffer->buffer_);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    attachTexture(buffer->texture_, buffer->buffer_);
    return buffer;
}

void GLBuffer::setLabel(std::string label) {
    label_ = std::move(label);
    device_.label(GL_BUFFER, buffer_, label_);
}

void GLBuffer::upload(std::size_t byteCount) {
    // The count is clamped to the processor copy. A buffer made from bytes has an empty copy, so
    // it returns here without touching GL, and a count past the length sends only length bytes.
    const std::size_t count = std::min(byteCount, contents_.size());
    if (count == 0) return;
    // The fences guarantee the GPU is done with this buffer, so the copy never waits.
    glBindBuffer(GL_TEXTURE_BUFFER, buffer_);
    glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(count), contents_.data());
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

}  // namespace rf
