#include "App/Menus/Text/ThaiWords.hpp"

#include <thai/thbrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace rf::menus {

namespace {

using ThaiWordsBreaker = std::unique_ptr<ThBrk, decltype(&th_brk_delete)>;

// The letters and marks that only a dictionary parts into words.
bool thaiWordsInRun(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(c, &status) == USCRIPT_THAI &&
           u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
}

// libthai reads TIS-620, whose upper half is Unicode's Thai block from U+0E01 on; every
// character of a run lies in it.
thchar_t thaiWordsTis620(UChar32 c) { return static_cast<thchar_t>(c - 0x0E00 + 0xA0); }

// Parts the run [run.start, run.end), whose characters start at `characters` and read `tis`
// in TIS-620.
void thaiWordsPart(ThaiRun& run, const std::vector<std::size_t>& characters,
                   std::vector<thchar_t>& tis) {
    // Loaded once per thread: a breaker is not to be shared between threads, and loading
    // the dictionary takes longer than parting a field's text.
    thread_local ThaiWordsBreaker breaker(th_brk_new(nullptr), &th_brk_delete);
    if (!breaker || characters.size() < 2) return;
    tis.push_back(0);
    std::vector<int> at(characters.size());
    const int found = th_brk_find_breaks(breaker.get(), tis.data(), at.data(), at.size());
    for (int i = 0; i < found; ++i) {
        const auto character = static_cast<std::size_t>(at[static_cast<std::size_t>(i)]);
        if (character > 0 && character < characters.size()) {
            run.breaks.push_back(characters[character]);
        }
    }
}

}  // namespace

std::vector<ThaiRun> thaiRuns(std::string_view utf8) {
    std::vector<ThaiRun> runs;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    // The run being read: where its characters start, and the characters in TIS-620.
    std::vector<std::size_t> characters;
    std::vector<thchar_t> tis;
    const auto endRun = [&](std::size_t end) {
        if (characters.empty()) return;
        ThaiRun& run = runs.emplace_back(ThaiRun{characters.front(), end, {}});
        thaiWordsPart(run, characters, tis);
        characters.clear();
        tis.clear();
    };
    std::int32_t at = 0;
    while (at < length) {
        const auto here = static_cast<std::size_t>(at);
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0 || !thaiWordsInRun(c)) {
            endRun(here);
            continue;
        }
        characters.push_back(here);
        tis.push_back(thaiWordsTis620(c));
    }
    endRun(utf8.size());
    return runs;
}

}  // namespace rf::menus
