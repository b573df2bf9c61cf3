#pragma once

// Where the words of a Thai text meet. Thai is written without spaces between its words, so
// only a dictionary tells them apart; GTK's text layout (Pango) asks libthai's, and so do the
// menus, so that a word and a line break fall where they fall in a GTK entry or text view:
// "กรุงเทพมหานคร" is three words there (กรุงเทพ|มหา|นคร), "นิดเดียว" one. A run of Thai is
// a run of the characters of its script, as GTK's text layout hands libthai one run of the
// script a Thai font draws: its letters and marks, and its digits and punctuation too, which
// libthai parts from the words beside them ("ปี๒๕๖๗|ครับ", "ราคา๑๐๐|บาท"); spaces, other
// digits and letters of other scripts end it. Lao, Khmer and Myanmar, also written without
// spaces, are none of it: a GTK entry leaves their runs whole. Without libthai's dictionary
// (libthai-data) a run is one word. libthai reads the run as Unicode, through its own entry
// for wide characters.

#include <cstddef>
#include <string_view>
#include <vector>

namespace rf::menus {

// One run of Thai in a text, as byte offsets into the text.
struct ThaiRun {
    std::size_t start = 0;
    std::size_t end = 0;
    // Where one of its words ends and the next starts, ascending, strictly inside the run.
    std::vector<std::size_t> breaks;
    bool operator==(const ThaiRun&) const = default;
};

// The runs of Thai in `utf8`, in text order, each with its words' meeting places. Bytes that
// are not UTF-8 end a run.
std::vector<ThaiRun> thaiRuns(std::string_view utf8);

}  // namespace rf::menus
