#pragma once

// The game's window with its OpenGL 3.3 core context (SDL2 creates both; libepoxy resolves the
// GL functions). The window's own framebuffer only receives finished frames: the renderer
// draws into its own multisampled target and resolves into it (RenderTarget.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "WireframeRenderer/Frame/RenderFrame.hpp"

struct SDL_Window;

namespace rf {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

class GLWindow final {
public:
    struct Options {
        std::string title = "Rumblefield";
        int width = 1280;  // points
        int height = 800;  // points
        bool visible = true;
        bool resizable = true;
        // A debug context reports every GL error through the debug output (tests ask for it).
        bool debugContext = false;
    };

    // Nothing when SDL's video or an OpenGL 3.3 core context is not available; the reason is
    // in the rendering log.
    static std::unique_ptr<GLWindow> open(const Options& options);
    ~GLWindow();
    GLWindow(const GLWindow&) = delete;
    GLWindow& operator=(const GLWindow&) = delete;

    SDL_Window* sdlWindow() const { return window_; }
    void makeCurrent() const;
    // The window's size in points and its framebuffer size in pixels.
    ViewSize boundsSize() const;
    PixelSize drawableSize() const;
    // Shows the window's back buffer. The swap returns once the frame is handed to the display
    // server, so the count says how many frames have actually reached the screen.
    void swap();
    std::uint64_t presentedFrames() const { return presentedFrames_; }

private:
    GLWindow(SDL_Window* window, void* context) : window_(window), context_(context) {}

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t presentedFrames_ = 0;
};

}  // namespace rf
