/*
 * Builds the DNS-SD TXT record a host publishes and reads back the entries a browser finds.
 * makeListenerTXTRecord settles the datagram port and hands over to makeTXTRecord, whose entries
 * txtEntryStrings turns into "key=value" strings. On the reading side, parseTxtEntries passes keys
 * and values through validUtf8. Every number parser shares parseDecimal, which gathers a sign and
 * a 64-bit magnitude, and then narrows the result to its own type.
 */
#include "TankNetworking/Transport/TxtRecord.hpp"

#include <algorithm>
#include <limits>

#include <unicode/unistr.h>

#include "Logging/AsciiCharacters.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {
namespace {

// Sign and magnitude of a decimal integer; none when malformed or beyond 64 bits.
struct Decimal {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Allows one leading sign and then at least one digit, so "", "+" and "-" are all none, as are
// "1a" and " 1".
std::optional<Decimal> parseDecimal(std::string_view text) {
    Decimal result;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr auto limit = std::numeric_limits<std::uint64_t>::max();
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Accepts the digit only if magnitude × 10 + digit stays within 2^64 − 1. For
        // "18446744073709551616", the last step has magnitude 1844674407370955161 against (limit −
        // 6) / 10 = 1844674407370955160, so it fails; with a final 5 the two are equal and the
        // text passes.
        if (result.magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        result.magnitude = result.magnitude * 10 + digit;
    }
    return result;
}

template <typename Unsigned>
std::optional<Unsigned> parseUnsigned(std::string_view text) {
    const auto decimal = parseDecimal(text);
    if (!decimal) {
        return std::nullopt;
    }
    // A sign on zero is harmless, so "-0" gives 0 while "-1" is none.
    if (decimal->negative) {
        return decimal->magnitude == 0 ? std::optional<Unsigned>(0) : std::nullopt;
    }
    // For uint8_t, "255" gives 255 and "256" gives none.
    if (decimal->magnitude > std::numeric_limits<Unsigned>::max()) {
        return std::nullopt;
    }
    return static_cast<Unsigned>(decimal->magnitude);
}

}  // namespace

// A linear search in entry order with an exact, case-sensitive match; the first entry with the key
// wins.
std::optional<std::string> TxtRecord::value(std::string_view key) const {
    for (const auto& [k, v] : entries) {
        if (k == key) {
            return v;
        }
    }
    return std::nullopt;
}

TxtRecord makeTXTRecord(const Advertisement& advertisement) {
    static constexpr std::string_view nameKey = "name";
    // The name is made valid UTF-8 and cut by PlayerName::cut, then trimmed by whole characters to
    // 250 bytes, which leaves room for "name=" in a 255-byte entry.
    const auto name =
        text::prefixWholeCharactersFittingBytes(PlayerName::cut(validUtf8(advertisement.name)),
                                                dnssd::maxTxtEntryBytes - nameKey.size() - 1);

    TxtRecord record;
    // Every value is std::to_string of an integer, so none has leading zeros.
    record.entries = {
        {"v", std::to_string(WireProtocol::version)},
        {"sid", std::to_string(advertisement.sessionID)},
        {std::string(nameKey), name},
        {"players", std::to_string(advertisement.players)},
        {"max", std::to_string(advertisement.maxPlayers)},
    };
    if (advertisement.udpPort) {
        record.entries.emplace_back("udp", std::to_string(*advertisement.udpPort));
    }
    return record;
}

TxtRecord makeListenerTXTRecord(const Advertisement& advertisement,
                                std::optional<std::uint16_t> tcpPort,
                                std::optional<std::uint16_t> udpPort) {
    auto published = advertisement;
    // Both ports absent count as equal, so no udp entry is written; with tcp 5000 and udp 6000 the
    // record carries udp=6000.
    published.udpPort = udpPort == tcpPort ? std::nullopt : udpPort;
    return makeTXTRecord(published);
}

std::vector<std::string> txtEntryStrings(const TxtRecord& record) {
    std::vector<std::string> strings;
    strings.reserve(record.entries.size());
    for (const auto& [key, value] : record.entries) {
        // An entry longer than 255 bytes is left out whole rather than shortened.
        auto entry = key + "=" + value;
        // Only a key of our own could overflow; values are cut where they are made.
        if (entry.size() <= dnssd::maxTxtEntryBytes) {
            strings.push_back(std::move(entry));
        }
    }
    return strings;
}

// The text is made valid UTF-8 first, so the cut works on whole characters.
std::string serviceInstanceName(std::string_view name) {
    return text::prefixWholeCharactersFittingBytes(validUtf8(name), dnssd::maxInstanceNameBytes);
}

TxtDictionary parseTxtEntries(const std::vector<std::string>& entries) {
    TxtDictionary dictionary;
    for (const auto& entry : entries) {
        // The first '=' splits key from value, so "a=b=c" gives key "a" and value "b=c". Without
        // any '=', substr(0, npos) takes the whole entry as the key.
        const auto equals = entry.find('=');
        std::string key = validUtf8(std::string_view(entry).substr(0, equals));
        if (key.empty()) {
            continue;
        }
        // Lowering each key means "SID" and "sid" land on the same dictionary key.
        std::transform(key.begin(), key.end(), key.begin(), Ascii::toLower);
        std::string value = equals == std::string::npos
                                ? std::string()
                                : validUtf8(std::string_view(entry).substr(equals + 1));
        // try_emplace leaves an existing key untouched, so later duplicates are ignored.
        dictionary.try_emplace(std::move(key), std::move(value));
    }
    return dictionary;
}

std::string validUtf8(std::string_view bytes) {
    // Input that is already valid comes back byte for byte.
    if (text::isValidUtf8(bytes)) {
        return std::string(bytes);
    }
    // ICU replaces each ill-formed sequence with U+FFFD when it reads UTF-8.
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
    std::string repaired;
    unicode.toUTF8String(repaired);
    return repaired;
}

std::optional<std::uint8_t> parseDecimalUInt8(std::string_view text) {
    return parseUnsigned<std::uint8_t>(text);
}

std::optional<std::uint32_t> parseDecimalUInt32(std::string_view text) {
    return parseUnsigned<std::uint32_t>(text);
}

std::optional<std::int64_t> parseDecimalInt64(std::string_view text) {
    // The negative range reaches one further than the positive range, so that edge is handled on
    // its own below.
    const auto decimal = parseDecimal(text);
    if (!decimal) {
        return std::nullopt;
    }
    constexpr auto maxPositive =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!decimal->negative) {
        return decimal->magnitude <= maxPositive
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(decimal->magnitude))
                   : std::nullopt;
    }
    if (decimal->magnitude <= maxPositive) {
        return -static_cast<std::int64_t>(decimal->magnitude);
    }
    // −2^63 cannot be reached by negating a positive int64_t, so "-9223372036854775808" returns
    // min directly; "9223372036854775808" is none.
    if (decimal->magnitude == maxPositive + 1) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return std::nullopt;
}

}  // namespace rf
