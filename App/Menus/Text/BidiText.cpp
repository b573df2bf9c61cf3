/*
 * Reorders a UTF-8 line from text order into the order it is drawn in, left to right, using ICU's
 * bidirectional algorithm. Lines that are all ASCII, or that read left to right with no
 * right-to-left letter, skip ICU altogether. `visualLine` converts the line to UTF-16 with a table
 * from each unit to its byte offset, has ICU split it into visual runs, and maps those runs back
 * to byte ranges with their levels. `runInVisualOrder` reverses a right-to-left run grapheme by
 * grapheme and mirrors brackets, and `inVisualOrder` joins the runs. `readsRightToLeft` picks a
 * paragraph's direction from its first character that has a strong direction.
 */
#include "App/Menus/Text/BidiText.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "TankSimulation/Text/UnicodeText.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

bool bidiTextIsAscii(std::string_view text) {
    // Checks bytes rather than code points: every byte of a multi-byte UTF-8 sequence is 0x80 or
    // above, so any non-ASCII character fails the test.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `text` in UTF-16 for ICU, with the byte offset of every UTF-16 unit (and of the end), so
// the runs ICU finds come back as byte offsets. A malformed sequence is one U+FFFD.
struct BidiTextUnits {
    // UTF-16 code units, as ICU takes them.
    std::vector<UChar> units;
    // Holds one entry per unit plus a last entry of `text.size()`, so a run ending at the last
    // unit still maps to a byte offset.
    std::vector<std::size_t> bytes;

    explicit BidiTextUnits(std::string_view text) {
        units.reserve(text.size());
        bytes.reserve(text.size() + 1);
        for (std::size_t at = 0; at < text.size();) {
            const text::CodePointRead read = text::codePointAt(text, at);
            const auto c = static_cast<UChar32>(read.value);
            if (U_IS_BMP(c)) {
                units.push_back(static_cast<UChar>(c));
            } else {
                // A character outside the BMP takes two units, and both map to the same byte
                // offset. For example, a 4-byte character at byte 0 gives units {lead, trail} and
                // bytes {0, 0, 4}.
                units.push_back(U16_LEAD(c));
                units.push_back(U16_TRAIL(c));
                bytes.push_back(at);
            }
            bytes.push_back(at);
            at += read.length;
        }
        bytes.push_back(text.size());
    }
};

struct BidiCloser {
    // Lets `std::unique_ptr` free ICU's bidi object on every return path of `visualLine`.
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

}  // namespace

bool isRightToLeftLetter(char32_t c) {
    // Only ICU's strong right-to-left classes (R, and AL for Arabic letters) count; Arabic digits
    // and neutral characters do not.
    const auto direction = u_charDirection(static_cast<UChar32>(c));
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
}

bool hasRightToLeft(std::string_view text) {
    if (bidiTextIsAscii(text)) return false;
    for (std::size_t at = 0; at < text.size();) {
        const text::CodePointRead read = text::codePointAt(text, at);
        at += read.length;
        // Invalid sequences and ASCII characters are skipped, because neither can be a
        // right-to-left letter.
        if (read.valid && read.value >= 0x80 && isRightToLeftLetter(read.value)) return true;
    }
    return false;
}

bool readsRightToLeft(std::string_view paragraph) {
    if (bidiTextIsAscii(paragraph)) return false;
    for (std::size_t at = 0; at < paragraph.size();) {
        const text::CodePointRead read = text::codePointAt(paragraph, at);
        at += read.length;
        if (!read.valid) continue;
        // The first strong character decides: a left-to-right letter before any right-to-left
        // letter makes the paragraph read left to right. A paragraph with no strong character at
        // all also reads left to right.
        if (u_charDirection(static_cast<UChar32>(read.value)) == U_LEFT_TO_RIGHT) return false;
        if (isRightToLeftLetter(read.value)) return true;
    }
    return false;
}

VisualLine visualLine(std::string_view line, LineDirection direction) {
    VisualLine result;
    result.rightToLeft = direction == LineDirection::rightToLeft;
    // An empty line has no runs at all.
    if (line.empty()) return result;
    // Without a letter written right to left a line read left to right stands in text order.
    if (!result.rightToLeft && !hasRightToLeft(line)) {
        result.runs.push_back({0, line.size(), 0});
        return result;
    }
    const BidiTextUnits text(line);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    // The paragraph level is 1 for right to left and 0 for left to right; passing null embedding
    // levels lets ICU resolve every character's level itself.
    const UBiDiLevel level = result.rightToLeft ? 1 : 0;
    ubidi_setPara(bidi.get(), text.units.data(), static_cast<std::int32_t>(text.units.size()),
                  level, nullptr, &status);
    const std::int32_t runs = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    // If ICU fails, the whole line falls back to one run at the paragraph level, so the text is
    // still drawn.
    if (U_FAILURE(status) || runs <= 0) {
        result.runs.push_back({0, line.size(), level});
        return result;
    }
    for (std::int32_t r = 0; r < runs; ++r) {
        std::int32_t start = 0;
        std::int32_t length = 0;
        ubidi_getVisualRun(bidi.get(), r, &start, &length);
        const auto first = static_cast<std::size_t>(start);
        // ICU reports runs in UTF-16 units. `last` may equal the number of units, which the final
        // entry in `bytes` covers.
        const auto last = static_cast<std::size_t>(start + length);
        // ICU's runs are level runs, so the level of a run's first unit is the whole run's. A
        // run never starts or ends inside a code point's units.
        const VisualRun run{text.bytes[first], text.bytes[last],
                            ubidi_getLevelAt(bidi.get(), start)};
        // Runs that map to no bytes are dropped.
        if (run.end > run.start) result.runs.push_back(run);
    }
    return result;
}

std::string runInVisualOrder(std::string_view line, const VisualRun& run) {
    const std::string_view piece = line.substr(run.start, run.end - run.start);
    if (!run.rightToLeft()) return std::string(piece);
    std::vector<std::string_view> characters;
    // The run is reversed by grapheme, not by code point, so a combining mark keeps its bytes
    // after its base character.
    text::forEachGrapheme(piece, [&](std::string_view c) { characters.push_back(c); });
    std::string out;
    out.reserve(piece.size());
    for (auto c = characters.rbegin(); c != characters.rend(); ++c) {
        for (std::size_t at = 0; at < c->size();) {
            const text::CodePointRead read = text::codePointAt(*c, at);
            const auto code = static_cast<UChar32>(read.value);
            // Brackets and the like point the other way in a run read right to left.
            const UChar32 mirrored = read.valid ? u_charMirror(code) : code;
            if (mirrored == code) {
                out.append(c->data() + at, read.length);
            } else {
                char bytes[U8_MAX_LENGTH];
                std::int32_t n = 0;
                // `bytes` can hold any code point's UTF-8 encoding, since `U8_MAX_LENGTH` is the
                // longest one.
                U8_APPEND_UNSAFE(bytes, n, mirrored);
                out.append(bytes, static_cast<std::size_t>(n));
            }
            at += read.length;
        }
    }
    return out;
}

std::string inVisualOrder(std::string_view line, LineDirection direction) {
    const VisualLine visual = visualLine(line, direction);
    std::string out;
    out.reserve(line.size());
    // `visualLine` returns its runs in visual order, so plain concatenation gives the line as it
    // is drawn from left to right.
    for (const VisualRun& run : visual.runs) out += runInVisualOrder(line, run);
    return out;
}

}  // namespace rf::menus
