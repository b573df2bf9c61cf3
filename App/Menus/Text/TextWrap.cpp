#include "App/Menus/Text/TextWrap.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "App/Menus/Text/CharacterScript.hpp"
#include "App/Menus/Text/ThaiWords.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

using TextWrapBreaks = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

TextWrapBreaks textWrapOpenBreaks(UBreakIteratorType type) {
    UErrorCode status = U_ZERO_ERROR;
    TextWrapBreaks breaks(ubrk_open(type, "", nullptr, 0, &status), &ubrk_close);
    if (U_FAILURE(status)) breaks.reset();
    return breaks;
}

// The end of `segment`'s visible part: its last character hangs where it is white space,
// taking no room on the line (white space before it takes its room).
std::size_t textWrapVisibleEnd(std::string_view text, std::size_t start, std::size_t end) {
    if (end <= start) return end;
    const std::size_t at = text::codePointStart(text, end - 1);
    return text::hangsAtLineEnd(text::codePointAt(text, at).value) ? at : end;
}

// Whether the character before `at` is a soft hyphen: a line broken after it shows the hyphen
// it stands for.
bool textWrapAfterSoftHyphen(std::string_view text, std::size_t at) {
    return at <= text.size() && text.substr(0, at).ends_with("\u00AD");
}

}  // namespace

std::vector<std::size_t> lineBreakOpportunities(std::string_view text) {
    std::vector<std::size_t> breaks;
    if (text.empty()) return breaks;
    // Opened once per thread: notes are laid out every frame.
    thread_local TextWrapBreaks lines = textWrapOpenBreaks(UBRK_LINE);
    if (!lines) return breaks;
    UErrorCode status = U_ZERO_ERROR;
    UText storage = UTEXT_INITIALIZER;
    UText* handle =
        utext_openUTF8(&storage, text.data(), static_cast<int64_t>(text.size()), &status);
    ubrk_setUText(lines.get(), handle, &status);
    if (U_SUCCESS(status)) {
        for (std::int32_t b = ubrk_next(lines.get()); b != UBRK_DONE; b = ubrk_next(lines.get())) {
            if (static_cast<std::size_t>(b) < text.size()) {
                breaks.push_back(static_cast<std::size_t>(b));
            }
        }
    }
    // The kept iterator points at nothing that is about to go.
    UErrorCode reset = U_ZERO_ERROR;
    ubrk_setText(lines.get(), nullptr, 0, &reset);
    utext_close(handle);
    // Inside a run of Thai a line breaks where libthai's words meet, not where ICU's
    // dictionary finds its own; at the run's edges the rules for its neighbours hold.
    const std::vector<ThaiRun> thai = thaiRuns(text);
    if (thai.empty()) return breaks;
    for (const ThaiRun& run : thai) {
        std::erase_if(breaks, [&run](std::size_t b) { return b > run.start && b < run.end; });
        breaks.insert(breaks.end(), run.breaks.begin(), run.breaks.end());
    }
    std::sort(breaks.begin(), breaks.end());
    return breaks;
}

bool breakShowsHyphen(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size()) return false;
    const auto next = static_cast<UChar32>(text::codePointAt(text, at).value);
    if (u_isUWhiteSpace(next)) return false;
    // The script of the character before: of its letter, past the marks after it.
    std::size_t before = text::codePointStart(text, at - 1);
    auto previous = static_cast<UChar32>(text::codePointAt(text, before).value);
    while (scriptOf(previous) == USCRIPT_INHERITED && before > 0) {
        before = text::codePointStart(text, before - 1);
        previous = static_cast<UChar32>(text::codePointAt(text, before).value);
    }
    switch (scriptOf(previous)) {
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
        return textWrapAfterSoftHyphen(text, at);
    case USCRIPT_HAN:
    case USCRIPT_HANGUL:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
        return false;
    default:
        return true;
    }
}

std::vector<WrappedLine> wrapParagraph(std::string_view paragraph, float width, float tracking,
                                       const std::function<float(std::string_view)>& advance,
                                       const std::function<float(std::string_view)>& hyphenated) {
    // Widths of pieces set side by side add up, with the tracking between them.
    const auto join = [tracking](float a, float b) {
        return a > 0 && b > 0 ? a + tracking + b : a + b;
    };
    // A tab advances to a tab stop counted from its line's start: where the paragraph holds
    // one, a line is measured whole from its start, never added up from its pieces.
    const bool tabs = paragraph.find('\t') != std::string_view::npos;
    const auto whole = [&](std::size_t from, std::size_t to) {
        return advance(paragraph.substr(from, to - from));
    };
    std::vector<WrappedLine> lines;
    std::vector<std::size_t> bounds = lineBreakOpportunities(paragraph);
    bounds.push_back(paragraph.size());
    // The line being filled, and its width up to its end (the hanging spaces included).
    WrappedLine line;
    float lineWidth = 0;
    bool empty = true;
    std::size_t start = 0;
    for (const std::size_t end : bounds) {
        const std::size_t visibleEnd = textWrapVisibleEnd(paragraph, start, end);
        const std::string_view visible = paragraph.substr(start, visibleEnd - start);
        const float visibleWidth = advance(visible);
        // The pieces' widths added up may come out a rounding wider than the line they make:
        // a line that seems not to fit is measured whole, as it would be drawn, so a line
        // that fits a width stays one line at that width.
        if (!empty && (tabs || join(lineWidth, visibleWidth) > width) &&
            whole(line.start, visibleEnd) > width) {
            line.hyphen = hyphenated && textWrapAfterSoftHyphen(paragraph, line.end);
            lines.push_back(line);
            line = {start, start, start};
            lineWidth = 0;
            empty = true;
        }
        if (empty && visibleWidth > width) {
            // Nowhere to break fits: between characters, each line holding at least one, and
            // the hyphen the break shows on the line too.
            std::vector<std::size_t> starts;
            text::forEachGrapheme(visible, [&](std::string_view character) {
                const auto at = static_cast<std::size_t>(character.data() - paragraph.data());
                const float w = advance(character);
                const std::size_t next = at + character.size();
                if (at > line.start && join(lineWidth, w) > width &&
                    textWrapVisibleEnd(paragraph, at, next) == at) {
                    // White space that does not fit hangs after the line that fits before it.
                    lines.push_back({line.start, at, next, false});
                    line.start = next;
                    starts.clear();
                    lineWidth = 0;
                    return;
                }
                if (at > line.start && join(lineWidth, w) > width) {
                    std::size_t cut = at;
                    const auto shows = [&](std::size_t b) {
                        return hyphenated && breakShowsHyphen(paragraph, b);
                    };
                    while (shows(cut) && starts.size() > 1 && cut > starts[1] &&
                           hyphenated(paragraph.substr(line.start, cut - line.start)) > width) {
                        cut = *std::prev(std::lower_bound(starts.begin(), starts.end(), cut));
                    }
                    // White space before the cut (a tab that may not break from the word
                    // before it) hangs after the line.
                    lines.push_back({line.start, textWrapVisibleEnd(paragraph, line.start, cut),
                                     cut, shows(cut)});
                    line.start = cut;
                    starts.erase(starts.begin(),
                                 std::lower_bound(starts.begin(), starts.end(), cut));
                    lineWidth = cut < at ? advance(paragraph.substr(cut, at - cut)) : 0;
                }
                starts.push_back(at);
                // With tabs, the line so far measured whole: a tab's own room measured alone may
                // be another, but a tab that does not fit hangs after its line either way.
                lineWidth = tabs ? whole(line.start, next) : join(lineWidth, w);
            });
        } else {
            lineWidth = join(lineWidth, visibleWidth);
        }
        if (visibleEnd < end) {
            lineWidth = join(lineWidth, advance(paragraph.substr(visibleEnd, end - visibleEnd)));
        }
        if (visibleEnd > start) line.shownEnd = visibleEnd;
        line.end = end;
        empty = false;
        start = end;
    }
    lines.push_back(line);
    return lines;
}

}  // namespace rf::menus
