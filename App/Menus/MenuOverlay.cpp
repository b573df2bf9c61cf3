/*
 * Runs the menus in a Dear ImGui context of their own, beside whatever context the caller has
 * current. The constructor builds the fonts, a text measure on them and the MenuController, and
 * each frame runs in three steps: handleEvent turns SDL input into controller calls, update
 * advances the controller and rebuilds the added glyph atlas when a new character shows, and
 * render draws. The textureStale_ flag carries a rebuild from update to render, where the GL
 * backend is ready and the new atlas texture is uploaded before the draw data that uses it is
 * built. Every method that touches ImGui switches to the menus' context and restores the previous
 * one.
 */
#include "App/Menus/MenuOverlay.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <cstdint>

namespace rf::menus {

namespace {

// Makes the overlay's context current for the length of a call and restores the previous.
class ContextScope {
public:
    // The previous context is taken before the switch, so the destructor restores exactly that
    // one, null included.
    explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous_); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    ImGuiContext* previous_;
};

}  // namespace

MenuOverlay::MenuOverlay(AppModel& app) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log files: the menus keep no layout of their own between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    atlas_ = io.Fonts;
    // The atlas is io.Fonts of the new context, so the fixed fonts belong to it; a false result is
    // not checked here, and per MenuFonts Dear ImGui's own font then stands in and no character is
    // ever added.
    fonts_.load(*atlas_);
    // The controller is given *measure_, so the measure is made first; the previous context is
    // restored before returning.
    measure_ = std::make_unique<FontTextMeasure>(fonts_);
    controller_ = std::make_unique<MenuController>(app, *measure_);
    ImGui::SetCurrentContext(previous);
}

MenuOverlay::~MenuOverlay() {
    // The controller goes first, while the measure it was given and the context still exist.
    controller_.reset();
    ContextScope scope(context_);
    // The texture is deleted only if an upload made one, and the backend is shut down only if its
    // init succeeded.
    if (addedTexture_ != 0) glDeleteTextures(1, &addedTexture_);
    if (glReady_) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
}

// Returns true when the menus take the event; while they are hidden nothing is taken.
bool MenuOverlay::handleEvent(const SDL_Event& event) {
    MenuController& menus = *controller_;
    if (!menus.isShowing()) return false;
    // While the game holds the pointer, it is not the menus'.
    const bool captured = SDL_GetRelativeMouseMode() == SDL_TRUE;
    switch (event.type) {
    case SDL_MOUSEMOTION:
        if (captured) return false;
        return menus.pointerMoved(static_cast<float>(event.motion.x),
                                  static_cast<float>(event.motion.y));
    case SDL_MOUSEBUTTONDOWN:
        if (captured || event.button.button != SDL_BUTTON_LEFT) return false;
        return menus.pointerDown(static_cast<float>(event.button.x),
                                 static_cast<float>(event.button.y));
    case SDL_MOUSEBUTTONUP:
        if (captured || event.button.button != SDL_BUTTON_LEFT) return false;
        return menus.pointerUp(static_cast<float>(event.button.x),
                               static_cast<float>(event.button.y));
    case SDL_MOUSEWHEEL:
        if (captured) return false;
        // Wheel steps are negated and scaled: one notch up (y = 1) scrolls by -40.
        return menus.scroll(static_cast<float>(-event.wheel.y) * 40);
    case SDL_TEXTINPUT:
        return menus.text(event.text.text);
    case SDL_KEYDOWN: {
        // Editing means the focused control is a text field; it decides which keys the menus keep.
        const bool editing = menus.focused() && menus.control(*menus.focused()) &&
                             menus.control(*menus.focused())->kind == NodeKind::textField;
        switch (event.key.keysym.sym) {
        case SDLK_TAB:
            return menus.key((event.key.keysym.mod & KMOD_SHIFT) ? MenuKey::previous
                                                                 : MenuKey::next);
        case SDLK_UP:
            return menus.key(MenuKey::up);
        case SDLK_DOWN:
            return menus.key(MenuKey::down);
        case SDLK_LEFT:
            return menus.key(MenuKey::left);
        case SDLK_RIGHT:
            return menus.key(MenuKey::right);
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // Shift+Enter breaks a line only inside a text field; elsewhere it activates like
            // Enter.
            if (editing && (event.key.keysym.mod & KMOD_SHIFT)) {
                return menus.key(MenuKey::lineBreak);
            }
            return menus.key(MenuKey::activate);
        case SDLK_v:
        case SDLK_INSERT: {
            // Ctrl+V and Shift+Insert paste; the same keys without the modifier are still taken
            // while editing, and ignored outside a text field.
            const bool paste = event.key.keysym.sym == SDLK_v
                                   ? (event.key.keysym.mod & KMOD_CTRL) != 0
                                   : (event.key.keysym.mod & KMOD_SHIFT) != 0;
            if (!editing || !paste) return editing;
            // SDL allocates the clipboard text, so it is freed with SDL_free; a null clipboard
            // still counts as taken.
            char* clipboard = SDL_GetClipboardText();
            if (clipboard != nullptr) {
                menus.text(clipboard);
                SDL_free(clipboard);
            }
            return true;
        }
        case SDLK_SPACE:
            // In a text field the space is text, which arrives as text input.
            return editing || menus.key(MenuKey::activate);
        case SDLK_ESCAPE:
            return menus.key(MenuKey::back);
        case SDLK_BACKSPACE:
            return menus.key(MenuKey::deleteBackward);
        default:
            // While editing every other key is swallowed, so typing never reaches the game.
            return editing;
        }
    }
    case SDL_CONTROLLERBUTTONDOWN:
        switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return menus.key(MenuKey::up);
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return menus.key(MenuKey::down);
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return menus.key(MenuKey::left);
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return menus.key(MenuKey::right);
        case SDL_CONTROLLER_BUTTON_A:
            return menus.key(MenuKey::activate);
        case SDL_CONTROLLER_BUTTON_B:
            return menus.key(MenuKey::back);
        default:
            return false;
        }
    default:
        return false;
    }
}

void MenuOverlay::captureStarted() {
    // Moving to and releasing at a point far outside any view (-1e9, -1e9) lets the controller see
    // the pointer leave what it was over and any press end there.
    controller_->pointerMoved(-1e9f, -1e9f);
    controller_->pointerUp(-1e9f, -1e9f);
}

void MenuOverlay::update(ViewSize size, double now) {
    controller_->update(size, now);
    // A character new to the atlas is added before the frame that shows it is drawn, and the
    // texts are laid out again with its true width.
    fonts_.beginFrame();
    needGlyphs(*controller_, fonts_);
    if (fonts_.refresh()) {
        textureStale_ = true;
        // The second update lays the texts out again with the new glyphs' widths; the upload waits
        // for render.
        controller_->update(size, now);
    }
}

ImDrawData* MenuOverlay::buildDrawData(ViewSize size, float pixelsPerPoint) {
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    // Display size is in pixels: an 800 by 600 view at 2 pixels per point gives 1600 by 1200.
    io.DisplaySize = ImVec2(static_cast<float>(size.width) * pixelsPerPoint,
                            static_cast<float>(size.height) * pixelsPerPoint);
    // ImGui needs a positive step; the menus' own time comes from the `now` given to update.
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    drawMenus(*ImGui::GetBackgroundDrawList(), *controller_, fonts_, size, pixelsPerPoint);
    ImGui::Render();
    return ImGui::GetDrawData();
}

void MenuOverlay::uploadAddedGlyphs() {
    ImFontAtlas& atlas = fonts_.addedAtlas();
    // An atlas never built (no added character yet) has nothing to upload.
    if (!atlas.IsBuilt()) return;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // The texture is made once and filled again on later uploads; the caller's 2D binding is saved
    // and restored around the upload.
    if (addedTexture_ == 0) glGenTextures(1, &addedTexture_);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, addedTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Row length 0 and alignment 4 match the atlas's tightly packed RGBA rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    // Draw commands from the added fonts carry this ID, so they sample this texture.
    atlas.SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(addedTexture_)));
    // The texture holds the pixels now; the glyphs' places stay with the atlas.
    atlas.ClearTexData();
}

void MenuOverlay::render(ViewSize size, int pixelWidth, int pixelHeight) {
    ContextScope scope(context_);
    if (!glReady_) {
        // The backend starts on the first render, with GLSL 330 core; on failure nothing is drawn
        // and the next call tries again.
        glReady_ = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!glReady_) return;
    }
    ImGui_ImplOpenGL3_NewFrame();
    // The upload follows the backend's NewFrame and comes before the draw data that uses the new
    // glyphs.
    if (textureStale_) {
        uploadAddedGlyphs();
        textureStale_ = false;
    }
    // Pixels per point from widths: 2560 pixels over a 1280-point view gives 2; a zero width falls
    // back to 1.
    const float ppp =
        size.width > 0 ? static_cast<float>(pixelWidth) / static_cast<float>(size.width) : 1;
    (void)pixelHeight;
    ImGui_ImplOpenGL3_RenderDrawData(buildDrawData(size, ppp));
}

}  // namespace rf::menus
