// The habits of a desktop's text fields, tried as the desktop meets them: Tab into a field
// selects its text, selecting sets the X server's primary selection and a middle click pastes
// it (read and set by xclip, as another program would), text input is on only while a field
// has the keyboard, and SDL's keys mean what they mean in a GTK entry.

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "App/Menus/Window/MenuKeyTable.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/DesktopNeighbour.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

TEST(FieldDesktop, TheKeyboardComingIntoAOneLineFieldSelectsItsTextAndAClickDoesNot) {
    FieldHarness f;
    f.set("lines", "one\ntwo|");
    f.line = "hello wonderful world";
    f.h.refresh();
    // Shift+Tab from the text view into the entry: all of it selected, the caret at its end.
    f.h.menus->key(MenuKey::previous);
    ASSERT_EQ(f.h.menus->focused(), "line");
    EXPECT_EQ(f.marked("line"), "^hello wonderful world|");
    EXPECT_EQ(f.primary, "hello wonderful world");
    // The entry, too narrow for it, shows its end at once, where the caret stands, as it shows
    // it laid out again.
    const Node* line = f.h.menus->control("line");
    ASSERT_NE(line, nullptr);
    const Rect box = f.h.layerOf("line")->geometry.toWindow(line->frame);
    const std::optional<Rect> caret = f.h.menus->fields().caretRect("line");
    ASSERT_TRUE(caret);
    EXPECT_GT(caret->x, box.x);
    EXPECT_LT(caret->maxX(), box.maxX());
    f.h.refresh();
    EXPECT_FLOAT_EQ(f.h.menus->fields().caretRect("line")->x, caret->x) << "laid out again";
    // Typing replaces it, as a new name replaces the old.
    f.apply(type("B"));
    EXPECT_EQ(f.marked("line"), "B|");
    // Tab on into the text view selects nothing there.
    f.h.menus->key(MenuKey::next);
    EXPECT_EQ(f.marked("lines"), "one\ntwo|");
    // A click into the entry puts the caret where it points.
    f.line = "hello world";
    f.h.refresh();
    ASSERT_TRUE(f.h.click("line"));
    const auto selection = f.h.menus->fields().selection("line");
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->empty());
}

TEST(FieldDesktop, SelectingOffersThePrimarySelectionAndAMiddleClickPastesItWhereItPoints) {
    FieldHarness f;
    f.set("line", "hello world|");
    // Selected by the keyboard, by Ctrl+A and by the pointer alike.
    f.apply(press(MenuKey::left, withShift));
    f.apply(press(MenuKey::left, withShift));
    EXPECT_EQ(f.primary, "ld");
    f.apply(press(MenuKey::selectAll, withCtrl));
    EXPECT_EQ(f.primary, "hello world");
    // A drag from the left edge of "w" to that of "l".
    f.apply(press(MenuKey::end));
    MenuController& menus = *f.h.menus;
    const auto leftEdgeOf = [&menus](std::size_t character) {
        const Rect box = menus.fields().characterFrames("line").at(character);
        return std::pair{box.x + 1, box.y + box.height / 2};
    };
    const auto [fromX, fromY] = leftEdgeOf(6);
    const auto [toX, toY] = leftEdgeOf(9);
    menus.pointerDown(fromX, fromY);
    menus.pointerMoved(toX, toY);
    menus.pointerUp(toX, toY);
    EXPECT_EQ(f.primary, "wor");
    // Another program took the primary selection; the same text selected again after the
    // selection went is offered again, by the keys or after an edit alike.
    f.primary = "theirs";
    f.apply(press(MenuKey::end));
    f.apply(press(MenuKey::selectAll, withCtrl));
    EXPECT_EQ(f.primary, "hello world");
    f.primary = "theirs";
    f.apply(type("x"));
    // What was typed, then the selection typed over.
    f.apply(press(MenuKey::undo, withCtrl));
    f.apply(press(MenuKey::undo, withCtrl));
    f.apply(press(MenuKey::selectAll, withCtrl));
    EXPECT_EQ(f.primary, "hello world");
    // Another program's selection, pasted at the character the middle button points at.
    f.apply(press(MenuKey::end));
    f.primary = "XYZ";
    const auto middleClickAt = [&f](std::size_t character) {
        const Rect box = f.h.menus->fields().characterFrames("line").at(character);
        f.h.menus->middleClick(box.x + 1, box.y + box.height / 2);
    };
    middleClickAt(6);
    EXPECT_EQ(f.marked("line"), "hello XYZ|world");
    // One step of the history.
    f.apply(press(MenuKey::undo, withCtrl));
    EXPECT_EQ(f.line, "hello world");
    // Within the field's own selection the text stays as it is, the selection ending at its
    // end, and nothing is offered any more.
    f.set("line", "hello ^world|");
    EXPECT_EQ(f.primary, "world");
    middleClickAt(8);
    EXPECT_EQ(f.marked("line"), "hello world|");
    EXPECT_EQ(f.primary, "");
    // Within a selection that is not the primary selection (another program took it since), it
    // goes in where it points and the selected text stays.
    f.set("line", "^hello| world");
    f.primary = "XYZ";
    middleClickAt(3);
    EXPECT_EQ(f.marked("line"), "helXYZ|lo world");
    EXPECT_EQ(f.primary, "XYZ");
}

// A middle click in the multi-line field pastes the primary selection where it points, its
// caret and selection staying with the text they stood at, as GTK 3's text view keeps them:
// the rows of gtk_field_reference.tsv whose ids begin with "B.middle_click." (another
// program's primary selection pasted before, at and after the caret; the field's own selection
// pasted outside, inside and at the edges of itself), which gtk_field_reference.py measures.
TEST(FieldDesktop, AMiddleClickInTheMultiLineFieldKeepsItsCaretAsAGtkTextViewDoes) {
    for (const auto& row : gtk_reference::gtkFieldReference().keysFrom("B.middle_click.")) {
        replayGtkKeys(row);
    }
}

// However the selection goes, the field offers nothing once it went, as a GTK entry gives the
// primary selection up; another program's, taken since, stays. One field's selection is offered
// at a time: another field's takes the offer and this one's selection goes, while another
// field's empty selection leaves both. Once another program takes the primary selection, as
// the desktop tells, the selection goes and the caret stays, as GTK 3's entry lets it go.
// (gtk_field_reference.py measures these in GTK 3: "A.primary" and "A.primary_owner".)
TEST(FieldDesktop, TheSelectionGoingTakesItsOfferAwayAndLeavesAnotherProgramsAlone) {
    struct Case {
        const char* what;
        std::function<void(FieldHarness&)> event;
        std::string after;         // the line field after the event
        std::string primary = "";  // what the primary selection holds then
        std::string before = "hello ^world|";
        // With another program's selection taken before the event, unnoticed: the line field
        // and the primary selection after it, where they differ from `after` and "theirs".
        std::optional<std::string> afterTaken = {};
        std::optional<std::string> primaryTaken = {};
    };
    const auto clickAt = [](FieldHarness& f, std::size_t character, bool middle) {
        const std::vector<Rect> boxes = f.h.menus->fields().characterFrames("line");
        // A point just inside the character's left edge, or past the last one's right edge.
        const float x = character < boxes.size() ? boxes[character].x + 1 : boxes.back().maxX() + 1;
        const float y = boxes.front().y + boxes.front().height / 2;
        if (middle) {
            f.h.menus->middleClick(x, y);
        } else {
            f.h.menus->pointerDown(x, y);
            f.h.menus->pointerUp(x, y);
        }
    };
    // Another program takes the primary selection or the clipboard with `text`, and the game
    // is told as the X server tells (which it took) or as SDL's word alone does (one of them).
    using Told = MenuFields::Taken;
    const auto anotherProgramTakes = [](FieldHarness& f, bool primary, Told told,
                                        const char* text = "XYZ") {
        (primary ? f.primary : f.clipboard) = text;
        f.h.menus->sharedTextTaken(told);
    };
    const Case cases[] = {
        {"a cut", [](FieldHarness& f) { f.apply(press(MenuKey::cut, withCtrl)); }, "hello |"},
        {"a character typed over it", [](FieldHarness& f) { f.apply(type("x")); }, "hello x|"},
        {"backspace", [](FieldHarness& f) { f.apply(press(MenuKey::deleteBackward)); }, "hello |"},
        {"an arrow", [](FieldHarness& f) { f.apply(press(MenuKey::right)); }, "hello world|"},
        {"a click elsewhere in the field", [&](FieldHarness& f) { clickAt(f, 2, false); },
         "he|llo world"},
        {"a middle click at the selection's start, where the field's own selection stays the "
         "text",
         [&](FieldHarness& f) { clickAt(f, 6, true); }, "hello world|", "", "hello ^world|",
         "hello theirs|world"},
        {"a middle click at the selection's end", [&](FieldHarness& f) { clickAt(f, 11, true); },
         "hello world|", "", "hello ^world|", "hello worldtheirs|"},
        {"a click into the other field, which selects nothing there, leaves the offer",
         [](FieldHarness& f) { ASSERT_TRUE(f.h.click("lines")); }, "hello ^world|", "world"},
        {"another field's selection takes the offer",
         [](FieldHarness& f) { f.set("lines", "a ^new| one"); },
         "hello world|",
         "new",
         "hello ^world|",
         {},
         "new"},
        {"the same text selected in another field is that field's offer, which goes with its "
         "selection",
         [](FieldHarness& f) {
             f.set("lines", "say ^world|");
             f.apply(press(MenuKey::right));
         },
         "hello world|",
         "",
         "hello ^world|",
         {},
         ""},
        {"another program takes the primary selection: the selection goes, the caret stays at "
         "its end",
         [&](FieldHarness& f) { anotherProgramTakes(f, true, Told::primary); },
         "hello| world",
         "XYZ",
         "^hello| world",
         {},
         "XYZ"},
        {"another program takes the primary selection: the caret stays at its start",
         [&](FieldHarness& f) { anotherProgramTakes(f, true, Told::primary); },
         "|hello world",
         "XYZ",
         "|hello^ world",
         {},
         "XYZ"},
        {"another program takes the primary selection: the caret stays inside the text",
         [&](FieldHarness& f) { anotherProgramTakes(f, true, Told::primary); },
         "hello wo|rld",
         "XYZ",
         "hel^lo wo|rld",
         {},
         "XYZ"},
        {"another program takes the primary selection with the very text offered: the selection "
         "goes all the same, and the next key leaves theirs",
         [&](FieldHarness& f) {
             anotherProgramTakes(f, true, Told::primary, "hello");
             f.apply(press(MenuKey::left));
         },
         "hell|o world",
         "hello",
         "^hello| world",
         {},
         "hello"},
        {"told only that one of the two changed hands, the primary selection holding another "
         "text: the selection goes",
         [&](FieldHarness& f) { anotherProgramTakes(f, true, Told::clipboardOrPrimary); },
         "hello| world",
         "XYZ",
         "^hello| world",
         {},
         "XYZ"},
        {"another program takes the clipboard, the primary selection still the field's",
         [&](FieldHarness& f) { anotherProgramTakes(f, false, Told::clipboardOrPrimary); },
         "hello ^world|", "world", "hello ^world|", "hello world|"},
        {"once the offer went with the selection, another program's primary selection of the "
         "same text, told only that one of the two changed hands, is theirs: an arrow leaves it",
         [&](FieldHarness& f) {
             f.apply(press(MenuKey::right));
             anotherProgramTakes(f, true, Told::clipboardOrPrimary, "world");
             f.apply(press(MenuKey::left));
         },
         "hello worl|d",
         "world",
         "hello ^world|",
         {},
         "world"},
    };
    for (const Case& c : cases) {
        for (const bool theirs : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (theirs ? ", another program's taken since" : ""));
            FieldHarness f;
            f.set("line", c.before);
            std::string text = c.before;
            const FieldSelection selected = FieldHarness::unmark(text);
            ASSERT_EQ(f.primary, text.substr(selected.start(), selected.end() - selected.start()));
            if (theirs) f.primary = "theirs";
            c.event(f);
            EXPECT_EQ(f.marked("line"), theirs ? c.afterTaken.value_or(c.after) : c.after);
            EXPECT_EQ(f.primary, theirs ? c.primaryTaken.value_or("theirs") : c.primary);
        }
    }
}

SDL_Event fieldDesktopButton(Uint32 type, Uint8 button, float x, float y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = button;
    event.button.clicks = 1;
    event.button.x = static_cast<Sint32>(x);
    event.button.y = static_cast<Sint32>(y);
    return event;
}

// The main menu's name field, holding "Ann Lee", in the menus a window shows, whose SDL events
// they take: with SDL's video on, the X server's selections are the game's to set and read.
struct FieldDesktopNameOnX {
    FieldDesktopNameOnX() {
        forgetEarlierEvents();
        h.app->settings().setPlayerName("Ann Lee");
        overlay.update(size, h.now);
    }
    // The field's box in the window.
    Rect field() const {
        return menus.layer("menu")->geometry.toWindow(menus.control("network.name")->frame);
    }
    // "Lee" selected as a player selects it: a click at the field's end, then Shift+Left x3.
    void selectSurname() {
        const Rect box = field();
        const float x = box.maxX() - 4;
        const float y = box.y + box.height / 2;
        ASSERT_TRUE(
            overlay.handleEvent(fieldDesktopButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y)));
        ASSERT_TRUE(
            overlay.handleEvent(fieldDesktopButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y)));
        for (int i = 0; i < 3; ++i) overlay.handleEvent(sdlKey(SDLK_LEFT, KMOD_LSHIFT));
        overlay.update(size, h.now);
    }
    FieldSelection selection() const { return *menus.fields().selection("network.name"); }

    MenuHarness h;
    MenuOverlay overlay{*h.app};
    MenuController& menus = overlay.controller();
    const ViewSize size{1280, 800};
};

TEST(FieldDesktop, ThePrimarySelectionIsTheXServersForOtherProgramsToReadAndSet) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        FieldDesktopNameOnX x;
        auto& [h, overlay, menus, size] = x;
        const float y = x.field().y + x.field().height / 2;
        x.selectSurname();

        // Another program reads what the player selected.
        Neighbour reader({"xclip", "-selection", "primary", "-o"});
        ASSERT_TRUE(reader.pid) << "xclip is not installed";
        EXPECT_EQ(reader.finish(), "Lee");

        // Another program's selection, pasted by a middle click before the first character.
        Neighbour owner({"xclip", "-quiet", "-loops", "1", "-selection", "primary", "-i"}, "Bob ");
        ASSERT_TRUE(owner.pid);
        ASSERT_TRUE(selectionTakenFromTheGame());
        const Rect first = menus.fields().characterFrames("network.name").at(0);
        EXPECT_TRUE(overlay.handleEvent(
            fieldDesktopButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, first.x + 1, y)));
        EXPECT_EQ(h.app->settings().playerName(), "Bob Ann Lee");
        EXPECT_TRUE(owner.finish());
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// What other programs read follows the selection: a drag offers what it selects, and once the
// selection goes (a cut) the game offers nothing, as a GTK entry gives its selection up; a
// selection that goes after another program took the primary selection leaves theirs alone.
TEST(FieldDesktop, OtherProgramsReadWhatADragSelectsAndNothingOnceItGoes) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        FieldDesktopNameOnX x;
        auto& [h, overlay, menus, size] = x;
        const auto read = [] {
            Neighbour reader({"xclip", "-selection", "primary", "-o"});
            return reader.finish();
        };
        const std::vector<Rect> characters = menus.fields().characterFrames("network.name");
        ASSERT_EQ(characters.size(), 7u);
        const float y = characters[0].y + characters[0].height / 2;
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.x = static_cast<Sint32>(characters[6].maxX() + 2);
        motion.motion.y = static_cast<Sint32>(y);
        ASSERT_TRUE(overlay.handleEvent(
            fieldDesktopButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, characters[4].x + 1, y)));
        overlay.handleEvent(motion);
        overlay.handleEvent(
            fieldDesktopButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, characters[6].maxX() + 2, y));
        overlay.update(size, h.now);
        EXPECT_EQ(read(), "Lee");

        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_x, KMOD_LCTRL)));
        overlay.update(size, h.now);
        EXPECT_EQ(h.app->settings().playerName(), "Ann ");
        EXPECT_EQ(read(), "");

        // Selected again, then another program's selection, which the game's going leaves.
        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_HOME, KMOD_LSHIFT)));
        overlay.update(size, h.now);
        EXPECT_EQ(read(), "Ann ");
        Neighbour owner({"xclip", "-quiet", "-selection", "primary", "-i"}, "theirs");
        ASSERT_TRUE(owner.pid);
        ASSERT_TRUE(selectionTakenFromTheGame());
        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_RIGHT)));
        overlay.update(size, h.now);
        EXPECT_EQ(read(), "theirs");
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Runs `body` over the main menu's name field on the X server with "Lee" selected, SDL's video
// on for its length; skips the test without an X server.
void withSurnameSelectedOnX(const std::function<void(FieldDesktopNameOnX&)>& body) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        FieldDesktopNameOnX x;
        x.selectSurname();
        ASSERT_EQ(x.selection(), (FieldSelection{7, 4}));
        body(x);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Another program takes the primary selection while the player's selection shows: the game
// hears of it among SDL's events, and the selection goes with the caret where it stood, as
// GTK 3's entry lets its selection go. Another program taking only the clipboard leaves it.
TEST(FieldDesktop, AnotherProgramTakingThePrimarySelectionTakesTheSelectionAway) {
    withSurnameSelectedOnX([](FieldDesktopNameOnX& x) {
        ASSERT_TRUE(x.overlay.handleEvent(sdlKey(SDLK_c, KMOD_LCTRL)));
        x.overlay.update(x.size, x.h.now);
        ASSERT_EQ(x.selection(), (FieldSelection{7, 4}));
        const auto take = [&x](const SDL_Event& event) { x.overlay.handleEvent(event); };

        bool heard = false;
        Neighbour copier({"xclip", "-quiet", "-selection", "clipboard", "-i"}, "copied");
        ASSERT_TRUE(copier.pid) << "xclip is not installed";
        EXPECT_TRUE(takeEventsUntil(
            [&](const SDL_Event& event) {
                heard = heard || event.type == SDL_CLIPBOARDUPDATE;
                take(event);
            },
            [&heard] { return heard; }));
        EXPECT_EQ(x.selection(), (FieldSelection{7, 4}));

        Neighbour owner({"xclip", "-quiet", "-selection", "primary", "-i"}, "theirs");
        ASSERT_TRUE(owner.pid);
        EXPECT_TRUE(takeEventsUntil(take, [&x] { return x.selection().empty(); }));
        EXPECT_EQ(x.selection(), (FieldSelection{4, 4}));
        EXPECT_EQ(x.h.app->settings().playerName(), "Ann Lee");
        Neighbour reader({"xclip", "-selection", "primary", "-o"});
        EXPECT_EQ(reader.finish(), "theirs");
    });
}

// The word that another program took the primary selection comes late when the player
// selected again meanwhile, which took the selection back: the new selection stays, and other
// programs read it.
TEST(FieldDesktop, AWordOfThePrimarySelectionTakenThatComesAfterThePlayerSelectedAgainLeavesIt) {
    withSurnameSelectedOnX([](FieldDesktopNameOnX& x) {
        Neighbour owner({"xclip", "-quiet", "-selection", "primary", "-i"}, "theirs");
        ASSERT_TRUE(owner.pid) << "xclip is not installed";
        // SDL's word waits in its queue, not yet read.
        ASSERT_TRUE(selectionTakenFromTheGame()) << "no word of it came";
        // " Lee" selected: the game takes the primary selection back.
        ASSERT_TRUE(x.overlay.handleEvent(sdlKey(SDLK_LEFT, KMOD_LSHIFT)));
        x.overlay.update(x.size, x.h.now);
        for (SDL_Event event; SDL_PollEvent(&event) != 0;) x.overlay.handleEvent(event);
        EXPECT_EQ(x.selection(), (FieldSelection{7, 3}));
        Neighbour reader({"xclip", "-selection", "primary", "-o"});
        EXPECT_EQ(reader.finish(), " Lee");
    });
}

// Another program takes the primary selection with the very text the player selected: the X
// server tells the game, whose selection goes all the same, as GTK 3's entry lets its
// selection go, and the next key leaves the other program's selection where it is.
TEST(FieldDesktop, AnotherProgramTakingThePrimarySelectionWithTheSameTextKeepsIt) {
    withSurnameSelectedOnX([](FieldDesktopNameOnX& x) {
        const auto take = [&x](const SDL_Event& event) { x.overlay.handleEvent(event); };
        Neighbour owner({"xclip", "-quiet", "-selection", "primary", "-i"}, "Lee");
        ASSERT_TRUE(owner.pid) << "xclip is not installed";
        EXPECT_TRUE(takeEventsUntil(take, [&x] { return x.selection().empty(); }));
        EXPECT_EQ(x.selection(), (FieldSelection{4, 4}));
        ASSERT_TRUE(x.overlay.handleEvent(sdlKey(SDLK_RIGHT)));
        x.overlay.update(x.size, x.h.now);
        EXPECT_EQ(x.selection(), (FieldSelection{5, 5}));
        // Still theirs: the game, were it the owner, would offer nothing now.
        Neighbour reader({"xclip", "-selection", "primary", "-o"});
        EXPECT_EQ(reader.finish(), "Lee");
    });
}

// SDL hands on the window system's events for every X event or none, two for each pointer
// motion: they are on only while the game offers a primary selection, whose loss to another
// program the X server tells among them.
TEST(FieldDesktop, TheWindowSystemsEventsAreOnOnlyWhileAPrimarySelectionIsOffered) {
    MenuHarness h;
    h.app->settings().setPlayerName("Ann Lee");
    const auto passed = [] { return SDL_EventState(SDL_SYSWMEVENT, SDL_QUERY) == SDL_ENABLE; };
    {
        MenuOverlay overlay(*h.app);
        const ViewSize size{1280, 800};
        overlay.update(size, h.now);
        EXPECT_FALSE(passed());
        // The keyboard coming into the field selects its text, outside the overlay's events.
        ASSERT_TRUE(focusWith(overlay.controller(), "network.name"));
        overlay.update(size, h.now);
        EXPECT_TRUE(passed()) << "Tab selected the name";
        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_END)));
        EXPECT_FALSE(passed()) << "the selection went";
        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_LEFT, KMOD_LSHIFT)));
        EXPECT_TRUE(passed()) << "a letter selected";
        overlay.controller().fields().sharedTextTaken(MenuFields::Taken::primary);
        overlay.update(size, h.now);
        EXPECT_FALSE(passed()) << "another program took the primary selection";
        ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_LEFT, KMOD_LSHIFT)));
        EXPECT_TRUE(passed()) << "selected again";
    }
    EXPECT_FALSE(passed()) << "the overlay gone";
}

TEST(FieldDesktop, TextInputIsOnOnlyWhileAFieldHasTheKeyboard) {
    MenuHarness h;
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    overlay.update(size, h.now);
    MenuController& menus = overlay.controller();
    ASSERT_TRUE(focusWith(menus, "network.name"));
    overlay.update(size, h.now);
    EXPECT_TRUE(SDL_IsTextInputActive());
    ASSERT_TRUE(overlay.handleEvent(sdlKey(SDLK_TAB)));
    overlay.update(size, h.now);
    EXPECT_NE(menus.focused(), "network.name");
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(FieldDesktop, CommittedTextEndsTheCompositionWithoutAnEmptyOneFirst) {
    MenuHarness h;
    h.app->settings().setPlayerName("A");
    ASSERT_TRUE(focusWith(*h.menus, "network.name"));
    h.menus->key(MenuKey::end);
    ASSERT_TRUE(h.menus->compose("にほん", 0));
    ASSERT_TRUE(h.menus->fields().composition());
    // Some input methods commit straight away, with no empty composition before.
    ASSERT_TRUE(h.menus->text("日本"));
    EXPECT_FALSE(h.menus->fields().composition());
    EXPECT_EQ(h.app->settings().playerName(), "A日本");
    const auto look = h.menus->fields().look("network.name");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->text, "A日本");
    EXPECT_EQ(look->compositionEnd, look->compositionStart);
}

TEST(FieldDesktop, SdlsKeysMeanWhatTheyMeanInAGtkEntry) {
    struct Case {
        const char* what;
        SDL_Keycode key;
        Uint16 modifiers;
        bool editing;
        std::optional<MenuKey> expected;
        KeyModifiers passed;
    };
    const Case cases[] = {
        {"Ctrl+Z undoes", SDLK_z, KMOD_LCTRL, true, MenuKey::undo, {false, true}},
        {"Ctrl+Shift+Z redoes",
         SDLK_z,
         KMOD_LCTRL | KMOD_LSHIFT,
         true,
         MenuKey::redo,
         {true, true}},
        {"Ctrl+Y redoes", SDLK_y, KMOD_RCTRL, true, MenuKey::redo, {false, true}},
        {"Z alone is text", SDLK_z, KMOD_NONE, true, std::nullopt, {}},
        {"Ctrl+A selects everything", SDLK_a, KMOD_LCTRL, true, MenuKey::selectAll, {false, true}},
        {"Shift+Insert pastes", SDLK_INSERT, KMOD_LSHIFT, true, MenuKey::paste, {true, false}},
        {"Ctrl+Insert copies", SDLK_INSERT, KMOD_LCTRL, true, MenuKey::copy, {false, true}},
        {"Shift+Delete cuts", SDLK_DELETE, KMOD_LSHIFT, true, MenuKey::cut, {true, false}},
        {"Ctrl+Delete deletes a word",
         SDLK_DELETE,
         KMOD_LCTRL,
         true,
         MenuKey::deleteForward,
         {false, true}},
        {"Shift+Left selects", SDLK_LEFT, KMOD_LSHIFT, true, MenuKey::left, {true, false}},
        {"Shift+Tab goes back", SDLK_TAB, KMOD_LSHIFT, true, MenuKey::previous, {}},
        {"Shift+Enter breaks a line in a field",
         SDLK_RETURN,
         KMOD_LSHIFT,
         true,
         MenuKey::lineBreak,
         {}},
        {"Shift+Enter presses elsewhere", SDLK_RETURN, KMOD_LSHIFT, false, MenuKey::activate, {}},
        {"the space is text in a field", SDLK_SPACE, KMOD_NONE, true, std::nullopt, {}},
        {"the space presses elsewhere", SDLK_SPACE, KMOD_NONE, false, MenuKey::activate, {}},
        {"Escape goes back", SDLK_ESCAPE, KMOD_NONE, true, MenuKey::back, {}},
    };
    for (const Case& c : cases) {
        const auto press = menuKeyOf(c.key, c.modifiers, c.editing);
        ASSERT_EQ(press.has_value(), c.expected.has_value()) << c.what;
        if (!press) continue;
        EXPECT_EQ(press->key, *c.expected) << c.what;
        EXPECT_EQ(press->modifiers.shift, c.passed.shift) << c.what;
        EXPECT_EQ(press->modifiers.control, c.passed.control) << c.what;
    }
    EXPECT_EQ(menuKeyOfButton(SDL_CONTROLLER_BUTTON_A), MenuKey::activate);
    EXPECT_EQ(menuKeyOfButton(SDL_CONTROLLER_BUTTON_X), std::nullopt);
}

}  // namespace
}  // namespace rf::menus
