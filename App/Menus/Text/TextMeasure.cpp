#include "App/Menus/Text/TextMeasure.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "App/Menus/Text/CaretStops.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

float EstimatedTextMeasure::width(std::string_view text, float size, float tracking,
                                  FontFace face) const {
    const auto n = static_cast<float>(text::graphemeCount(text));
    if (n == 0) return 0;
    return n * size * (face == FontFace::mono ? 0.6f : 0.56f) + (n - 1) * tracking;
}

float TextMeasure::hyphenatedWidth(std::string_view text, float size, float tracking,
                                   FontFace face) const {
    return width(text, size, tracking, face) + width("-", size, 0, face);
}

void placeCharacters(const std::vector<std::size_t>& stops, SetLine& set) {
    std::vector<LineCharacter>& characters = set.characters;
    characters.clear();
    for (std::size_t i = 1; i < stops.size(); ++i) characters.push_back({stops[i - 1], stops[i]});
    for (const VisualRun& run : set.visual.runs) {
        for (LineCharacter& c : characters) {
            if (c.start >= run.start && c.start < run.end) c.level = run.level;
        }
    }
    // Each character's left edge and width from the clusters it is in, and where it is seen
    // among characters of one left edge (those of no width): its cluster's place among the
    // clusters and its share's in the cluster.
    std::vector<float> left(characters.size(), 0);
    std::vector<std::pair<std::size_t, std::int64_t>> seenAt(characters.size());
    std::vector<bool> placed(characters.size(), false);
    std::vector<std::size_t> owned;
    for (std::size_t index = 0; index < set.clusters.size(); ++index) {
        const LineCluster& k = set.clusters[index];
        // The character the cluster starts in, and every further one that starts in it.
        owned.clear();
        auto c = std::upper_bound(
            characters.begin(), characters.end(), k.start,
            [](std::size_t at, const LineCharacter& character) { return at < character.start; });
        if (c != characters.begin()) --c;
        // A cluster that starts inside a character and holds the start of another is shared
        // by those it holds the starts of alone, as the desktop shares a cluster among the
        // cursor positions in it (a Thai tone mark drawn with the SARA AM after it).
        if (c->start < k.start && std::next(c) != characters.end() && std::next(c)->start < k.end) {
            ++c;
        }
        for (; c != characters.end() && c->start < k.end; ++c) {
            owned.push_back(static_cast<std::size_t>(c - characters.begin()));
        }
        if (owned.empty()) continue;
        // In whole units, so that the parts of one cluster add up to it exactly.
        const auto n = static_cast<std::int64_t>(owned.size());
        const auto units = static_cast<std::int64_t>(std::llround(k.width * textUnitsPerPixel));
        for (std::size_t j = 0; j < owned.size(); ++j) {
            const auto part = static_cast<std::int64_t>(k.rightToLeft ? owned.size() - 1 - j : j);
            float from = k.x;
            float width = k.width;
            if (n > 1) {
                from = k.x + static_cast<float>(units * part / n) / textUnitsPerPixel;
                width = static_cast<float>(units * (part + 1) / n - units * part / n) /
                        textUnitsPerPixel;
            }
            const std::size_t i = owned[j];
            if (!placed[i]) {
                left[i] = from;
                characters[i].width = width;
                seenAt[i] = {index, part};
                placed[i] = true;
            } else {
                const float right = std::max(left[i] + characters[i].width, from + width);
                left[i] = std::min(left[i], from);
                characters[i].width = right - left[i];
            }
        }
    }
    // Side by side from the line's left end, each x the very sum of the widths before it.
    std::vector<std::size_t> seen(characters.size());
    std::iota(seen.begin(), seen.end(), std::size_t{0});
    std::stable_sort(seen.begin(), seen.end(), [&](std::size_t a, std::size_t b) {
        return left[a] != left[b] ? left[a] < left[b] : seenAt[a] < seenAt[b];
    });
    float x = 0;
    for (const std::size_t i : seen) {
        characters[i].x = x;
        x += characters[i].width;
    }
}

SetLine TextMeasure::setLine(std::string_view line, LineDirection direction, float size,
                             FontFace face, float tracking, bool hyphen) const {
    SetLine set;
    set.visual = visualLine(line, direction);
    // Each character (a grapheme cluster, as lines break between them: without fonts nothing
    // says what is drawn as one) a cluster of its own, as wide as it measures alone and half the
    // tracking on either side that has a neighbour, the runs side by side as they are seen: a run
    // read right to left from its last character on the left. The characters a caret stands between
    // are its caret stops, as for a line the fonts set.
    std::vector<std::string_view> characters;
    text::forEachGrapheme(line,
                          [&](std::string_view character) { characters.push_back(character); });
    std::size_t seen = 0;
    float x = 0;
    for (const VisualRun& run : set.visual.runs) {
        const auto first = std::find_if(characters.begin(), characters.end(), [&](auto c) {
            return static_cast<std::size_t>(c.data() - line.data()) >= run.start;
        });
        auto last = first;
        while (last != characters.end() &&
               static_cast<std::size_t>(last->data() - line.data()) < run.end) {
            ++last;
        }
        const auto place = [&](std::string_view c) {
            const auto start = static_cast<std::size_t>(c.data() - line.data());
            float width = hyphen && start + c.size() == line.size()
                              ? hyphenatedWidth(c, size, 0, face)
                              : this->width(c, size, 0, face);
            if (seen > 0) width += tracking / 2;
            if (++seen < characters.size()) width += tracking / 2;
            set.clusters.push_back({start, start + c.size(), x, width, run.rightToLeft()});
            x += width;
        };
        if (run.rightToLeft()) {
            std::for_each(std::make_reverse_iterator(last), std::make_reverse_iterator(first),
                          place);
        } else {
            std::for_each(first, last, place);
        }
    }
    placeCharacters(caretStops(line), set);
    set.width = x;
    set.extents = lineExtents(line, direction, size, face);
    if (!line.empty()) set.pieces.push_back({0, line.size(), set.extents});
    return set;
}

LineExtents TextMeasure::lineExtents(std::string_view, LineDirection, float size, FontFace) const {
    const float height = lineHeight(size);
    return {height * 0.8f, height * 0.2f};
}

}  // namespace rf::menus
