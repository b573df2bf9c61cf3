#pragma once

// What a test asks of the fonts after the menus were drawn.

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Fonts/MenuFonts.hpp"

namespace rf::menus::testing_support {

// The fonts as fontconfig finds them on this machine, looked up once for the whole binary.
inline std::shared_ptr<const FontCatalog> fontconfig() {
    static const auto catalog = std::make_shared<FontconfigCatalog>();
    return catalog;
}

// fontconfig's fonts for each request, kept to the files named (by their names, such as
// "DejaVuSansMono.ttf") in the order fontconfig sorts them: a font set that holds whatever else
// the machine has installed.
class NamedFonts final : public FontCatalog {
public:
    explicit NamedFonts(std::vector<std::string> names) : names_(std::move(names)) {}
    std::vector<FontSource> sources(const FontRequest& request) const override {
        std::vector<FontSource> kept;
        for (FontSource& source : fontconfig()->sources(request)) {
            const std::string name = source.path.substr(source.path.rfind('/') + 1);
            const bool named = std::find(names_.begin(), names_.end(), name) != names_.end();
            const bool seen = std::any_of(kept.begin(), kept.end(), [&](const FontSource& k) {
                return k.path.substr(k.path.rfind('/') + 1) == name;
            });
            if (named && !seen) kept.push_back(std::move(source));
        }
        return kept;
    }
    std::string languageFor(std::string_view language, char32_t sample) const override {
        return fontconfig()->languageFor(language, sample);
    }
    // Whether every named file is installed.
    bool complete() const {
        const std::vector<FontSource> all = sources({FontFace::mono, "", false});
        return all.size() == names_.size();
    }

private:
    std::vector<std::string> names_;
};

// Whether the menus drew `c` in `face` from a font that has it: its glyph is no font's
// missing-glyph box, and the glyph sheet holds it at some size.
inline ::testing::AssertionResult drawnFromAFont(MenuFonts& fonts, FontFace face, char32_t c) {
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
    const std::shared_ptr<const ShapedLine> shaped =
        fonts.shape(face, 13, 0,
                    std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)));
    const ShapedLine& line = *shaped;
    if (line.glyphs.empty() || line.glyphs.front().glyph == 0) {
        return ::testing::AssertionFailure()
               << "no font has U+" << std::hex << static_cast<std::uint32_t>(c);
    }
    const auto held = [&](std::uint16_t pixels) {
        return fonts.sheet().holds({line.glyphs.front().font, line.glyphs.front().glyph, pixels});
    };
    bool drawn = false;
    for (std::uint16_t pixels = 1; pixels <= 128 && !drawn; ++pixels) drawn = held(pixels);
    if (!drawn) {
        return ::testing::AssertionFailure()
               << "U+" << std::hex << static_cast<std::uint32_t>(c) << " was not drawn";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace rf::menus::testing_support
