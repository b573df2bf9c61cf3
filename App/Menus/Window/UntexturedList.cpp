/*
 * Draws a Dear ImGui draw list with a colour-only program, but only when every vertex's texture
 * coordinate is the given white pixel; otherwise `draw` returns false so the caller can draw the
 * list textured. `prepare` runs from `draw`: once the program is ready, it makes the two buffers
 * and records the vertex layout (position at location 0, colour at location 2) in the program's
 * vertex array. Each `draw` then uploads the list's vertices and indices afresh, sets blending,
 * scissor, viewport and an orthographic projection, and issues one indexed draw per command. The
 * buffers live until the destructor, which needs the same context current.
 */
#include "App/Menus/Window/UntexturedList.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "App/Menus/Window/MenuGL.hpp"

namespace rf::menus {

namespace {

// Dear ImGui's own vertex stage; the fragment stage takes the colour alone.
constexpr const char* colourVertexShader = R"(#version 330 core
layout (location = 0) in vec2 Position;
layout (location = 2) in vec4 Color;
uniform mat4 ProjMtx;
out vec4 Frag_Color;
void main() {
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

constexpr const char* colourFragmentShader = R"(#version 330 core
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color;
}
)";

}  // namespace

UntexturedList::UntexturedList() : program_(colourVertexShader, colourFragmentShader) {}

UntexturedList::~UntexturedList() {
    // Both stay zero for a list never drawn, and then no GL call is made.
    if (vertices_ != 0) glDeleteBuffers(1, &vertices_);
    if (indices_ != 0) glDeleteBuffers(1, &indices_);
}

bool UntexturedList::draw(const ImDrawList& list, const ImDrawData& data, ImVec2 whitePixel) {
    const bool white = std::all_of(
        list.VtxBuffer.begin(), list.VtxBuffer.end(),
        [&](const ImDrawVert& v) { return v.uv.x == whitePixel.x && v.uv.y == whitePixel.y; });
    if (!white || !prepare()) return false;
    if (list.VtxBuffer.Size == 0) return true;
    const gl::StateScope state;
    // As Dear ImGui's backend sets its state and projection, so that every pixel is the same.
    const auto width = static_cast<int>(data.DisplaySize.x * data.FramebufferScale.x);
    const auto height = static_cast<int>(data.DisplaySize.y * data.FramebufferScale.y);
    // A zero-sized display has nothing to draw, yet true still keeps the caller from drawing it
    // textured.
    if (width <= 0 || height <= 0) return true;
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);
    const float l = data.DisplayPos.x;
    const float r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y;
    const float b = data.DisplayPos.y + data.DisplaySize.y;
    // Column-major, as GL_FALSE below expects. For position (0,0) and size 1280×800: x 0 maps to
    // -1 and 1280 to 1, while y 0 maps to 1 and 800 to -1, turning ImGui's downward y upward.
    const float projection[4][4] = {
        {2.0f / (r - l), 0.0f, 0.0f, 0.0f},
        {0.0f, 2.0f / (t - b), 0.0f, 0.0f},
        {0.0f, 0.0f, -1.0f, 0.0f},
        {(r + l) / (l - r), (t + b) / (b - t), 0.0f, 1.0f},
    };
    glUseProgram(program_.id());
    glUniformMatrix4fv(glGetUniformLocation(program_.id(), "ProjMtx"), 1, GL_FALSE,
                       &projection[0][0]);
    glBindVertexArray(program_.vertexArray());
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    glBufferData(
        GL_ARRAY_BUFFER,
        static_cast<GLsizeiptr>(list.VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
        list.VtxBuffer.Data, GL_STREAM_DRAW);
    // The element binding belongs to the vertex array bound above, so this fills `indices_`
    // without binding it again.
    glBufferData(
        GL_ELEMENT_ARRAY_BUFFER,
        static_cast<GLsizeiptr>(list.IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
        list.IdxBuffer.Data, GL_STREAM_DRAW);
    const ImVec2 offset = data.DisplayPos;
    const ImVec2 scale = data.FramebufferScale;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        // Callback commands are skipped, not run.
        if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
        const ImVec2 min{(command.ClipRect.x - offset.x) * scale.x,
                         (command.ClipRect.y - offset.y) * scale.y};
        const ImVec2 max{(command.ClipRect.z - offset.x) * scale.x,
                         (command.ClipRect.w - offset.y) * scale.y};
        if (max.x <= min.x || max.y <= min.y) continue;
        // GL counts scissor rows from the bottom: with height 800 and a clip from y 100 to 300,
        // the box starts at row 500 and is 200 tall.
        glScissor(static_cast<int>(min.x), static_cast<int>(static_cast<float>(height) - max.y),
                  static_cast<int>(max.x - min.x), static_cast<int>(max.y - min.y));
        // `IdxOffset` counts indices, so it is scaled to bytes; `VtxOffset` is added to every
        // index, letting 16-bit indices reach vertices past 65535.
        glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount),
                                 sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                 reinterpret_cast<void*>(static_cast<std::intptr_t>(
                                     command.IdxOffset * sizeof(ImDrawIdx))),
                                 static_cast<GLint>(command.VtxOffset));
    }
    return true;
}

bool UntexturedList::prepare() {
    if (!program_.ready()) return false;
    // A nonzero buffer marks the layout as already recorded.
    if (vertices_ != 0) return true;
    const gl::StateScope state;
    glGenBuffers(1, &vertices_);
    glGenBuffers(1, &indices_);
    glBindVertexArray(program_.vertexArray());
    glBindBuffer(GL_ARRAY_BUFFER, vertices_);
    // The element buffer's binding is the vertex array's.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
    // The texture coordinate is left disabled because the shader reads only position and colour.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    return true;
}

}  // namespace rf::menus
