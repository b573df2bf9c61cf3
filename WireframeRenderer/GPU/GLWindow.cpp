#include "WireframeRenderer/GPU/GLWindow.hpp"

#include <SDL.h>
#include <epoxy/gl.h>

#include "Logging/Log.hpp"

namespace rf {

std::unique_ptr<GLWindow> GLWindow::open(const Options& options) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        Log::rendering().error("Video unavailable: {}", SDL_GetError());
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, options.debugContext ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // No samples of its own: a multisampled frame is resolved into it. Depth, because a frame
    // of one sample is drawn straight into it (see RenderTarget).
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         options.width, options.height, flags);
    if (window == nullptr) {
        Log::rendering().error("Window unavailable: {}", SDL_GetError());
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        Log::rendering().error("OpenGL 3.3 context unavailable: {}", SDL_GetError());
        SDL_DestroyWindow(window);
        return nullptr;
    }
    if (epoxy_gl_version() < 33) {
        Log::rendering().error("OpenGL 3.3 context unavailable: version {}", epoxy_gl_version());
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        return nullptr;
    }
    // Pacing is the arena view's (up to 120 frames a second); a swap never waits for the
    // display, so no call on the main thread blocks without a bound.
    SDL_GL_SetSwapInterval(0);
    return std::unique_ptr<GLWindow>(new GLWindow(window, context));
}

GLWindow::~GLWindow() {
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    SDL_DestroyWindow(window_);
    // Video stays initialised for the process: unloading the GL driver between windows costs
    // a reload, and the driver frees its process-wide state only at exit.
}

void GLWindow::makeCurrent() const {
    SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
}

ViewSize GLWindow::boundsSize() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    return {static_cast<double>(width), static_cast<double>(height)};
}

PixelSize GLWindow::drawableSize() const {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    return {width, height};
}

void GLWindow::swap() {
    SDL_GL_SwapWindow(window_);
    ++presentedFrames_;
}

}  // namespace rf
