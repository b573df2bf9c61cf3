#pragma once

// Where the menus' system-font faces come from: DejaVu for Latin, Greek, Cyrillic and the
// other scripts it covers (DejaVu Sans, which has the most of them, behind every face), then
// a font with Chinese, Japanese and Korean for the rest. The real catalog asks fontconfig, so
// a machine's own font set-up decides the files.

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Text/FontFace.hpp"

namespace rf::menus {

// The characters of the basic multilingual plane a font has a glyph for: Dear ImGui's glyph
// index ends there, so nothing beyond it can be drawn anyway.
using CharacterCoverage = std::bitset<0x10000>;

struct FontSource {
    std::string path;
    int index = 0;  // the face within a font collection file
    std::shared_ptr<const CharacterCoverage> coverage;
};

class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // The fonts for `face` in the order their glyphs are preferred; empty when none is
    // installed.
    virtual std::vector<FontSource> sources(FontFace face) const = 0;
};

// The packaged fonts as fontconfig finds them: DejaVu Sans, DejaVu Sans Mono and DejaVu Sans
// Bold, the latter two followed by DejaVu Sans, and each by the sans-serif (monospace, bold)
// font fontconfig prefers for text with Chinese, Japanese and Korean in it.
class FontconfigCatalog final : public FontCatalog {
public:
    std::vector<FontSource> sources(FontFace face) const override;
};

}  // namespace rf::menus
