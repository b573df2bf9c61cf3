#include "TankSimulation/Text/UnicodeText.hpp"

#include <memory>
#include <optional>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace rf::text {
namespace {

struct DecodedScalar {
    char32_t value;
    std::size_t length;
};

// Decodes one scalar at `i` of strictly valid UTF-8; nothing for a malformed sequence.
std::optional<DecodedScalar> decodeAt(std::string_view s, std::size_t i) {
    const CodePointRead read = codePointAt(s, i);
    if (!read.valid) return std::nullopt;
    return DecodedScalar{read.value, read.length};
}

// ICU's normaliser, or null when its data cannot be loaded (the packaged library has it).
const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? normalizer : nullptr;
}

bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControlCharacter(char32_t c) {
    return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR || isNewline(c) ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL);
}

// Walks the extended grapheme clusters of valid UTF-8, calling `visit(begin, end)` with byte
// offsets until it returns false.
template <typename Visit>
void forEachCharacter(std::string_view utf8, Visit visit) {
    if (utf8.empty()) {
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> textHandle(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status),
        &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks.get(), textHandle.get(), &status);
    }
    if (U_FAILURE(status)) {
        // ICU without its break data cannot happen with the packaged library; fall back to
        // whole scalars so text is never lost.
        for (std::size_t i = 0; i < utf8.size();) {
            const auto scalar = decodeAt(utf8, i);
            const std::size_t next = i + (scalar ? scalar->length : 1);
            if (!visit(i, next)) {
                return;
            }
            i = next;
        }
        return;
    }
    std::size_t begin = 0;
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
        const auto endOffset = static_cast<std::size_t>(end);
        if (!visit(begin, endOffset)) {
            return;
        }
        begin = endOffset;
    }
}

}  // namespace

CodePointRead codePointAt(std::string_view utf8, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    // The sequence's length and the range its second byte must be in: that byte alone rules
    // out overlong forms, surrogates and what lies beyond U+10FFFF.
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // A continuation byte, an overlong lead (C0, C1) or one beyond U+10FFFF.
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= utf8.size()) return {0xFFFD, k, false};
        const unsigned char c = byte(at + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {0xFFFD, k, false};
        value = (value << 6) | (c & 0x3Fu);
    }
    return {value, length, true};
}

namespace {

bool isSeparator(char32_t c) {
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x85 || isSeparator(c);
}

bool isLayoutWhiteSpace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || isSeparator(c);
}

bool hangsAtLineEnd(char32_t c) { return c == '\t' || isSeparator(c); }

bool separatesTypedWords(char32_t c) { return c == ' ' || c == '\t' || c == '\n'; }

bool startsCodePoint(std::string_view utf8, std::size_t at) {
    return at >= utf8.size() || !U8_IS_TRAIL(static_cast<unsigned char>(utf8[at]));
}

std::size_t codePointStart(std::string_view utf8, std::size_t at) {
    if (at >= utf8.size()) return utf8.size();
    while (at > 0 && !startsCodePoint(utf8, at)) --at;
    return at;
}

bool isValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto scalar = decodeAt(bytes, i);
        if (!scalar) {
            return false;
        }
        i += scalar->length;
    }
    return true;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t count = 0;
    forEachCharacter(utf8, [&](std::size_t, std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string prefixCharacters(std::string_view utf8, std::size_t maxCharacters) {
    std::size_t count = 0;
    std::size_t cut = 0;
    forEachCharacter(utf8, [&](std::size_t, std::size_t end) {
        if (count == maxCharacters) {
            return false;
        }
        ++count;
        cut = end;
        return true;
    });
    return std::string(utf8.substr(0, cut));
}

std::string prefixWholeCharactersFittingBytes(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) {
        return std::string(utf8);
    }
    std::size_t cut = 0;
    forEachCharacter(utf8, [&](std::size_t, std::size_t end) {
        if (end > maxBytes) {
            return false;
        }
        cut = end;
        return true;
    });
    return std::string(utf8.substr(0, cut));
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const CodePointRead read = codePointAt(utf8, i);
        units += read.value > 0xFFFF ? 2 : 1;
        i += read.length;
    }
    return units;
}

std::string prefixWholeCharactersFittingUtf16(std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t cut = 0;
    forEachCharacter(utf8, [&](std::size_t begin, std::size_t end) {
        units += utf16Length(utf8.substr(begin, end - begin));
        if (units > maxUnits) {
            return false;
        }
        cut = end;
        return true;
    });
    return std::string(utf8.substr(0, cut));
}

std::string trimWhitespaceAndNewlines(std::string_view utf8) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenContent = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto scalar = decodeAt(utf8, i);
        const std::size_t length = scalar ? scalar->length : 1;
        if (!scalar || !isWhitespaceOrNewline(scalar->value)) {
            if (!seenContent) {
                begin = i;
                seenContent = true;
            }
            end = i + length;
        }
        i += length;
    }
    return seenContent ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

std::string withoutControlCharacters(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    // Controls never join a cluster with what surrounds them, so a cluster that starts with
    // one is that control alone; a cluster holding invalid bytes goes whole.
    forEachCharacter(text, [&](std::size_t begin, std::size_t end) {
        const std::string_view character = text.substr(begin, end - begin);
        const auto first = decodeAt(text, begin);
        if (first && !isControlCharacter(first->value) && isValidUtf8(character)) {
            kept.append(character);
        }
        return true;
    });
    return kept;
}

std::string withControlsEscaped(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    const auto escape = [&](std::string_view bytes) {
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += hex[byte >> 4];
            result += hex[byte & 0xFu];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = decodeAt(text, i);
        const std::size_t length = scalar ? scalar->length : 1;
        const std::string_view bytes = text.substr(i, length);
        if (!scalar || scalar->value == '%' || isControlCharacter(scalar->value)) {
            escape(bytes);
        } else {
            result.append(bytes);
        }
        i += length;
    }
    return result;
}

std::string collapsedWhitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t runBegin = 0;
    std::size_t runLength = 0;   // characters in the run of white space before `i`
    bool runIsOneSpace = false;  // the run is one space character that may stay as it is
    const auto endRun = [&](std::size_t runEnd) {
        if (runLength == 1 && runIsOneSpace) {
            result.append(text.substr(runBegin, runEnd - runBegin));
        } else if (runLength > 0) {
            result += ' ';
        }
        runLength = 0;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = decodeAt(text, i);
        const std::size_t length = scalar ? scalar->length : 1;
        if (scalar && isWhitespaceOrNewline(scalar->value)) {
            if (runLength == 0) {
                runBegin = i;
                runIsOneSpace =
                    u_charType(static_cast<UChar32>(scalar->value)) == U_SPACE_SEPARATOR;
            }
            ++runLength;
        } else {
            endRun(i);
            result.append(text.substr(i, length));
        }
        i += length;
    }
    endRun(text.size());
    return result;
}

std::vector<std::string> splitLines(std::string_view utf8) {
    std::vector<std::string> pieces;
    std::size_t pieceBegin = 0;
    forEachCharacter(utf8, [&](std::size_t begin, std::size_t end) {
        const auto first = decodeAt(utf8, begin);
        if (first && isNewline(first->value)) {
            if (begin > pieceBegin) {
                pieces.emplace_back(utf8.substr(pieceBegin, begin - pieceBegin));
            }
            pieceBegin = end;
        }
        return true;
    });
    if (pieceBegin < utf8.size()) {
        pieces.emplace_back(utf8.substr(pieceBegin));
    }
    return pieces;
}

bool isComposed(std::string_view utf8) {
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool normalized = normalizer->isNormalizedUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), status);
    return U_FAILURE(status) || normalized;
}

std::string composed(std::string_view utf8) {
    const icu::Normalizer2* normalizer = nfc();
    if (normalizer == nullptr) {
        return std::string(utf8);
    }
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(utf8);
    return result;
}

bool isCombiningMark(char32_t c) {
    // Below U+0300 there are none; most text never needs the property table.
    if (c < 0x0300) return false;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace rf::text
