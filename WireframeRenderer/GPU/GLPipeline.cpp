/*
 * Builds a GL program from a vertex shader and a fragment shader. It checks that the program's
 * uniform blocks lay out their members as the processor-side records do, and ties its samplers and
 * blocks to the fixed units and binding points the device binds. A failure to compile, link or
 * match throws GLPipelineError after deleting what was already made, so a failed construction
 * leaves no shader or program behind. The constructor calls glUseProgram directly and then resets
 * the device's cache, so the device's mirror matches the context again.
 */
#include "WireframeRenderer/GPU/GLPipeline.hpp"

#include <cstddef>
#include <vector>

#include "Logging/Log.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"

namespace rf {

namespace {

// The compiler's or linker's log of a shader or program.
std::string infoLog(GLuint object, void (*getLength)(GLuint, GLenum, GLint*),
                    void (*getLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminator, so a log comes back with a trailing null
    // character; a length of zero or less gives an empty string.
    std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) getLog(object, length, nullptr, log.data());
    return log;
}

std::string shaderLog(GLuint shader) { return infoLog(shader, glGetShaderiv, glGetShaderInfoLog); }
std::string programLog(GLuint program) {
    return infoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

GLuint compile(const ShaderFunction& function) {
    const GLuint shader = glCreateShader(function.stage);
    const char* source = function.source.c_str();
    const auto length = static_cast<GLint>(function.source.size());
    // With the length passed, the driver does not need a terminator in the source.
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        std::string log = shaderLog(shader);
        // The shader is deleted before the throw; the log goes both to the debug log and into the
        // exception.
        glDeleteShader(shader);
        Log::rendering().debug("Shader function {} did not compile: {}", function.name, log);
        throw GLPipelineError("shader function did not compile: " + function.name, std::move(log));
    }
    return shader;
}

// members and offsets pair up by index; size is the byte length the block must cover.
struct ExpectedBlock {
    const char* name;
    std::size_t size;
    std::vector<std::string> members;
    std::vector<std::size_t> offsets;
};

// The processor-side records, as the shaders must see them.
const std::vector<ExpectedBlock>& expectedBlocks() {
    // Built once on first use. Each entry lists a block's qualified member names next to the
    // offsetof values from its record, in the same order, so checkLayouts can compare them index
    // by index.
    static const std::vector<ExpectedBlock> blocks{
        {"FrameUniforms",
         sizeof(FrameUniforms),
         {"FrameUniforms.view", "FrameUniforms.projection", "FrameUniforms.viewportSize",
          "FrameUniforms.lineWidth", "FrameUniforms.depthPull"},
         {offsetof(FrameUniforms, view), offsetof(FrameUniforms, projection),
          offsetof(FrameUniforms, viewportSize), offsetof(FrameUniforms, lineWidth),
          offsetof(FrameUniforms, depthPull)}},
        {"SkyUniforms",
         // The block ends after the seed; the record's tail is padding.
         offsetof(SkyUniforms, seed) + sizeof(float),
         {"SkyUniforms.inverseViewProjection", "SkyUniforms.background", "SkyUniforms.accent",
          "SkyUniforms.time", "SkyUniforms.seed"},
         {offsetof(SkyUniforms, inverseViewProjection), offsetof(SkyUniforms, background),
          offsetof(SkyUniforms, accent), offsetof(SkyUniforms, time), offsetof(SkyUniforms, seed)}},
    };
    return blocks;
}

}  // namespace

GLPipeline::GLPipeline(GLDevice& device, const ShaderFunction& vertex,
                       const ShaderFunction& fragment, const std::string& label) {
    const GLuint vertexShader = compile(vertex);
    GLuint fragmentShader = 0;
    try {
        fragmentShader = compile(fragment);
    } catch (...) {
        glDeleteShader(vertexShader);
        throw;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertexShader);
    glAttachShader(program_, fragmentShader);
    glLinkProgram(program_);
    // Detaching and deleting come before the link check, so the shaders are released whether or
    // not linking succeeds; a linked program works without them.
    glDetachShader(program_, vertexShader);
    glDetachShader(program_, fragmentShader);
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        std::string log = programLog(program_);
        glDeleteProgram(program_);
        Log::rendering().debug("Pipeline {} did not link: {}", label, log);
        throw GLPipelineError("pipeline did not link: " + label, std::move(log));
    }
    try {
        // A layout mismatch also deletes the program before rethrowing, so a pipeline whose blocks
        // disagree with the records is never returned.
        checkLayouts();
    } catch (...) {
        glDeleteProgram(program_);
        throw;
    }
    device.label(GL_PROGRAM, program_, label);

    // Sampler units are state of the program, so it must be current while they are set: records0
    // reads unit 0 and records1 unit 1. A sampler the shaders lack has location -1 and is skipped.
    glUseProgram(program_);
    const GLint records0 = glGetUniformLocation(program_, "records0");
    const GLint records1 = glGetUniformLocation(program_, "records1");
    if (records0 >= 0) glUniform1i(records0, 0);
    if (records1 >= 0) glUniform1i(records1, 1);
    glUseProgram(0);
    // A uniform the program lacks gets location -1, and GL ignores a value set at location -1.
    base0_ = glGetUniformLocation(program_, "recordBase0");
    base1_ = glGetUniformLocation(program_, "recordBase1");
    segmentCount_ = glGetUniformLocation(program_, "segmentCount");
    const GLuint frameBlock = glGetUniformBlockIndex(program_, "FrameUniforms");
    // Each block is tied to the binding point the device binds its range to; a program without the
    // block gets GL_INVALID_INDEX and is left alone.
    if (frameBlock != GL_INVALID_INDEX) {
        glUniformBlockBinding(program_, frameBlock, frameUniformsBinding);
    }
    const GLuint skyBlock = glGetUniformBlockIndex(program_, "SkyUniforms");
    if (skyBlock != GL_INVALID_INDEX) glUniformBlockBinding(program_, skyBlock, skyUniformsBinding);
    glGenVertexArrays(1, &vertexArray_);
    // The glUseProgram calls above went around the device, so its cache is reset.
    device.invalidateCache();
}

GLPipeline::~GLPipeline() {
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteProgram(program_);
}

GLPipeline::BlockLayout GLPipeline::blockLayout(const std::string& block,
                                                const std::vector<std::string>& members) const {
    BlockLayout layout;
    const GLuint index = glGetUniformBlockIndex(program_, block.c_str());
    // A block the program lacks gets the default layout, with no size queried and no offsets.
    if (index == GL_INVALID_INDEX) return layout;
    glGetActiveUniformBlockiv(program_, index, GL_UNIFORM_BLOCK_DATA_SIZE, &layout.size);
    std::vector<const char*> names;
    for (const std::string& member : members) names.push_back(member.c_str());
    // A member the program does not have keeps GL_INVALID_INDEX and is recorded with offset -1,
    // which never equals a record offset.
    std::vector<GLuint> indices(members.size(), GL_INVALID_INDEX);
    glGetUniformIndices(program_, static_cast<GLsizei>(names.size()), names.data(), indices.data());
    for (GLuint member : indices) {
        GLint offset = -1;
        if (member != GL_INVALID_INDEX) {
            glGetActiveUniformsiv(program_, 1, &member, GL_UNIFORM_OFFSET, &offset);
        }
        layout.offsets.push_back(offset);
    }
    return layout;
}

void GLPipeline::checkLayouts() const {
    for (const ExpectedBlock& expected : expectedBlocks()) {
        const BlockLayout layout = blockLayout(expected.name, expected.members);
        if (layout.size < 0) continue;  // a block this pipeline does not use
        // std140 rounds a block up to 16 bytes; the record may be longer by its padding.
        bool matches = static_cast<std::size_t>(layout.size) >= expected.size &&
                       static_cast<std::size_t>(layout.size) <= (expected.size + 15) / 16 * 16;
        // Given the size bound above, an expected 132 bytes allows a block of 132 to 144 bytes,
        // since (132 + 15) / 16 * 16 = 144. Each member's offset must then also match, index by
        // index; this relies on blockLayout returning one offset per member.
        for (std::size_t member = 0; member < expected.offsets.size(); ++member) {
            matches =
                matches && layout.offsets[member] == static_cast<GLint>(expected.offsets[member]);
        }
        if (!matches) {
            // The error names only the block and carries no driver log.
            throw GLPipelineError(
                std::string("uniform block layout differs from its record: ") + expected.name, {});
        }
    }
}

}  // namespace rf
