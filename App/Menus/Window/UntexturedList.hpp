#pragma once

// A Dear ImGui draw list whose every vertex stands on the atlas's white pixel (a wash of the
// whole window, a screen's backdrop), drawn with its vertices' colours alone. Dear ImGui's
// backend samples the atlas at every pixel it fills, filtered, which a software rasteriser pays
// for over the whole window: under the click-to-take-control hint that sampling cost the host
// more than the hint itself. The white pixel samples as one, so the picture is the same.

#include <imgui.h>

#include "App/Menus/Window/MenuGL.hpp"

namespace rf::menus {

class UntexturedList final {
public:
    UntexturedList();
    // Needs the GL context the list was first drawn in current.
    ~UntexturedList();
    UntexturedList(const UntexturedList&) = delete;
    UntexturedList& operator=(const UntexturedList&) = delete;

    // Draws `list` into the bound framebuffer as Dear ImGui's backend draws it for `data` (its
    // place, size and scale), each command cut to its clip rectangle. False, drawing nothing,
    // when a vertex stands off `whitePixel` or the program could not be made: the caller draws
    // the list with its texture.
    bool draw(const ImDrawList& list, const ImDrawData& data, ImVec2 whitePixel);

private:
    bool prepare();

    gl::Program program_;
    unsigned int vertices_ = 0;
    unsigned int indices_ = 0;
};

}  // namespace rf::menus
