#pragma once

// Where the menus' system-font faces come from, as the desktop's text layout finds them. A
// face is a pattern (its family, DejaVu Sans or DejaVu Sans Mono, and its weight); for a
// language, fontconfig sorts every installed font from the one that best matches that pattern
// to the least, and each character of a text is drawn by the first font of that list that has
// it. The real catalog asks fontconfig, so the machine's own font set-up decides the files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Menus/Text/FontFace.hpp"

namespace rf::menus {

// The characters a font has a glyph for.
class FontCoverage final {
public:
    // Every character of the given closed ranges.
    explicit FontCoverage(const std::vector<std::pair<char32_t, char32_t>>& ranges);
    // A character set of fontconfig's (an `FcCharSet`), which it holds a reference to.
    static std::shared_ptr<const FontCoverage> ofFontconfig(const void* charset);

    bool has(char32_t c) const;

private:
    struct Set;
    FontCoverage() = default;
    std::shared_ptr<Set> set_;
};

// A font's weight, slant and width as fontconfig describes the file, in its units
// (`FC_WEIGHT_REGULAR` is 80, `FC_SLANT_ROMAN` 0, `FC_WIDTH_NORMAL` 100).
struct FontStyle {
    int weight = 80;
    int slant = 0;
    int width = 100;
    bool operator==(const FontStyle&) const = default;
};

struct FontSource {
    std::string path;
    int index = 0;  // the face within a font collection file
    std::shared_ptr<const FontCoverage> coverage;
    FontStyle style;
    // Whether its outlines are hinted at the request's em (one that names an em: the digits
    // of a hex box, which fontconfig's rules leave unhinted in some fonts at small sizes);
    // the faces' texts are hinted at every size.
    bool hinted = true;
    bool sameFile(const FontSource& other) const {
        return path == other.path && index == other.index;
    }
};

// The font the desktop draws the digits of a hex box in (the box a character no font has is
// drawn as): its monospace family at the weight, slant and width of the font the box stands
// in, at an em of `pixels`.
struct HexDigitsRequest {
    FontStyle style;
    int pixels = 0;
    bool operator==(const HexDigitsRequest&) const = default;
};

// What a list of fonts is sorted for: a face, the language of the text, and whether the text
// is an emoji, for which the desktop asks its "emoji" family at the face's weight instead; or,
// with `hexDigits`, the one font a hex box's digits are drawn in (the face aside).
struct FontRequest {
    FontFace face = FontFace::sans;
    std::string language;
    bool emoji = false;
    std::optional<HexDigitsRequest> hexDigits;
    bool operator==(const FontRequest&) const = default;
};

class FontCatalog {
public:
    virtual ~FontCatalog() = default;
    // The fonts for `request`, best first; empty when none is installed. For a hex box's
    // digits, the one font fontconfig matches, its `hinted` as its rules have it at that em.
    virtual std::vector<FontSource> sources(const FontRequest& request) const = 0;
    // The language a text written in the script of `sample` (a character of it) is set in
    // when the desktop's own language is `language`: that language where its alphabet has the
    // character, else a language the script is written in ("th" for Thai), or "xx" when the
    // script has none.
    virtual std::string languageFor(std::string_view language, char32_t sample) const = 0;
};

// The fonts as fontconfig sorts them for the faces' patterns.
class FontconfigCatalog final : public FontCatalog {
public:
    // Fontconfig's current configuration: the desktop's own fonts and rules.
    FontconfigCatalog() = default;
    // The configuration of the fontconfig file `configurationFile` alone, whatever the
    // desktop's is: a set of fonts of its own. No font when the file cannot be read.
    explicit FontconfigCatalog(const std::string& configurationFile);

    std::vector<FontSource> sources(const FontRequest& request) const override;
    std::string languageFor(std::string_view language, char32_t sample) const override;

private:
    struct Configuration;
    // None: fontconfig's current one.
    std::shared_ptr<Configuration> configuration_;
    bool unreadable_ = false;
};

// The desktop's language as its text layout takes it from the environment: the first of
// LC_ALL, LC_CTYPE and LANG that is set, lower case, "_" as "-", without its encoding or
// modifier ("pt_BR.UTF-8" is "pt-br", "C.UTF-8" is "c"); "c" when none is set.
std::string desktopLanguage();

}  // namespace rf::menus
