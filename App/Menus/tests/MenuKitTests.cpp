/*
 * Tests for the menu kit: how text nodes are cleaned, read out and measured, how layout sizes and
 * places nodes, how whole screens and layers over the arena are scaled, centred and scrolled, and
 * what each control reports to assistive technology. Each test builds nodes with the widget
 * helpers and lays them out with layOut, layOutScreen or layOutTopLayer against an
 * EstimatedTextMeasure. The checks then read what layout wrote back into the nodes: frames,
 * wrapped note lines and the geometry that maps layer points to window points. So every check on a
 * frame or on lines must follow the layout call that fills them.
 */
#include <gtest/gtest.h>

#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "WireframeRenderer/Text/StrokeTypeface.hpp"

namespace rf::menus {
namespace {

// Tabs and newlines separate words just as spaces do, so "a\tb\nCD" reads "A\tB\nCd". A word's
// first letter keeps its case and the rest are lowered, which works for non-ASCII letters too
// ("ÉCOLE" becomes "École").
TEST(MenuKit, CaptionsAreReadOutCapitalisedWordByWord) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PLAY AGAIN", "Play Again"},
        {"ACCOUNT & SUPPORT", "Account & Support"},
        {"", ""},
        {"a\tb\nCD", "A\tB\nCd"},
        {"ÉCOLE", "École"},
    };
    // The streamed text names the failing case, since the loop hides which row broke.
    for (const auto& [text, expected] : cases) EXPECT_EQ(capitalized(text), expected) << text;
}

TEST(MenuKit, StrokeTextIsSanitisedSizedByTheFontAndNeverNarrowerThanAPoint) {
    // The drawn text is upper-cased and loses its accent for the stroke font. The spoken label
    // loses the accent too but is read capitalised. A character the font lacks, such as the
    // snowman on the next check, is drawn as '-'.
    const Node cafe = strokeText("Café", 10, menuStyle().hud, 1.4f, true);
    EXPECT_EQ(cafe.text, "CAFE");
    EXPECT_EQ(cafe.accessibilityLabel, "Cafe");
    EXPECT_EQ(strokeText("a\u2603b", 10, menuStyle().hud, 1, false).text, "A-B");

    EstimatedTextMeasure measure;
    Node empty = strokeText("", 12, menuStyle().hud, 1, false);
    // An empty text still takes one point across and its full height, so its frame is never zero
    // wide.
    EXPECT_EQ(layOut(empty, 0, 0, 500, measure), (Rect{0, 0, 1, 12}));
    EXPECT_EQ(empty.accessibilityLabel, "");
    // Four characters at height 6: 4 * 5.6 - 1.6 units of one point.
    Node word = strokeText("PLAY", 6, menuStyle().hud, 1, false);
    EXPECT_NEAR(layOut(word, 0, 0, 500, measure).width, 20.8f, 1e-4f);
    // A label keeps its text as handed in.
    EXPECT_EQ(menuLabel("Your name é", 13, menuStyle().hud).text, "Your name é");
}

TEST(MenuKit, ScreenScaleGrowsToNinetyPercentOfTheTighterDirectionWithinOneAndOnePointSix) {
    struct Case {
        const char* why;
        ViewSize window, content;
        float scale;
    };
    const Case cases[] = {
        {"not measured yet", {1000, 800}, {0, 0}, 1},
        {"window is content / 0.9", {1000, 500}, {900, 450}, 1},
        {"twice as large is capped", {2000, 1000}, {1000, 500}, 1.6f},
        {"taller than the window", {1000, 300}, {500, 600}, 1},
        {"tighter direction wins", {1200, 600}, {400, 400}, 1.35f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(screenScale(c.window, c.content), c.scale, 1e-5f) << c.why;
}

TEST(MenuKit, TallContentScrollsAtScaleOneAndShortContentStandsInTheMiddle) {
    EstimatedTextMeasure measure;
    Node tall = vstack(0, Align::center, {});
    tall.children.push_back(wirePanel(0, spacer(0)));
    tall.children.front().minHeight = 1000;
    // The content is 1024 points tall in a 400-point window, so maxScroll is 624. The 5000 asked
    // for is held at that end, which leaves the origin at -624.
    const ScreenGeometry scrolled = layOutScreen(tall, 900, {800, 400}, 5000, measure);
    EXPECT_EQ(scrolled.scale, 1);
    EXPECT_FLOAT_EQ(scrolled.maxScroll, 1024 - 400);
    EXPECT_FLOAT_EQ(scrolled.originY, -(1024 - 400));

    Node small = wireButton("b", "OK", false, false, false, {});
    // Short content is enlarged and centred: the margin on each side is equal, so twice the origin
    // plus the scaled content fills the window in each direction.
    const ScreenGeometry centred = layOutScreen(small, 900, {800, 600}, 0, measure);
    EXPECT_GT(centred.scale, 1);
    EXPECT_NEAR(centred.originX * 2 + static_cast<float>(centred.content.width) * centred.scale,
                800, 1e-3);
    EXPECT_NEAR(centred.originY * 2 + static_cast<float>(centred.content.height) * centred.scale,
                600, 1e-3);
}

// A layer over the arena (the join requests' cards) stays whole in any window: at its size
// where it fits with the room below it kept free, smaller where not, and only once it would
// be smaller than three quarters does it give that room up.
TEST(MenuKit, ALayerOverTheArenaShrinksToFitWholeKeepingRoomBelowWhileItStaysReadable) {
    EstimatedTextMeasure measure;
    constexpr float roomBelow = 90;
    const struct {
        const char* why;
        ViewSize window;
        float scale;
        float roomAbove = 0;
    } rows[] = {
        {"fits with the room below", {1000, 800}, 1},
        {"a large window never enlarges it", {2000, 1600}, 1},
        {"just fits with the room below", {1000, 300 + 90}, 1},
        {"shorter: it shrinks to keep the room", {1000, 240 + 90}, 0.8f},
        {"keeping the room would take it below three quarters", {1000, 225 + 60}, 0.75f},
        {"too short even for three quarters: it fills the window but its bottom margin",
         {1000, 150 + 12},
         0.5f},
        {"room kept above it too, at full size", {1000, 64 + 300 + 90}, 1, 64},
        {"room above it shrinks it as a shorter window would", {1000, 64 + 240 + 90}, 0.8f, 64},
    };
    // Take the 300-point panel with 90 points kept below. A window of 330 leaves 240, which gives
    // scale 0.8. A window of 285 would leave 195 (scale 0.65, under three quarters), so the panel
    // takes 0.75 (225 points) and the room below shrinks to 60. A window of 162 leaves only a
    // 12-point bottom margin, giving scale 0.5.
    for (const auto& row : rows) {
        // A panel 300 points square.
        Node layer = vstack(0, Align::center, {wirePanel(0, spacer(0))});
        layer.children.front().minWidth = 300;
        layer.children.front().minHeight = 300;
        const ScreenGeometry g =
            layOutTopLayer(layer, row.window, measure, roomBelow, row.roomAbove);
        EXPECT_FLOAT_EQ(g.scale, row.scale) << row.why;
        // The panel's frame is in layer points; toWindow applies the scale and origin so its top
        // and centre can be checked in window points.
        const Rect shown = g.toWindow(layer.frame);
        EXPECT_FLOAT_EQ(shown.y, row.roomAbove) << row.why;
        EXPECT_FLOAT_EQ(shown.x + shown.width / 2, static_cast<float>(row.window.width) / 2)
            << row.why;
    }
}

// A row of controls that cannot be as narrow as the window gives up the room of the name that
// yields first, cutting it, down to what the rest of its column needs; what still does not fit
// is laid out at the width it takes and scaled down just enough. Everything stays inside the
// panel around it (its padding too), within the window's sides but their 14 points, and the
// note under the name keeps its line.
TEST(MenuKit, ALayerOverTheArenaTooWideForTheWindowGivesWayThenScalesNotCut) {
    EstimatedTextMeasure measure;
    const auto buttons = [] {
        return std::vector<Node>{wireButton("a", "ACCEPT", true, true, false, {}),
                                 wireButton("d", "DECLINE", false, true, false, {})};
    };
    const auto card = [&](bool withName) {
        std::vector<Node> row = buttons();
        if (withName) {
            Node name = strokeText(std::string(24, 'W'), 12, menuStyle().hud, 1.6f, true);
            name.clipped = true;
            Node column = vstack(4, Align::leading, std::move(name),
                                 menuNote("wants to join", menuStyle().hudDim));
            column.yields = true;
            row.insert(row.begin(), std::move(column));
        }
        return vstack(0, Align::center, {wirePanel(12, hstack(14, std::move(row)))});
    };
    // Natural widths: each layer laid out where nothing presses it.
    Node natural = card(true);
    // An offer of 4000 presses nothing, so this is the card's natural width.
    const float wide = layOut(natural, 0, 0, 4000, measure).width;
    Node bare = card(false);
    const float buttonsOnly = layOut(bare, 0, 0, 4000, measure).width;
    const float note = measure.width("wants to join", 12, noteTracking, FontFace::sans);
    // This is the row at its narrowest before scaling: the buttons' card with the name column cut
    // down to its note's width, plus the 14-point gap between the column and the buttons.
    const float least = buttonsOnly + note + 14;
    const float whole = StrokeTypeface::width(24, 12.0f);
    const struct {
        const char* why;
        bool withName;
        float across;  // the window's width less its two margins
        bool scaled;
        bool nameCut;
        float nameKept = 0;  // the name's width where it is cut
    } rows[] = {
        {"two buttons in half their width", false, buttonsOnly / 2, true, false},
        {"room for all of it", true, wide, false, false},
        {"the name gives way first, what the row lacks", true, (wide + least) / 2, false, true,
         whole - (wide - least) / 2},
        {"20 points too narrow: the name gives up those 20, no more", true, wide - 20, false, true,
         whole - 20},
        {"the name down to its note's width, then the whole card scales", true, least / 2, true,
         true, note},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Node layer = card(row.withName);
        // Adding 28 back restores the two 14-point window margins that across leaves out.
        const ViewSize window{static_cast<double>(row.across) + 28, 800};
        const ScreenGeometry g = layOutTopLayer(layer, window, measure);
        EXPECT_EQ(g.scale < 1, row.scaled) << g.scale;
        float left = static_cast<float>(window.width);
        float right = 0;
        // Every node is checked: each child stays inside its parent's padding (within 1e-3), and
        // the extent of all nodes in window points is gathered to test the margins.
        forEachNode(layer, [&](const Node& node) {
            const Rect shown = g.toWindow(node.frame);
            left = std::min(left, shown.x);
            right = std::max(right, shown.maxX());
            for (const Node& child : node.children) {
                EXPECT_GE(child.frame.x, node.frame.x + node.padding.left - 1e-3f) << child.id;
                EXPECT_LE(child.frame.maxX(), node.frame.maxX() - node.padding.right + 1e-3f)
                    << child.id;
            }
            if (node.kind == NodeKind::note) {
                EXPECT_EQ(node.lines.size(), 1u);
            }
            // Only the name is clipped, so this checks the cut against the name alone.
            if (node.clipped) {
                EXPECT_EQ(node.frame.width < whole - 1e-3f, row.nameCut);
                if (row.nameCut) {
                    EXPECT_NEAR(node.frame.width, row.nameKept, 1e-3f);
                }
            }
        });
        EXPECT_GE(left, 14 - 1e-3f);
        EXPECT_LE(right, static_cast<float>(window.width) - 14 + 1e-3f);
        // Once scaled, the card fills the space between the margins exactly, so it shrinks just
        // enough and no more.
        if (row.scaled) {
            EXPECT_NEAR(left, 14, 1e-3f);
            EXPECT_NEAR(right, static_cast<float>(window.width) - 14, 1e-3f);
        }
    }
}

TEST(MenuKit, NotesWrapAndGrowInsteadOfCutting) {
    EstimatedTextMeasure measure;
    Node note = menuNote(
        "Games on your network appear here, and nearby ones with Wi-Fi on even "
        "without a network.",
        menuStyle().hudDim);
    // At 2000 points the sentence fits on one line; the same node is then laid out again at 150
    // and its lines are rewritten.
    const Rect wide = layOut(note, 0, 0, 2000, measure);
    EXPECT_EQ(note.lines.size(), 1u);
    const Rect narrow = layOut(note, 0, 0, 150, measure);
    EXPECT_GT(note.lines.size(), 3u);
    EXPECT_LE(narrow.width, 150);
    EXPECT_GT(narrow.height, wide.height * 3);
    std::string joined;
    // Joining with single spaces gives back the text, so the wrap breaks only at spaces and drops
    // nothing else.
    for (const auto& line : note.lines) joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, note.text);
}

// Each line of a note wrapped over several stands centred in the note's frame, as much room left
// of it as right of it however wide the line; a note told to stand at its leading edge starts
// every line there.
TEST(MenuKit, ANotesLinesStandCentredEachByItsOwnWidthOrAtItsLeadingEdge) {
    EstimatedTextMeasure measure;
    for (const Align align : {Align::center, Align::leading}) {
        SCOPED_TRACE(align == Align::center ? "centred" : "leading");
        Node note = menuNote(
            "Games on your network appear here, and nearby ones with Wi-Fi on even "
            "without a network.",
            menuStyle().hudDim);
        note.align = align;
        // textRows returns each wrapped line with its drawn x. That x is compared with each line's
        // own measured width, not with the note's width.
        layOut(note, 10, 20, 150, measure);
        const TextRows rows = textRows(note, measure);
        ASSERT_GT(rows.rows.size(), 2u);
        const float right = note.frame.x + note.frame.width;
        int narrower = 0;
        for (const TextRows::Row& row : rows.rows) {
            SCOPED_TRACE(row.text);
            const float w = measure.width(row.text, rows.size, rows.tracking, FontFace::sans);
            // Only lines at least 4 points narrower than the frame can show the centring, since a
            // full-width line passes either way.
            if (w < note.frame.width - 4) ++narrower;
            if (align == Align::center) {
                EXPECT_NEAR(row.x - note.frame.x, right - (row.x + w), 1e-3f);
            } else {
                EXPECT_FLOAT_EQ(row.x, note.frame.x);
            }
        }
        EXPECT_GT(narrower, 0) << "no line narrower than the note, where its place shows";
    }
}

// A run of letters wider than the note (another machine's reason, say) is broken between its
// characters: no line leaves the space the note was given, and no letter is lost.
TEST(MenuKit, NotesBreakAWordWiderThanTheirSpaceBetweenItsCharacters) {
    EstimatedTextMeasure measure;
    const std::string run(255, 'R');
    // The third text puts a letter with a combining mark ahead of the run, so breaking between
    // characters must not lose it.
    for (const std::string& text : {run, "Gone: " + run + " for good", "Zoe\u0308" + run}) {
        for (const float offered : {420.0f, 300.0f, 150.0f}) {
            SCOPED_TRACE(offered);
            Node note = menuNote(text, menuStyle().hudDim);
            const Rect r = layOut(note, 0, 0, offered, measure);
            EXPECT_LE(r.width, offered);
            EXPECT_GT(note.lines.size(), 1u);
            std::string joined;
            for (const auto& line : note.lines) {
                // Each line is measured at the note's size of 12 with its tracking, and must fit
                // inside the width the layout returned.
                EXPECT_LE(measure.width(line, 12, noteTracking, FontFace::sans), r.width) << line;
                joined += line;
            }
            // A break inside the run adds no space, and a break at a space may drop it, so both
            // sides are compared with their spaces removed.
            std::string unspaced = text;
            std::erase(unspaced, ' ');
            std::erase(joined, ' ');
            EXPECT_EQ(joined, unspaced);
        }
    }
}

TEST(MenuKit, ButtonsHaveAMinimumWidthUnlessCompactAndFullWidthTakesTheOffer) {
    EstimatedTextMeasure measure;
    Node plain = wireButton("a", "OK", false, false, false, {});
    // "OK" alone is far narrower, so this 130 is the plain button's minimum width.
    EXPECT_EQ(layOut(plain, 0, 0, 400, measure).width, 130);
    Node compact = wireButton("b", "OK", false, true, false, {});
    EXPECT_LT(layOut(compact, 0, 0, 400, measure).width, 60);
    Node full = wireButton("c", "OK", true, false, true, {});
    EXPECT_EQ(layOut(full, 0, 0, 400, measure).width, 400);
    // The label comes from capitalized, so "OK" is read "Ok".
    EXPECT_EQ(full.accessibilityLabel, "Ok");
    EXPECT_EQ(full.traits, isButton);
}

TEST(MenuKit, SelectorOptionsShareTheRowAndReadTitleWithOption) {
    EstimatedTextMeasure measure;
    int chosen = -1;
    const std::vector<Option<int>> options{{1, "LOW"}, {2, "MAX"}, {2, "ALSO"}};
    // Two options carry the value 2, so the current value 2 selects both of them.
    Node row = selectorRow<int>("s", "Mouse", options, 2, [&](int v) { chosen = v; });
    layOut(row, 0, 0, 300, measure);
    const auto list = controls(row);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->accessibilityLabel, "Mouse: Low");
    EXPECT_EQ(list[1]->accessibilityLabel, "Mouse: Max");
    // Equal values are both selected; they stay separate options.
    EXPECT_FALSE(list[0]->selected);
    EXPECT_TRUE(list[1]->selected && list[2]->selected);
    EXPECT_EQ(list[1]->traits, isButton | isSelected);
    EXPECT_EQ(list[0]->traits, isButton);
    // The 300 points offered, less 12, are shared equally by the three options: (300 - 12) / 3 =
    // 96 each.
    EXPECT_NEAR(list[0]->frame.width, (300 - 12) / 3.0f, 1e-3);
    EXPECT_EQ(list[0]->children.front().color, menuStyle().hudDim);
    EXPECT_EQ(list[1]->children.front().color, menuStyle().hud);
    // The action hands the callback this option's own value, 1.
    list[0]->action();
    EXPECT_EQ(chosen, 1);

    // A value no option has selects none.
    Node none = wireSelector<int>("n", "T", options, 7, [](int) {});
    // The value 7 matches no option, so none is selected.
    for (const Node* option : controls(none)) EXPECT_FALSE(option->selected);
}

TEST(MenuKit, SwitchesReadTheirStateAndTextFieldsTheirTitle) {
    bool value = false;
    Node on = wireSwitch("m", "Mute", true, [&](bool v) { value = v; });
    EXPECT_EQ(on.accessibilityLabel, "Mute");
    EXPECT_EQ(on.accessibilityValue, "On");
    EXPECT_EQ(on.traits, isButton | isToggle);
    // The value started false, so this check only shows that the switch shown on did not hand its
    // callback true.
    on.action();
    EXPECT_FALSE(value);
    Node off = wireSwitch(
        "p", "Show performance", false, [&](bool v) { value = v; }, false);
    EXPECT_EQ(off.accessibilityValue, "Off");
    EXPECT_TRUE(off.traits & isNotEnabled);
    EXPECT_FALSE(off.enabled);

    // With an empty value, the field shows its title as its placeholder.
    Node field = wireTextField("f", "Name", "", {});
    EXPECT_EQ(field.accessibilityLabel, "Name");
    EXPECT_EQ(field.placeholder, "Name");
    EXPECT_EQ(field.traits, isTextField);
}

}  // namespace
}  // namespace rf::menus
