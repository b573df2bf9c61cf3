#include "App/Menus/Kit/MenuStyle.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "Logging/AsciiCharacters.hpp"

namespace rf::menus {

const RenderStyle& menuStyle() {
    static const RenderStyle style{};
    return style;
}

Float4 accent() { return menuStyle().teamColor(0); }

Float4 withOpacity(Float4 color, float opacity) {
    color.w *= opacity;
    return color;
}

std::string capitalized(std::string_view text) {
    // The menus' own captions are ASCII, capitalised on every rebuild: their letters' case is
    // ASCII's, which ICU's root case mapping gives them too.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        bool startOfWord = true;
        for (char& c : out) {
            const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (!separator) c = startOfWord ? Ascii::toUpper(c) : Ascii::toLower(c);
            startOfWord = separator;
        }
        return out;
    }
    // Case mapping goes through ICU so that names beyond ASCII read out properly.
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString result;
    bool startOfWord = true;
    for (std::int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        i += U16_LENGTH(c);
        const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (separator) {
            result.append(c);
            startOfWord = true;
            continue;
        }
        icu::UnicodeString one(c);
        if (startOfWord) {
            one.toUpper(icu::Locale::getRoot());
        } else {
            one.toLower(icu::Locale::getRoot());
        }
        result.append(one);
        startOfWord = false;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

}  // namespace rf::menus
