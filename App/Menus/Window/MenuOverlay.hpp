#pragma once

// The menus in the game's window: its own Dear ImGui context for the fonts, the draw lists
// and the OpenGL 3 drawing, and a small glue from SDL events to the menus' input. The glue
// is ours, not ImGui's SDL backend, so that pointer capture and the game's own controller
// handling never see the menus take their events: while the pointer is captured the menus
// ignore the pointer, and nothing is held across a capture.

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "App/Menus/Control/MenuController.hpp"
#include "App/Menus/Drawing/MenuDrawing.hpp"

struct ImGuiContext;

namespace rf::menus {

class KeptPicture;
class UntexturedList;

class MenuOverlay final {
public:
    // `app` must outlive the overlay. Creates the ImGui context with the fonts `fonts`
    // prepared (or, without them, finds and rasterises the fonts itself); the GL objects are
    // made on the first `render`, with the window's context current. `splitsMovingParts`
    // false draws the menus in one list, in order, every time: nothing is kept (the reference
    // the split picture is checked against).
    MenuOverlay(AppModel& app, MenuFonts::Prepared fonts, bool splitsMovingParts = true);
    explicit MenuOverlay(AppModel& app, bool splitsMovingParts = true);
    ~MenuOverlay();
    MenuOverlay(const MenuOverlay&) = delete;
    MenuOverlay& operator=(const MenuOverlay&) = delete;

    // An SDL event; true when the menus took it.
    bool handleEvent(const SDL_Event& event);
    // The pointer was captured: forget any press or hover.
    void captureStarted();

    // Builds what shows now for a window of `size` points, adding to the font atlas what its
    // texts need.
    void update(ViewSize size, double now);
    // Draws what `update` built into the current GL framebuffer of `pixels` pixels, over
    // whatever is there. With `restoreBackground` the background is the one the previous call
    // drew over, not yet in the framebuffer: the picture of it with the menus' still part,
    // kept by an earlier call, is shown again if that part is unchanged, and only what moves
    // is drawn over it; otherwise the background is restored and drawn over. Without it the
    // background is new. Over a running match, where only what the menus lay over it shows (the
    // join requests' cards, the click-to-take-control hint), the still part is laid over that
    // frame from a picture of its own, made again whenever the part changes, and what moves is
    // drawn over it; a wash of the whole window beneath them is drawn as it is, with its colours
    // alone, which costs less than laying its every pixel from a picture. A screen over a frame
    // drawn anew (a joiner's round over, the arena moving beneath) is drawn in order: such a
    // picture rounds its blends apart from the one kept with the arena, and the two would alternate
    // there as the arena stops and moves. Needs the window's GL context current.
    void render(ViewSize size, int pixelWidth, int pixelHeight,
                const std::function<void()>* restoreBackground = nullptr);
    // Builds the draw lists without any GL (for measuring the processor's share): the still
    // part of the menus in the background list, what moves in the foreground list, and a wash of
    // the whole window that stands still beneath them in `beneath`.
    ImDrawData* buildDrawData(ViewSize size, float pixelsPerPoint);
    const ImDrawList& beneath() const { return *beneath_; }
    // Calls of `render` that showed the kept picture instead of drawing the still part.
    std::uint64_t keptPicturesShown() const { return keptShown_; }
    // Window-sized framebuffers made for the kept picture: one per window size, however often
    // the picture changes.
    std::uint64_t keptPictureFramebuffers() const;
    // Pictures of the still part alone made, and calls of `render` that laid one over a new
    // background.
    std::uint64_t stillPicturesMade() const { return stillMade_; }
    std::uint64_t stillPicturesShown() const { return stillShown_; }
    // Framebuffers made for those pictures: one per window size.
    std::uint64_t stillPictureFramebuffers() const;
    // Calls of `render` that drew a wash of the whole window beneath the rest with its colours
    // alone, without sampling the atlas.
    std::uint64_t untexturedWashesDrawn() const { return untexturedWashes_; }

    // Rows of the glyph sheet that its texture holds: as many as its glyphs reach, doubled as
    // they go lower (none before the first `render`).
    int sheetTextureRows() const { return sheetRows_; }
    MenuController& controller() { return *controller_; }
    const MenuController& controller() const { return *controller_; }
    const MenuFonts& fonts() const { return fonts_; }
    MenuFonts& fonts() { return fonts_; }

private:
    // The still part over a new frame beneath, from its own picture; `texture` is the glyph
    // sheet texture's version.
    void layStillPart(const ImDrawData& data, int pixelWidth, int pixelHeight,
                      std::uint64_t texture);
    // What stands beneath the rest, without sampling the atlas where it need not.
    void renderBeneath(const ImDrawData& data);

    AppModel& app_;
    MenuFonts fonts_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<FontTextMeasure> measure_;
    std::unique_ptr<MenuController> controller_;
    bool glReady_ = false;
    // Working space for sorting the menus into the still and the moving part.
    std::unique_ptr<ImDrawList> scratch_;
    // What stands still beneath the rest and covers the whole window (a backdrop, a wash).
    std::unique_ptr<ImDrawList> beneath_;
    bool splitsMovingParts_ = true;
    // The still part over the background behind a screen, copied from the window.
    std::unique_ptr<KeptPicture> kept_;
    std::uint64_t keptShown_ = 0;
    // The still part alone, laid over a running match.
    std::unique_ptr<KeptPicture> still_;
    std::unique_ptr<UntexturedList> beneathDrawing_;
    // Whether `render` drew a picture before.
    bool pictureDrawn_ = false;
    std::uint64_t untexturedWashes_ = 0;
    std::uint64_t stillMade_ = 0;
    std::uint64_t stillShown_ = 0;
    // The glyph sheet's texture, made on the first render, and the glyphs placed in the sheet
    // since the last upload copied into it. It holds the sheet's top `sheetRows_` rows: as many
    // as its glyphs reach, made taller as they go lower.
    void uploadGlyphs();
    // Makes the texture, or makes it taller, to hold the rows down to `reached`, and binds it;
    // the rows it held before, to copy back into it.
    std::optional<SheetUpdate> makeSheetTexture(int reached);
    unsigned int sheetTexture_ = 0;
    int sheetRows_ = 0;
    // Draws one list of the frame's draw data, its texture coordinates made the texture's.
    void renderList(const ImDrawData& data, ImDrawList* list);
    std::unique_ptr<ImDrawList> scaled_;
    // Turns SDL's text input on while a field has the keyboard, and off once none has it and
    // no event read ahead of the menus waits for them, and tells the input method where the
    // caret is.
    void followTextInput();
    // SDL reads every event the window system has for the window at once, ahead of the menus,
    // and makes a key's text, and hands the key to an input method, only while text input is
    // on as it reads the key: a letter read with the click or the Tab that puts the keyboard in
    // a field would type nothing. SDL calls this as it reads each event (on the thread that
    // reads them, the main one), before it queues it.
    static int watchRead(void* overlay, SDL_Event* event);
    // Follows where the events read ahead of the menus move the keyboard's focus, from where
    // the menus hold it: an event that gives a field the keyboard (a press in it, Tab into it)
    // turns text input on there, for the keys read after it. Nothing turns it off before the
    // menus have taken them: that would drop the text of the keys read before, which they have
    // not taken either.
    void readAhead(const SDL_Event& event);
    // Whether an event read ahead of the menus that may move the focus (a key, a press, a
    // controller's button) waits in SDL's queue.
    static bool focusEventsWait();
    SDL_threadID readingThread_ = 0;
    // Where the events read ahead of the menus leave the focus, while any of them waits.
    MenuController::FocusAhead ahead_;
    // The event to the controller; true when the menus took it.
    bool route(const SDL_Event& event);
    std::optional<Rect> inputRect_;
    // Has SDL hand on the window system's events while the game offers a primary selection,
    // whose loss the X server tells among them, and never else: SDL would hand on every X
    // event, two for each pointer motion.
    void followPrimaryOffer();
    bool passingWindowSystemEvents_ = false;
};

}  // namespace rf::menus
