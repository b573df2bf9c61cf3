/*
 * Queries the current context's limits once and translates the renderer's enums to GL constants.
 * It also mirrors the bound program, vertex array, framebuffer, depth state, buffer textures and
 * uniform ranges, so each setter calls the driver only when its value changes. invalidateCache
 * resets both the mirror and the context to one known state; it must run after other code has used
 * the context, or a setter could skip a bind that is needed. Each draw goes through drawInstanced,
 * which counts it and can time it in the thread's processor time.
 */
#include "WireframeRenderer/GPU/GLDevice.hpp"

#include <algorithm>
#include <ctime>

namespace rf {

namespace {

// One RGBA32F texel: the unit in which the shaders address the record buffers.
constexpr std::size_t texelBytes = 16;

// The value stays 0 if the query writes nothing; the callers clamp it.
GLint integerLimit(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

}  // namespace

double threadProcessorSeconds() {
    timespec now{};
    // Counts only this thread's processor time, so time spent blocked is left out; 2 s and
    // 500000000 ns give 2.5.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

GLenum glPrimitive(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::triangle:
        return GL_TRIANGLES;
    case PrimitiveType::triangleStrip:
        return GL_TRIANGLE_STRIP;
    }
    // Reached only for a value outside the named cases; it falls back to triangles.
    return GL_TRIANGLES;
}

GLenum glCompareFunction(CompareFunction function) {
    switch (function) {
    case CompareFunction::lessEqual:
        return GL_LEQUAL;
    case CompareFunction::always:
        return GL_ALWAYS;
    }
    // Reached only for a value outside the named cases; it falls back to always passing.
    return GL_ALWAYS;
}

GLDevice::GLDevice() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    name_ = renderer != nullptr ? renderer : "unknown";
    // The texel limit is clamped at zero before widening; 134217728 texels times 16 bytes gives 2
    // GiB.
    const auto texels =
        static_cast<std::size_t>(std::max(0, integerLimit(GL_MAX_TEXTURE_BUFFER_SIZE)));
    maxBufferLength_ = texels * texelBytes;
    // Clamped to at least 1, so a driver reporting 0 still allows single-sampled targets.
    maxSamples_ = std::max(1, integerLimit(GL_MAX_SAMPLES));
    uniformOffsetAlignment_ =
        static_cast<std::size_t>(std::max(1, integerLimit(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT)));
    // Timer queries are core since 3.3; a zero counter width means the driver cannot time.
    GLint bits = 0;
    glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &bits);
    timerQueries_ = bits > 0;
    labels_ = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    invalidateCache();
}

void GLDevice::invalidateCache() {
    // Puts the context into the state the cache describes, so every comparison holds again.
    program_ = 0;
    glUseProgram(0);
    vertexArray_ = 0;
    glBindVertexArray(0);
    framebuffer_ = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Depth testing stays enabled; comparing with always and with writes off passes every fragment
    // and writes nothing, which matches a default DepthState.
    glEnable(GL_DEPTH_TEST);
    depth_ = {CompareFunction::always, false};
    glDepthFunc(glCompareFunction(depth_.compare));
    glDepthMask(GL_FALSE);
    // Each unit is made active in order to unbind it, so the last unit is left as the active
    // texture unit.
    for (std::size_t unit = 0; unit < textures_.size(); ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_BUFFER, 0);
        textures_[unit] = 0;
    }
    for (std::size_t binding = 0; binding < uniforms_.size(); ++binding) {
        // Binding buffer 0 clears the point, and the empty range recorded for it matches a default
        // UniformRange.
        glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), 0);
        uniforms_[binding] = {};
    }
}

void GLDevice::useProgram(GLuint program) {
    if (program_ == program) return;
    glUseProgram(program);
    program_ = program;
}

void GLDevice::bindVertexArray(GLuint vertexArray) {
    if (vertexArray_ == vertexArray) return;
    glBindVertexArray(vertexArray);
    vertexArray_ = vertexArray;
}

void GLDevice::bindFramebuffer(GLuint framebuffer) {
    if (framebuffer_ == framebuffer) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    framebuffer_ = framebuffer;
}

void GLDevice::setDepthState(const DepthState& state) {
    if (depth_ == state) return;
    // Only the parts of the depth state that changed are sent.
    if (depth_.compare != state.compare) glDepthFunc(glCompareFunction(state.compare));
    if (depth_.writes != state.writes) glDepthMask(state.writes ? GL_TRUE : GL_FALSE);
    depth_ = state;
}

void GLDevice::bindBufferTexture(std::size_t unit, GLuint texture) {
    // unit must be below textureUnitCount, because the array is indexed without a check.
    if (textures_[unit] == texture) return;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    textures_[unit] = texture;
}

void GLDevice::bindUniformBuffer(std::size_t binding, GLuint buffer, std::size_t offset,
                                 std::size_t size) {
    const UniformRange range{buffer, offset, size};
    // A range counts as bound only when buffer, offset and size all match, so the same buffer at a
    // new offset is bound again.
    if (uniforms_[binding] == range) return;
    glBindBufferRange(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer,
                      static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
    uniforms_[binding] = range;
}

void GLDevice::drawInstanced(PrimitiveType type, GLsizei vertexCount, GLsizei instanceCount) {
    ++drawCalls_;
    // Untimed draws skip the two clock reads.
    if (!timesDrawCalls_) {
        glDrawArraysInstanced(glPrimitive(type), 0, vertexCount, instanceCount);
        return;
    }
    const double start = threadProcessorSeconds();
    glDrawArraysInstanced(glPrimitive(type), 0, vertexCount, instanceCount);
    // The seconds add up across frames; resetDrawCallCount clears only the count.
    drawCallSeconds_ += threadProcessorSeconds() - start;
}

void GLDevice::label(GLenum identifier, GLuint object, const std::string& text) const {
    // Object 0 names nothing, so it is not labelled.
    if (!labels_ || object == 0) return;
    glObjectLabel(identifier, object, static_cast<GLsizei>(text.size()), text.data());
}

}  // namespace rf
