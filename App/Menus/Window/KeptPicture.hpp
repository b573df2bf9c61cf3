#pragma once

// A picture the menus keep in a framebuffer of their own, with copies of the draw lists it
// stands for and the version of the texture they sample (the glyph sheet's, whose glyphs move
// to make room): the same lists drawn again from the same texture in a window of the same size
// give the same picture, so it is shown instead of drawing them. Once the glyphs moved, the
// same lists may sample other glyphs where theirs stood. It is kept in one of two ways:
// - copied from the window, where `lists` were drawn over what lay beneath (the still part of
//   the menus over an arena that stands still behind a screen): shown, it is put back whole;
// - drawn on its own into a transparent picture (the join requests' cards, over a running
//   match whose frame is new every time): shown, it is laid over whatever the window holds
//   with one quad over the pixels the lists can touch. A software rasteriser pays for every
//   triangle of the cards' glows, strokes and letters; the quad costs only the pixels under
//   them.
//
// A transparent picture holds premultiplied colour and coverage: drawn with the menus'
// blending (colour by source alpha, alpha by one), each pixel ends as the colour the lists
// leave over black and how much of what lay beneath still shows through; laid over a frame with
// (one, one minus source alpha) it gives what drawing the lists there gives. Only the rounding
// differs: drawn there, each part's blend is rounded to the window's 8 bits over that frame's
// colour; here the parts are rounded together before the frame is known, so where translucent
// parts overlap (a glow's rings, a fill, a letter's edge) a channel may end a few levels apart:
// three at most in the cards.
//
// The framebuffer is made once for each window size, however often the picture changes: a
// window-sized buffer made again for each picture is a block of megabytes that the driver
// allocates and frees on the main thread, and the allocator, serving such blocks from its heap
// once one was freed, left them as holes there (a joiner whose arena moved under the round-over
// screen grew by tens of MiB within half an hour). Every call that touches GL leaves the state
// it found: the arena's renderer and Dear ImGui's backend each set what they need, but neither
// expects another to leave something else behind.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "App/Menus/Window/DrawListCopy.hpp"
#include "App/Menus/Window/MenuGL.hpp"

namespace rf::menus {

class KeptPicture final {
public:
    using Lists = std::initializer_list<const ImDrawList*>;

    KeptPicture();
    // Needs the GL context the picture was made in current.
    ~KeptPicture();
    KeptPicture(const KeptPicture&) = delete;
    KeptPicture& operator=(const KeptPicture&) = delete;

    // Whether the picture is that of `lists`, in this order, drawn from the version `texture`
    // of their texture, for a window of this many pixels.
    bool holds(int width, int height, Lists lists, std::uint64_t texture) const;
    // Keeps the window's picture as it stands now, which `lists` drew over what lay beneath
    // from the version `texture` of their texture. False when no framebuffer could be made for
    // it: nothing is kept.
    bool copyWindow(int width, int height, Lists lists, std::uint64_t texture);
    // Makes the transparent picture of `lists` from the version `texture` of their texture,
    // which `draw` draws into the framebuffer bound when it is called. False when no
    // framebuffer could be made for it: the caller draws the lists itself.
    bool drawAlone(int width, int height, Lists lists, std::uint64_t texture,
                   const std::function<void()>& draw);
    // Shows the picture in the window's framebuffer as it was kept: put back whole, or laid over.
    void show();
    // What the picture showed stands for nothing now (another background); its framebuffer is
    // kept for the next.
    void forget();

    // Framebuffers made so far: one per window size, however often the picture changes.
    std::uint64_t framebuffersMade() const { return framebuffersMade_; }

private:
    // The one place the menus make a framebuffer.
    bool prepare(int width, int height);
    void keepLists(Lists lists, std::uint64_t texture);
    void release();

    unsigned int framebuffer_ = 0;
    unsigned int texture_ = 0;
    gl::Program program_;
    int width_ = 0;
    int height_ = 0;
    // Whether the picture is laid over the window rather than put back whole.
    bool transparent_ = false;
    // The window pixels a transparent picture can touch, in GL's window coordinates (origin at
    // the bottom left): the quad covers these and no more.
    int left_ = 0, bottom_ = 0, right_ = 0, top_ = 0;
    bool holdsPicture_ = false;
    std::uint64_t framebuffersMade_ = 0;
    std::vector<DrawListCopy> drawn_;
    // The version of the texture the lists sampled.
    std::uint64_t sampled_ = 0;
};

}  // namespace rf::menus
