#pragma once

// The thin layer between the renderer and OpenGL: one translation function per enum of ours,
// a small cache so a redundant bind or state change never reaches the driver, and a count of
// the draw calls issued (the renderer reports it per frame; tests hold it to a ceiling).
// Every call needs the device's context current on the calling thread (the main thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <epoxy/gl.h>

namespace rf {

enum class PrimitiveType { triangle, triangleStrip };
enum class CompareFunction { lessEqual, always };

struct DepthState {
    CompareFunction compare = CompareFunction::always;
    bool writes = false;

    bool operator==(const DepthState&) const = default;
};

// Processor time of the calling thread, seconds.
double threadProcessorSeconds();

GLenum glPrimitive(PrimitiveType type);
GLenum glCompareFunction(CompareFunction function);

class GLDevice final {
public:
    // Texture units the renderer samples its records from; also the vertex buffer indices.
    static constexpr std::size_t textureUnitCount = 2;
    // Uniform block binding points.
    static constexpr std::size_t uniformBindingCount = 2;

    // Reads the limits of the current context and puts it into the cached state.
    GLDevice();
    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    // GL_RENDERER, for the creation log line.
    const std::string& name() const { return name_; }
    // The largest buffer the renderer's shaders can read as a texture buffer (RGBA32F texels).
    std::size_t maxBufferLength() const { return maxBufferLength_; }
    // The largest sample count offered for colour and depth renderbuffers.
    int maxSamples() const { return maxSamples_; }
    std::size_t uniformOffsetAlignment() const { return uniformOffsetAlignment_; }
    bool supportsTimerQueries() const { return timerQueries_; }

    void useProgram(GLuint program);
    void bindVertexArray(GLuint vertexArray);
    void bindFramebuffer(GLuint framebuffer);
    // Records that framebuffer 0 was bound directly (blits bind the read and draw points).
    void invalidateFramebuffer() { framebuffer_ = 0; }
    void setDepthState(const DepthState& state);
    void bindBufferTexture(std::size_t unit, GLuint texture);
    void bindUniformBuffer(std::size_t binding, GLuint buffer, std::size_t offset,
                           std::size_t size);

    // Every draw of the renderer goes through here, so the count is complete.
    void drawInstanced(PrimitiveType type, GLsizei vertexCount, GLsizei instanceCount);
    std::uint64_t drawCallCount() const { return drawCalls_; }
    void resetDrawCallCount() { drawCalls_ = 0; }
    // Measures the calling thread's processor time inside the driver's draw calls, where a
    // software rasteriser runs its vertex stage. Off unless asked for (benchmarks).
    void setTimesDrawCalls(bool on) { timesDrawCalls_ = on; }
    double drawCallSeconds() const { return drawCallSeconds_; }

    // Forgets the cached state, after code outside the renderer (an overlay toolkit) drew
    // with the same context.
    void invalidateCache();

    // Names an object in debug output and GPU debuggers, where the driver supports labels.
    void label(GLenum identifier, GLuint object, const std::string& text) const;

private:
    struct UniformRange {
        GLuint buffer = 0;
        std::size_t offset = 0;
        std::size_t size = 0;
        bool operator==(const UniformRange&) const = default;
    };

    std::string name_;
    std::size_t maxBufferLength_ = 0;
    int maxSamples_ = 1;
    std::size_t uniformOffsetAlignment_ = 256;
    bool timerQueries_ = false;
    bool labels_ = false;

    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLuint framebuffer_ = 0;
    DepthState depth_;
    std::array<GLuint, textureUnitCount> textures_{};
    std::array<UniformRange, uniformBindingCount> uniforms_{};
    std::uint64_t drawCalls_ = 0;
    bool timesDrawCalls_ = false;
    double drawCallSeconds_ = 0.0;
};

}  // namespace rf
