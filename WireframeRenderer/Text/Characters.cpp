/*
 * Implements the grapheme walk behind forEachGrapheme for non-ASCII text, and counts characters
 * with that walk. The walk uses an ICU character break iterator that each thread opens once and
 * keeps. A walk started from inside another walk's visitor opens and closes its own iterator
 * instead, because re-pointing the kept one would end the outer loop. walkDepth tracks that
 * nesting.
 */
#include "WireframeRenderer/Text/Characters.hpp"

#include <memory>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace rf::text {
namespace {

using BreakIterator = std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>;

// Returns an empty holder when ICU cannot open the iterator; callers treat that as a text with no
// characters.
BreakIterator openCharacterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    BreakIterator breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_FAILURE(status)) {
        breaks.reset();
    }
    return breaks;
}

// A visit may itself walk another text; only the outermost walk uses the kept iterator.
thread_local int walkDepth = 0;

}  // namespace

namespace detail {

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

void walkGraphemesIcu(std::string_view utf8, void* context,
                      void (*visit)(void* context, std::string_view grapheme)) {
    thread_local BreakIterator kept = openCharacterBreaks();
    BreakIterator nested(nullptr, &ubrk_close);
    UBreakIterator* breaks = kept.get();
    if (walkDepth > 0) {
        nested = openCharacterBreaks();
        breaks = nested.get();
    }
    // With no iterator the visitor is never called, so graphemeCount gives 0 for such text.
    if (breaks == nullptr) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText textStorage = UTEXT_INITIALIZER;
    UText* textHandle =
        utext_openUTF8(&textStorage, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    ubrk_setUText(breaks, textHandle, &status);
    if (U_SUCCESS(status)) {
        struct Depth {
            Depth() { ++walkDepth; }
            ~Depth() { --walkDepth; }
        } depth;
        // Break positions from a UTF-8 UText are byte offsets into the input, so each slice holds
        // the whole bytes of one character.
        std::int32_t begin = ubrk_first(breaks);
        for (std::int32_t end = ubrk_next(breaks); end != UBRK_DONE;
             begin = end, end = ubrk_next(breaks)) {
            visit(context, utf8.substr(static_cast<std::size_t>(begin),
                                       static_cast<std::size_t>(end - begin)));
        }
    }
    // Leave the kept iterator pointing at nothing that is about to go away.
    UErrorCode resetStatus = U_ZERO_ERROR;
    ubrk_setText(breaks, nullptr, 0, &resetStatus);
    utext_close(textHandle);
}

}  // namespace detail

std::size_t graphemeCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachGrapheme(utf8, [&count](std::string_view) { ++count; });
    return count;
}

}  // namespace rf::text
