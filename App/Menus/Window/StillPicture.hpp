#pragma once

// The menus' still part on a transparent picture of its own, for when what lies beneath is
// drawn anew every frame (the join requests' cards over a running match): made once, while
// the still part stays the same, and laid over each new frame beneath with one quad. A
// software rasteriser pays for every triangle of the cards' glows, strokes and letters; the
// quad costs only the pixels under them.
//
// The picture holds premultiplied colour and coverage: drawn into a transparent target with
// the menus' blending (colour by source alpha, alpha by one), each pixel ends as the colour
// the parts leave over black and how much of what lay beneath still shows through; laid over
// a frame with (one, one minus source alpha) it gives what drawing the parts there gives. Only
// the rounding differs: drawn there, each part's blend is rounded to the window's 8 bits
// over that frame's colour; here the parts are rounded together before the frame is known,
// so where translucent parts overlap (a glow's rings, a fill, a letter's edge) a channel may
// end a few levels apart: three at most in the cards.

#include <imgui.h>

#include <cstdint>
#include <functional>

#include "App/Menus/Window/DrawListCopy.hpp"

namespace rf::menus {

class StillPicture final {
public:
    StillPicture() = default;
    // Needs the GL context the picture was made in current.
    ~StillPicture();
    StillPicture(const StillPicture&) = delete;
    StillPicture& operator=(const StillPicture&) = delete;

    // Whether the picture is that of `still` for a window of this many pixels.
    bool holds(int width, int height, const ImDrawList& still) const;
    // Makes the picture of `still`, which `draw` draws into the framebuffer bound when it is
    // called. False when no framebuffer could be made for it: the caller draws `still` itself.
    bool make(int width, int height, const ImDrawList& still, const std::function<void()>& draw);
    // Lays the picture over the window's framebuffer.
    void show();
    // What the picture showed stands for nothing now (the glyphs' texture changed); its
    // framebuffer is kept for the next.
    void forget();

    // Framebuffers made so far: one per window size, however often the picture changes.
    std::uint64_t framebuffersMade() const { return framebuffersMade_; }

private:
    bool prepare(int width, int height);
    bool prepareProgram();
    void release();

    unsigned int framebuffer_ = 0;
    unsigned int texture_ = 0;
    unsigned int program_ = 0;
    unsigned int vertexArray_ = 0;
    int rectLocation_ = -1;
    bool programFailed_ = false;
    int width_ = 0;
    int height_ = 0;
    // The window pixels the still part can touch, in GL's window coordinates (origin at the
    // bottom left): the quad covers these and no more.
    int left_ = 0, bottom_ = 0, right_ = 0, top_ = 0;
    bool holdsPicture_ = false;
    std::uint64_t framebuffersMade_ = 0;
    DrawListCopy drawn_;
};

}  // namespace rf::menus
