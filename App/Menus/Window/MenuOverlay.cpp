#include "App/Menus/Window/MenuOverlay.hpp"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "App/Menus/Window/KeptPicture.hpp"
#include "App/Menus/Window/MenuKeyTable.hpp"
#include "App/Menus/Window/SelectionEvents.hpp"
#include "App/Menus/Window/UntexturedList.hpp"

namespace rf::menus {

namespace {

// Makes the overlay's context current for the length of a call and restores the previous.
class ContextScope {
public:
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

MenuOverlay::MenuOverlay(AppModel& app, MenuFonts::Prepared fonts, bool splitsMovingParts)
    : app_(app), fonts_(std::move(fonts)), splitsMovingParts_(splitsMovingParts) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    // The glyph sheet is the context's texture: Dear ImGui draws its shapes from the same
    // texture as the text.
    context_ = ImGui::CreateContext(&fonts_.contextAtlas());
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log files: the menus keep no layout of their own between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    measure_ = std::make_unique<FontTextMeasure>(fonts_);
    controller_ = std::make_unique<MenuController>(app, *measure_);
    // Copy, cut and paste go through the desktop's clipboard; selecting sets its primary
    // selection, which a middle click pastes.
    const auto taken = [](char* text) {
        std::string kept = text != nullptr ? text : "";
        SDL_free(text);
        return kept;
    };
    // Which of the two another program took, the X server tells among SDL's events while the
    // game offers a primary selection (see followPrimaryOffer).
    passWindowSystemEvents(false);
    controller_->fields().setSharedTexts(
        {[taken] { return taken(SDL_GetClipboardText()); },
         [](const std::string& text) { SDL_SetClipboardText(text.c_str()); }},
        {[taken] { return taken(SDL_GetPrimarySelectionText()); },
         [](const std::string& text) { SDL_SetPrimarySelectionText(text.c_str()); }});
    scratch_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    beneath_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    scaled_ = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    ImGui::SetCurrentContext(previous);
    readingThread_ = SDL_ThreadID();
    SDL_AddEventWatch(&MenuOverlay::watchRead, this);
}

MenuOverlay::MenuOverlay(AppModel& app, bool splitsMovingParts)
    : MenuOverlay(app, MenuFonts::prepare(std::make_shared<FontconfigCatalog>()),
                  splitsMovingParts) {}

MenuOverlay::~MenuOverlay() {
    SDL_DelEventWatch(&MenuOverlay::watchRead, this);
    if (passingWindowSystemEvents_) passWindowSystemEvents(false);
    controller_.reset();
    ContextScope scope(context_);
    scratch_.reset();
    beneath_.reset();
    scaled_.reset();
    // Its GL objects were made by a render, in the window's context, current here as for
    // the backend's shutdown.
    kept_.reset();
    still_.reset();
    beneathDrawing_.reset();
    if (sheetTexture_ != 0) glDeleteTextures(1, &sheetTexture_);
    if (glReady_) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context_);
}

bool MenuOverlay::handleEvent(const SDL_Event& event) {
    const bool taken = route(event);
    // Text input follows the focus at once; the menus laid themselves out for what changed. An
    // event they left may be the last of those read ahead that kept it on.
    if (taken || (SDL_IsTextInputActive() == SDL_TRUE && !controller_->editingText())) {
        followTextInput();
    }
    followPrimaryOffer();
    return taken;
}

void MenuOverlay::followPrimaryOffer() {
    const bool offered = controller_->fields().offersPrimarySelection();
    if (offered == passingWindowSystemEvents_) return;
    passingWindowSystemEvents_ = offered;
    passWindowSystemEvents(offered);
}

bool MenuOverlay::route(const SDL_Event& event) {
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
        if (captured) return false;
        if (event.button.button == SDL_BUTTON_MIDDLE) {
            return menus.middleClick(static_cast<float>(event.button.x),
                                     static_cast<float>(event.button.y));
        }
        if (event.button.button != SDL_BUTTON_LEFT) return false;
        return menus.pointerDown(static_cast<float>(event.button.x),
                                 static_cast<float>(event.button.y), event.button.clicks);
    case SDL_MOUSEBUTTONUP:
        if (captured || event.button.button != SDL_BUTTON_LEFT) return false;
        return menus.pointerUp(static_cast<float>(event.button.x),
                               static_cast<float>(event.button.y));
    case SDL_MOUSEWHEEL:
        if (captured) return false;
        return menus.scroll(static_cast<float>(-event.wheel.y) * 40,
                            static_cast<float>(event.wheel.mouseX),
                            static_cast<float>(event.wheel.mouseY));
    case SDL_TEXTINPUT:
        return menus.text(event.text.text);
    case SDL_TEXTEDITING:
        // The input method's composition; SDL's input method glue on X11 (IBus, Fcitx) sends
        // a long one in pieces, each with its start in code points.
        return menus.compose(event.edit.text,
                             static_cast<std::size_t>(std::max(event.edit.start, 0)));
    case SDL_KEYDOWN: {
        // In a field every key is the text's, those the menus know apart.
        const bool editing = menus.editingText();
        const auto press = menuKeyOf(event.key.keysym.sym, event.key.keysym.mod, editing);
        if (!press) return editing;
        return menus.key(press->key, press->modifiers) || editing;
    }
    case SDL_SYSWMEVENT:
        // The X server's word that another program took the primary selection, whatever text
        // it offers there.
        return primarySelectionLost(event) && menus.sharedTextTaken(MenuFields::Taken::primary);
    case SDL_CLIPBOARDUPDATE:
        // SDL's word that the clipboard or the primary selection changed hands (on X11:
        // another program took one of them, which X's own word above has told).
        return menus.sharedTextTaken(MenuFields::Taken::clipboardOrPrimary);
    case SDL_CONTROLLERBUTTONDOWN: {
        const auto key = menuKeyOfButton(event.cbutton.button);
        return key && menus.key(*key);
    }
    default:
        return false;
    }
}

int MenuOverlay::watchRead(void* overlay, SDL_Event* event) {
    auto& self = *static_cast<MenuOverlay*>(overlay);
    // The menus are the main thread's.
    if (SDL_ThreadID() == self.readingThread_) self.readAhead(*event);
    return 1;
}

bool MenuOverlay::focusEventsWait() {
    return SDL_HasEvent(SDL_KEYDOWN) == SDL_TRUE || SDL_HasEvent(SDL_MOUSEBUTTONDOWN) == SDL_TRUE ||
           SDL_HasEvent(SDL_CONTROLLERBUTTONDOWN) == SDL_TRUE;
}

void MenuOverlay::readAhead(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_MOUSEBUTTONDOWN &&
        event.type != SDL_CONTROLLERBUTTONDOWN) {
        return;
    }
    const MenuController& menus = *controller_;
    // Neither the keys nor the pointer are the menus' while the game holds the pointer.
    if (!menus.isShowing() || SDL_GetRelativeMouseMode() == SDL_TRUE) return;
    // With none of the events read before waiting (this one is queued after the call), the
    // focus stands where the menus hold it. After an action only they can tell where it goes.
    if (!focusEventsWait()) ahead_ = menus.focusNow();
    if (!ahead_.known) return;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        // A right press is nothing to the menus; where a middle one leaves the focus (a field
        // it pastes into) only they tell.
        if (event.button.button == SDL_BUTTON_LEFT) {
            ahead_ = menus.focusAfterPress(static_cast<float>(event.button.x),
                                           static_cast<float>(event.button.y));
        } else if (event.button.button == SDL_BUTTON_MIDDLE) {
            ahead_ = {false, std::nullopt, false};
        }
        break;
    case SDL_KEYDOWN:
        if (const auto key =
                menuKeyOf(event.key.keysym.sym, event.key.keysym.mod, ahead_.editing)) {
            ahead_ = menus.focusAfterKey(ahead_, key->key);
        }
        break;
    default:
        if (const auto key = menuKeyOfButton(event.cbutton.button)) {
            ahead_ = menus.focusAfterKey(ahead_, *key);
        }
        break;
    }
    if (ahead_.known && ahead_.editing && SDL_IsTextInputActive() == SDL_FALSE) {
        SDL_StartTextInput();
        // The input method hears where the caret is once the menus put it there.
        inputRect_.reset();
    }
}

void MenuOverlay::captureStarted() {
    controller_->pointerMoved(-1e9f, -1e9f);
    controller_->pointerUp(-1e9f, -1e9f);
}

void MenuOverlay::update(ViewSize size, double now) {
    controller_->update(size, now);
    // A selection set from outside the events (a screen reader's) is offered too.
    followPrimaryOffer();
    followTextInput();
}

void MenuOverlay::followTextInput() {
    // Text input, and with it the input method, is on only while a field has the keyboard, or
    // an event read ahead that gives one the keyboard (readAhead) waits for the menus with the
    // keys read after it: the arena's keys never start a composition. What SDL made of the keys
    // read while it was on and the menus have yet to take goes with it.
    const bool editing = controller_->editingText();
    const bool active = SDL_IsTextInputActive() == SDL_TRUE;
    if (editing && !active) {
        SDL_StartTextInput();
        inputRect_.reset();
    } else if (!editing && active && !focusEventsWait()) {
        SDL_StopTextInput();
        inputRect_.reset();
    }
    // The input method's candidates stand by the caret.
    const std::optional<Rect> caret = controller_->textInputRect();
    if (!caret || caret == inputRect_) return;
    inputRect_ = caret;
    SDL_Rect rect{static_cast<int>(std::floor(caret->x)), static_cast<int>(std::floor(caret->y)),
                  std::max(static_cast<int>(std::ceil(caret->width)), 1),
                  std::max(static_cast<int>(std::ceil(caret->height)), 1)};
    SDL_SetTextInputRect(&rect);
}

ImDrawData* MenuOverlay::buildDrawData(ViewSize size, float pixelsPerPoint) {
    ContextScope scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(size.width) * pixelsPerPoint,
                            static_cast<float>(size.height) * pixelsPerPoint);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    fonts_.beginFrame();
    const std::uint64_t moves = fonts_.sheet().moves();
    // Glyphs that had to move to make room for this frame's moved under the parts drawn
    // before: the frame is drawn again, every glyph it shows now in place.
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (ImDrawList* list : {scratch_.get(), beneath_.get(), ImGui::GetBackgroundDrawList(),
                                 ImGui::GetForegroundDrawList()}) {
            list->_ResetForNewFrame();
            list->PushTextureID(io.Fonts->TexID);
            list->PushClipRectFullScreen();
        }
        if (splitsMovingParts_) {
            drawMenus(*beneath_, *ImGui::GetBackgroundDrawList(), *ImGui::GetForegroundDrawList(),
                      *scratch_, *controller_, fonts_, size, pixelsPerPoint);
        } else {
            drawMenus(*ImGui::GetBackgroundDrawList(), *controller_, fonts_, size, pixelsPerPoint);
        }
        if (fonts_.sheet().moves() == moves) break;
    }
    // As Dear ImGui leaves its own lists: no empty command at the end.
    beneath_->_PopUnusedDrawCmd();
    ImGui::Render();
    return ImGui::GetDrawData();
}

namespace {

// The sheet's texture is as tall as the rows its glyphs reach, from this many up, doubled as
// they go lower: the rest of the sheet costs neither memory nor, where the driver clears a new
// texture, the time to clear it before the first frame.
constexpr int fewestSheetRows = 64;

}  // namespace

void MenuOverlay::uploadGlyphs() {
    std::vector<SheetUpdate> updates = fonts_.takeSheetUpdates();
    int reached = 0;
    for (const SheetUpdate& update : updates) reached = std::max(reached, update.y + update.height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (sheetTexture_ == 0 || reached > sheetRows_) {
        if (std::optional<SheetUpdate> kept = makeSheetTexture(reached)) {
            updates.insert(updates.begin(), std::move(*kept));
        }
    } else {
        glBindTexture(GL_TEXTURE_2D, sheetTexture_);
    }
    GLint rowLength = 0, alignment = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (const SheetUpdate& update : updates) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, update.x, update.y, update.width, update.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, update.pixels.data());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

std::optional<SheetUpdate> MenuOverlay::makeSheetTexture(int reached) {
    const int size = fonts_.sheet().size();
    int rows = std::max(sheetRows_, std::min(fewestSheetRows, size));
    while (rows < reached) rows = std::min(rows * 2, size);
    std::optional<SheetUpdate> kept;
    if (sheetTexture_ == 0) {
        glGenTextures(1, &sheetTexture_);
        glBindTexture(GL_TEXTURE_2D, sheetTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        // The rows already there go into the taller texture as they are. The texture keeps its
        // name, which the frame's draw lists already hold.
        glBindTexture(GL_TEXTURE_2D, sheetTexture_);
        kept = SheetUpdate{0, 0, size, sheetRows_, {}};
        kept->pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(sheetRows_));
        GLint packBuffer = 0, packRowLength = 0, packAlignment = 0;
        glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
        glGetIntegerv(GL_PACK_ROW_LENGTH, &packRowLength);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, kept->pixels.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, packRowLength);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(packBuffer));
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    sheetRows_ = rows;
    return kept;
}

void MenuOverlay::renderList(const ImDrawData& data, ImDrawList* list) {
    if (list->VtxBuffer.Size == 0) return;
    // The lists' texture coordinates are the whole sheet's; the texture holds its top rows.
    const int size = fonts_.sheet().size();
    if (fonts_.loaded() && sheetRows_ > 0 && sheetRows_ < size) {
        ImDrawList& scaled = *scaled_;
        scaled.CmdBuffer.resize(list->CmdBuffer.Size);
        std::copy(list->CmdBuffer.begin(), list->CmdBuffer.end(), scaled.CmdBuffer.begin());
        scaled.IdxBuffer.resize(list->IdxBuffer.Size);
        std::copy(list->IdxBuffer.begin(), list->IdxBuffer.end(), scaled.IdxBuffer.begin());
        scaled.VtxBuffer.resize(list->VtxBuffer.Size);
        // A power of two: each coordinate scaled exactly, and sampled where it was.
        const float stretch = static_cast<float>(size) / static_cast<float>(sheetRows_);
        ImDrawVert* to = scaled.VtxBuffer.Data;
        for (const ImDrawVert& vertex : list->VtxBuffer) {
            *to = vertex;
            (to++)->uv.y *= stretch;
        }
        list = &scaled;
    }
    ImDrawData one = data;
    one.CmdLists = &list;
    one.CmdListsCount = 1;
    one.TotalVtxCount = list->VtxBuffer.Size;
    one.TotalIdxCount = list->IdxBuffer.Size;
    ImGui_ImplOpenGL3_RenderDrawData(&one);
}

void MenuOverlay::render(ViewSize size, int pixelWidth, int pixelHeight,
                         const std::function<void()>* restoreBackground) {
    ContextScope scope(context_);
    if (!glReady_) {
        glReady_ = ImGui_ImplOpenGL3_Init("#version 330 core");
        if (!glReady_) {
            if (restoreBackground != nullptr) (*restoreBackground)();
            return;
        }
        kept_ = std::make_unique<KeptPicture>();
        still_ = std::make_unique<KeptPicture>();
        beneathDrawing_ = std::make_unique<UntexturedList>();
    }
    // The first frame makes the renderer's objects; the glyph sheet's texture stands in for
    // the one it makes of the context's atlas.
    ImGui_ImplOpenGL3_NewFrame();
    if (fonts_.loaded()) {
        if (sheetTexture_ == 0) uploadGlyphs();
        ImGui::GetIO().Fonts->SetTexID(
            reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(sheetTexture_)));
    }
    const float ppp =
        size.width > 0 ? static_cast<float>(pixelWidth) / static_cast<float>(size.width) : 1;
    const ImDrawData& data = *buildDrawData(size, ppp);
    // The glyphs this frame shows for the first time go to the texture before it is drawn.
    if (fonts_.loaded()) uploadGlyphs();
    // The texture's version, for the pictures: each move of the sheet's glyphs, another.
    const std::uint64_t texture = fonts_.sheet().moves();
    ImDrawList* still = ImGui::GetBackgroundDrawList();
    if (restoreBackground == nullptr) {
        // A picture kept over another background shows nothing of this one.
        kept_->forget();
        // A wash of the whole window costs no more to draw than to lay from a picture.
        renderBeneath(data);
        if (splitsMovingParts_ && app_.screen() == AppModel::Screen::playing) {
            layStillPart(data, pixelWidth, pixelHeight, texture);
        } else {
            renderList(data, still);
        }
    } else if (kept_->holds(pixelWidth, pixelHeight, {beneath_.get(), still}, texture)) {
        kept_->show();
        ++keptShown_;
    } else {
        (*restoreBackground)();
        renderBeneath(data);
        renderList(data, still);
        kept_->copyWindow(pixelWidth, pixelHeight, {beneath_.get(), still}, texture);
    }
    renderList(data, ImGui::GetForegroundDrawList());
    pictureDrawn_ = true;
}

void MenuOverlay::renderBeneath(const ImDrawData& data) {
    if (beneath_->VtxBuffer.Size == 0) return;
    // The first picture draws the wash with the program that draws the rest of it: a software
    // rasteriser compiles a program the first time it draws with it, and the wash's own would
    // stand before the first picture (a tenth of the work that goes before it).
    if (pictureDrawn_ &&
        beneathDrawing_->draw(*beneath_, data, ImGui::GetIO().Fonts->TexUvWhitePixel)) {
        ++untexturedWashes_;
    } else {
        renderList(data, beneath_.get());
    }
}

void MenuOverlay::layStillPart(const ImDrawData& data, int pixelWidth, int pixelHeight,
                               std::uint64_t texture) {
    ImDrawList* still = ImGui::GetBackgroundDrawList();
    if (still_->holds(pixelWidth, pixelHeight, {still}, texture)) {
        still_->show();
        ++stillShown_;
    } else if (still_->drawAlone(pixelWidth, pixelHeight, {still}, texture,
                                 [&] { renderList(data, still); })) {
        ++stillMade_;
        still_->show();
        ++stillShown_;
    } else {
        renderList(data, still);
    }
}

std::uint64_t MenuOverlay::keptPictureFramebuffers() const {
    return kept_ != nullptr ? kept_->framebuffersMade() : 0;
}

std::uint64_t MenuOverlay::stillPictureFramebuffers() const {
    return still_ != nullptr ? still_->framebuffersMade() : 0;
}

}  // namespace rf::menus
