// Every screen drawn into a real window and saved as a PNG beside the test binary
// (screenshots/menus-<screen>-<width>x<height>.png), at the default window size and at a
// small one, on the tests' own font set; texts in the system font compared pixel by pixel
// with PangoCairo's drawing of them.

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "App/Menus/Screens/MenuSheet.hpp"
#include "App/Menus/Window/KeptPicture.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/Window/MenuScreenOverlay.hpp"
#include "App/Menus/Window/UntexturedList.hpp"
#include "App/Menus/tests/DesktopNeighbour.hpp"
#include "App/Menus/tests/DrawnTextSupport.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"
#include "App/Menus/tests/HostilePeers.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"
#include "tests/support/HostileTexts.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;
using rf::testing_support::foundAdvertisedName;
using rf::testing_support::foundHostReason;
using Screen = AppModel::Screen;

struct Shot {
    std::filesystem::path path;
    std::vector<std::uint8_t> pixels;  // RGBA, top row first
    int width = 0, height = 0;

    // The share of pixels brighter than the dark background, in the given column band (and
    // row band).
    double litShare(int x0, int x1, int y0 = 0, int y1 = 1 << 30) const {
        int lit = 0, all = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
                const auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
                lit += (p[0] + p[1] + p[2]) > 240 ? 1 : 0;
                ++all;
            }
        }
        return all ? static_cast<double>(lit) / all : 0;
    }
    double litShare(const Rect& r) const {
        return litShare(static_cast<int>(r.x), static_cast<int>(r.maxX()), static_cast<int>(r.y),
                        static_cast<int>(r.maxY()));
    }

    // The pixels of `r`, row by row.
    std::vector<std::uint8_t> region(const Rect& r) const {
        std::vector<std::uint8_t> out;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.maxY()); ++y) {
            const auto from = pixels.begin() + (y * width + static_cast<int>(r.x)) * 4;
            out.insert(out.end(), from, from + static_cast<int>(r.width) * 4);
        }
        return out;
    }

    // The rightmost column of `r` with a lit pixel, or -1.
    int rightmostLit(const Rect& r) const {
        for (int x = static_cast<int>(r.maxX()) - 1; x >= static_cast<int>(r.x); --x) {
            if (litShare(x, x + 1, static_cast<int>(r.y), static_cast<int>(r.maxY())) > 0) {
                return x;
            }
        }
        return -1;
    }
};

class MenuScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        window = GLWindow::open({"Menus", 1280, 800, true, true, false});
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 window";
        window->makeCurrent();
    }

    Shot shoot(MenuHarness& h, const std::string& name, int width, int height) {
        SDL_SetWindowSize(window->sdlWindow(), width, height);
        window->makeCurrent();
        // In the language the drawn texts were measured in, whatever the desktop's.
        MenuOverlay overlay(*h.app, MenuFonts::prepare(catalog, "c"));
        const ViewSize size{static_cast<double>(width), static_cast<double>(height)};
        // Borders fully drawn: the shot is taken a second after the screen appeared.
        overlay.update(size, h.now);
        if (prepare) prepare(overlay.controller());
        if (prepareOverlay) prepareOverlay(overlay);
        overlay.update(size, h.now + 1);
        overlay.update(size, h.now + 2);
        if (inspect) inspect(overlay.controller());
        const PixelSize pixels = window->drawableSize();
        glViewport(0, 0, pixels.width, pixels.height);
        glClearColor(clear.x, clear.y, clear.z, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        overlay.render(size, pixels.width, pixels.height);
        Shot shot;
        shot.width = pixels.width;
        shot.height = pixels.height;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(pixels.width * pixels.height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        shot.pixels.resize(raw.size());
        const auto row = static_cast<std::size_t>(pixels.width * 4);
        for (int y = 0; y < pixels.height; ++y) {
            std::copy_n(&raw[static_cast<std::size_t>(pixels.height - 1 - y) * row], row,
                        &shot.pixels[static_cast<std::size_t>(y) * row]);
        }
        for (std::size_t a = 3; a < shot.pixels.size(); a += 4) shot.pixels[a] = 255;
        const auto folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        shot.path = folder / ("menus-" + name + "-" + std::to_string(width) + "x" +
                              std::to_string(height) + ".png");
        if (saveShots) {
            EXPECT_NE(stbi_write_png(shot.path.c_str(), shot.width, shot.height, 4,
                                     shot.pixels.data(), shot.width * 4),
                      0);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return shot;
    }

    // The window at 1280 by 800 points, current, over the match `h` starts under the
    // click-to-take-control hint; its pixels.
    PixelSize underTheHint(MenuHarness& h) {
        h.app->settings().setBotCount(1);
        h.app->play();
        SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
        window->makeCurrent();
        return window->drawableSize();
    }

    // Shoots the screen at both sizes; every shot shows something and draws within its
    // window across.
    void shootBoth(MenuHarness& h, const std::string& name) {
        for (const auto& [w, h2] : {std::pair{1280, 800}, std::pair{560, 420}}) {
            h.size = {static_cast<double>(w), static_cast<double>(h2)};
            const Shot shot = shoot(h, name, w, h2);
            EXPECT_GT(shot.litShare(0, shot.width), 0.002) << shot.path;
        }
    }

    // The window's framebuffer, rows from the bottom.
    static std::vector<std::uint8_t> readWindow(PixelSize pixels) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(pixels.width * pixels.height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    }

    std::unique_ptr<GLWindow> window;
    // What the window holds before the menus draw over it: a dark floor.
    Float4 clear{menuStyle().background.x * 3, menuStyle().background.y * 3,
                 menuStyle().background.z * 3, 1};
    std::function<void(MenuController&)> prepare;
    // Then, given the overlay itself (to hand it SDL's events).
    std::function<void(MenuOverlay&)> prepareOverlay;
    // Reads the screen as it is drawn for the shot.
    std::function<void(const MenuController&)> inspect;
    // Whether each shot is saved: a test of many shots may save only what differs.
    bool saveShots = true;
    // The fonts the menus draw from: the tests' own set, unless a test draws on the desktop's.
    std::shared_ptr<const FontCatalog> catalog = testFonts();
};

DiscoveredSession found(std::string id, std::string name, std::int64_t players,
                        std::uint8_t version = 2) {
    DiscoveredSession session;
    session.id = std::move(id);
    session.name = std::move(name);
    session.players = players;
    session.maxPlayers = 10;
    session.protocolVersion = version;
    return session;
}

// Clicks a control of `menus` at its centre, as the pointer would.
bool clickControl(MenuController& menus, std::string_view id) {
    for (const auto& layer : menus.layers()) {
        const Node* node = findNode(layer.root, id);
        if (node == nullptr) continue;
        const float x = layer.geometry.toWindowX(node->frame.x + node->frame.width / 2);
        const float y = layer.geometry.toWindowY(node->frame.y + node->frame.height / 2);
        menus.pointerMoved(x, y);
        menus.pointerDown(x, y);
        return menus.pointerUp(x, y);
    }
    return false;
}

// Where the name field's text stands, in window pixels: inside its padding.
Rect nameFieldText(const MenuController& menus) {
    const Node* node = menus.control("network.name");
    if (node == nullptr) {
        ADD_FAILURE() << "no name field";
        return {};
    }
    const Rect frame = menus.layer("menu")->geometry.toWindow(node->frame);
    return {std::round(frame.x + 10), std::round(frame.y + 3), std::round(frame.width - 20),
            std::round(frame.height - 6)};
}

TEST_F(MenuScreenshots, TextInEveryScript) {
    MenuHarness h;
    h.app->settings().setPlayerName("Zoë Дмитрий");
    h.app->returnToMenu("Σοφία, Дмитрий, 王小明, さくら and 김민준 left the game");
    h.browser->publish({found("a", "Σοφία's arena", 3), found("b", "王小明的房间 \U0001F3AE", 2)});
    prepare = [](MenuController& menus) {
        ASSERT_TRUE(clickControl(menus, "network.name"));
        menus.key(MenuKey::end);
        menus.text(" 王小明\U0001F600\U0001F44D\U0001F3FD");
        // One backspace takes the whole last character (a thumb with its skin tone).
        menus.key(MenuKey::deleteBackward);
    };
    shoot(h, "scripts-typed", 1280, 800);
    EXPECT_EQ(h.app->settings().playerName(), "Zoë Дмитрий 王小明\U0001F600");
    prepare = {};
    shoot(h, "scripts", 560, 420);

    // What the shots show came from the fonts, not the replacement mark.
    MenuOverlay overlay(*h.app);
    overlay.update({1280, 800}, h.now);
    overlay.buildDrawData({1280, 800}, 1);
    for (char32_t c : {U'Д', U'王', U'明', U'\U0001F600'}) {
        EXPECT_TRUE(drawnFromAFont(overlay.fonts(), FontFace::mono, c));
    }
    // The message; the games' names are stroked captions, which keep the stroke font's rules.
    for (char32_t c : {U'Σ', U'φ', U'さ', U'김', U'준'}) {
        EXPECT_TRUE(drawnFromAFont(overlay.fonts(), FontFace::sans, c));
    }
    EXPECT_FALSE(drawnFromAFont(overlay.fonts(), FontFace::sans, U'房'));
}

// Where a text in the system font stands in the window, as the menus laid it out: a field's
// place within its outline, a label's or a note's with room above and below for the ink of
// scripts that reach beyond their line.
Rect grown(const Rect& r, float dx, float dy) {
    return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

const pango_reference::PangoDrawnLine* drawnByPango(const std::string& name,
                                                    const std::string& place) {
    for (const auto& text : pango_reference::pangoDrawnTexts().texts) {
        if (text.name != name) continue;
        for (const auto& line : text.lines) {
            if (line.place == place) return &line;
        }
    }
    ADD_FAILURE() << "Pango drew no " << name << " in a " << place;
    return nullptr;
}

// The text `name` drawn within `place` (the menus' `where`: "field", "label", "note", the
// "name" field, the "message") as Pango drew it.
void expectDrawnAsPango(const WindowPicture& picture, const Rect& place,
                        const pango_reference::PangoDrawnLine& line, Float4 colour,
                        const std::string& name, const std::string& where) {
    EXPECT_TRUE(drawnAsPango(picture, place, line, pango_reference::pangoDrawnTexts().colour,
                             colour, where + "-" + name));
}

// The scripts the desktop draws with fallback fonts and shaping, as a player sees them: in
// the name field and in the menu's message (a note), each drawn as Pango draws it (its
// pixels, pango_drawn_texts.png), and on the join requests' cards over a hosted match.
TEST_F(MenuScreenshots, EveryScriptInTheNameFieldANoteAndTheCards) {
    RF_NEED_PACKAGED_FONTS(true);
    // Texts of Pango's drawn texts, by name: each fits the name field.
    const std::vector<std::string> names{"thai",  "devanagari", "bengali", "tamil",
                                         "khmer", "myanmar",    "arabic",  "latin_marks",
                                         "emoji", "khmer_words"};
    // The window where the menus' scale is 1, as Pango's drawing is.
    MenuHarness h({1100, 700});
    std::vector<std::string> shown;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string text;
        for (const auto& t : pango_reference::pangoDrawnTexts().texts) {
            if (t.name == name) text = t.text;
        }
        ASSERT_FALSE(text.empty());
        shown.push_back(text);
        h.app->settings().setPlayerName(text);
        h.app->returnToMenu(text);
        Rect field;
        Rect note;
        inspect = [&](const MenuController& menus) {
            const auto& layer = *menus.layer("menu");
            ASSERT_EQ(layer.geometry.scale, 1);
            field = layer.geometry.toWindow(menus.control("network.name")->frame);
            forEachNode(layer.root, [&](const Node& node) {
                if (node.kind == NodeKind::note && node.text == text) {
                    note = layer.geometry.toWindow(node.frame);
                }
            });
        };
        const Shot shot = shoot(h, "script-" + name, 1100, 700);
        ASSERT_GT(note.width, 0);
        const WindowPicture picture{&shot.pixels, shot.width, shot.height};
        const auto* inField = drawnByPango(name, "field");
        const auto* inNote = drawnByPango(name, "note");
        ASSERT_TRUE(inField && inNote);
        // Within the field's outline; its own clip may cut what does not fit.
        expectDrawnAsPango(picture, grown(field, -3, -3), *inField, menuStyle().hud, name, "name");
        expectDrawnAsPango(picture, grown(note, 2, 5), *inNote, menuStyle().hudAlert, name,
                           "message");
    }
    inspect = {};
    shown.resize(5);
    MenuHarness host;
    ASSERT_TRUE(hostWithRequests(host, shown));
    const Shot cards = shoot(host, "script-cards", 1280, 800);
    EXPECT_GT(cards.litShare(0, cards.width), 0.01) << cards.path;
}

// A multi-line field's width: its text as wide as the text view of the tool's "description"
// place, within its padding.
float drawnDescriptionWidth() {
    const auto& widths = pango_reference::pangoDrawnTexts().viewWidths;
    const auto view = widths.find("description");
    return view == widths.end() ? 0 : static_cast<float>(view->second) + 2 * 10;
}

// One text in the system font's places, on a sheet of its own over the main menu: a field, a
// label, a note, the account sheet's bold headline, a large label and a multi-line field, a row
// each, far enough apart for the ink of any script.
class DrawnTextSheet final : public MenuSheet {
public:
    explicit DrawnTextSheet(const std::string& text) : text_(text) {}
    std::vector<Layer> layers() override {
        const Float4 hud = menuStyle().hud;
        Node field = wireTextField("drawn.field", "Text", text_, [](std::string) {});
        field.fillWidth = true;
        Node description = wireTextField("drawn.description", "Text", text_, [](std::string) {});
        description.multiline = true;
        description.fillWidth = true;
        description.maxWidth = drawnDescriptionWidth();
        // The account sheet's headline: a bold note.
        Node headline = menuNote(text_, hud);
        headline.textSize = 15;
        headline.bold = true;
        // The sheet's first control takes the focus: a button, so that the field shows no caret.
        Node rows =
            vstack(28, Align::leading, wireButton("drawn.done", "DONE", false, true, false, [] {}),
                   std::move(field), menuLabel(text_, 13, hud), menuNote(text_, hud),
                   std::move(headline), menuLabel(text_, 37, hud), std::move(description));
        rows.fillWidth = true;
        // Taller than any window: the sheet stands at scale 1.
        return {{"drawn", wirePanel(20, std::move(rows)), 760, 100000}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::string text_;
};

// Opens a `DrawnTextSheet` showing `text` as it stands when the sheet opens, with a click on
// the main menu's button, as a shot's preparation.
std::function<void(MenuController&)> openingDrawnText(const std::string& text) {
    return [&text](MenuController& menus) {
        menus.setSheetMaker([&text](AppModel&, std::function<void()>) {
            return std::make_unique<DrawnTextSheet>(text);
        });
        ASSERT_TRUE(clickControl(menus, "settings.services"));
    };
}

// Where `node` of a `DrawnTextSheet` showing `text` (standing at `frame` in the window) draws
// it, when it is the sheet's field, label, note, headline or large label: its place, by name,
// in `places`.
void addDrawnPlace(const Node& node, const Rect& frame, const std::string& text,
                   std::map<std::string, Rect>& places) {
    if (node.id == "drawn.field") places["field"] = grown(frame, -3, -3);
    if (node.kind == NodeKind::label && node.text == text) {
        places[node.textSize > 13 ? "large_label" : "label"] = grown(frame, 4, 10);
    }
    if (node.kind == NodeKind::note && node.text == text) {
        places[node.bold ? "headline" : "note"] = grown(frame, 4, 10);
    }
}

// Every text Pango drew (the glyph-run table's and the scripts that reach farthest beyond their
// line) in a field, a label and a note at scale 1, pixel by pixel as PangoCairo draws it on the
// same fonts: every glyph whole, where Pango puts it, joined and shaped as Pango shapes it. A
// description (a multi-line field) whole, as PangoCairo draws a text view's layout of its width:
// row for row where the layout stands its lines, to the pixel, as far as the field shows it,
// scrolled to its end.
TEST_F(MenuScreenshots, EveryTextIsDrawnAsPangoDrawsItInAFieldALabelANoteAndADescription) {
    RF_NEED_PACKAGED_FONTS(true);
    const pango_reference::PangoDrawnTexts& drawn = pango_reference::pangoDrawnTexts();
    ASSERT_FALSE(drawn.texts.empty());
    // A place whose text differs is saved beside Pango's (screenshots/drawn-*.png).
    saveShots = false;
    MenuHarness h({1100, 700});
    std::string text;
    std::map<std::string, Rect> places;
    // Where the description's text (its view's top left) stands in the window, scrolled, and
    // its text's box, which the view shows.
    DrawnAt layoutAt;
    prepare = openingDrawnText(text);
    inspect = [&](const MenuController& menus) {
        const auto* layer = menus.layer("drawn");
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->geometry.scale, 1);
        places.clear();
        forEachNode(layer->root, [&](const Node& n) {
            const Rect r = layer->geometry.toWindow(n.frame);
            if (n.id == "drawn.description") {
                ASSERT_EQ(r.width, drawnDescriptionWidth());
                // Within its outline: its text's box, within its padding, shows its text, cut
                // to it; its padding nothing.
                const Rect box{r.x + n.padding.left, r.y + n.padding.top,
                               r.width - n.padding.horizontal(), r.height - n.padding.vertical()};
                places["description"] = grown(r, -2, -2);
                const auto look = menus.fields().look(n.id);
                ASSERT_TRUE(look);
                const auto whole = [](float v) { return static_cast<int>(std::lround(v)); };
                layoutAt = {whole(box.x),      whole(box.y - look->scrollY),
                            whole(box.x),      whole(box.y),
                            whole(box.maxX()), whole(box.maxY())};
            }
            addDrawnPlace(n, r, text, places);
        });
    };
    for (const pango_reference::PangoDrawnText& t : drawn.texts) {
        SCOPED_TRACE(t.name + ": " + t.text);
        text = t.text;
        const Shot shot = shoot(h, "drawn-" + t.name, 1100, 700);
        const WindowPicture picture{&shot.pixels, shot.width, shot.height};
        for (const pango_reference::PangoDrawnLine& line : t.lines) {
            ASSERT_EQ(places.count(line.place), 1u) << line.place;
            expectDrawnAsPango(picture, places[line.place], line, menuStyle().hud, t.name,
                               line.place);
        }
        for (const pango_reference::PangoDrawnLine& layout : t.layouts) {
            ASSERT_EQ(places.count(layout.place), 1u) << layout.place;
            DrawnAt at = layoutAt;
            at.x += layout.left;
            at.y += layout.top;
            EXPECT_TRUE(drawnAsPango(picture, places[layout.place], layout, drawn.colour,
                                     menuStyle().hud, layout.place + "-" + t.name, at));
        }
    }
}

// The hex boxes of characters no font has, on the machine's own fonts, whatever it has beside
// the packaged ones, pixel by pixel as PangoCairo draws them there now: the digits from the
// monospace font fontconfig gives at each face's weight (with more fonts installed, another
// than the packaged one), the box standing where Pango's stands after an ideograph.
TEST_F(MenuScreenshots, TheHexBoxesAreDrawnAsPangoDrawsThemOnTheDesktopsOwnFonts) {
    RF_NEED_PACKAGED_FONTS(true);
    const pango_reference::PangoNow& now =
        pango_reference::pangoNow(pango_reference::PangoFonts::desktop);
    RF_PANGO_NOW(now);
    catalog = desktopFonts();
    saveShots = false;
    MenuHarness h({1100, 700});
    std::string text;
    std::map<std::string, Rect> places;
    prepare = openingDrawnText(text);
    inspect = [&](const MenuController& menus) {
        const auto* layer = menus.layer("drawn");
        ASSERT_NE(layer, nullptr);
        places.clear();
        forEachNode(layer->root, [&](const Node& n) {
            addDrawnPlace(n, layer->geometry.toWindow(n.frame), text, places);
        });
    };
    std::size_t boxes = 0;
    for (const pango_reference::PangoDrawnText& t : now.drawn.texts) {
        if (t.name != "no_font" && !t.name.starts_with("hex_box")) continue;
        SCOPED_TRACE(t.name + ": " + t.text);
        text = t.text;
        const Shot shot = shoot(h, "drawn-desktop-" + t.name, 1100, 700);
        const WindowPicture picture{&shot.pixels, shot.width, shot.height};
        for (const pango_reference::PangoDrawnLine& line : t.lines) {
            ASSERT_EQ(places.count(line.place), 1u) << line.place;
            EXPECT_TRUE(drawnAsPango(picture, places[line.place], line, now.drawn.colour,
                                     menuStyle().hud, "desktop-" + line.place + "-" + t.name));
            ++boxes;
        }
    }
    EXPECT_GE(boxes, 12u);
}

// The name field as a player sees it: Hebrew, letters with combining marks, and a name longer
// than the field, while it is typed and after.
TEST_F(MenuScreenshots, TheNameFieldShowsEveryScriptSetsMarksOverTheirLettersAndKeepsTheCaret) {
    MenuHarness h;
    Rect field;  // the field's text, in window pixels
    const auto shootField = [&](const std::string& name, const std::string& shot,
                                std::function<void(MenuController&)> type = {}) {
        h.app->settings().setPlayerName(name);
        prepare = [&](MenuController& menus) {
            field = nameFieldText(menus);
            if (type) {
                ASSERT_TRUE(clickControl(menus, "network.name"));
                menus.key(MenuKey::end);
                type(menus);
            }
        };
        return shoot(h, "name-" + shot, 1280, 800);
    };

    // Hebrew, pointed, beside Latin: every letter and point from a font that has it.
    shootField("שָׁלוֹם Zoë", "hebrew");
    MenuOverlay overlay(*h.app);
    overlay.update({1280, 800}, h.now);
    overlay.buildDrawData({1280, 800}, 1);
    for (char32_t c : {U'ש', U'ל', U'ו', U'ם', U'\u05B8', U'\u05B9'}) {
        EXPECT_TRUE(drawnFromAFont(overlay.fonts(), FontFace::mono, c));
    }

    // A letter with its mark draws as the one character Unicode has for both...
    const Shot composed = shootField("Zoë Åsa", "composed");
    const Shot decomposed = shootField("Zoe\u0308 A\u030Asa", "decomposed");
    EXPECT_EQ(decomposed.region(field), composed.region(field));
    // ...and where Unicode has none, the mark stands over its letter and takes no room.
    const Shot plain = shootField("Spinal Tap", "unmarked");
    const Shot marked = shootField("Spin\u0308al Tap", "marks");
    EXPECT_EQ(marked.rightmostLit(field), plain.rightmostLit(field));
    EXPECT_GT(marked.litShare(field), plain.litShare(field));

    // While a name longer than the field is typed, its end shows before the caret; once the
    // field is left, its start. (Both of 24 characters, the longest name a player sends.)
    const std::string start(20, '.');
    const Shot typing =
        shootField(start, "long-typing", [](MenuController& menus) { menus.text("WWWW"); });
    EXPECT_EQ(h.app->settings().playerName(), start + "WWWW");
    const Shot typed = shootField(start + "WWWW", "long");
    // The field's last quarter, short of the caret.
    const Rect end{field.maxX() - field.width / 4, field.y, field.width / 4 - 6, field.height};
    EXPECT_GT(typing.litShare(end), 2 * typed.litShare(end)) << typing.path;
    shootField("", "long-cjk-typing",
               [](MenuController& menus) { menus.text("山田太郎 王小明 さくら 김민준 Дмитрий"); });
}

// The name field while it is edited: a word selected, then an input method's composition
// typed at the caret, underlined, before it is committed.
TEST_F(MenuScreenshots, TheNameFieldShowsItsSelectionAndAComposition) {
    MenuHarness h;
    h.app->settings().setPlayerName("Sakura Tanaka");
    Rect field;  // the field's text, in window pixels
    const auto fieldOf = [&](MenuController& menus) { field = nameFieldText(menus); };
    const Shot plain = shoot(h, "name-plain", 1280, 800);
    prepare = [&](MenuController& menus) {
        fieldOf(menus);
        ASSERT_TRUE(clickControl(menus, "network.name"));
        menus.key(MenuKey::end);
        menus.key(MenuKey::left, {true, true});
    };
    const Shot selected = shoot(h, "name-selection", 1280, 800);
    // The selection lights the field's back behind "Tanaka".
    EXPECT_GT(selected.litShare(field), plain.litShare(field)) << selected.path;

    prepare = [&](MenuController& menus) {
        ASSERT_TRUE(clickControl(menus, "network.name"));
        menus.key(MenuKey::home);
        menus.key(MenuKey::right, {false, true});
        ASSERT_TRUE(menus.compose(" さくら", 0));
    };
    const Shot composing = shoot(h, "name-composition", 1280, 800);
    EXPECT_EQ(h.app->settings().playerName(), "Sakura Tanaka");
    EXPECT_NE(composing.region(field), plain.region(field)) << composing.path;
}

// Another program takes the primary selection while "Tanaka" is selected in the name: the
// game hears of it among SDL's events, and the selection goes, the caret staying where it
// stood, before "Tanaka", as GTK 3's entry lets its selection go.
TEST_F(MenuScreenshots, TheNamesSelectionGoesWhenAnotherProgramTakesThePrimarySelection) {
    MenuHarness h;
    h.app->settings().setPlayerName("Sakura Tanaka");
    Rect field;  // the field's text, in window pixels
    prepare = [&](MenuController& menus) {
        field = nameFieldText(menus);
        ASSERT_TRUE(clickControl(menus, "network.name"));
        menus.key(MenuKey::end);
        menus.key(MenuKey::left, {false, true});
    };
    const Shot caret = shoot(h, "name-caret-before-surname", 1280, 800);
    prepare = [&](MenuController& menus) {
        ASSERT_TRUE(clickControl(menus, "network.name"));
        menus.key(MenuKey::end);
        menus.key(MenuKey::left, {true, true});
    };
    const Shot selected = shoot(h, "name-surname-selected", 1280, 800);
    EXPECT_NE(selected.region(field), caret.region(field)) << selected.path;
    std::optional<Neighbour> owner;
    prepareOverlay = [&](MenuOverlay& overlay) {
        forgetEarlierEvents();
        owner.emplace(std::vector<std::string>{"xclip", "-quiet", "-selection", "primary", "-i"},
                      "theirs");
        ASSERT_TRUE(owner->pid) << "xclip is not installed";
        const MenuFields& fields = overlay.controller().fields();
        // Only the word of it: the pointer resting where Xvfb put it is no player's.
        const auto take = [&overlay](const SDL_Event& event) {
            if (event.type == SDL_CLIPBOARDUPDATE) overlay.handleEvent(event);
        };
        EXPECT_TRUE(
            takeEventsUntil(take, [&] { return fields.selection("network.name")->empty(); }));
    };
    const Shot taken = shoot(h, "name-selection-taken", 1280, 800);
    EXPECT_EQ(taken.region(field), caret.region(field)) << taken.path;
}

// Mixed directions in the name field as they are read: a Hebrew word inside Latin with the
// caret where the two meet (the desktop's two carets, one for each direction), the word
// selected, and a name read right to left standing at the field's right edge.
// The name field clicked and its caret put at `offset` as a reader puts it: where its text
// stands, and its characters' frames, in window pixels.
void readersCaretInName(MenuController& menus, std::size_t offset, Rect& field,
                        std::vector<Rect>& frames) {
    field = nameFieldText(menus);
    ASSERT_TRUE(clickControl(menus, "network.name"));
    ASSERT_TRUE(menus.setFieldSelection("network.name", {offset, offset}));
    frames = menus.fields().characterFrames("network.name");
}

TEST_F(MenuScreenshots, TheNameFieldShowsMixedDirectionsAsTheyAreRead) {
    MenuHarness h;
    const std::string mixed = "ab \u05E9\u05DC\u05D5\u05DD cd";
    h.app->settings().setPlayerName(mixed);
    Rect field;  // the field's text, in window pixels
    std::vector<Rect> frames;
    const auto at = [&](MenuController& menus, std::size_t offset) {
        readersCaretInName(menus, offset, field, frames);
    };
    prepare = [&](MenuController& menus) { at(menus, 3); };
    const Shot caret = shoot(h, "name-mixed-caret", 1280, 800);
    // The second caret stands at the far side of the Hebrew word, before " cd".
    ASSERT_EQ(frames.size(), 10u);
    const Rect weak{std::round(frames[3].maxX()) - 1, field.y + 4, 4, 10};
    prepare = [&](MenuController& menus) { at(menus, 0); };
    const Shot home = shoot(h, "name-mixed-home", 1280, 800);
    EXPECT_GT(caret.litShare(weak), home.litShare(weak)) << caret.path;

    // The word selected: the light behind it covers the four letters, which stand together.
    prepare = [&](MenuController& menus) {
        at(menus, 3);
        menus.key(MenuKey::right, {true, true});
    };
    const Shot selected = shoot(h, "name-mixed-selection", 1280, 800);
    const Rect word{frames[6].x, field.y, frames[3].maxX() - frames[6].x, field.height};
    EXPECT_GT(selected.litShare(word), home.litShare(word)) << selected.path;

    // After a number inside a Hebrew run ("x 45 אב 67 y" stands as "x 45 67 בא y"), the caret
    // stands before " y" and the second one right after the number.
    h.app->settings().setPlayerName("x 45 \u05D0\u05D1 67 y");
    prepare = [&](MenuController& menus) { at(menus, 12); };
    const Shot number = shoot(h, "name-number-in-hebrew-caret", 1280, 800);
    ASSERT_EQ(frames.size(), 12u);
    const Rect beforeY{std::round(frames[10].x) - 1, field.y + 4, 4, 10};
    const Rect afterNumber{std::round(frames[9].maxX()) - 1, field.y + 4, 4, 10};
    prepare = [&](MenuController& menus) { at(menus, 0); };
    const Shot numberHome = shoot(h, "name-number-in-hebrew-home", 1280, 800);
    EXPECT_GT(number.litShare(beforeY), numberHome.litShare(beforeY)) << number.path;
    EXPECT_GT(number.litShare(afterNumber), numberHome.litShare(afterNumber)) << number.path;

    // Read right to left, the name stands at the field's right edge.
    h.app->settings().setPlayerName("\u05E9\u05DC\u05D5\u05DD abc");
    prepare = [&](MenuController& menus) { field = nameFieldText(menus); };
    const Shot rightToLeft = shoot(h, "name-right-to-left", 1280, 800);
    const Rect leftHalf{field.x, field.y, field.width / 2, field.height};
    const Rect rightHalf{field.x + field.width / 2, field.y, field.width / 2, field.height};
    EXPECT_GT(rightToLeft.litShare(rightHalf), 0.02) << rightToLeft.path;
    EXPECT_EQ(rightToLeft.litShare(leftHalf), 0) << rightToLeft.path;
}

// A caret a reader puts inside a conjunct ("क्षत्रिय" 4, between त and its virama) is drawn
// where GTK's entry draws it: at the leading edge of the character it is in and, a second one,
// at the end of the cluster of त्रि (gtk_field_reference.tsv, "K.devanagari.carets"); nothing at
// the row's start or the text's end.
TEST_F(MenuScreenshots, AReadersCaretInsideAConjunctIsDrawnWhereGtkDrawsIt) {
    MenuHarness h;
    const std::string name = "\u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F";
    h.app->settings().setPlayerName(name);
    Rect field;  // the field's text, in window pixels
    std::vector<Rect> frames;
    const auto at = [&](MenuController& menus, std::size_t offset) {
        readersCaretInName(menus, offset, field, frames);
    };
    const auto band = [&](float x) { return Rect{std::round(x) - 1, field.y + 4, 4, 10}; };
    prepare = [&](MenuController& menus) { at(menus, 12); };
    const Shot inside = shoot(h, "name-conjunct-reader-caret", 1280, 800);
    prepare = [&](MenuController& menus) { at(menus, 0); };
    const Shot home = shoot(h, "name-conjunct-home", 1280, 800);
    prepare = [&](MenuController& menus) { at(menus, name.size()); };
    const Shot end = shoot(h, "name-conjunct-end", 1280, 800);
    ASSERT_EQ(frames.size(), 8u);
    const Rect strong = band(frames[3].x);
    const Rect weak = band(frames[6].maxX());
    EXPECT_GT(inside.litShare(strong), end.litShare(strong)) << inside.path;
    EXPECT_GT(inside.litShare(weak), end.litShare(weak)) << inside.path;
    const Rect start = band(frames[0].x);
    const Rect textEnd = band(frames[7].maxX());
    EXPECT_EQ(inside.litShare(start), end.litShare(start)) << inside.path;
    EXPECT_EQ(inside.litShare(textEnd), home.litShare(textEnd)) << inside.path;
}

TEST_F(MenuScreenshots, MainMenu) {
    MenuHarness h;
    shootBoth(h, "main");
    h.app->returnToMenu("The host closed the game");
    h.browser->publish({found("a", "Ann's arena", 3), found("b", "Full house", 10),
                        found("c", "Élan · old", 2, 1)});
    shootBoth(h, "main-games");
    // The small window scrolls down to the games.
    prepare = [](MenuController& menus) { menus.scroll(340, 280, 210); };
    shoot(h, "main-games-scrolled", 560, 420);
    h.browser->report(GameBrowserStatus::localNetworkDenied);
    shoot(h, "main-denied-scrolled", 560, 420);
    prepare = {};
    shootBoth(h, "main-denied");
}

// What a hostile machine on the network sent, as a joiner's menu shows it: a host's reason
// that ended the game, and a game advertised under a name made to run through the window.
TEST_F(MenuScreenshots, WhatAHostileMachineSendsStaysWithinItsPlace) {
    const auto windowRect = [](const MenuController& menus, const Node& node) {
        return menus.layer("menu")->geometry.toWindow(node.frame);
    };
    {
        MenuHarness h;
        HostileHost host(h);
        ASSERT_TRUE(host.joinAndWait());
        host.session.stop(foundHostReason);
        ASSERT_TRUE(host.runUntil([&] { return h.app->screen() == Screen::menu; }));
        for (const auto& [w, h2] : {std::pair{1280, 800}, std::pair{560, 420}}) {
            h.size = {static_cast<double>(w), static_cast<double>(h2)};
            Rect note;
            inspect = [&](const MenuController& menus) {
                note = windowRect(menus, *menuMessageNote(menus));
            };
            const Shot shot = shoot(h, "hostile-reason", w, h2);
            // The message's lines stay within its note: nothing lit beside it on its rows.
            EXPECT_GT(shot.litShare(note), 0.01) << shot.path;
            EXPECT_EQ(shot.litShare(0, static_cast<int>(note.x) - 2, static_cast<int>(note.y),
                                    static_cast<int>(note.maxY())),
                      0)
                << shot.path;
            EXPECT_EQ(shot.litShare(static_cast<int>(note.maxX()) + 2, shot.width,
                                    static_cast<int>(note.y), static_cast<int>(note.maxY())),
                      0)
                << shot.path;
        }
        inspect = {};
    }
    {
        HostileAdvertisers advertisers;
        MenuHarness h({1280, 800}, {}, advertisers.browser);
        advertisers.advertise({HostileAdvertisers::game(1, "Ann's arena", "ann"),
                               HostileAdvertisers::game(2, foundAdvertisedName, "hostile")});
        for (const auto& [w, h2] : {std::pair{1280, 800}, std::pair{820, 600}}) {
            h.size = {static_cast<double>(w), static_cast<double>(h2)};
            Rect gap;
            inspect = [&](const MenuController& menus) {
                const Node* row = findNode(menus.layer("menu")->root, "network.match.2-hostile");
                ASSERT_NE(row, nullptr);
                const Rect name = windowRect(menus, row->children[0].children[0]);
                const Rect join = windowRect(menus, row->children[2]);
                gap = {name.maxX() + 2, join.y, join.x - name.maxX() - 4, join.height};
            };
            const Shot shot = shoot(h, "hostile-name", w, h2);
            // Between the cut name and its JOIN nothing is drawn.
            EXPECT_GT(gap.width, 4);
            EXPECT_EQ(shot.litShare(gap), 0) << shot.path;
        }
        inspect = {};
    }
}

TEST_F(MenuScreenshots, MainMenuWithTheSheetKeptAcrossAResize) {
    MenuHarness h;
    prepare = [](MenuController& menus) {
        menus.state().showsServices = true;
        menus.key(MenuKey::next);
    };
    shootBoth(h, "sheet");
    // Opened at one size, kept through a resize.
    MenuOverlay overlay(*h.app);
    overlay.update({1280, 800}, h.now);
    overlay.controller().state().showsServices = true;
    overlay.update({700, 500}, h.now + 1);
    EXPECT_NE(overlay.controller().layer("sheet"), nullptr);
}

TEST_F(MenuScreenshots, JoiningPauseAndRoundOver) {
    MenuHarness h;
    h.app->join(SessionEndpoint::memory("nobody"), "Ann's arena");
    shootBoth(h, "joining");
    h.app->session().end(std::nullopt);
    h.app->returnToMenu(std::nullopt);

    h.app->settings().setShareOnLocalNetwork(false);
    h.app->play();
    h.runFrames(2);
    h.app->pause();
    prepare = [](MenuController& menus) { menus.key(MenuKey::next); };
    shootBoth(h, "paused");
    prepare = {};
    h.app->session().end(std::nullopt);
    h.app->returnToMenu(std::nullopt);

    GameSession::Config config = botMatch(3);
    config.rules.killTarget = 0;
    config.rules.timeLimit = 0.5f;
    h.app->startMatch(config);
    ASSERT_TRUE(h.runUntil([&] { return h.app->screen() == Screen::roundOver; }));
    shootBoth(h, "round-over");
}

TEST_F(MenuScreenshots, JoinRequestsOverAHostedMatch) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    h.app->play();
    h.addPeer("Ann");
    h.addPeer("Bj\u00F6rn");
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 2; }));
    shootBoth(h, "join-requests");
    h.app->pause();
    shootBoth(h, "paused-requests");
}

// Over a match whose player has not given the game the pointer, the hint stands in a panel on
// a black layer at 30 % over the whole window, at the edges as much as in the middle.
TEST_F(MenuScreenshots, TheHintDimsTheWholeWindowUnderItsPanel) {
    MenuHarness h;
    h.app->settings().setBotCount(1);
    h.app->play();
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().empty(); }));
    shootBoth(h, "hint");
    clear = {0.8f, 0.8f, 0.8f, 1};
    Rect panel;
    inspect = [&](const MenuController& menus) {
        ASSERT_NE(menus.hintLayer(), nullptr);
        panel = menus.hintLayer()->geometry.toWindow(menus.hintLayer()->root.frame);
    };
    const Shot shot = shoot(h, "hint-dimmed", 1280, 800);
    inspect = {};
    const auto at = [&](int x, int y) {
        return shot.pixels[static_cast<std::size_t>((y * shot.width + x) * 4)];
    };
    const int dimmed = static_cast<int>(std::lround(0.8 * 255 * 0.7));
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{1277, 2}, std::pair{2, 797},
                               std::pair{1277, 797}, std::pair{640, 20}, std::pair{20, 400}}) {
        EXPECT_NEAR(at(x, y), dimmed, 2) << x << "," << y;
    }
    // The panel stands over it, its title lit.
    EXPECT_LT(at(static_cast<int>(panel.x + 4), static_cast<int>(panel.y + panel.height / 2)),
              dimmed / 2);
    EXPECT_GT(shot.litShare(panel), 0.01);
}

// A screen under the join requests' cards is cut off where they end: scrolled, it never
// shows above them, beside them neither.
TEST_F(MenuScreenshots, AScreenUnderTheCardsIsCutOffWhereTheyEnd) {
    MenuHarness h;
    ASSERT_TRUE(hostWithRequests(h, {"Ann", "Bo", "Cy", "Di", "Ed"}));
    h.app->pause();
    for (const bool scrolled : {false, true}) {
        SCOPED_TRACE(scrolled ? "scrolled to its end" : "at its top");
        prepare = [&](MenuController& menus) {
            const auto& cards = menus.layer("joinRequests")->geometry;
            const float bottom = cards.toWindowY(static_cast<float>(cards.content.height));
            if (scrolled) {
                EXPECT_TRUE(menus.scroll(10000, 280, (bottom + 420) / 2));
            }
        };
        Rect above;  // beside the cards, down to where they end
        inspect = [&](const MenuController& menus) {
            const auto& cards = menus.layer("joinRequests")->geometry;
            const float bottom = cards.toWindowY(static_cast<float>(cards.content.height));
            above = {0, 0, std::floor(cards.originX) - 16, std::floor(bottom) - 2};
            ASSERT_GT(menus.layer("paused")->geometry.maxScroll, 0);
        };
        const Shot shot =
            shoot(h, scrolled ? "paused-under-cards-scrolled" : "paused-under-cards", 560, 420);
        ASSERT_GT(above.width, 16);
        EXPECT_EQ(shot.litShare(above), 0) << shot.path;
    }
    prepare = {};
    inspect = {};
}

TEST_F(MenuScreenshots, TheRootViewsOverlayTakesClicksOnlyWhileThePointerIsFree) {
    MenuHarness h;
    double clock = 5;
    MenuScreenOverlay overlay(*h.app, [&] { return clock; });
    std::vector<HUDShape> shapes;
    overlay.draw(*h.app, {1280, 800}, shapes);
    EXPECT_TRUE(shapes.empty());
    const MenuController& menus = overlay.menus().controller();
    const Node* play = menus.control("play.play");
    const auto& g = menus.layer("menu")->geometry;
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = static_cast<int>(g.toWindowX(play->frame.x + play->frame.width / 2));
    event.button.y = static_cast<int>(g.toWindowY(play->frame.y + play->frame.height / 2));
    EXPECT_TRUE(overlay.handleEvent(*h.app, event));
    event.type = SDL_MOUSEBUTTONUP;
    h.app->settings().setShareOnLocalNetwork(false);
    EXPECT_TRUE(overlay.handleEvent(*h.app, event));
    EXPECT_EQ(h.app->screen(), Screen::playing);
    // Nothing that takes input shows while playing: the events are the game's. The hint's
    // border draws in, then nothing moves.
    EXPECT_FALSE(overlay.handleEvent(*h.app, event));
    clock += 1;
    overlay.draw(*h.app, {1280, 800}, shapes);
    EXPECT_FALSE(overlay.nextChange().has_value());

    // A controller walks the pause screen, which opens on RESUME, and presses RESUME.
    h.app->pause();
    overlay.draw(*h.app, {1280, 800}, shapes);
    EXPECT_EQ(menus.focused(), "pause.resume");
    SDL_Event pad{};
    pad.type = SDL_CONTROLLERBUTTONDOWN;
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    EXPECT_TRUE(overlay.handleEvent(*h.app, pad));
    EXPECT_EQ(menus.focused(), "pause.again");
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_DPAD_UP;
    EXPECT_TRUE(overlay.handleEvent(*h.app, pad));
    EXPECT_EQ(menus.focused(), "pause.resume");
    // Up and down go between controls, a selector being one; left and right choose in it.
    const auto press = [&](std::uint8_t button) {
        pad.cbutton.button = button;
        EXPECT_TRUE(overlay.handleEvent(*h.app, pad));
        overlay.draw(*h.app, {1280, 800}, shapes);
    };
    for (int i = 0; i < 3; ++i) press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(menus.focused(), "pauseSettings.driving.0");
    press(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(menus.focused(), "pauseSettings.driving.1");
    EXPECT_EQ(h.app->settings().drivingMode(), DrivingMode::tank);
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(menus.focused(), "pauseSettings.mouse.1");
    press(SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(menus.focused(), "pauseSettings.driving.1");
    press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    EXPECT_EQ(h.app->settings().drivingMode(), DrivingMode::simple);
    EXPECT_EQ(menus.focused(), "pauseSettings.driving.0");
    for (int i = 0; i < 3; ++i) press(SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(menus.focused(), "pause.resume");
    pad.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    EXPECT_TRUE(overlay.handleEvent(*h.app, pad));
    EXPECT_EQ(h.app->screen(), Screen::playing);
}

// A sheet of two pulses whose glows meet, under a dialog whose wash covers both.
class PulsesUnderADialog final : public MenuSheet {
public:
    std::vector<Layer> layers() override {
        return {
            {"sheet",
             vstack(0, Align::center, pulsingStrokeText("SCANNING"), pulsingStrokeText("WAITING")),
             400, 0},
            {"dialog", strokeText("OVER BOTH", 28, menuStyle().hud, 2.4f, true), 300, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }
};

// A sheet whose pulse lies under a dialog's name cut off at its frame: the letters past the
// frame's end lie over the pulse.
class ACutNameOverAPulse final : public MenuSheet {
public:
    std::vector<Layer> layers() override {
        Node pulse = strokeText("SCANNING EVERY NETWORK", 28, menuStyle().hud, 2.4f, true);
        pulse.pulsing = true;
        Node name = nameText("A NAME TOO LONG FOR ITS FRAME", 40, menuStyle().hud, 2.4f, true);
        name.clipped = true;
        return {{"sheet", std::move(pulse), 400, 0}, {"dialog", std::move(name), 200, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }
};

// Opens a sheet of `Sheet` over the main menu.
template <typename Sheet>
void showSheet(MenuController& menus) {
    menus.setSheetMaker([](AppModel&, std::function<void()>) { return std::make_unique<Sheet>(); });
    menus.state().showsServices = true;
}

// Over an unchanged picture the menus draw only what moves, over a copy of the picture with
// their still part: that must be the very picture of drawing everything in order.
TEST_F(MenuScreenshots, TheStillPartKeptUnderWhatMovesIsThePictureDrawnInOrder) {
    MenuHarness h;
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    const ViewSize size{1280, 800};
    const PixelSize pixels = window->drawableSize();
    const auto read = [&] {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(pixels.width * pixels.height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    };
    const std::function<void()> background = [&] {
        glViewport(0, 0, pixels.width, pixels.height);
        glClearColor(0.2f, 0.1f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    const auto draw = [&](MenuOverlay& overlay, bool sameBackground) {
        if (sameBackground) {
            // Whatever is there must not show: the overlay restores the background or covers it.
            glClearColor(1, 1, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            overlay.render(size, pixels.width, pixels.height, &background);
        } else {
            background();
            overlay.render(size, pixels.width, pixels.height);
        }
        return read();
    };
    const auto differing = [](const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
        int count = 0;
        for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
            count += std::equal(&a[i], &a[i + 3], &b[i]) ? 0 : 1;
        }
        return count;
    };

    struct Moment {
        const char* name;
        std::function<void()> setUp;
        double since;  // seconds since the screen appeared
        std::function<void(MenuController&)> act;
        double after = 0.05;  // seconds from the act to the picture
    };
    const auto hoverPlay = [](MenuController& menus) {
        const Node* play = menus.control("play.play");
        const auto& g = menus.layer("menu")->geometry;
        menus.pointerMoved(g.toWindowX(play->frame.x + play->frame.width / 2),
                           g.toWindowY(play->frame.y + play->frame.height / 2));
    };
    const std::vector<Moment> moments{
        {"main-drawing-in", [] {}, 0.1, {}},
        {"main-scanning", [] {}, 2.0, {}},
        {"main-lighting", [] {}, 2.0, hoverPlay},
        // The sheet drawn in over the games list's pulse: the pulse under the sheet's wash.
        {"sheet-over-scanning", [] {}, 2.0,
         [](MenuController& menus) { menus.state().showsServices = true; }, 1.0},
        // What moves in two parts whose pixels meet, under a wash over both.
        {"pulses-under-a-dialog", [] {}, 2.0, showSheet<PulsesUnderADialog>, 1.0},
        // A still part cut off by its clip, over what moves: cut there too.
        {"cut-name-over-a-pulse", [] {}, 2.0, showSheet<ACutNameOverAPulse>, 1.0},
        {"paused-focus",
         [&] {
             h.app->settings().setShareOnLocalNetwork(false);
             h.app->play();
             h.runFrames(2);
             h.app->pause();
         },
         2.0, [](MenuController& menus) { menus.key(MenuKey::next); }},
    };
    for (const Moment& moment : moments) {
        moment.setUp();
        MenuOverlay split(*h.app);
        MenuOverlay inOrder(*h.app, false);
        for (MenuOverlay* overlay : {&split, &inOrder}) {
            overlay->update(size, h.now);
            if (moment.act) {
                overlay->update(size, h.now + moment.since);
                moment.act(overlay->controller());
                overlay->update(size, h.now + moment.since + moment.after);
            } else {
                overlay->update(size, h.now + moment.since);
            }
        }
        const std::vector<std::uint8_t> expected = draw(inOrder, false);
        EXPECT_EQ(differing(draw(split, false), expected), 0) << moment.name << ": drawn afresh";
        EXPECT_EQ(differing(draw(split, true), expected), 0) << moment.name << ": kept";
        const std::vector<std::uint8_t> shown = draw(split, true);
        EXPECT_EQ(split.keptPicturesShown(), 1u) << moment.name;
        EXPECT_EQ(differing(shown, expected), 0) << moment.name << ": shown from the kept picture";
        const auto folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        // Rows from the top, opaque, as a person sees it.
        Shot shot{folder / (std::string("menus-kept-") + moment.name + ".png"),
                  {},
                  pixels.width,
                  pixels.height};
        const auto row = static_cast<std::size_t>(pixels.width * 4);
        for (int y = pixels.height - 1; y >= 0; --y) {
            const auto from = shown.begin() + static_cast<std::ptrdiff_t>(row * y);
            shot.pixels.insert(shot.pixels.end(), from, from + static_cast<std::ptrdiff_t>(row));
        }
        for (std::size_t a = 3; a < shot.pixels.size(); a += 4) shot.pixels[a] = 255;
        EXPECT_NE(stbi_write_png(shot.path.c_str(), shot.width, shot.height, 4, shot.pixels.data(),
                                 shot.width * 4),
                  0);
        EXPECT_GT(shot.litShare(0, shot.width), 0.002) << shot.path;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Over the kept picture, what moves is drawn again, and over it what stands over it, only where
// it lies: under a sheet the games list's pulse, not the sheet's wash over the whole window, nor
// the sheet, drawn again every frame.
TEST_F(MenuScreenshots, WhatStandsOverAMovingPartIsDrawnAgainOnlyWhereItLies) {
    MenuHarness h;
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    overlay.update(size, h.now);
    MenuController& menus = overlay.controller();
    menus.state().showsServices = true;
    overlay.update(size, h.now + 2);
    overlay.update(size, h.now + 3);
    ASSERT_NE(menus.layer("sheet"), nullptr);
    const MenuController::Layer& menu = *menus.layer("menu");
    const Node* pulse = nullptr;
    forEachNode(menu.root, [&](const Node& n) {
        if (n.pulsing) pulse = &n;
    });
    ASSERT_NE(pulse, nullptr) << "the games list scans";
    const Rect lies = menu.geometry.toWindow(pulse->frame);

    const ImDrawData& data = *overlay.buildDrawData(size, 1);
    ASSERT_EQ(data.CmdListsCount, 2) << "a still part and a moving one";
    const ImDrawList& moving = *data.CmdLists[1];
    int commands = 0;
    for (const ImDrawCmd& command : moving.CmdBuffer) {
        if (command.ElemCount == 0) continue;
        // The pixels its triangles reach within its clip.
        ImVec4 reach{1e30f, 1e30f, -1e30f, -1e30f};
        for (unsigned int i = command.IdxOffset; i < command.IdxOffset + command.ElemCount; ++i) {
            const int vertex =
                moving.IdxBuffer[static_cast<int>(i)] + static_cast<int>(command.VtxOffset);
            const ImVec2 p = moving.VtxBuffer[vertex].pos;
            reach = {std::min(reach.x, p.x), std::min(reach.y, p.y), std::max(reach.z, p.x),
                     std::max(reach.w, p.y)};
        }
        const ImVec4 clip = command.ClipRect;
        const ImVec4 drawn{std::max(reach.x, clip.x), std::max(reach.y, clip.y),
                           std::min(reach.z, clip.z), std::min(reach.w, clip.w)};
        if (drawn.z <= drawn.x || drawn.w <= drawn.y) continue;
        ++commands;
        // The pulse's glow and a pixel of margin.
        constexpr float margin = 8;
        EXPECT_GE(drawn.x, lies.x - margin);
        EXPECT_GE(drawn.y, lies.y - margin);
        EXPECT_LE(drawn.z, lies.maxX() + margin);
        EXPECT_LE(drawn.w, lies.maxY() + margin);
    }
    EXPECT_GT(commands, 1) << "the pulse, and the wash and the sheet over it";
}

// While a screen's panels draw in, every part within them moves with them and is drawn whole,
// in as many commands as drawing everything in order takes and one more for each further list
// (the wash beneath, what moves): the first frames of a screen, the first after start-up among
// them, are not cut into pieces around the panels.
TEST_F(MenuScreenshots, WhileAScreenDrawsInThePartsWithinItsPanelsAreDrawnWhole) {
    MenuHarness h;
    const ViewSize size{1280, 800};
    const auto commands = [&](MenuOverlay& overlay) {
        overlay.update(size, h.now);
        overlay.update(size, h.now + 0.1);
        const ImDrawData& data = *overlay.buildDrawData(size, 1);
        int count = overlay.beneath().CmdBuffer.Size;
        for (int i = 0; i < data.CmdListsCount; ++i) count += data.CmdLists[i]->CmdBuffer.Size;
        return count;
    };
    MenuOverlay split(*h.app);
    MenuOverlay inOrder(*h.app, false);
    EXPECT_LE(commands(split), commands(inOrder) + 2);
}

// A sheet of the printable ASCII characters in large sizes, whose glyphs reach far down the
// glyph sheet.
class LargeLettersSheet final : public MenuSheet {
public:
    explicit LargeLettersSheet(std::vector<float> sizes) : sizes_(std::move(sizes)) {}
    std::vector<Layer> layers() override {
        std::string letters;
        for (char c = '!'; c <= '~'; ++c) letters += c;
        std::vector<Node> lines;
        for (const float size : sizes_) lines.push_back(menuLabel(letters, size, menuStyle().hud));
        return {{"sheet", vstack(0, Align::leading, std::move(lines)), 400, 0}};
    }
    bool back() override { return false; }
    bool needsUpdate() const override { return false; }

private:
    std::vector<float> sizes_;
};

// The glyph sheet's texture holds only the rows its glyphs reach and draws them as the whole
// sheet does: the main menu drawn from the few rows it reaches, and again once large letters
// made the texture half the sheet, then all of it, is the same picture.
TEST_F(MenuScreenshots, TheGlyphSheetsTextureHoldsTheRowsItsGlyphsReach) {
    MenuHarness h;
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    const ViewSize size{1280, 800};
    const PixelSize pixels = window->drawableSize();
    MenuOverlay overlay(*h.app, MenuFonts::prepare(testFonts()));
    RF_NEED_PACKAGED_FONTS(overlay.fonts().loaded());
    MenuController& menus = overlay.controller();
    std::vector<float> letters;
    menus.setSheetMaker([&letters](AppModel&, std::function<void()>) {
        return std::make_unique<LargeLettersSheet>(letters);
    });
    overlay.update(size, h.now);
    const auto drawn = [&] {
        overlay.update(size, h.now + 2);
        glViewport(0, 0, pixels.width, pixels.height);
        glClearColor(0.2f, 0.1f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        overlay.render(size, pixels.width, pixels.height);
        return readWindow(pixels);
    };
    const int sheet = overlay.fonts().sheet().size();
    const std::vector<std::uint8_t> fromItsRows = drawn();
    EXPECT_GT(overlay.sheetTextureRows(), 0);
    EXPECT_LT(overlay.sheetTextureRows(), sheet / 2) << "the main menu's glyphs reach a few rows";
    const struct {
        const char* reaching;
        std::vector<float> sizes;
        int rows;
    } rows[] = {
        {"the upper half", {40, 60}, sheet / 2},
        {"the lower half", {80}, sheet},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reaching);
        letters = row.sizes;
        ASSERT_TRUE(menus.perform("settings.services"));
        drawn();
        ASSERT_NE(menus.sheet(), nullptr);
        EXPECT_EQ(overlay.sheetTextureRows(), row.rows)
            << "the large letters reach " << row.reaching;
        menus.state().showsServices = false;
        const std::vector<std::uint8_t> fromTheirRows = drawn();
        ASSERT_EQ(menus.sheet(), nullptr);
        EXPECT_TRUE(fromTheirRows == fromItsRows);
        EXPECT_EQ(overlay.fonts().sheet().moves(), 0u) << "no glyph moved in the sheet";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A picture of the still part over a running match stands for its lists drawn from the glyph
// sheet as it was: once the sheet's glyphs moved to make room, it is made again before it is
// laid, though its lists are the same (here those of a match whose player took the pointer,
// with nothing of the menus over it, whose glyphs cannot have moved with the rest).
TEST_F(MenuScreenshots, AStillPictureIsMadeAgainOnceTheSheetsGlyphsMoved) {
    MenuHarness h;
    const PixelSize pixels = underTheHint(h);
    // The player's click into the window: the keyboard and mouse (which the harness's own
    // device stands in for) take the pointer.
    KeyboardMouseControls& keyboardMouse = h.app->session().keyboardMouse();
    keyboardMouse.setActive(true);
    keyboardMouse.capturePointer();
    ASSERT_TRUE(h.app->pointerCaptured());
    MenuOverlay overlay(*h.app, MenuFonts::prepare(testFonts()));
    RF_NEED_PACKAGED_FONTS(overlay.fonts().loaded());
    const ViewSize size{1280, 800};
    const auto frame = [&] {
        overlay.update(size, h.now);
        glViewport(0, 0, pixels.width, pixels.height);
        glClearColor(0.2f, 0.1f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        overlay.render(size, pixels.width, pixels.height);
    };
    frame();
    const std::uint64_t made = overlay.stillPicturesMade();
    ASSERT_EQ(made, 1u);
    frame();
    ASSERT_EQ(overlay.stillPicturesMade(), made) << "made again while nothing changed";
    // Letters far larger than the menus' fill the sheet until its glyphs move to make room.
    MenuFonts& fonts = overlay.fonts();
    const std::uint64_t moves = fonts.sheet().moves();
    fonts.beginFrame();
    for (char c = 'A'; c <= 'Z' && fonts.sheet().moves() == moves; ++c) {
        for (const ShapedGlyph& g :
             fonts.shape(FontFace::sans, 600, 0, std::string(1, c))->glyphs) {
            fonts.place(g, 600);
        }
    }
    ASSERT_GT(fonts.sheet().moves(), moves);
    frame();
    EXPECT_EQ(overlay.stillPicturesMade(), made + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A wash of the whole window drawn before anything else (a screen's backdrop) stands beneath
// the rest, apart from the still part: laid from a picture it would cost more than drawn. A
// wash over other parts (a modal sheet's) stays in its place among them.
TEST_F(MenuScreenshots, AWashOfTheWholeWindowBeforeAnythingElseStandsBeneathTheRest) {
    MenuHarness h;
    MenuOverlay overlay(*h.app);
    const ViewSize size{1280, 800};
    const auto bounds = [](const ImDrawList& list) {
        ImVec4 box{1e30f, 1e30f, -1e30f, -1e30f};
        for (const ImDrawVert& v : list.VtxBuffer) {
            box = {std::min(box.x, v.pos.x), std::min(box.y, v.pos.y), std::max(box.z, v.pos.x),
                   std::max(box.w, v.pos.y)};
        }
        return box;
    };
    const auto coversWindow = [&](const ImDrawList& list) {
        const ImVec4 box = bounds(list);
        return box.x <= 0 && box.y <= 0 && box.z >= 1280 && box.w >= 800;
    };
    // The still part and what moves: the draw data's lists, Dear ImGui's background list
    // first.
    const auto drawn = [&] {
        overlay.update(size, h.now + 2);
        const ImDrawData* data = overlay.buildDrawData(size, 1);
        return std::vector<const ImDrawList*>(data->CmdLists, data->CmdLists + data->CmdListsCount);
    };

    const std::vector<const ImDrawList*> menu = drawn();
    ASSERT_GT(overlay.beneath().VtxBuffer.Size, 0);
    EXPECT_TRUE(coversWindow(overlay.beneath())) << "the backdrop";
    for (const ImDrawList* list : menu) {
        EXPECT_FALSE(coversWindow(*list)) << "the backdrop, again among the panels";
    }
    const int backdrop = overlay.beneath().VtxBuffer.Size;

    MenuController& menus = overlay.controller();
    const Node* services = menus.control("settings.services");
    ASSERT_NE(services, nullptr);
    const auto& g = menus.layer("menu")->geometry;
    const float x = g.toWindowX(services->frame.x + services->frame.width / 2);
    const float y = g.toWindowY(services->frame.y + services->frame.height / 2);
    menus.pointerDown(x, y);
    menus.pointerUp(x, y);
    const std::vector<const ImDrawList*> underSheet = drawn();
    ASSERT_NE(menus.layer("sheet"), nullptr);
    EXPECT_EQ(overlay.beneath().VtxBuffer.Size, backdrop) << "the sheet's wash, beneath the menu";
    EXPECT_TRUE(std::any_of(underSheet.begin(), underSheet.end(), [&](const ImDrawList* list) {
        return coversWindow(*list);
    })) << "the sheet's wash, not over the menu";
}

// Under a screen over a moving arena (a joiner's round over) every frame drawn afresh
// forgets the kept picture and the next unchanged one keeps it again, many times a round.
// Each picture kept anew is the new one, and it goes into the framebuffer made for its size:
// a window-sized buffer made again for every picture was megabytes the driver allocated and
// freed each time, and the heap they passed through grew by tens of MiB within half an hour.
TEST_F(MenuScreenshots, APictureKeptAgainAfterFramesDrawnAfreshReusesItsFramebuffer) {
    MenuHarness h;
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    MenuOverlay overlay(*h.app);
    const PixelSize window800 = window->drawableSize();
    const auto read = [&](PixelSize pixels) {
        std::vector<std::uint8_t> image(static_cast<std::size_t>(pixels.width * pixels.height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        return image;
    };
    // Each frame drawn afresh has an arena of its own colour beneath the menus.
    const auto frames = [&](PixelSize pixels, int count) {
        const ViewSize size{static_cast<double>(pixels.width), static_cast<double>(pixels.height)};
        overlay.update(size, h.now);
        overlay.update(size, h.now + 2);
        for (int frame = 0; frame < count; ++frame) {
            const float shade = 0.1f * static_cast<float>(frame % 4);
            const std::function<void()> arena = [&] {
                glViewport(0, 0, pixels.width, pixels.height);
                glClearColor(shade, 0.1f, 0.3f, 1);
                glClear(GL_COLOR_BUFFER_BIT);
            };
            arena();
            overlay.render(size, pixels.width, pixels.height);
            const std::vector<std::uint8_t> afresh = read(pixels);
            // Unchanged since: kept, then shown from what was kept; whatever is in the
            // framebuffer meanwhile must not show.
            for (int unchanged = 0; unchanged < 2; ++unchanged) {
                glClearColor(1, 1, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                overlay.render(size, pixels.width, pixels.height, &arena);
                EXPECT_TRUE(read(pixels) == afresh) << "frame " << frame << ", " << unchanged;
            }
        }
    };
    frames(window800, 4);
    EXPECT_EQ(overlay.keptPicturesShown(), 4u);
    EXPECT_EQ(overlay.keptPictureFramebuffers(), 1u);
    // Another size needs a framebuffer of its own.
    frames({window800.width / 2, window800.height / 2}, 2);
    EXPECT_EQ(overlay.keptPictureFramebuffers(), 2u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A window-sized picture of a running match: a new frame each time, its pixels noise, so that
// every blend over it shows.
class MovingArena {
public:
    explicit MovingArena(PixelSize pixels) : pixels_(pixels) {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width, pixels.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~MovingArena() {
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &texture_);
    }
    MovingArena(const MovingArena&) = delete;
    MovingArena& operator=(const MovingArena&) = delete;

    // Frame `frame` of the match into the window; the same frame gives the same pixels.
    void draw(int frame) {
        std::mt19937 random(static_cast<unsigned>(frame) * 7919u + 1u);
        std::vector<std::uint32_t> noise(static_cast<std::size_t>(pixels_.width * pixels_.height));
        for (std::uint32_t& pixel : noise) pixel = random() | 0xFF000000u;
        glBindTexture(GL_TEXTURE_2D, texture_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pixels_.width, pixels_.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, noise.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Blits are clipped by the scissor box.
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, pixels_.width, pixels_.height, 0, 0, pixels_.width, pixels_.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    PixelSize pixels_;
    GLuint texture_ = 0;
    GLuint framebuffer_ = 0;
};

// How two pictures of the window differ in colour (alpha aside).
struct Difference {
    int pixels = 0;
    int largest = 0;  // levels, in the channel that differs most
};

Difference differenceOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        int pixel = 0;
        for (std::size_t c = 0; c < 3; ++c) pixel = std::max(pixel, std::abs(a[i + c] - b[i + c]));
        d.pixels += pixel > 0 ? 1 : 0;
        d.largest = std::max(d.largest, pixel);
    }
    return d;
}

// Over a running match the arena beneath is new every frame; the join requests' cards are laid
// over it from a picture of their own, kept while nothing on them changes and made again as soon
// as anything does (a request added or decided, a control hovered, pressed or focused, a panel
// drawing in). Every frame shows what drawing the cards there in order shows, never a card as
// it was. Only the rounding differs: drawn in order, each part's blend is rounded to the
// window's 8 bits over the frame beneath; in the picture the parts are rounded together before
// that frame is known, so where translucent parts overlap (glows, fills, letters) a channel may
// end a few levels apart.
TEST_F(MenuScreenshots, TheCardsOverARunningMatchAreLaidFromAPictureOfTheirOwnMadeAgainOnChange) {
    // The most any channel ends apart: the glows' rings, the panel's fill and a letter's edge
    // over one another round three times in order, once in the picture.
    constexpr int roundingLevels = 3;
    MenuHarness h;
    h.app->settings().setBotCount(1);
    h.app->play();
    for (const char* name : {"Ann", "Bj\u00F6rn", "Chidi", "D\u00E1vid"}) h.addPeer(name);
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 4; }));
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    const ViewSize size{1280, 800};
    const PixelSize pixels = window->drawableSize();
    const auto read = [&] { return readWindow(pixels); };
    MovingArena arena(pixels);
    MenuOverlay laid(*h.app);
    MenuOverlay inOrder(*h.app, false);
    double now = h.now;
    int frame = 0;
    struct Pictures {
        std::vector<std::uint8_t> laid;
        std::vector<std::uint8_t> inOrder;
    };
    // Each frame of the match with both overlays over it, `seconds` on from the last; what the
    // laid one shows, checked against what drawing in order shows.
    const auto next = [&](const std::string& moment, double seconds) {
        SCOPED_TRACE(moment);
        now += seconds;
        laid.update(size, now);
        inOrder.update(size, now);
        Pictures pictures;
        arena.draw(frame);
        inOrder.render(size, pixels.width, pixels.height);
        pictures.inOrder = read();
        arena.draw(frame);
        laid.render(size, pixels.width, pixels.height);
        pictures.laid = read();
        const Difference d = differenceOf(pictures.laid, pictures.inOrder);
        EXPECT_LE(d.largest, roundingLevels) << d.pixels << " pixels differ";
        // Shown again from what was kept, over the same frame: the very same picture.
        const std::uint64_t made = laid.stillPicturesMade();
        arena.draw(frame);
        laid.render(size, pixels.width, pixels.height);
        EXPECT_TRUE(read() == pictures.laid) << "kept, it shows otherwise than when it was made";
        EXPECT_EQ(laid.stillPicturesMade(), made) << "made again while nothing changed";
        ++frame;
        return pictures;
    };
    const auto both = [&](const std::function<void(MenuController&)>& act) {
        for (MenuOverlay* overlay : {&laid, &inOrder}) act(overlay->controller());
    };
    const auto centreOf = [](const MenuController& menus, const std::string& id) {
        const Node* node = menus.control(id);
        EXPECT_NE(node, nullptr) << id;
        const auto& g = menus.layer(MenuController::joinRequestsLayer)->geometry;
        return node == nullptr ? std::pair{0.0f, 0.0f}
                               : std::pair{g.toWindowX(node->frame.x + node->frame.width / 2),
                                           g.toWindowY(node->frame.y + node->frame.height / 2)};
    };
    // Both pictures as PNGs, rows from the top, opaque, as a person sees them.
    const auto shoot = [&](const Pictures& pictures, const std::string& name) {
        const auto folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        for (const auto& [image, suffix] :
             {std::pair{&pictures.laid, ""}, std::pair{&pictures.inOrder, "-in-order"}}) {
            Shot shot{folder / ("menus-cards-over-match-" + name + suffix + ".png"),
                      {},
                      pixels.width,
                      pixels.height};
            const auto row = static_cast<std::ptrdiff_t>(pixels.width * 4);
            for (int y = pixels.height - 1; y >= 0; --y) {
                shot.pixels.insert(shot.pixels.end(), image->begin() + row * y,
                                   image->begin() + row * (y + 1));
            }
            for (std::size_t a = 3; a < shot.pixels.size(); a += 4) shot.pixels[a] = 255;
            EXPECT_NE(stbi_write_png(shot.path.c_str(), shot.width, shot.height, 4,
                                     shot.pixels.data(), shot.width * 4),
                      0);
        }
    };

    next("four cards appearing", 0);
    next("four cards drawing in", 0.1);
    shoot(next("four cards", 1), "four");
    std::uint64_t made = laid.stillPicturesMade();
    for (int i = 0; i < 3; ++i) next("four cards, the match running", 1.0 / 60);
    EXPECT_EQ(laid.stillPicturesMade(), made) << "the same cards, made again";
    EXPECT_EQ(laid.stillPicturesShown(), static_cast<std::uint64_t>(2 * frame));

    // Each change: the picture made again, for what shows now.
    const auto changed = [&](const char* what) {
        EXPECT_GT(laid.stillPicturesMade(), made) << what;
        made = laid.stillPicturesMade();
    };
    h.addPeer("Eeva");
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 5; }));
    next("a fifth request drawing in", 0);
    shoot(next("a fifth request", 1), "five");
    changed("a fifth request");

    const std::string accept =
        "requests." + std::to_string(h.app->lobby().joinRequests().front().id) + ".accept";
    both([&](MenuController& menus) {
        const auto [x, y] = centreOf(menus, accept);
        menus.pointerMoved(x, y);
    });
    next("ACCEPT lighting up", 0.05);
    changed("ACCEPT lighting up");
    shoot(next("ACCEPT lit", 0.5), "hovered");
    changed("ACCEPT lit");
    both([&](MenuController& menus) {
        const auto [x, y] = centreOf(menus, accept);
        menus.pointerDown(x, y);
    });
    shoot(next("ACCEPT pressed", 0.05), "pressed");
    changed("ACCEPT pressed");
    // Let go away from it: nothing is accepted.
    both([](MenuController& menus) {
        menus.pointerMoved(-1e9f, -1e9f);
        menus.pointerUp(-1e9f, -1e9f);
    });
    next("ACCEPT going dark", 0.05);
    next("ACCEPT dark", 0.5);
    changed("ACCEPT dark");
    both([](MenuController& menus) { menus.key(MenuKey::next); });
    next("the focus lighting up", 0.05);
    shoot(next("focused", 0.5), "focused");
    changed("focused");

    h.app->session().acceptJoin(h.app->lobby().joinRequests().front().id);
    ASSERT_TRUE(h.runUntil([&] { return h.app->lobby().joinRequests().size() == 4; }));
    shoot(next("a request decided", 0.05), "decided");
    changed("a request decided");
    for (int i = 0; i < 3; ++i) next("four cards again, the match running", 1.0 / 60);
    EXPECT_EQ(laid.stillPicturesMade(), made) << "the same cards, made again";

    // However often the picture was made, it went into the one framebuffer made for the
    // window's size.
    EXPECT_EQ(laid.stillPictureFramebuffers(), 1u);
    // Drawing in order keeps nothing.
    EXPECT_EQ(inOrder.stillPicturesMade(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The wash that dims a running match under the click-to-take-control hint stands on the
// atlas's white pixel: drawn with its colours alone, as the overlay draws it, it leaves every
// pixel as Dear ImGui's backend leaves it sampling the atlas, over a frame whose every pixel
// differs. A list with letters in it is refused, the window left as it was.
TEST_F(MenuScreenshots, AWashDrawnWithItsColoursAloneLeavesThePixelsOfTheAtlasSampled) {
    MenuHarness h;
    const ViewSize size{1280, 800};
    const PixelSize pixels = underTheHint(h);
    MovingArena arena(pixels);
    MenuOverlay laid(*h.app);
    MenuOverlay inOrder(*h.app, false);
    for (MenuOverlay* overlay : {&laid, &inOrder}) overlay->update(size, h.now + 2);
    arena.draw(0);
    inOrder.render(size, pixels.width, pixels.height);
    const std::vector<std::uint8_t> sampled = readWindow(pixels);
    // The first picture draws its wash with the program that draws the rest of it, whose
    // pixels the later ones keep.
    arena.draw(0);
    laid.render(size, pixels.width, pixels.height);
    const std::vector<std::uint8_t> first = readWindow(pixels);
    EXPECT_EQ(laid.untexturedWashesDrawn(), 0u) << "the first picture";
    arena.draw(0);
    laid.render(size, pixels.width, pixels.height);
    const std::vector<std::uint8_t> shown = readWindow(pixels);
    // The same pixels, and only the cost differs: the overlay counts the washes it drew so.
    EXPECT_EQ(laid.untexturedWashesDrawn(), 1u);
    EXPECT_EQ(inOrder.untexturedWashesDrawn(), 0u) << "drawn in order, nothing stands beneath";

    const ImDrawData& data = *laid.buildDrawData(size, 1);
    const ImDrawList& wash = laid.beneath();
    ASSERT_EQ(wash.VtxBuffer.Size, 4) << "the wash, beneath the hint";
    // The hint's panel and texts, still or drawing in, and the pixels they can touch.
    const ImDrawList& hint = *data.CmdLists[0];
    ASSERT_GT(hint.VtxBuffer.Size, 0);
    ImVec4 box{1e30f, 1e30f, -1e30f, -1e30f};
    for (int i = 0; i < data.CmdListsCount; ++i) {
        for (const ImDrawVert& v : data.CmdLists[i]->VtxBuffer) {
            box = {std::min(box.x, v.pos.x), std::min(box.y, v.pos.y), std::max(box.z, v.pos.x),
                   std::max(box.w, v.pos.y)};
        }
    }
    // Pixels apart, outside the hint, where the wash alone was drawn.
    const auto apartBesideTheHint = [&](const std::vector<std::uint8_t>& a,
                                        const std::vector<std::uint8_t>& b) {
        int count = 0;
        for (int y = 0; y < pixels.height; ++y) {
            const auto top = static_cast<float>(pixels.height - 1 - y);
            for (int x = 0; x < pixels.width; ++x) {
                const auto left = static_cast<float>(x);
                if (left >= box.x - 2 && left <= box.z + 2 && top >= box.y - 2 &&
                    top <= box.w + 2) {
                    continue;
                }
                const auto at = static_cast<std::size_t>((y * pixels.width + x) * 4);
                count += std::equal(&a[at], &a[at + 3], &b[at]) ? 0 : 1;
            }
        }
        return count;
    };
    EXPECT_EQ(apartBesideTheHint(shown, sampled), 0) << "the overlay's wash";
    EXPECT_EQ(apartBesideTheHint(first, sampled), 0) << "the overlay's first wash";

    UntexturedList colours;
    const ImVec2 white = wash.VtxBuffer[0].uv;
    arena.draw(0);
    ASSERT_TRUE(colours.draw(wash, data, white));
    EXPECT_EQ(apartBesideTheHint(readWindow(pixels), sampled), 0) << "the wash alone";

    arena.draw(1);
    const std::vector<std::uint8_t> before = readWindow(pixels);
    EXPECT_FALSE(colours.draw(hint, data, white));
    // The wash with one vertex off the white pixel, across or down, samples the atlas too.
    for (const ImVec2 off : {ImVec2{white.x + 0.01f, white.y}, ImVec2{white.x, white.y + 0.01f}}) {
        ImDrawList* sampling = wash.CloneOutput();
        sampling->VtxBuffer[sampling->VtxBuffer.Size - 1].uv = off;
        EXPECT_FALSE(colours.draw(*sampling, data, white));
        IM_DELETE(sampling);
    }
    EXPECT_TRUE(readWindow(pixels) == before) << "a refused list drew";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The menus draw between the arena's renderer and Dear ImGui's backend, each of which sets only
// what it needs: a kept picture, made either way and shown, and an untextured wash leave every
// piece of state they change as they found it, however odd.
TEST_F(MenuScreenshots, AKeptPictureAndAWashLeaveTheGLStateAsTheyFoundIt) {
    MenuHarness h;
    const ViewSize size{1280, 800};
    const PixelSize pixels = underTheHint(h);
    MenuOverlay overlay(*h.app);
    overlay.update(size, h.now + 2);
    const ImDrawData& data = *overlay.buildDrawData(size, 1);
    const ImDrawList& wash = overlay.beneath();
    ASSERT_GT(wash.VtxBuffer.Size, 0);

    GLuint objects[4] = {};
    glGenTextures(2, objects);
    glGenFramebuffers(1, &objects[2]);
    glGenBuffers(1, &objects[3]);
    glBindTexture(GL_TEXTURE_2D, objects[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, objects[2]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, objects[1], 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, objects[0]);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, objects[1]);
    glBindBuffer(GL_ARRAY_BUFFER, objects[3]);
    glViewport(3, 5, 200, 100);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 30, 40);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glDisable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    glBlendFuncSeparate(GL_ONE, GL_DST_COLOR, GL_SRC_COLOR, GL_CONSTANT_ALPHA);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_STENCIL_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const auto state = [] {
        std::map<std::string, std::vector<GLint>> values;
        const auto get = [&](const char* name, GLenum what, int count = 1) {
            std::vector<GLint> value(static_cast<std::size_t>(count));
            glGetIntegerv(what, value.data());
            values[name] = value;
        };
        get("draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING);
        get("read framebuffer", GL_READ_FRAMEBUFFER_BINDING);
        get("viewport", GL_VIEWPORT, 4);
        get("scissor box", GL_SCISSOR_BOX, 4);
        get("program", GL_CURRENT_PROGRAM);
        get("vertex array", GL_VERTEX_ARRAY_BINDING);
        get("array buffer", GL_ARRAY_BUFFER_BINDING);
        get("active texture", GL_ACTIVE_TEXTURE);
        get("texture on unit 3", GL_TEXTURE_BINDING_2D);
        glActiveTexture(GL_TEXTURE0);
        get("texture on unit 0", GL_TEXTURE_BINDING_2D);
        glActiveTexture(GL_TEXTURE3);
        get("blend", GL_BLEND_SRC_RGB);
        get("blend destination", GL_BLEND_DST_RGB);
        get("blend source alpha", GL_BLEND_SRC_ALPHA);
        get("blend equation", GL_BLEND_EQUATION_ALPHA);
        get("blend equation of colour", GL_BLEND_EQUATION_RGB);
        get("blend destination alpha", GL_BLEND_DST_ALPHA);
        get("polygon mode", GL_POLYGON_MODE, 2);
        GLfloat clear[4] = {};
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        values["clear colour"] = {static_cast<GLint>(clear[0] * 100),
                                  static_cast<GLint>(clear[1] * 100),
                                  static_cast<GLint>(clear[2] * 100)};
        for (const auto& [name, capability] :
             {std::pair{"blending", GL_BLEND}, std::pair{"scissor test", GL_SCISSOR_TEST},
              std::pair{"culling", GL_CULL_FACE}, std::pair{"depth test", GL_DEPTH_TEST},
              std::pair{"stencil test", GL_STENCIL_TEST}}) {
            values[name] = {glIsEnabled(capability)};
        }
        return values;
    };
    const auto found = state();

    KeptPicture picture;
    ASSERT_TRUE(picture.drawAlone(pixels.width, pixels.height, {&wash}, 1, [] {}));
    EXPECT_EQ(state(), found) << "drawn alone";
    picture.show();
    EXPECT_EQ(state(), found) << "laid over";
    ASSERT_TRUE(picture.copyWindow(pixels.width, pixels.height, {&wash}, 1));
    EXPECT_EQ(state(), found) << "copied from the window";
    picture.show();
    EXPECT_EQ(state(), found) << "put back";
    UntexturedList colours;
    ASSERT_TRUE(colours.draw(wash, data, wash.VtxBuffer[0].uv));
    EXPECT_EQ(state(), found) << "a wash";

    glActiveTexture(GL_TEXTURE0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &objects[2]);
    glDeleteTextures(2, objects);
    glDeleteBuffers(1, &objects[3]);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A rectangle of `colour` (left, top, right, bottom in window pixels, rows from the top) as the
// menus' lists hold a wash: two triangles on the atlas's white pixel, `white`, cut to `clip`,
// after a command whose clip met nothing, as Dear ImGui leaves one where a clip rectangle
// within another lies outside it.
void fillRectangle(ImDrawList& list, ImVec4 shape, ImVec2 white, ImVec4 clip = {0, 0, 1e5f, 1e5f},
                   ImU32 colour = IM_COL32_WHITE) {
    for (const ImVec2 corner : {ImVec2{shape.x, shape.y}, ImVec2{shape.z, shape.y},
                                ImVec2{shape.z, shape.w}, ImVec2{shape.x, shape.w}}) {
        list.VtxBuffer.push_back(ImDrawVert{corner, white, colour});
    }
    for (const ImDrawIdx index : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(index);
    ImDrawCmd command;
    command.ClipRect = {shape.z, shape.w, shape.x, shape.y};
    command.ElemCount = 6;
    list.CmdBuffer.push_back(command);
    command.ClipRect = clip;
    list.CmdBuffer.push_back(command);
}

// The draw data of a window of `pixels`, one pixel a point.
ImDrawData windowData(PixelSize pixels) {
    ImDrawData data;
    data.DisplaySize = {static_cast<float>(pixels.width), static_cast<float>(pixels.height)};
    data.FramebufferScale = {1, 1};
    return data;
}

// What another renderer may leave behind (the arena's, Dear ImGui's backend): the state that a
// kept picture or a wash sets for itself, each piece set so that nothing drawn under it would
// show as it should.
void leaveOddGLState() {
    glViewport(3, 5, 20, 10);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glDisable(GL_BLEND);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glActiveTexture(GL_TEXTURE3);
}

// The window of `pixels` cleared to a dark grey, which blending over it shows, and GL's state as
// a context starts.
void clearToGrey(PixelSize pixels) {
    glViewport(0, 0, pixels.width, pixels.height);
    glDisable(GL_SCISSOR_TEST);
    glBlendEquation(GL_FUNC_ADD);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glActiveTexture(GL_TEXTURE0);
    glClearColor(0.25f, 0.25f, 0.25f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

// How many pixels `draw` drew, as an occlusion query counts them.
GLuint samplesDrawn(const std::function<void()>& draw) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    draw();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return samples;
}

// The lit pixels' bounds in a picture of the window (rows from the bottom, as GL reads them):
// left, top, right, bottom, inclusive, rows from the top; all -1 when nothing is lit.
std::array<int, 4> litBounds(const std::vector<std::uint8_t>& image, PixelSize pixels) {
    std::array<int, 4> bounds{-1, -1, -1, -1};
    for (int row = 0; row < pixels.height; ++row) {
        for (int x = 0; x < pixels.width; ++x) {
            const auto at = static_cast<std::size_t>((row * pixels.width + x) * 4);
            // Brighter than the grey the tests clear to.
            if (image[at] + image[at + 1] + image[at + 2] < 240) continue;
            const int y = pixels.height - 1 - row;
            bounds = bounds[0] < 0 ? std::array{x, y, x, y}
                                   : std::array{std::min(bounds[0], x), std::min(bounds[1], y),
                                                std::max(bounds[2], x), std::max(bounds[3], y)};
        }
    }
    return bounds;
}

// A transparent picture is laid over the frame with one quad over the pixels its lists can
// light and no more: every pixel whose centre a shape covers, up to the window's edges and cut
// to its clip rectangle, shows as the lists drawn straight into the window show it, and every
// other pixel as it was, at the cost of those pixels alone. Both ways draw whatever state
// another renderer left.
TEST_F(MenuScreenshots, ATransparentPicturesQuadCoversEveryPixelItsListsLight) {
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    const PixelSize pixels = window->drawableSize();
    const auto w = static_cast<float>(pixels.width);
    const auto h = static_cast<float>(pixels.height);
    const ImDrawData data = windowData(pixels);
    const ImVec2 white{0.5f, 0.5f};
    const ImVec4 everywhere{0, 0, 1e5f, 1e5f};
    const struct {
        const char* why;
        ImVec4 shape;
        ImVec4 clip;
        std::array<int, 4> lit;
        ImU32 colour = IM_COL32_WHITE;
        // What the shape leaves over the grey, where it lies.
        std::array<int, 3> over = {255, 255, 255};
    } rows[] = {
        {"ending at x = 100.9 and y = 60.9 lights column 100 and row 60",
         {50.1f, 20.1f, 100.9f, 60.9f},
         everywhere,
         {50, 20, 100, 60}},
        {"starting at x = 50.4 and y = 20.4 lights column 50 and row 20",
         {50.4f, 20.4f, 100.6f, 60.6f},
         everywhere,
         {50, 20, 100, 60}},
        {"against the window's top left corner", {0, 0, 10.6f, 10.6f}, everywhere, {0, 0, 10, 10}},
        {"against its bottom right corner",
         {w - 10.6f, h - 10.6f, w, h},
         everywhere,
         {pixels.width - 11, pixels.height - 11, pixels.width - 1, pixels.height - 1}},
        {"cut to its clip rectangle",
         {50.1f, 20.1f, 100.9f, 60.9f},
         {60, 30, 90, 50},
         {60, 30, 89, 49}},
        // 255 * 128 / 255 + 64 * 127 / 255 is 159.9, 128 * 128 / 255 + 31.9 is 96.1.
        {"half transparent orange over the grey",
         {50.1f, 20.1f, 100.9f, 60.9f},
         everywhere,
         {50, 20, 100, 60},
         IM_COL32(255, 128, 0, 128),
         {160, 96, 32}},
    };
    UntexturedList colours;
    // One picture for every row, made again each time in the same framebuffer: what an earlier
    // row left there must not show (the clipped row stands where the first ones lit).
    KeptPicture picture;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ImDrawList list(nullptr);
        fillRectangle(list, row.shape, white, row.clip, row.colour);
        clearToGrey(pixels);
        leaveOddGLState();
        ASSERT_TRUE(colours.draw(list, data, white));
        const std::vector<std::uint8_t> drawn = readWindow(pixels);
        EXPECT_EQ(litBounds(drawn, pixels), row.lit) << "drawn straight into the window";
        const auto inside = static_cast<std::size_t>(
            ((pixels.height - 1 - row.lit[1]) * pixels.width + row.lit[0]) * 4);
        EXPECT_EQ((std::array<int, 3>{drawn[inside], drawn[inside + 1], drawn[inside + 2]}),
                  row.over);

        ASSERT_TRUE(picture.drawAlone(pixels.width, pixels.height, {&list}, 1,
                                      [&] { ASSERT_TRUE(colours.draw(list, data, white)); }));
        clearToGrey(pixels);
        leaveOddGLState();
        // The quad costs the pixels about the shape, a pixel or two more at each side.
        EXPECT_LE(
            samplesDrawn([&] { picture.show(); }),
            static_cast<GLuint>((row.shape.z - row.shape.x + 4) * (row.shape.w - row.shape.y + 4)));
        const std::vector<std::uint8_t> laid = readWindow(pixels);
        EXPECT_EQ(litBounds(laid, pixels), row.lit) << "laid from the picture";
        // Laid, a translucent shape's blend is rounded twice: a level apart at most.
        const bool opaque = (row.colour >> IM_COL32_A_SHIFT) == 0xFF;
        EXPECT_LE(differenceOf(laid, drawn).largest, opaque ? 0 : 1);
    }
    // A picture of nothing costs nothing: not a pixel is drawn.
    const ImDrawList nothing(nullptr);
    ASSERT_TRUE(picture.drawAlone(pixels.width, pixels.height, {&nothing}, 1, [] {}));
    EXPECT_EQ(samplesDrawn([&] { picture.show(); }), 0u);
    EXPECT_EQ(picture.framebuffersMade(), 1u);
    clearToGrey(pixels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The name the driver hands out next for a kind of GL object, given back at once; and the
// objects of a kind still there among the `count` names from `from`. The driver hands out ever
// larger names, so every one still there from a name taken before was made since.
template <typename Make, typename Delete>
GLuint nextName(Make make, Delete remove) {
    GLuint name = 0;
    make(1, &name);
    remove(1, &name);
    return name;
}
int liveNames(GLuint from, GLboolean (*is)(GLuint), GLuint count = 1000) {
    int live = 0;
    for (GLuint name = from; name < from + count; ++name) live += is(name) == GL_TRUE ? 1 : 0;
    return live;
}

// A kept picture, made either way, stands for its lists, drawn from their texture as it was
// (not once the glyphs there moved), in a window of the size it was made for and no other: in a
// window of another size it is made again, in a framebuffer of that size, and shows there where
// its lists stand. The window grows, so that a framebuffer of the
// old size would cut the picture off.
TEST_F(MenuScreenshots, AKeptPictureIsMadeAgainForAWindowOfAnotherSize) {
    const ImVec2 white{0.5f, 0.5f};
    ImDrawList list(nullptr);
    fillRectangle(list, {50.1f, 20.1f, 100.9f, 60.9f}, white);
    const std::array<int, 4> lit{50, 20, 100, 60};
    UntexturedList colours;
    // The next framebuffer's and texture's names, given back at once: the pictures' come after.
    const GLuint framebuffer = nextName(glGenFramebuffers, glDeleteFramebuffers);
    const GLuint texture = nextName(glGenTextures, glDeleteTextures);
    const auto sized = [&](int width, int height) {
        SDL_SetWindowSize(window->sdlWindow(), width, height);
        window->makeCurrent();
        const PixelSize pixels = window->drawableSize();
        clearToGrey(pixels);
        return pixels;
    };
    for (const bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "drawn alone" : "copied from the window");
        KeptPicture picture;
        // Made in a window of 600 by 400 pixels and in the one the window then becomes, from
        // the same list.
        for (const auto& [width, height] : {std::pair{600, 400}, std::pair{1280, 800}}) {
            const PixelSize pixels = sized(width, height);
            SCOPED_TRACE(std::to_string(pixels.width) + "x" + std::to_string(pixels.height));
            EXPECT_FALSE(picture.holds(pixels.width, pixels.height, {&list}, 1));
            const ImDrawData data = windowData(pixels);
            if (transparent) {
                leaveOddGLState();
                ASSERT_TRUE(picture.drawAlone(pixels.width, pixels.height, {&list}, 1,
                                              [&] { colours.draw(list, data, white); }));
            } else {
                ASSERT_TRUE(colours.draw(list, data, white));
                leaveOddGLState();
                ASSERT_TRUE(picture.copyWindow(pixels.width, pixels.height, {&list}, 1));
            }
            EXPECT_TRUE(picture.holds(pixels.width, pixels.height, {&list}, 1));
            EXPECT_FALSE(picture.holds(pixels.width, pixels.height, {}, 1));
            // The same list sampling its texture after the glyphs there moved.
            EXPECT_FALSE(picture.holds(pixels.width, pixels.height, {&list}, 2));
            EXPECT_FALSE(picture.holds(pixels.width, pixels.height + 1, {&list}, 1));
            EXPECT_FALSE(picture.holds(pixels.width + 1, pixels.height, {&list}, 1));
            sized(width, height);
            leaveOddGLState();
            picture.show();
            EXPECT_EQ(litBounds(readWindow(pixels), pixels), lit);
            // Forgotten, it stands for nothing, a picture of no lists too.
            ASSERT_TRUE(picture.copyWindow(pixels.width, pixels.height, {}, 1));
            EXPECT_TRUE(picture.holds(pixels.width, pixels.height, {}, 1));
            picture.forget();
            EXPECT_FALSE(picture.holds(pixels.width, pixels.height, {}, 1));
        }
        EXPECT_EQ(picture.framebuffersMade(), 2u);
    }
    // Each framebuffer and its texture went with the size it was made for, the last with its
    // picture.
    EXPECT_EQ(liveNames(framebuffer, glIsFramebuffer), 0) << "framebuffers";
    EXPECT_EQ(liveNames(texture, glIsTexture), 0) << "textures";
    clearToGrey(window->drawableSize());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A kept picture and a wash make their GL objects (programs, vertex arrays, buffers) once,
// however often they are made, shown and drawn: objects made every frame would take the
// driver's memory a frame at a time.
TEST_F(MenuScreenshots, AKeptPictureAndAWashMakeTheirGLObjectsOnce) {
    SDL_SetWindowSize(window->sdlWindow(), 1280, 800);
    window->makeCurrent();
    const PixelSize pixels = window->drawableSize();
    const ImDrawData data = windowData(pixels);
    const ImVec2 white{0.5f, 0.5f};
    ImDrawList list(nullptr);
    fillRectangle(list, {50.1f, 20.1f, 100.9f, 60.9f}, white);
    KeptPicture picture;
    UntexturedList colours;
    const auto frame = [&] {
        ASSERT_TRUE(picture.drawAlone(pixels.width, pixels.height, {&list}, 1,
                                      [&] { colours.draw(list, data, white); }));
        picture.show();
        ASSERT_TRUE(colours.draw(list, data, white));
        ASSERT_TRUE(picture.copyWindow(pixels.width, pixels.height, {&list}, 1));
        picture.show();
    };
    frame();
    // The next names of each kind, given back at once.
    const GLuint buffer = nextName(glGenBuffers, glDeleteBuffers);
    const GLuint vertexArray = nextName(glGenVertexArrays, glDeleteVertexArrays);
    const GLuint program = glCreateProgram();
    glDeleteProgram(program);
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(liveNames(buffer, glIsBuffer), 0) << "buffers";
    EXPECT_EQ(liveNames(vertexArray, glIsVertexArray), 0) << "vertex arrays";
    EXPECT_EQ(liveNames(program, glIsProgram), 0) << "programs";
    EXPECT_EQ(picture.framebuffersMade(), 1u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(MenuScreenshots, TheOverlaysNextChangeCountsDownFromItsLastDraw) {
    MenuHarness h;
    double clock = 5;
    MenuScreenOverlay overlay(*h.app, [&] { return clock; });
    std::vector<HUDShape> shapes;
    overlay.draw(*h.app, {1280, 800}, shapes);
    // The panels draw themselves in, a frame at a time.
    const std::optional<double> first = overlay.nextChange();
    ASSERT_TRUE(first.has_value());
    EXPECT_GT(*first, 0.0);
    // Without a redraw the wait runs out instead of starting over, so the loop draws again.
    clock += 1.0;
    EXPECT_EQ(overlay.nextChange(), 0.0);
}

}  // namespace
}  // namespace rf::menus
