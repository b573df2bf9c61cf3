#include "App/Menus/Fonts/FontCatalog.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "App/Menus/Text/CharacterScript.hpp"
#include "Logging/AsciiCharacters.hpp"

namespace rf::menus {

struct FontCoverage::Set {
    FcCharSet* charset = nullptr;
    ~Set() {
        if (charset != nullptr) FcCharSetDestroy(charset);
    }
};

FontCoverage::FontCoverage(const std::vector<std::pair<char32_t, char32_t>>& ranges)
    : set_(std::make_shared<Set>()) {
    set_->charset = FcCharSetCreate();
    for (const auto& [first, last] : ranges) {
        for (char32_t c = first; c <= last && set_->charset != nullptr; ++c) {
            FcCharSetAddChar(set_->charset, c);
        }
    }
}

std::shared_ptr<const FontCoverage> FontCoverage::ofFontconfig(const void* charset) {
    std::shared_ptr<FontCoverage> coverage(new FontCoverage());
    coverage->set_ = std::make_shared<Set>();
    coverage->set_->charset =
        FcCharSetCopy(const_cast<FcCharSet*>(static_cast<const FcCharSet*>(charset)));
    return coverage;
}

bool FontCoverage::has(char32_t c) const {
    return set_ != nullptr && set_->charset != nullptr && FcCharSetHasChar(set_->charset, c);
}

namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;
using FontSet = std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)>;

const char* familyOf(const FontRequest& request) {
    if (request.hexDigits) return "monospace";
    if (request.emoji) return "emoji";
    return request.face == FontFace::mono ? "DejaVu Sans Mono" : "DejaVu Sans";
}

// The text layout draws only from outline fonts it can shape: TrueType and CFF.
bool isOutlineFont(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const std::string_view name = reinterpret_cast<const char*>(format);
    return name == "TrueType" || name == "CFF";
}

// A value of `font`'s property `object` as a whole number: a variable font's range gives the
// value within it nearest `wanted`.
int wholeValue(FcPattern* font, const char* object, int wanted) {
    FcValue value{};
    if (FcPatternGet(font, object, 0, &value) != FcResultMatch) return wanted;
    switch (value.type) {
    case FcTypeInteger:
        return value.u.i;
    case FcTypeDouble:
        return static_cast<int>(std::lround(value.u.d));
    case FcTypeRange: {
        double low = wanted, high = wanted;
        FcRangeGetDouble(value.u.r, &low, &high);
        return static_cast<int>(std::lround(std::clamp(static_cast<double>(wanted), low, high)));
    }
    default:
        return wanted;
    }
}

// Where the language a script is written in is needed and the desktop's own language has no
// letter of it, a text in the script is set in one language written in it, which is what
// sorts the fonts made for that script first.
struct ScriptLanguage {
    UScriptCode script;
    const char* language;
};
constexpr std::array<ScriptLanguage, 41> scriptLanguages{{
    {USCRIPT_ARABIC, "ar"},        {USCRIPT_ARMENIAN, "hy"},
    {USCRIPT_BENGALI, "bn"},       {USCRIPT_CHEROKEE, "chr"},
    {USCRIPT_COPTIC, "cop"},       {USCRIPT_CYRILLIC, "ru"},
    {USCRIPT_DEVANAGARI, "hi"},    {USCRIPT_ETHIOPIC, "am"},
    {USCRIPT_GEORGIAN, "ka"},      {USCRIPT_GREEK, "el"},
    {USCRIPT_GUJARATI, "gu"},      {USCRIPT_GURMUKHI, "pa"},
    {USCRIPT_HANGUL, "ko"},        {USCRIPT_HEBREW, "he"},
    {USCRIPT_HIRAGANA, "ja"},      {USCRIPT_KANNADA, "kn"},
    {USCRIPT_KATAKANA, "ja"},      {USCRIPT_KHMER, "km"},
    {USCRIPT_LAO, "lo"},           {USCRIPT_LATIN, "en"},
    {USCRIPT_MALAYALAM, "ml"},     {USCRIPT_MONGOLIAN, "mn"},
    {USCRIPT_MYANMAR, "my"},       {USCRIPT_ORIYA, "or"},
    {USCRIPT_SINHALA, "si"},       {USCRIPT_SYRIAC, "syr"},
    {USCRIPT_TAMIL, "ta"},         {USCRIPT_TELUGU, "te"},
    {USCRIPT_THAANA, "dv"},        {USCRIPT_THAI, "th"},
    {USCRIPT_TIBETAN, "bo"},       {USCRIPT_CANADIAN_ABORIGINAL, "iu"},
    {USCRIPT_TAGALOG, "tl"},       {USCRIPT_HANUNOO, "hnn"},
    {USCRIPT_BUHID, "bku"},        {USCRIPT_TAGBANWA, "tbw"},
    {USCRIPT_UGARITIC, "uga"},     {USCRIPT_BUGINESE, "bug"},
    {USCRIPT_SYLOTI_NAGRI, "syl"}, {USCRIPT_OLD_PERSIAN, "peo"},
    {USCRIPT_NKO, "nqo"},
}};

}  // namespace

struct FontconfigCatalog::Configuration {
    FcConfig* config = nullptr;
    ~Configuration() {
        if (config != nullptr) FcConfigDestroy(config);
    }
};

FontconfigCatalog::FontconfigCatalog(const std::string& configurationFile)
    : configuration_(std::make_shared<Configuration>()) {
    configuration_->config = FcConfigCreate();
    FcConfig* config = configuration_->config;
    unreadable_ =
        config == nullptr ||
        !FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configurationFile.c_str()),
                              FcTrue) ||
        !FcConfigBuildFonts(config);
}

std::vector<FontSource> FontconfigCatalog::sources(const FontRequest& request) const {
    std::vector<FontSource> found;
    if (unreadable_) return found;
    FcConfig* config = configuration_ ? configuration_->config : FcConfigGetCurrent();
    Pattern pattern(FcPatternCreate(), &FcPatternDestroy);
    if (config == nullptr || !pattern) return found;
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(familyOf(request)));
    // The menus' texts are of medium weight, their short titles bold; a hex box's digits of the
    // style of the font the box stands in, at their own em, as the desktop's text layout
    // describes them when it loads their font (at its 96 dots an inch, from which fontconfig
    // has their size in points).
    FontStyle style{request.face == FontFace::bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM,
                    FC_SLANT_ROMAN, FC_WIDTH_NORMAL};
    if (request.hexDigits) {
        style = request.hexDigits->style;
        FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, request.hexDigits->pixels);
        FcPatternAddDouble(pattern.get(), FC_DPI, 96);
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, style.weight);
    FcPatternAddInteger(pattern.get(), FC_SLANT, style.slant);
    FcPatternAddInteger(pattern.get(), FC_WIDTH, style.width);
    if (!request.language.empty()) {
        FcPatternAddString(pattern.get(), FC_LANG,
                           reinterpret_cast<const FcChar8*>(request.language.c_str()));
    }
    FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const FontSet sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result),
                         &FcFontSetDestroy);
    if (!sorted) return found;
    found.reserve(static_cast<std::size_t>(sorted->nfont));
    for (int i = 0; i < sorted->nfont; ++i) {
        FcPattern* font = sorted->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        int index = 0;
        if (!isOutlineFont(font) || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        found.push_back(
            {reinterpret_cast<const char*>(file),
             index,
             FontCoverage::ofFontconfig(charset),
             {wholeValue(font, FC_WEIGHT, style.weight), wholeValue(font, FC_SLANT, style.slant),
              wholeValue(font, FC_WIDTH, style.width)}});
        if (request.hexDigits) {
            // The digits' font is the best match alone, hinted as its rules say at their em.
            const Pattern prepared(FcFontRenderPrepare(config, pattern.get(), font),
                                   &FcPatternDestroy);
            FcBool hinting = FcTrue;
            if (prepared) FcPatternGetBool(prepared.get(), FC_HINTING, 0, &hinting);
            found.back().hinted = hinting != FcFalse;
            break;
        }
    }
    return found;
}

std::string FontconfigCatalog::languageFor(std::string_view language, char32_t sample) const {
    // A language fontconfig knows no alphabet of (such as "c") is taken to write every script;
    // fontconfig gives one of a country ("en-us") its language's alphabet where it has none of
    // its own.
    const std::string tag(language);
    const FcCharSet* alphabet = FcLangGetCharSet(reinterpret_cast<const FcChar8*>(tag.c_str()));
    if (alphabet == nullptr || FcCharSetHasChar(alphabet, sample)) return tag;
    const UScriptCode script = scriptOf(static_cast<UChar32>(sample));
    const auto found = std::find_if(scriptLanguages.begin(), scriptLanguages.end(),
                                    [&](const ScriptLanguage& s) { return s.script == script; });
    return found != scriptLanguages.end() ? found->language : "xx";
}

std::string desktopLanguage() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (char& c : locale) {
        // ASCII only, whatever the process's locale.
        if (c == '_') c = '-';
        c = Ascii::toLower(c);
    }
    return locale.empty() ? "c" : locale;
}

}  // namespace rf::menus
