#pragma once

// A render pipeline: a linked program of one vertex and one fragment function, with its
// record samplers on texture units 0 and 1 and its uniform blocks on fixed binding points.
// The blocks' std140 layout is checked against the processor-side records when it is built.

#include <stdexcept>
#include <string>

#include <epoxy/gl.h>

#include "WireframeRenderer/GPU/GLDevice.hpp"
#include "WireframeRenderer/GPU/ShaderLibrary.hpp"

namespace rf {

// Building a pipeline failed: a function did not compile, the program did not link, or a
// uniform block's layout differs from its record. The driver's log is kept for developers;
// the message names only what failed.
class GLPipelineError final : public std::runtime_error {
public:
    GLPipelineError(const std::string& what, std::string driverLog)
        : std::runtime_error(what), driverLog_(std::move(driverLog)) {}
    const std::string& driverLog() const { return driverLog_; }

private:
    std::string driverLog_;
};

class GLPipeline final {
public:
    static constexpr GLuint frameUniformsBinding = 0;
    static constexpr GLuint skyUniformsBinding = 1;

    GLPipeline(GLDevice& device, const ShaderFunction& vertex, const ShaderFunction& fragment,
               const std::string& label);
    ~GLPipeline();
    GLPipeline(const GLPipeline&) = delete;
    GLPipeline& operator=(const GLPipeline&) = delete;

    GLuint program() const { return program_; }
    // Attribute-free drawing still needs a vertex array object in a core context.
    GLuint vertexArray() const { return vertexArray_; }
    GLint recordBaseLocation(int buffer) const { return buffer == 0 ? base0_ : base1_; }
    GLint segmentCountLocation() const { return segmentCount_; }

    // The block's data size and member offsets as the driver laid them out, for checks.
    struct BlockLayout {
        GLint size = -1;
        std::vector<GLint> offsets;
    };
    BlockLayout blockLayout(const std::string& block,
                            const std::vector<std::string>& members) const;

private:
    void checkLayouts() const;

    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
    GLint base0_ = -1;
    GLint base1_ = -1;
    GLint segmentCount_ = -1;
};

}  // namespace rf
