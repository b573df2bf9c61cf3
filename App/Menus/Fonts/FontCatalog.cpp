#include "App/Menus/Fonts/FontCatalog.hpp"

#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace rf::menus {

namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

std::shared_ptr<const CharacterCoverage> coverageOf(const FcCharSet* set) {
    auto coverage = std::make_shared<CharacterCoverage>();
    std::array<FcChar32, FC_CHARSET_MAP_SIZE> map{};
    FcChar32 next = 0;
    for (FcChar32 page = FcCharSetFirstPage(set, map.data(), &next);
         page != FC_CHARSET_DONE && page < coverage->size();
         page = FcCharSetNextPage(set, map.data(), &next)) {
        for (std::size_t word = 0; word < map.size(); ++word) {
            for (std::size_t bit = 0; bit < 32; ++bit) {
                if ((map[word] >> bit) & 1u) coverage->set(page + word * 32 + bit);
            }
        }
    }
    return coverage;
}

bool hasFamily(FcPattern* pattern, std::string_view family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (family == reinterpret_cast<const char*>(name)) return true;
    }
    return false;
}

// The font fontconfig matches to `request`, when it is `family` (fontconfig answers with
// some other font rather than none) or, with no family asked for, when it has every one of
// `characters`.
std::optional<FontSource> match(Pattern request, std::string_view family,
                                std::span<const FcChar32> characters) {
    if (!request) return std::nullopt;
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) return std::nullopt;
    FcConfigSubstitute(config, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    const Pattern found(FcFontMatch(config, request.get(), &result), &FcPatternDestroy);
    if (!found) return std::nullopt;
    FcChar8* file = nullptr;
    FcCharSet* set = nullptr;
    int index = 0;
    if (FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(found.get(), FC_CHARSET, 0, &set) != FcResultMatch) {
        return std::nullopt;
    }
    FcPatternGetInteger(found.get(), FC_INDEX, 0, &index);
    if (!family.empty() && !hasFamily(found.get(), family)) return std::nullopt;
    for (const FcChar32 c : characters) {
        if (!FcCharSetHasChar(set, c)) return std::nullopt;
    }
    return FontSource{reinterpret_cast<const char*>(file), index, coverageOf(set)};
}

Pattern pattern(const char* family, int weight) {
    Pattern p(FcPatternCreate(), &FcPatternDestroy);
    if (!p) return p;
    FcPatternAddString(p.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(p.get(), FC_WEIGHT, weight);
    return p;
}

// A generic family with Chinese, Japanese and Korean in its character set: fontconfig then
// prefers a font that has all three, in the variant the locale asks for.
Pattern cjkPattern(const char* generic, int weight, std::span<const FcChar32> characters) {
    Pattern p = pattern(generic, weight);
    if (!p) return p;
    FcCharSet* set = FcCharSetCreate();
    for (const FcChar32 c : characters) FcCharSetAddChar(set, c);
    FcPatternAddCharSet(p.get(), FC_CHARSET, set);
    FcCharSetDestroy(set);
    return p;
}

}  // namespace

std::vector<FontSource> FontconfigCatalog::sources(FontFace face) const {
    // One ideograph, one kana, one hangul syllable.
    static constexpr std::array<FcChar32, 3> cjk{0x4E00, 0x3042, 0xAC00};
    const bool mono = face == FontFace::mono;
    const int weight = face == FontFace::bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    const char* family = mono ? "DejaVu Sans Mono" : "DejaVu Sans";
    std::vector<FontSource> found;
    if (auto dejaVu = match(pattern(family, weight), family, {})) {
        found.push_back(std::move(*dejaVu));
    }
    // DejaVu Sans has scripts the monospaced and the bold face lack (Hebrew, Arabic, and
    // more): their texts fall back on it before the CJK font.
    if (face != FontFace::sans) {
        if (auto sans = match(pattern("DejaVu Sans", FC_WEIGHT_REGULAR), "DejaVu Sans", {})) {
            found.push_back(std::move(*sans));
        }
    }
    if (auto wide = match(cjkPattern(mono ? "monospace" : "sans-serif", weight, cjk), {}, cjk)) {
        found.push_back(std::move(*wide));
    }
    return found;
}

}  // namespace rf::menus
