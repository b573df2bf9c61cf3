// A copy of a draw list stands for the picture drawn from it only while the list draws exactly
// that again: any one vertex, index or command that differs, however slightly, is another
// picture.

#include "App/Menus/Window/DrawListCopy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace rf::menus {
namespace {

// Two commands over six vertices: a textured quad and an untextured one.
void fill(ImDrawList& list) {
    // Vertex i sits at (10+i, 20+i), so vertex 5 is at (15, 25); all six share one uv and colour,
    // so a change to any single field shows up alone.
    for (int i = 0; i < 6; ++i) {
        const auto at = static_cast<float>(i);
        list.VtxBuffer.push_back(
            ImDrawVert{{10 + at, 20 + at}, {0.25f, 0.5f}, IM_COL32(200, 100, 50, 255)});
    }
    // The first six indices make the quad's two triangles over vertices 0 to 3; the last three are
    // read by the second command with a vertex offset of 3, so they reach vertices 3, 4 and 5.
    for (const ImDrawIdx index : {0, 1, 2, 0, 2, 3, 0, 1, 2}) list.IdxBuffer.push_back(index);
    ImDrawCmd quad;
    quad.ClipRect = {0, 0, 640, 480};
    // A handle built from the integer 7 gives a non-null texture id without any real texture
    // behind it.
    quad.TextureId = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(7));
    quad.ElemCount = 6;
    // The second command starts as a copy of the quad, so both share the 640 by 480 clip, and only
    // the fields set below differ.
    ImDrawCmd other = quad;
    other.TextureId = nullptr;
    other.VtxOffset = 3;
    other.IdxOffset = 6;
    other.ElemCount = 3;
    list.CmdBuffer.push_back(quad);
    list.CmdBuffer.push_back(other);
}

TEST(DrawListCopy, TheSameListAgainIsTheSameAndAnyOneDifferenceIsNot) {
    ImDrawList drawn(nullptr);
    fill(drawn);
    DrawListCopy copy;
    // Every later comparison is against a separately built list, so a match can only come from
    // equal contents.
    copy.keep(drawn);
    {
        ImDrawList again(nullptr);
        fill(again);
        EXPECT_TRUE(copy.same(again));
    }
    // Each row names one change and applies it to a freshly filled list; the name is printed when
    // a changed list is wrongly taken as the same.
    const struct {
        const char* why;
        std::function<void(ImDrawList&)> change;
    } rows[] = {
        {"a vertex a hair to the right", [](ImDrawList& l) { l.VtxBuffer[5].pos.x += 1e-3f; }},
        {"a vertex's colour", [](ImDrawList& l) { l.VtxBuffer[4].col ^= 1u; }},
        {"a vertex's place in the texture", [](ImDrawList& l) { l.VtxBuffer[0].uv.y = 0.75f; }},
        {"a vertex more", [](ImDrawList& l) { l.VtxBuffer.push_back(l.VtxBuffer[0]); }},
        {"the last index", [](ImDrawList& l) { l.IdxBuffer[8] = 3; }},
        {"an index more", [](ImDrawList& l) { l.IdxBuffer.push_back(0); }},
        {"a clip's left", [](ImDrawList& l) { l.CmdBuffer[1].ClipRect.x = 1; }},
        {"a clip's top", [](ImDrawList& l) { l.CmdBuffer[1].ClipRect.y = 1; }},
        {"a clip's right", [](ImDrawList& l) { l.CmdBuffer[1].ClipRect.z = 639; }},
        {"a clip's bottom", [](ImDrawList& l) { l.CmdBuffer[1].ClipRect.w = 479; }},
        {"the first command's clip", [](ImDrawList& l) { l.CmdBuffer[0].ClipRect.w = 479; }},
        {"a texture",
         [](ImDrawList& l) {
             // Texture id 8 against the 7 kept, a different handle with the same kind of value.
             l.CmdBuffer[0].TextureId = reinterpret_cast<ImTextureID>(std::intptr_t{8});
         }},
        {"a command's first vertex", [](ImDrawList& l) { l.CmdBuffer[1].VtxOffset = 2; }},
        {"a command's first index", [](ImDrawList& l) { l.CmdBuffer[1].IdxOffset = 3; }},
        {"a command's count of indices", [](ImDrawList& l) { l.CmdBuffer[0].ElemCount = 3; }},
        {"a command more", [](ImDrawList& l) { l.CmdBuffer.push_back(l.CmdBuffer[1]); }},
        {"a command fewer", [](ImDrawList& l) { l.CmdBuffer.pop_back(); }},
    };
    // A fresh list for each row keeps each check to exactly one difference from the kept list.
    for (const auto& row : rows) {
        ImDrawList changed(nullptr);
        fill(changed);
        row.change(changed);
        EXPECT_FALSE(copy.same(changed)) << row.why;
    }
}

// Kept again, a copy stands for the new list alone; cleared, for an empty one.
TEST(DrawListCopy, KeptAgainItStandsForTheNewListAlone) {
    ImDrawList first(nullptr);
    fill(first);
    ImDrawList second(nullptr);
    fill(second);
    // The two lists differ only by the second, untextured command.
    second.CmdBuffer.pop_back();
    DrawListCopy copy;
    copy.keep(first);
    // The second keep replaces the first, so `first` must no longer match.
    copy.keep(second);
    EXPECT_TRUE(copy.same(second));
    EXPECT_FALSE(copy.same(first));
    // After clearing, the copy matches a list with no vertices, indices or commands, and no longer
    // matches `second`.
    copy.clear();
    const ImDrawList empty(nullptr);
    EXPECT_TRUE(copy.same(empty));
    EXPECT_FALSE(copy.same(second));
}

}  // namespace
}  // namespace rf::menus
