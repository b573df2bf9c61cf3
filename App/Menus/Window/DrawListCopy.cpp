/*
 * Keeps a copy of an ImGui draw list's vertex and index buffers and, for each command, its clip
 * rectangle, texture, offsets and element count. A later list can then be checked for being
 * identical to it. keep stores a list, same compares another against the stored one, and clear
 * empties the copy.
 */
#include "App/Menus/Window/DrawListCopy.hpp"

#include <cstring>

namespace rf::menus {

// Only these fields are captured, so other ImDrawCmd fields never make two commands differ.
DrawListCopy::Command DrawListCopy::Command::of(const ImDrawCmd& c) {
    return {c.ClipRect, c.TextureId, c.VtxOffset, c.IdxOffset, c.ElemCount};
}

bool DrawListCopy::Command::operator==(const Command& o) const {
    return clip.x == o.clip.x && clip.y == o.clip.y && clip.z == o.clip.z && clip.w == o.clip.w &&
           texture == o.texture && vertexOffset == o.vertexOffset && indexOffset == o.indexOffset &&
           elements == o.elements;
}

void DrawListCopy::keep(const ImDrawList& list) {
    vertices_.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    indices_.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
    commands_.clear();
    for (const ImDrawCmd& command : list.CmdBuffer) commands_.push_back(Command::of(command));
}

bool DrawListCopy::same(const ImDrawList& list) const {
    // Sizes are checked first, so each memcmp below reads the same number of bytes from both
    // buffers.
    if (static_cast<std::size_t>(list.VtxBuffer.Size) != vertices_.size() ||
        static_cast<std::size_t>(list.IdxBuffer.Size) != indices_.size() ||
        static_cast<std::size_t>(list.CmdBuffer.Size) != commands_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        if (!(Command::of(list.CmdBuffer[static_cast<int>(i)]) == commands_[i])) return false;
    }
    // An empty buffer may have no storage at all, which memcmp must not be given.
    return (vertices_.empty() || std::memcmp(list.VtxBuffer.Data, vertices_.data(),
                                             vertices_.size() * sizeof(ImDrawVert)) == 0) &&
           (indices_.empty() || std::memcmp(list.IdxBuffer.Data, indices_.data(),
                                            indices_.size() * sizeof(ImDrawIdx)) == 0);
}

// After clear, a list with no vertices, indices or commands compares as the same.
void DrawListCopy::clear() {
    vertices_.clear();
    indices_.clear();
    commands_.clear();
}

}  // namespace rf::menus
