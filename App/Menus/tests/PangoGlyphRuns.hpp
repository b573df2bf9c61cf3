#pragma once

// The glyphs Pango set for each text of pango_glyph_runs.py, as the tool measured them and
// wrote them into pango_glyph_runs.tsv beside it (its header says how a line reads). The
// shaping tests read their expected glyphs from there, so measuring again changes no test
// source. A line the reader cannot read fails the test that asked, naming the line.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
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
};

struct PangoGlyphRuns {
    std::string language;
    std::vector<PangoLine> lines;
};

inline double decimal(const std::string& written) {
    std::size_t used = 0;
    const double value = std::stod(written, &used);
    if (used != written.size()) throw std::invalid_argument("\"" + written + "\" is no number");
    return value;
}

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
            } else if (cells.at(0) == "line") {
                std::size_t at = 0;
                runs.lines.push_back({cells.at(1),
                                      cells.at(2),
                                      decimal(cells.at(3)),
                                      decimal(cells.at(4)),
                                      cells.at(5),
                                      gtk_reference::detail::unescaped(cells.at(6), at),
                                      cells.size() > 7 ? cells.at(7) : std::string(),
                                      {},
                                      {}});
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
                    glyph.x = decimal(cell.substr(atSign + 1, xEnd - atSign - 1));
                    if (comma < slash) glyph.y = decimal(cell.substr(comma + 1, slash - comma - 1));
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
                    caret.strong = decimal(cell.substr(atSign + 1, comma - atSign - 1));
                    caret.weak =
                        comma == std::string::npos ? caret.strong : decimal(cell.substr(comma + 1));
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

}  // namespace rf::pango_reference
