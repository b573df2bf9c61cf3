/*
 * Builds a GL program from two shader sources when ready() is first called: each source is
 * compiled alone, both are linked, and an empty vertex array is made for attributeless draws. Any
 * failure deletes what was made and latches, so later calls return false at once.
 */
#include "App/Menus/Window/MenuGL.hpp"

namespace rf::menus::gl {

namespace {

GLuint compiled(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A shader that does not compile gives 0, which ready() counts as a failed link.
    if (ok != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

Program::~Program() {
    if (id_ != 0) glDeleteProgram(id_);
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
}

bool Program::ready() {
    if (id_ != 0) return true;
    if (failed_) return false;
    const GLuint vertex = compiled(GL_VERTEX_SHADER, vertexSource_);
    const GLuint fragment = compiled(GL_FRAGMENT_SHADER, fragmentSource_);
    GLint linked = GL_FALSE;
    if (vertex != 0 && fragment != 0) {
        id_ = glCreateProgram();
        glAttachShader(id_, vertex);
        glAttachShader(id_, fragment);
        glLinkProgram(id_);
        glGetProgramiv(id_, GL_LINK_STATUS, &linked);
    }
    // Deleting the shaders after the link is allowed: a linked program keeps what it needs.
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    if (linked != GL_TRUE) {
        if (id_ != 0) glDeleteProgram(id_);
        id_ = 0;
        failed_ = true;
        return false;
    }
    // Made only after a successful link, so a failed program leaves no vertex array behind.
    glGenVertexArrays(1, &vertexArray_);
    return true;
}

}  // namespace rf::menus::gl
