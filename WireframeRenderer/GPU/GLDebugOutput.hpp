#pragma once

// GL errors are caught in one place: the driver's debug-output callback. The installed
// handler sees every error (and performance or portability warning) the driver reports;
// tests install one that fails the test.

#include <functional>
#include <memory>
#include <string>

#include <epoxy/gl.h>

namespace rf {

struct GLDebugMessage {
    GLenum source = 0;
    GLenum type = 0;
    GLuint id = 0;
    GLenum severity = 0;
    std::string text;

    // An API error. A shader that does not compile is reported by its pipeline instead.
    bool isError() const {
        return type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER;
    }
};

// While alive, routes the current context's debug output to the handler, synchronously so the
// handler runs inside the failing call. Does nothing on a driver without debug output.
class GLDebugOutput final {
public:
    using Handler = std::function<void(const GLDebugMessage&)>;

    explicit GLDebugOutput(Handler handler);
    ~GLDebugOutput();
    GLDebugOutput(const GLDebugOutput&) = delete;
    GLDebugOutput& operator=(const GLDebugOutput&) = delete;

    bool active() const { return active_; }

    // The game's handler: GL errors go to the rendering log at error level, the rest is dropped.
    static Handler logErrors();

private:
    static void GLAPIENTRY receive(GLenum source, GLenum type, GLuint id, GLenum severity,
                                   GLsizei length, const GLchar* message, const void* user);

    Handler handler_;
    bool active_ = false;
};

}  // namespace rf
