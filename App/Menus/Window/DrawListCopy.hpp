#pragma once

// A copy of a Dear ImGui draw list's vertices, indices and commands, kept beside a picture
// drawn from it: the same list again draws the same picture, so the picture stands for it.

#include <imgui.h>

#include <vector>

namespace rf::menus {

class DrawListCopy final {
public:
    void keep(const ImDrawList& list);
    // Whether `list` draws exactly what the kept one drew: the same vertices, indices, and
    // commands with the same clips, textures and ranges. The textures' pixels are not
    // compared: a picture kept beside the copy keeps the version of its texture too.
    bool same(const ImDrawList& list) const;
    void clear();

private:
    struct Command {
        ImVec4 clip;
        ImTextureID texture;
        unsigned int vertexOffset;
        unsigned int indexOffset;
        unsigned int elements;

        static Command of(const ImDrawCmd& c);
        bool operator==(const Command& o) const;
    };

    std::vector<ImDrawVert> vertices_;
    std::vector<ImDrawIdx> indices_;
    std::vector<Command> commands_;
};

}  // namespace rf::menus
