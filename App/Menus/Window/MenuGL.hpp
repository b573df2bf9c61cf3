#pragma once

// What the menus' own GL drawing shares (their kept pictures, the washes beneath them): the
// state each call changes put back as it found it, and a program from its two shaders. The
// arena's renderer and Dear ImGui's backend each set what they need, but neither expects another
// to leave something else behind.

#include <epoxy/gl.h>

namespace rf::menus::gl {

// A program of two shaders and a vertex array to draw with it, made on first use. A program
// that failed to build is not tried again.
class Program final {
public:
    // The sources must outlive the program.
    Program(const char* vertexSource, const char* fragmentSource)
        : vertexSource_(vertexSource), fragmentSource_(fragmentSource) {}
    // Needs the GL context the program was made in current.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Makes the program on the first call; whether it is there.
    bool ready();
    GLuint id() const { return id_; }
    GLuint vertexArray() const { return vertexArray_; }

private:
    const char* vertexSource_;
    const char* fragmentSource_;
    GLuint id_ = 0;
    GLuint vertexArray_ = 0;
    bool failed_ = false;
};

// The state a call may change, put back as it was when the scope ends.
class StateScope final {
public:
    StateScope() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox_);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer_);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor_);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSourceRgb_);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDestinationRgb_);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSourceAlpha_);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDestinationAlpha_);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb_);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha_);
        glGetIntegerv(GL_POLYGON_MODE, polygonMode_);
        blend_ = glIsEnabled(GL_BLEND);
        scissor_ = glIsEnabled(GL_SCISSOR_TEST);
        depth_ = glIsEnabled(GL_DEPTH_TEST);
        stencil_ = glIsEnabled(GL_STENCIL_TEST);
        cull_ = glIsEnabled(GL_CULL_FACE);
    }
    ~StateScope() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glScissor(scissorBox_[0], scissorBox_[1], scissorBox_[2], scissorBox_[3]);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        glClearColor(clearColor_[0], clearColor_[1], clearColor_[2], clearColor_[3]);
        glUseProgram(static_cast<GLuint>(program_));
        glBindVertexArray(static_cast<GLuint>(vertexArray_));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBlendEquationSeparate(static_cast<GLenum>(blendEquationRgb_),
                                static_cast<GLenum>(blendEquationAlpha_));
        glBlendFuncSeparate(
            static_cast<GLenum>(blendSourceRgb_), static_cast<GLenum>(blendDestinationRgb_),
            static_cast<GLenum>(blendSourceAlpha_), static_cast<GLenum>(blendDestinationAlpha_));
        glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(polygonMode_[0]));
        set(GL_BLEND, blend_);
        set(GL_SCISSOR_TEST, scissor_);
        set(GL_DEPTH_TEST, depth_);
        set(GL_STENCIL_TEST, stencil_);
        set(GL_CULL_FACE, cull_);
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    static void set(GLenum capability, GLboolean on) {
        if (on == GL_TRUE) {
            glEnable(capability);
        } else {
            glDisable(capability);
        }
    }

    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    GLint viewport_[4] = {};
    GLint scissorBox_[4] = {};
    GLint arrayBuffer_ = 0;
    GLfloat clearColor_[4] = {};
    GLint program_ = 0, vertexArray_ = 0, activeTexture_ = 0, texture_ = 0;
    GLint blendSourceRgb_ = 0, blendDestinationRgb_ = 0, blendSourceAlpha_ = 0,
          blendDestinationAlpha_ = 0, blendEquationRgb_ = 0, blendEquationAlpha_ = 0;
    GLint polygonMode_[2] = {};
    GLboolean blend_ = GL_FALSE, scissor_ = GL_FALSE, depth_ = GL_FALSE, stencil_ = GL_FALSE,
              cull_ = GL_FALSE;
};

}  // namespace rf::menus::gl
