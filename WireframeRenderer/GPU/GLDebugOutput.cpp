/*
 * Installs a driver debug-message callback for the current context and turns each report into a
 * GLDebugMessage for the stored handler. The destructor detaches the callback again.
 */
#include "WireframeRenderer/GPU/GLDebugOutput.hpp"

#include <utility>

#include "Logging/Log.hpp"

namespace rf {

GLDebugOutput::GLDebugOutput(Handler handler) : handler_(std::move(handler)) {
    // Debug output is core from OpenGL 4.3 and otherwise needs the KHR_debug extension; without
    // either, active_ stays false and the destructor does nothing.
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug")) return;
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(&GLDebugOutput::receive, this);
    // Enables every source, type and severity, so all filtering is left to the handler.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    active_ = true;
}

GLDebugOutput::~GLDebugOutput() {
    if (!active_) return;
    // The callback is cleared first, so no later message reaches this object through the user
    // pointer after it is gone.
    glDebugMessageCallback(nullptr, nullptr);
    glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
}

void GLAPIENTRY GLDebugOutput::receive(GLenum source, GLenum type, GLuint id, GLenum severity,
                                       GLsizei length, const GLchar* message, const void* user) {
    const auto* self = static_cast<const GLDebugOutput*>(user);
    if (self == nullptr || !self->handler_) return;
    // A negative length means the message is null-terminated, so the string is built by reading up
    // to the terminator.
    GLDebugMessage entry{source, type, id, severity,
                         length >= 0 ? std::string(message, static_cast<std::size_t>(length))
                                     : std::string(message)};
    self->handler_(entry);
}

GLDebugOutput::Handler GLDebugOutput::logErrors() {
    return [](const GLDebugMessage& message) {
        if (message.isError()) Log::rendering().error("GL error {}: {}", message.id, message.text);
    };
}

}  // namespace rf
