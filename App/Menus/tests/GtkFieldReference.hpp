#pragma once

// What GTK 3's entry and text view did, key by key, as gtk_field_reference.py measured it and
// wrote it into gtk_field_reference.tsv beside it (its header says how a line reads). The
// fields' tests and the readers' word spans read their expected values from there, so
// measuring again changes no test source. A line the reader cannot read, or no rows where a
// test looks for some, fails the test that asked, naming the line (path:line) and the cell.

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rf::gtk_reference {

struct GtkCaret {
    // In characters (code points).
    std::size_t caret = 0;
    std::size_t bound = 0;
};

struct GtkStep {
    // As xdotool sent it: "ctrl+shift+Right", "click@3", "double-click@3".
    std::string key;
    GtkCaret after;
    // The entry's text after the step.
    std::string text;
};

struct GtkKeys {
    std::string id;
    std::string text;
    GtkCaret start;
    std::vector<GtkStep> steps;

    // What a failure names: the measurement, its text and its keys.
    std::string described() const {
        std::string keys;
        for (const GtkStep& step : steps) keys += (keys.empty() ? "" : " ") + step.key;
        return id + " in \"" + text + "\": " + keys;
    }
};

struct GtkSpans {
    std::string id;
    std::string text;
    // "at_word_start", "before_word_end" and the like.
    std::string call;
    // The span [start, end) at each offset from 0 to the text's end.
    std::vector<std::pair<int, int>> spans;
};

struct GtkBreaks {
    std::string id;
    std::string text;
    // Where a line may break, between the text's first and last character.
    std::vector<std::size_t> offsets;
};

struct GtkDoubleClicks {
    std::string id;
    std::string text;
    // For each character from the first: the caret after a click a quarter of its width into
    // it, and the caret and selection after a double click there.
    std::vector<std::pair<GtkCaret, GtkCaret>> clicks;
};

struct GtkSelections {
    std::string id;
    std::string text;
    struct Selected {
        // In characters (code points).
        std::size_t start = 0;
        std::size_t end = 0;
        // The runs of pixel columns [left, right) drawn in the selection's colour, from the
        // layout's left edge.
        std::vector<std::pair<int, int>> columns;
    };
    std::vector<Selected> selections;
};

struct GtkCarets {
    std::string id;
    std::string text;
    // In the entry set in the menus' field font, for each offset (in code points) from 0 to the
    // text's end where a reader put the caret: Pango's strong caret, where GTK drew it, and its
    // weak one, which GTK drew beside it where it stands apart; in pixels from the layout's left
    // edge.
    struct Caret {
        std::size_t offset = 0;
        double strong = 0;
        double weak = 0;
    };
    std::vector<Caret> carets;
};

// A text in GTK 3's text view `width` pixels wide, in a scrolled window that grows with it
// between two heights, all in pixels down from the view's top.
struct GtkRows {
    std::string id;
    std::string text;
    int width = 0;
    struct Row {
        // Its first character (a code point).
        std::size_t start = 0;
        // Where it stands, from its top down its height (a click between them lands on it),
        // and its baseline: between pixels too, to a ten-thousandth.
        double top = 0;
        double height = 0;
        double baseline = 0;
    };
    std::vector<Row> rows;
    // The caret GTK draws at each offset from 0 to the text's end: its top and height.
    std::vector<std::pair<int, int>> caretBoxes;
    // And where it stands across, from the left edge of the view's text: Pango's strong caret,
    // and its weak one where GTK draws a second caret (else the same).
    std::vector<GtkCarets::Caret> carets;
    // A line of the view's font, the scrolled window's height, and how far it scrolled after
    // Ctrl+End and then after Ctrl+Home.
    int line = 0;
    int scrolled = 0;
    double scrollEnd = 0;
    double scrollStart = 0;
};

// A reader asking a control to take the focus while a button has it.
struct GtkFocus {
    std::string id;
    // The control asked ("button", "entry", "label", ...), whether it answered yes, and the one
    // that has the focus after ("before": the button; "-": none).
    std::string widget;
    bool answer = false;
    std::string focused;
};

// A character's box as a label's accessible text gives it, in pixels from the top-left corner
// of the label's layout.
struct GtkBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GtkBox&) const = default;
};

struct GtkExtents {
    std::string id;
    std::string text;
    // What the label is set as: "label" (13 px, 1.1 px letter spacing) or "note" (12 px, 0.6).
    std::string style;
    // At each offset from 0 to the text's end.
    std::vector<GtkBox> boxes;
};

// A reader's call through the accessible text of an entry of at most 24 characters, or of a
// text view for an id whose third part is "view", holding the text with the caret at `start`.
struct GtkEdit {
    std::string id;
    std::string text;
    bool view = false;
    GtkCaret start;
    // "delete", "insert", "caret", "select", "add-selection" or "text", with its offsets (in
    // characters) and an insert's text.
    std::string call;
    std::vector<int> offsets;
    std::string inserted;
    // What it answered: a number (a position, 1 or 0), a text, or nothing.
    std::optional<int> number;
    std::optional<std::string> given;
    GtkCaret after;
    std::string afterText;
};

struct GtkFieldReference {
    std::vector<GtkKeys> keys;
    std::vector<GtkEdit> edits;
    std::vector<GtkSelections> selections;
    std::vector<GtkSpans> spans;
    std::vector<GtkBreaks> breaks;
    std::vector<GtkDoubleClicks> doubleClicks;
    std::vector<GtkRows> rows;
    std::vector<GtkCarets> carets;
    std::vector<GtkFocus> focus;
    std::vector<GtkExtents> extents;

    // The rows whose id begins with `prefix`.
    std::vector<GtkKeys> keysFrom(const std::string& prefix) const {
        std::vector<GtkKeys> out;
        for (const GtkKeys& row : keys) {
            if (row.id.starts_with(prefix)) out.push_back(row);
        }
        if (out.empty()) ADD_FAILURE() << "no measured keys " << prefix << "*";
        return out;
    }
};

namespace detail {

// The whole of `written` as a decimal number (a pixel's fraction, a size); anything else is no
// number of the table.
inline double decimal(const std::string& written) {
    std::size_t used = 0;
    const double value = std::stod(written, &used);
    if (used != written.size()) throw std::invalid_argument("\"" + written + "\" is no number");
    return value;
}

// The whole of `written` as a number in `base`; anything else is no number of the table.
inline std::size_t number(std::string_view written, int base = 10) {
    std::size_t value = 0;
    const char* end = written.data() + written.size();
    const auto [stop, error] = std::from_chars(written.data(), end, value, base);
    if (written.empty() || error != std::errc() || stop != end) {
        throw std::invalid_argument("\"" + std::string(written) + "\" is not a number");
    }
    return value;
}

// A number written with its sign where it has one.
inline int signedNumber(const std::string& written) {
    return written.starts_with('-') ? -static_cast<int>(number(written.substr(1)))
                                    : static_cast<int>(number(written));
}

// A text as the table writes it, from `at` up to an unescaped `until` (or the end); `at` is
// left after it.
inline std::string unescaped(const std::string& cell, std::size_t& at, char until = '\0') {
    std::string out;
    while (at < cell.size() && cell[at] != until) {
        const char c = cell[at++];
        if (c != '\\' || at == cell.size()) {
            out += c;
            continue;
        }
        const char kind = cell[at++];
        if (kind == 't') {
            out += '\t';
        } else if (kind == 'n') {
            out += '\n';
        } else if (kind == 'u' || kind == 'U') {
            const std::size_t digits = kind == 'u' ? 4 : 8;
            const auto c = static_cast<UChar32>(number(cell.substr(at, digits), 16));
            std::uint8_t bytes[U8_MAX_LENGTH];
            std::int32_t n = 0;
            U8_APPEND_UNSAFE(bytes, n, c);
            out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
            at += digits;
        } else {
            out += kind;  // a backslash or a quote
        }
    }
    return out;
}

inline GtkCaret caretOf(const std::string& cell) {
    const std::size_t comma = cell.find(',');
    const std::size_t caret = number(cell.substr(0, comma));
    return {caret, comma == std::string::npos ? caret : number(cell.substr(comma + 1))};
}

inline std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, by)) out.push_back(cell);
    return out;
}

// "KEY*n" as n steps of KEY.
inline std::vector<std::string> keysOf(const std::string& cell) {
    std::vector<std::string> out;
    for (const std::string& run : split(cell, ' ')) {
        const std::size_t star = run.find('*');
        const std::size_t times = star == std::string::npos ? 1 : number(run.substr(star + 1));
        out.insert(out.end(), times, run.substr(0, star));
    }
    return out;
}

// The results after each step: "caret[,bound]", with ="TEXT" where the text changed.
inline std::vector<std::pair<GtkCaret, std::string>> resultsOf(const std::string& cell,
                                                               std::string text) {
    std::vector<std::pair<GtkCaret, std::string>> out;
    std::size_t at = 0;
    while (at < cell.size()) {
        const std::size_t end = cell.find_first_of(" =", at);
        const GtkCaret caret = caretOf(cell.substr(at, end - at));
        at = end == std::string::npos ? cell.size() : end;
        if (at < cell.size() && cell[at] == '=') {
            at += 2;  // past ="
            text = unescaped(cell, at, '"');
            ++at;
        }
        out.emplace_back(caret, text);
        ++at;  // past the space
    }
    return out;
}

}  // namespace detail

// Spans as the table writes them: "start-end", a run of n alike "start-end*n".
inline std::vector<std::pair<int, int>> spansOf(const std::string& written) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& run : detail::split(written, ' ')) {
        const std::size_t dash = run.find('-');
        const std::size_t star = run.find('*');
        if (dash == std::string::npos) throw std::invalid_argument("\"" + run + "\" is no span");
        const std::pair<int, int> span{
            static_cast<int>(detail::number(run.substr(0, dash))),
            static_cast<int>(detail::number(run.substr(dash + 1, star - dash - 1)))};
        const std::size_t times =
            star == std::string::npos ? 1 : detail::number(run.substr(star + 1));
        out.insert(out.end(), times, span);
    }
    return out;
}

namespace detail {

// Offsets as the table writes them: apart by spaces, "-" for none.
inline std::vector<std::size_t> offsetsOf(const std::string& cell) {
    std::vector<std::size_t> out;
    if (cell == "-") return out;
    for (const std::string& offset : split(cell, ' ')) out.push_back(number(offset));
    return out;
}

// Clicks as the table writes them: "CLICK>SELECTION" a character, apart by spaces.
inline std::vector<std::pair<GtkCaret, GtkCaret>> clicksOf(const std::string& cell) {
    std::vector<std::pair<GtkCaret, GtkCaret>> out;
    for (const std::string& click : split(cell, ' ')) {
        const std::size_t then = click.find('>');
        if (then == std::string::npos) throw std::invalid_argument("\"" + click + "\" is no click");
        out.emplace_back(caretOf(click.substr(0, then)), caretOf(click.substr(then + 1)));
    }
    return out;
}

// Selections as the table writes them: "START-END:X0-X1,X2-X3" each, apart by spaces.
inline std::vector<GtkSelections::Selected> selectionsOf(const std::string& cell) {
    std::vector<GtkSelections::Selected> out;
    for (const std::string& written : split(cell, ' ')) {
        const std::size_t colon = written.find(':');
        const std::size_t dash = written.find('-');
        if (colon == std::string::npos || dash > colon) {
            throw std::invalid_argument("\"" + written + "\" is no selection");
        }
        GtkSelections::Selected selected;
        selected.start = number(written.substr(0, dash));
        selected.end = number(written.substr(dash + 1, colon - dash - 1));
        for (const std::string& run : split(written.substr(colon + 1), ',')) {
            const std::size_t at = run.find('-', 1);
            if (at == std::string::npos) throw std::invalid_argument("\"" + run + "\" is no run");
            selected.columns.emplace_back(signedNumber(run.substr(0, at)),
                                          signedNumber(run.substr(at + 1)));
        }
        out.push_back(std::move(selected));
    }
    return out;
}

// Rows as the table writes them: "START:TOP+HEIGHT^BASELINE" each, apart by spaces.
inline std::vector<GtkRows::Row> rowsOf(const std::string& cell) {
    std::vector<GtkRows::Row> out;
    for (const std::string& written : split(cell, ' ')) {
        const std::size_t colon = written.find(':');
        const std::size_t plus = written.find('+');
        const std::size_t caret = written.find('^');
        if (colon == std::string::npos || plus == std::string::npos || caret == std::string::npos ||
            !(colon < plus && plus < caret)) {
            throw std::invalid_argument("\"" + written + "\" is no row");
        }
        out.push_back({number(written.substr(0, colon)),
                       decimal(written.substr(colon + 1, plus - colon - 1)),
                       decimal(written.substr(plus + 1, caret - plus - 1)),
                       decimal(written.substr(caret + 1))});
    }
    return out;
}

// Carets as the table writes them: "OFFSET@X" or "OFFSET@STRONG,WEAK" each, apart by spaces.
inline std::vector<GtkCarets::Caret> caretsOf(const std::string& cell) {
    std::vector<GtkCarets::Caret> out;
    for (const std::string& written : split(cell, ' ')) {
        const std::size_t at = written.find('@');
        if (at == std::string::npos) throw std::invalid_argument("\"" + written + "\" is no caret");
        const std::size_t comma = written.find(',', at);
        GtkCarets::Caret caret;
        caret.offset = number(written.substr(0, at));
        caret.strong = decimal(written.substr(at + 1, comma - at - 1));
        caret.weak = comma == std::string::npos ? caret.strong : decimal(written.substr(comma + 1));
        out.push_back(caret);
    }
    return out;
}

// Boxes as the table writes them: "X,Y,WIDTH,HEIGHT" each, a run of n alike
// "X,Y,WIDTH,HEIGHT*n", apart by spaces.
inline std::vector<GtkBox> boxesOf(const std::string& cell) {
    std::vector<GtkBox> out;
    for (const std::string& run : split(cell, ' ')) {
        const std::size_t star = run.find('*');
        const std::vector<std::string> edges = split(run.substr(0, star), ',');
        if (edges.size() != 4) throw std::invalid_argument("\"" + run + "\" is no box");
        const GtkBox box{signedNumber(edges[0]), signedNumber(edges[1]), signedNumber(edges[2]),
                         signedNumber(edges[3])};
        const std::size_t times = star == std::string::npos ? 1 : number(run.substr(star + 1));
        out.insert(out.end(), times, box);
    }
    return out;
}

// Caret boxes as the table writes them: "TOP+HEIGHT", a run of n alike "TOP+HEIGHT*n".
inline std::vector<std::pair<int, int>> caretBoxesOf(const std::string& cell) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& run : split(cell, ' ')) {
        const std::size_t plus = run.find('+');
        const std::size_t star = run.find('*');
        if (plus == std::string::npos) throw std::invalid_argument("\"" + run + "\" is no caret");
        const std::pair<int, int> caret{
            static_cast<int>(number(run.substr(0, plus))),
            static_cast<int>(number(run.substr(plus + 1, star - plus - 1)))};
        out.insert(out.end(), star == std::string::npos ? 1 : number(run.substr(star + 1)), caret);
    }
    return out;
}

// A reader's offset as the table writes it, a 32-bit number with its sign.
inline int offsetOf(std::string_view written) {
    int value = 0;
    const char* end = written.data() + written.size();
    const auto [stop, error] = std::from_chars(written.data(), end, value);
    if (written.empty() || error != std::errc() || stop != end) {
        throw std::invalid_argument("\"" + std::string(written) + "\" is no offset");
    }
    return value;
}

// A reader's call and its answer as the table writes them: CALL "kind(OFFSET,...)" with an
// insert's text quoted among them, ANSWER a number, a quoted text or "-", AFTER a step's result.
inline GtkEdit editOf(std::string id, std::string text, const std::vector<std::string>& cells,
                      std::size_t& cell) {
    GtkEdit edit;
    edit.id = std::move(id);
    edit.text = std::move(text);
    edit.view = split(edit.id, '.').at(2) == "view";
    edit.start = caretOf(cells[2]);
    cell = 3;
    const std::string& call = cells[3];
    const std::size_t open = call.find('(');
    if (open == std::string::npos || !call.ends_with(')')) {
        throw std::invalid_argument("no call");
    }
    edit.call = call.substr(0, open);
    std::size_t at = open + 1;
    while (at < call.size() - 1) {
        if (call[at] == '"') {
            ++at;
            edit.inserted = unescaped(call, at, '"');
            at += 2;  // past the quote and the comma or parenthesis
            continue;
        }
        const std::size_t comma = std::min(call.find(',', at), call.size() - 1);
        edit.offsets.push_back(offsetOf(std::string_view(call).substr(at, comma - at)));
        at = comma + 1;
    }
    cell = 4;
    const std::string& answer = cells[4];
    if (answer.starts_with('"')) {
        std::size_t from = 1;
        edit.given = unescaped(answer, from, '"');
    } else if (answer != "-") {
        edit.number = offsetOf(answer);
    }
    cell = 5;
    const auto results = resultsOf(cells[5], edit.text);
    if (results.size() != 1) throw std::invalid_argument("not one result");
    edit.after = results[0].first;
    edit.afterText = results[0].second;
    return edit;
}

// The rows of the text named as `id` begins, measured before it.
inline GtkRows& rowsOfText(GtkFieldReference& table, const std::string& id) {
    const std::string name = id.substr(0, id.rfind('.'));
    for (GtkRows& rows : table.rows) {
        if (rows.id.substr(0, rows.id.rfind('.')) == name) return rows;
    }
    throw std::invalid_argument("no rows of its text before it");
}

// One line of the table into `table`, `texts` the texts named so far. Throws
// std::invalid_argument for a malformed cell, `cell` then its index.
inline void readLine(const std::vector<std::string>& cells,
                     std::map<std::string, std::string>& texts, GtkFieldReference& table,
                     std::size_t& cell) {
    // The text's name: the id's first two parts.
    const std::string& id = cells.at(1);
    const auto text = texts.find(id.substr(0, id.find('.', id.find('.') + 1)));
    std::size_t at = 0;
    if (cells[0] == "text" && cells.size() == 3) {
        cell = 2;
        texts[id] = unescaped(cells[2], at);
        return;
    }
    cell = 1;
    if (text == texts.end()) throw std::invalid_argument("no text of it named before");
    cell = 2;
    if (cells[0] == "keys" && cells.size() == 5) {
        GtkKeys row{id, text->second, caretOf(cells[2]), {}};
        cell = 3;
        const std::vector<std::string> keys = keysOf(cells[3]);
        cell = 4;
        const auto results = resultsOf(cells[4], row.text);
        if (keys.size() != results.size()) {
            throw std::invalid_argument(std::to_string(keys.size()) + " steps, " +
                                        std::to_string(results.size()) + " results");
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            row.steps.push_back({keys[i], results[i].first, results[i].second});
        }
        table.keys.push_back(row);
    } else if (cells[0] == "spans" && cells.size() == 4) {
        cell = 3;
        table.spans.push_back({id, text->second, cells[2], spansOf(cells[3])});
    } else if (cells[0] == "breaks" && cells.size() == 3) {
        table.breaks.push_back({id, text->second, offsetsOf(cells[2])});
    } else if (cells[0] == "selections" && cells.size() == 3) {
        table.selections.push_back({id, text->second, selectionsOf(cells[2])});
    } else if (cells[0] == "double-clicks" && cells.size() == 3) {
        table.doubleClicks.push_back({id, text->second, clicksOf(cells[2])});
    } else if (cells[0] == "rows" && cells.size() == 4) {
        GtkRows rows{id, text->second, static_cast<int>(number(cells[2])), {}, {}, {}};
        cell = 3;
        rows.rows = rowsOf(cells[3]);
        table.rows.push_back(std::move(rows));
    } else if (cells[0] == "caret-boxes" && cells.size() == 3) {
        cell = 1;
        GtkRows& rows = rowsOfText(table, id);
        cell = 2;
        rows.caretBoxes = caretBoxesOf(cells[2]);
    } else if (cells[0] == "view-carets" && cells.size() == 3) {
        cell = 1;
        GtkRows& rows = rowsOfText(table, id);
        cell = 2;
        rows.carets = caretsOf(cells[2]);
    } else if (cells[0] == "scrolled" && cells.size() == 6) {
        cell = 1;
        GtkRows& rows = rowsOfText(table, id);
        for (cell = 2; cell < 6; ++cell) {
            const double value = decimal(cells[cell]);
            if (cell == 2) rows.line = static_cast<int>(value);
            if (cell == 3) rows.scrolled = static_cast<int>(value);
            if (cell == 4) rows.scrollEnd = value;
            if (cell == 5) rows.scrollStart = value;
        }
    } else if (cells[0] == "carets" && cells.size() == 3) {
        table.carets.push_back({id, text->second, caretsOf(cells[2])});
    } else if (cells[0] == "focus" && cells.size() == 5) {
        cell = 3;
        if (cells[3] != "0" && cells[3] != "1") throw std::invalid_argument("no answer");
        table.focus.push_back({id, cells[2], cells[3] == "1", cells[4]});
    } else if (cells[0] == "edits" && cells.size() == 6) {
        table.edits.push_back(editOf(id, text->second, cells, cell));
    } else if (cells[0] == "extents" && cells.size() == 4) {
        cell = 3;
        table.extents.push_back({id, text->second, cells[2], boxesOf(cells[3])});
    } else {
        cell = 0;
        throw std::invalid_argument("not a line of the table");
    }
}

inline GtkFieldReference read(const std::string& path) {
    GtkFieldReference table;
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "no table at " << path;
        return table;
    }
    std::map<std::string, std::string> texts;
    std::string line;
    std::size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty() || line.starts_with("#")) continue;
        const std::vector<std::string> cells = split(line, '\t');
        std::size_t cell = 0;
        try {
            if (cells.size() < 2) throw std::invalid_argument("not a line of the table");
            readLine(cells, texts, table, cell);
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ":" << lineNumber << ": cell " << cell + 1 << " \""
                          << (cell < cells.size() ? cells[cell] : line) << "\": " << e.what();
        }
    }
    return table;
}

}  // namespace detail

// The table; RF_GTK_FIELD_REFERENCE is its path, which CMake gives the tests. Read again for
// each test, so that each sees a fault in it.
inline GtkFieldReference gtkFieldReference() { return detail::read(RF_GTK_FIELD_REFERENCE); }

}  // namespace rf::gtk_reference
