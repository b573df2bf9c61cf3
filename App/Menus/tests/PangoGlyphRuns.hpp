#pragma once

// The glyphs Pango set for each text of pango_glyph_runs.py, as the tool measured them and
// wrote them into pango_glyph_runs.tsv beside it (its header says how a line reads), and the
// texts PangoCairo drew (pango_drawn_texts.tsv and .png). The tests read what they expect from
// there, so measuring again changes no test source. A line the reader cannot read fails the
// test that asked, naming the line. The tool also runs at test time, on the desktop's own fonts
// (`pangoNow`).

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "App/Menus/tests/GtkFieldReference.hpp"

namespace rf::pango_reference {

struct PangoGlyph {
    // The font file's name and the face in it.
    std::string file;
    int index = 0;
    std::uint8_t level = 0;
    std::uint32_t glyph = 0;
    // From the line's left end, and down from the baseline, in pixels.
    double x = 0;
    double y = 0;
    // A byte offset into the text.
    std::size_t cluster = 0;
};

struct PangoLine {
    std::string name;
    std::string face;
    double pixels = 0;
    double tracking = 0;
    // "auto" or "ltr".
    std::string direction;
    std::string text;
    // The desktop's language, where it is not the table's; else empty.
    std::string language;
    // As they are seen, left to right.
    std::vector<PangoGlyph> glyphs;
    // A field's text: at each place a caret may stand (a byte offset), the caret's x and the
    // second caret's (the same where there is none), in pixels.
    struct Caret {
        std::size_t offset = 0;
        double strong = 0;
        double weak = 0;
    };
    std::vector<Caret> carets;
    // A text wrapped `width` pixels wide as a multi-line field wraps it, else 0; its lines, each
    // where it starts (a byte offset) and its first glyph in `glyphs`, whose x are from their
    // own line's left end.
    double width = 0;
    struct Row {
        std::size_t start = 0;
        std::size_t firstGlyph = 0;
    };
    std::vector<Row> rows;
};

struct PangoGlyphRuns {
    std::string language;
    std::vector<PangoLine> lines;
};

inline PangoGlyphRuns readPangoGlyphRuns(const std::string& path) {
    PangoGlyphRuns runs;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return runs;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string> cells = gtk_reference::detail::split(line, '\t');
        try {
            if (cells.at(0) == "language") {
                runs.language = cells.at(1);
            } else if (cells.at(0) == "line" || cells.at(0) == "wrapped") {
                // A wrapped text has its width before its text, and no language of its own.
                const bool wrapped = cells.at(0) == "wrapped";
                std::size_t at = 0;
                runs.lines.push_back(
                    {cells.at(1),
                     cells.at(2),
                     gtk_reference::detail::decimal(cells.at(3)),
                     gtk_reference::detail::decimal(cells.at(4)),
                     cells.at(5),
                     gtk_reference::detail::unescaped(cells.at(wrapped ? 7 : 6), at),
                     !wrapped && cells.size() > 7 ? cells.at(7) : std::string(),
                     {},
                     {},
                     wrapped ? gtk_reference::detail::decimal(cells.at(6)) : 0,
                     {}});
            } else if (cells.at(0) == "row") {
                if (runs.lines.empty() || runs.lines.back().name != cells.at(1) ||
                    runs.lines.back().width <= 0) {
                    throw std::invalid_argument("a row of no wrapped text before it");
                }
                PangoLine& of = runs.lines.back();
                of.rows.push_back({gtk_reference::detail::number(cells.at(2)), of.glyphs.size()});
            } else if (cells.at(0) == "run") {
                if (runs.lines.empty() || runs.lines.back().name != cells.at(1)) {
                    throw std::invalid_argument("a run of no line before it");
                }
                for (const std::string& cell : gtk_reference::detail::split(cells.at(5), ' ')) {
                    // ID@X/CLUSTER or ID@X,Y/CLUSTER
                    const std::size_t atSign = cell.find('@');
                    const std::size_t slash = cell.find('/');
                    const std::size_t comma = cell.find(',');
                    PangoGlyph glyph;
                    glyph.file = cells.at(2);
                    glyph.index = static_cast<int>(gtk_reference::detail::number(cells.at(3)));
                    glyph.level =
                        static_cast<std::uint8_t>(gtk_reference::detail::number(cells.at(4)));
                    glyph.glyph = static_cast<std::uint32_t>(
                        gtk_reference::detail::number(cell.substr(0, atSign)));
                    const std::size_t xEnd = comma < slash ? comma : slash;
                    glyph.x =
                        gtk_reference::detail::decimal(cell.substr(atSign + 1, xEnd - atSign - 1));
                    if (comma < slash)
                        glyph.y = gtk_reference::detail::decimal(
                            cell.substr(comma + 1, slash - comma - 1));
                    glyph.cluster = gtk_reference::detail::number(cell.substr(slash + 1));
                    runs.lines.back().glyphs.push_back(glyph);
                }
            } else if (cells.at(0) == "carets") {
                if (runs.lines.empty() || runs.lines.back().name != cells.at(1)) {
                    throw std::invalid_argument("carets of no line before them");
                }
                PangoLine& of = runs.lines.back();
                for (const std::string& cell : gtk_reference::detail::split(cells.at(2), ' ')) {
                    // OFFSET@X or OFFSET@STRONG,WEAK
                    const std::size_t atSign = cell.find('@');
                    const std::size_t comma = cell.find(',');
                    PangoLine::Caret caret;
                    caret.offset = gtk_reference::detail::number(cell.substr(0, atSign));
                    caret.strong =
                        gtk_reference::detail::decimal(cell.substr(atSign + 1, comma - atSign - 1));
                    caret.weak = comma == std::string::npos
                                     ? caret.strong
                                     : gtk_reference::detail::decimal(cell.substr(comma + 1));
                    of.carets.push_back(caret);
                }
            } else {
                throw std::invalid_argument("no such kind of line");
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ":" << number << ": " << e.what();
        }
    }
    return runs;
}

inline const PangoGlyphRuns& pangoGlyphRuns() {
    static const PangoGlyphRuns runs = readPangoGlyphRuns(RF_PANGO_GLYPH_RUNS);
    return runs;
}

// A line of a text as PangoCairo drew it: its ink, cropped, in the colour the tool drew in
// over nothing, RGBA not premultiplied, the top row first.
struct PangoDrawnLine {
    std::string place;
    int line = 0;
    // The crop's top left from the line's left end on its baseline.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t alpha(int x, int y) const {
        return pixels[static_cast<std::size_t>((y * width + x) * 4 + 3)];
    }
};

// A line of a text drawn in a text view, as the view stacks its paragraphs' layouts: the byte
// of the text it starts at, its top, its height and its baseline down from the view's top, and
// where its text starts from the view's left, in pixels (between them too, to a
// ten-thousandth).
struct PangoLayoutRow {
    std::string place;
    std::size_t start = 0;
    double top = 0;
    double height = 0;
    double baseline = 0;
    double left = 0;
};

struct PangoDrawnText {
    std::string name;
    std::string text;
    std::vector<PangoDrawnLine> lines;
    // Where it is drawn in a text view: the whole view's ink (its crop's top left from the
    // view's top left), and its lines.
    std::vector<PangoDrawnLine> layouts;
    std::vector<PangoLayoutRow> rows;
};

struct PangoDrawnTexts {
    // The colour the texts were drawn in: red, green, blue from 0 to 1.
    std::vector<double> colour;
    // How wide each place that is a text view is, in pixels.
    std::map<std::string, int> viewWidths;
    std::vector<PangoDrawnText> texts;
};

// `prefix`.tsv and `prefix`.png as the tool wrote them.
inline PangoDrawnTexts readPangoDrawnTexts(const std::string& prefix) {
    PangoDrawnTexts drawn;
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> picture(
        stbi_load((prefix + ".png").c_str(), &width, &height, &channels, 4), stbi_image_free);
    std::ifstream in(prefix + ".tsv");
    if (!in || !picture) {
        ADD_FAILURE() << "cannot read " << prefix << ".tsv and .png";
        return drawn;
    }
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string> cells = gtk_reference::detail::split(line, '\t');
        try {
            if (cells.at(0) == "colour") {
                for (const std::string& c : gtk_reference::detail::split(cells.at(1), ',')) {
                    drawn.colour.push_back(gtk_reference::detail::decimal(c));
                }
            } else if (cells.at(0) == "view") {
                drawn.viewWidths[cells.at(1)] = std::stoi(cells.at(2));
            } else if (cells.at(0) == "text") {
                std::size_t at = 0;
                drawn.texts.push_back(
                    {cells.at(1), gtk_reference::detail::unescaped(cells.at(2), at), {}, {}, {}});
            } else if (cells.at(0) == "drawn" || cells.at(0) == "layout" || cells.at(0) == "row") {
                if (drawn.texts.empty() || drawn.texts.back().name != cells.at(1)) {
                    throw std::invalid_argument("a line drawn of no text before it");
                }
                if (cells.at(0) == "row") {
                    drawn.texts.back().rows.push_back(
                        {cells.at(2), gtk_reference::detail::number(cells.at(3)),
                         gtk_reference::detail::decimal(cells.at(4)),
                         gtk_reference::detail::decimal(cells.at(5)),
                         gtk_reference::detail::decimal(cells.at(6)),
                         gtk_reference::detail::decimal(cells.at(7))});
                    continue;
                }
                // A layout's crop has no line number.
                const std::size_t at = cells.at(0) == "layout" ? 3 : 4;
                PangoDrawnLine l{cells.at(2),
                                 at == 4 ? std::stoi(cells.at(3)) : 0,
                                 std::stoi(cells.at(at)),
                                 std::stoi(cells.at(at + 1)),
                                 std::stoi(cells.at(at + 2)),
                                 std::stoi(cells.at(at + 3)),
                                 {}};
                const int row = std::stoi(cells.at(at + 4));
                if (l.width > width || row + l.height > height) {
                    throw std::invalid_argument("beyond the picture");
                }
                for (int y = 0; y < l.height; ++y) {
                    const stbi_uc* from = picture.get() + (static_cast<std::size_t>(row + y) *
                                                           static_cast<std::size_t>(width) * 4);
                    l.pixels.insert(l.pixels.end(), from, from + l.width * 4);
                }
                (at == 4 ? drawn.texts.back().lines : drawn.texts.back().layouts)
                    .push_back(std::move(l));
            } else {
                throw std::invalid_argument("no such kind of line");
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << prefix << ".tsv:" << number << ": " << e.what();
        }
    }
    return drawn;
}

inline const PangoDrawnTexts& pangoDrawnTexts() {
    static const PangoDrawnTexts drawn = readPangoDrawnTexts(RF_PANGO_DRAWN_TEXTS);
    return drawn;
}

// The fonts the tool sets its texts on: the tests' own set, or the desktop's (the fonts this
// process has).
enum class PangoFonts { tests, desktop };

// What the tool measures now, on this machine, in a folder of this process's own: its table
// (table.tsv) and drawn texts (drawn.tsv, drawn.png) on `fonts`. Made once per process for
// each; `failure` says why there is none, `noPango` where Pango is not installed.
struct PangoNow {
    std::filesystem::path folder;
    std::string failure;
    bool noPango = false;
    PangoGlyphRuns table;
    PangoDrawnTexts drawn;
};

inline const PangoNow& pangoNow(PangoFonts fonts) {
    struct Made {
        std::map<PangoFonts, PangoNow> now;
        ~Made() {
            std::error_code ignored;
            for (const auto& [_, n] : now) std::filesystem::remove_all(n.folder, ignored);
        }
    };
    static Made made;
    if (const auto found = made.now.find(fonts); found != made.now.end()) return found->second;
    PangoNow& now = made.now[fonts];
    now.folder =
        std::filesystem::temp_directory_path() /
        ("rumblefield-pango-" + std::to_string(getpid()) + "-" + std::to_string(made.now.size()));
    std::filesystem::create_directories(now.folder);
    const auto quoted = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    const std::string command = "python3 " + quoted(RF_PANGO_TOOL) +
                                (fonts == PangoFonts::desktop ? " --desktop-fonts" : "") +
                                " --write-table " + quoted(now.folder / "table.tsv") +
                                " --write-drawn " + quoted(now.folder / "drawn") + " 2>" +
                                quoted(now.folder / "errors");
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::ifstream errors(now.folder / "errors");
        now.failure = "pango_glyph_runs.py failed: " +
                      std::string(std::istreambuf_iterator<char>(errors), {});
        now.noPango = WIFEXITED(status) && WEXITSTATUS(status) == 77;
        return now;
    }
    now.table = readPangoGlyphRuns(now.folder / "table.tsv");
    now.drawn = readPangoDrawnTexts(now.folder / "drawn");
    return now;
}

}  // namespace rf::pango_reference
