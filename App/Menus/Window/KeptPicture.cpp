/*
 * Keeps a picture of draw lists in a window-sized texture behind a framebuffer of its own, made in
 * one of two ways and later shown the same way. copyWindow blits the window's framebuffer into it
 * as it stands; drawAlone clears it to transparent black, lets the caller draw into it, and
 * records the pixel box its lists' vertices reach. Both call forget first and keepLists last, so
 * nothing is held while the picture is half made. holds then matches the window size, the texture
 * version and each list in order against their copies. show either blits the picture back or
 * blends one quad over that box.
 */
#include "App/Menus/Window/KeptPicture.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "App/Menus/Window/MenuGL.hpp"

namespace rf::menus {

namespace {

// One quad over `rect` (left, bottom, right, top in clip space) from four vertices without
// attributes; each pixel takes the picture's pixel at the same place, unfiltered.
constexpr const char* vertexShader = R"(#version 330 core
uniform vec4 rect;
out vec2 place;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 at = mix(rect.xy, rect.zw, corner);
    place = at * 0.5 + 0.5;
    gl_Position = vec4(at, 0.0, 1.0);
}
)";

constexpr const char* fragmentShader = R"(#version 330 core
uniform sampler2D picture;
in vec2 place;
out vec4 color;
void main() {
    color = texture(picture, place);
}
)";

}  // namespace

// The program only keeps its sources here; drawAlone's ready() builds it in the GL context then
// current.
KeptPicture::KeptPicture() : program_(vertexShader, fragmentShader) {}

KeptPicture::~KeptPicture() { release(); }

bool KeptPicture::holds(int width, int height, Lists lists, std::uint64_t texture) const {
    // The count check keeps std::equal, which reads as many copies as there are lists, within
    // drawn_.
    if (!holdsPicture_ || width != width_ || height != height_ || texture != sampled_ ||
        lists.size() != drawn_.size()) {
        return false;
    }
    return std::equal(
        lists.begin(), lists.end(), drawn_.begin(),
        [](const ImDrawList* list, const DrawListCopy& copy) { return copy.same(*list); });
}

bool KeptPicture::copyWindow(int width, int height, Lists lists, std::uint64_t texture) {
    // Forgetting first means a failed prepare leaves holds() false rather than pairing old lists
    // with new pixels.
    forget();
    if (!prepare(width, height)) return false;
    {
        const gl::StateScope state;
        // Blits are clipped by the scissor box.
        glDisable(GL_SCISSOR_TEST);
        // Framebuffer 0 is the window's; the blit copies it pixel for pixel, with no scaling.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    transparent_ = false;
    keepLists(lists, texture);
    return true;
}

bool KeptPicture::drawAlone(int width, int height, Lists lists, std::uint64_t texture,
                            const std::function<void()>& draw) {
    forget();
    // Without the program a transparent picture could not be shown, so none is made.
    if (!program_.ready() || !prepare(width, height)) return false;
    {
        const gl::StateScope state;
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        // Zero alpha outside what `draw` covers: under (one, one minus source alpha) such pixels
        // add nothing and keep all of the frame.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        draw();
    }
    // The pixels whose centres the lists' triangles can cover, and a pixel more; outside them
    // the picture is transparent, which leaves the frame beneath as it is.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const ImDrawList* list : lists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            minX = std::min(minX, v.pos.x);
            minY = std::min(minY, v.pos.y);
            maxX = std::max(maxX, v.pos.x);
            maxY = std::max(maxY, v.pos.y);
        }
    }
    const auto clamped = [](float value, int limit) {
        return static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(limit)));
    };
    // E.g. a width of 800 and x from 10.5 to 200.2 give left_ 9 and right_ 202.
    left_ = clamped(std::floor(minX) - 1, width);
    right_ = clamped(std::ceil(maxX) + 1, width);
    // Dear ImGui's rows run down from the top; the window's up from the bottom.
    bottom_ = clamped(static_cast<float>(height) - std::ceil(maxY) - 1, height);
    top_ = clamped(static_cast<float>(height) - std::floor(minY) + 1, height);
    transparent_ = true;
    keepLists(lists, texture);
    return true;
}

void KeptPicture::show() {
    // A transparent picture of nothing leaves the window as it is.
    if (!holdsPicture_ || (transparent_ && (left_ >= right_ || bottom_ >= top_))) return;
    const gl::StateScope state;
    glDisable(GL_SCISSOR_TEST);
    if (!transparent_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        return;
    }
    // The full-window viewport makes the clip-space rect land on the same window pixels the box
    // names.
    glViewport(0, 0, width_, height_);
    glUseProgram(program_.id());
    // The picture is on the first texture unit, where a sampler looks unless told otherwise.
    glBindVertexArray(program_.vertexArray());
    glBindTexture(GL_TEXTURE_2D, texture_);
    // A pixel edge to clip space: 0 gives -1, `size` gives 1, and 200 of 800 gives -0.5.
    const auto clip = [](int value, int size) {
        return 2.0f * static_cast<float>(value) / static_cast<float>(size) - 1.0f;
    };
    glUniform4f(glGetUniformLocation(program_.id(), "rect"), clip(left_, width_),
                clip(bottom_, height_), clip(right_, width_), clip(top_, height_));
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // The picture's colour is already premultiplied, so the source is added at one.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Each of these could drop or clip the quad, whatever the frame's renderer left set.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // gl_VertexID 0 to 3 gives the corners (0,0), (1,0), (0,1), (1,1), which a strip joins into
    // the box.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void KeptPicture::forget() {
    drawn_.clear();
    holdsPicture_ = false;
}

void KeptPicture::keepLists(Lists lists, std::uint64_t texture) {
    // One copy per list, in the order holds compares them.
    drawn_.resize(lists.size());
    auto copy = drawn_.begin();
    for (const ImDrawList* list : lists) (copy++)->keep(*list);
    sampled_ = texture;
    holdsPicture_ = true;
}

bool KeptPicture::prepare(int width, int height) {
    // A picture of the same size reuses the framebuffer; the next copy or draw overwrites its
    // pixels.
    if (framebuffer_ != 0 && width == width_ && height == height_) return true;
    release();
    const gl::StateScope state;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // No storage is filled: copyWindow's blit or drawAlone's clear writes every pixel before show
    // reads it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    // On failure release leaves framebuffer_ at 0, so the next prepare tries again.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    ++framebuffersMade_;
    return true;
}

void KeptPicture::release() {
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_ != 0) glDeleteTextures(1, &texture_);
    // Zero sizes as well as names make prepare build again, whatever size comes next.
    framebuffer_ = texture_ = 0;
    width_ = height_ = 0;
    forget();
}

}  // namespace rf::menus
