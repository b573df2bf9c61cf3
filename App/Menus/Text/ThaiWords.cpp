#include "App/Menus/Text/ThaiWords.hpp"

#include <thai/thbrk.h>
#include <thai/thwbrk.h>

#include <cstdint>
#include <memory>

#include "App/Menus/Text/CharacterScript.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::menus {

namespace {

using ThaiWordsBreaker = std::unique_ptr<ThBrk, decltype(&th_brk_delete)>;

// The characters of the Thai script: its letters and marks, its digits and its punctuation.
bool thaiWordsInRun(UChar32 c) { return scriptOf(c) == USCRIPT_THAI; }

// Parts the run [run.start, run.end), whose characters start at `characters` and are `wide`
// (libthai's wide characters are Unicode's code points).
void thaiWordsPart(ThaiRun& run, const std::vector<std::size_t>& characters,
                   std::vector<thwchar_t>& wide) {
    // Loaded once per thread: a breaker is not to be shared between threads, and loading
    // the dictionary takes longer than parting a field's text.
    thread_local ThaiWordsBreaker breaker(th_brk_new(nullptr), &th_brk_delete);
    if (!breaker || characters.size() < 2) return;
    wide.push_back(0);
    std::vector<int> at(characters.size());
    const int found = th_brk_wc_find_breaks(breaker.get(), wide.data(), at.data(), at.size());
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
    // The run being read: where its characters start, and the characters.
    std::vector<std::size_t> characters;
    std::vector<thwchar_t> wide;
    const auto endRun = [&](std::size_t end) {
        if (characters.empty()) return;
        ThaiRun& run = runs.emplace_back(ThaiRun{characters.front(), end, {}});
        thaiWordsPart(run, characters, wide);
        characters.clear();
        wide.clear();
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t here = at;
        const text::CodePointRead read = text::codePointAt(utf8, at);
        at += read.length;
        if (!read.valid || !thaiWordsInRun(static_cast<UChar32>(read.value))) {
            endRun(here);
            continue;
        }
        characters.push_back(here);
        wide.push_back(static_cast<thwchar_t>(read.value));
    }
    endRun(utf8.size());
    return runs;
}

}  // namespace rf::menus
