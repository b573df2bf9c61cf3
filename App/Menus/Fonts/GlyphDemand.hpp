#pragma once

// Which characters beyond the fonts' fixed set the font atlas holds, kept from the texts on
// screen frame by frame. The atlas holds at most `limit` of them; past that, the ones no text
// has needed for longest make room, and when every held character is on screen right now,
// further new ones wait (drawn as the replacement mark) until some text leaves the screen.
// A build is asked for only when it would add something, so a screen that stays as it is
// never builds the atlas again.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "App/Menus/Fonts/FontCatalog.hpp"

namespace rf::menus {

// One character of one face: what the added atlas holds.
struct FaceCharacter {
    FontFace face = FontFace::sans;
    char32_t character = 0;

    auto operator<=>(const FaceCharacter&) const = default;

    struct Hash {
        std::size_t operator()(const FaceCharacter& k) const {
            return std::hash<std::uint64_t>()(
                (std::uint64_t{static_cast<std::uint8_t>(k.face)} << 32) | k.character);
        }
    };
};

class GlyphDemand final {
public:
    using Key = FaceCharacter;

    explicit GlyphDemand(std::size_t limit) : limit_(limit) {}

    // A new frame: what its texts need starts afresh.
    void beginFrame();
    // A text of this frame needs `key`.
    void need(Key key);
    // Whether building the atlas now would add a character a text of this frame needs.
    bool wantsBuild() const;
    // Takes what this frame needs into the held set, dropping the longest-unneeded held
    // characters to make room; what still does not fit keeps waiting.
    void admit();
    // Keeps only the `count` most recently needed (the atlas grew past its texture bound).
    void shrinkTo(std::size_t count);

    bool holds(Key key) const { return held_.contains(key); }
    // Every held key, in ascending order.
    std::vector<Key> held() const;
    std::size_t size() const { return held_.size(); }
    std::size_t waiting() const { return waiting_.size(); }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::uint64_t frame_ = 0;
    std::unordered_map<Key, std::uint64_t, Key::Hash> held_;  // key -> last frame that needed it
    std::size_t neededHeld_ = 0;                              // held keys needed in this frame
    std::vector<Key> waiting_;                                // in the order texts needed them
    std::unordered_set<Key, Key::Hash> waitingSet_;
};

}  // namespace rf::menus
