#include "App/Menus/Kit/MenuStyle.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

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
