#include "App/Menus/Text/TextMeasure.hpp"

#include <algorithm>

#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

float EstimatedTextMeasure::width(std::string_view text, float size, float tracking,
                                  FontFace face) const {
    const auto n = static_cast<float>(text::graphemeCount(text));
    if (n == 0) return 0;
    return n * size * (face == FontFace::mono ? 0.6f : 0.56f) + (n - 1) * tracking;
}

SetLine TextMeasure::setLine(std::string_view line, LineDirection direction, float size,
                             FontFace face) const {
    SetLine set;
    set.visual = visualLine(line, direction);
    text::forEachGrapheme(line, [&](std::string_view character) {
        const auto start = static_cast<std::size_t>(character.data() - line.data());
        set.characters.push_back(
            {start, start + character.size(), 0, width(character, size, 0, face), 0});
    });
    // Side by side as they are seen: each run's characters, reversed in a run read right to
    // left. Every x is the very sum that gives the right edge of the character on its left.
    float x = 0;
    for (const VisualRun& run : set.visual.runs) {
        const auto first =
            std::lower_bound(set.characters.begin(), set.characters.end(), run.start,
                             [](const LineCharacter& c, std::size_t at) { return c.start < at; });
        auto last = first;
        while (last != set.characters.end() && last->start < run.end) ++last;
        const auto place = [&](LineCharacter& c) {
            c.x = x;
            c.level = run.level;
            x += c.width;
        };
        if (run.rightToLeft()) {
            std::for_each(std::make_reverse_iterator(last), std::make_reverse_iterator(first),
                          place);
        } else {
            std::for_each(first, last, place);
        }
    }
    set.width = x;
    return set;
}

}  // namespace rf::menus
