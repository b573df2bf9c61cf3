/*
 * Checks the DNS-SD TXT record a session advertises and the helpers that read one back.
 * makeTXTRecord and makeListenerTXTRecord turn an Advertisement into ordered key/value entries.
 * txtEntryStrings renders those entries as key=value strings, parseTxtEntries turns received
 * strings into a dictionary, and the parseDecimal functions read its numbers. Names are trimmed by
 * whole characters, both to a character count and to the byte limit of one entry.
 * serviceInstanceName trims the instance label the same way, and the last test ties the write path
 * to the read path.
 */
#include "TankNetworking/Transport/TxtRecord.hpp"

#include <gtest/gtest.h>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::testing {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Builds piece repeated count times, so a count of 0 gives an empty string; the tests use it for
// names whose byte and character lengths are easy to work out.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Entries come out in the fixed order v, sid, name, players, max, with udp appended last only when
// the advertisement holds a datagram port. Advertisement fields are given positionally here as
// name, session id, players, max and datagram port.
TEST(TxtRecord, KeysInOrderWithUdpOnlyWhenGiven) {
    // Thirty letters, so the first case shows the name cut to its first 24 characters.
    const std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    struct Case {
        const char* name;
        Advertisement advertisement;
        Entries entries;
    };
    // The second case uses the largest uint32 session id, which is written out in full decimal.
    const Case cases[] = {
        {"same ports: no udp, name cut to 24 characters",
         {thirty, 77, 3, 10, std::nullopt},
         {{"v", "2"},
          {"sid", "77"},
          {"name", "ABCDEFGHIJKLMNOPQRSTUVWX"},
          {"players", "3"},
          {"max", "10"}}},
        {"other datagram port: udp last",
         {"Alice", 4294967295u, 0, 32, 5001},
         {{"v", "2"},
          {"sid", "4294967295"},
          {"name", "Alice"},
          {"players", "0"},
          {"max", "32"},
          {"udp", "5001"}}},
        {"empty name stays empty",
         {"", 0, 1, 1, std::nullopt},
         {{"v", "2"}, {"sid", "0"}, {"name", ""}, {"players", "1"}, {"max", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeTXTRecord(c.advertisement).entries, c.entries);
    }
}

// makeListenerTXTRecord takes the ports from its own tcp and udp arguments and ignores the
// advertisement's port even when it is set. In these cases udp appears only when the udp port is
// known and differs from the tcp port.
TEST(TxtRecord, ListenerRecordCarriesOnlyADifferentDatagramPort) {
    using Port = std::optional<std::uint16_t>;
    struct Case {
        const char* name;
        Port advertised;
        Port tcp;
        Port udp;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"both 5000", std::nullopt, 5000, 5000, std::nullopt},
        {"datagram port elsewhere", std::nullopt, 5000, 5001, "5001"},
        {"datagram port not yet known", std::nullopt, 5000, std::nullopt, std::nullopt},
        {"both unknown", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"the advertisement's own port is not used", 1234, 5000, 5000, std::nullopt},
        {"the listener's port wins over the advertisement's", 1234, 5000, 5002, "5002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = makeListenerTXTRecord({"Alice", 77, 3, 10, c.advertised}, c.tcp, c.udp);
        EXPECT_EQ(record.value("udp"), c.expected);
        // The session id still comes from the advertisement, whatever ports are passed.
        EXPECT_EQ(record.value("sid"), "77");
    }
}

// Each accented e is one character but three bytes, so the 24-character cut keeps 24 of the 26
// pairs, which is 72 bytes, rather than cutting at a byte count.
TEST(TxtRecord, NameCountsCharactersNotBytes) {
    // 26 characters, each "e" plus a combining acute accent (3 bytes).
    const auto accented = repeated("e\xCC\x81", 26);
    const auto record = makeTXTRecord({accented, 1, 1, 2, std::nullopt});
    EXPECT_EQ(record.value("name"), repeated("e\xCC\x81", 24));
}

TEST(TxtRecord, EveryEntryFitsItsLengthByte) {
    // 24 characters of 25 bytes each (a family emoji joined by zero-width joiners) would
    // make a 605-byte entry; the name is cut by whole characters instead.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
        "\xE2\x80\x8D\xF0\x9F\x91\xA6";
    // These asserts guard the premise of the test: one character that is 25 bytes, so the
    // character limit and the byte limit disagree.
    ASSERT_EQ(family.size(), 25u);
    ASSERT_EQ(text::characterCount(family), 1u);
    // Thirty family characters come to 750 bytes, and even 24 of them overflow the entry, so the
    // byte limit of the entry decides the cut.
    const auto record = makeTXTRecord({repeated(family, 30), 1, 1, 2, 7000});
    const auto name = record.value("name").value();
    // Ten whole characters is the most that fits, because an eleventh would bring the entry to 280
    // bytes.
    EXPECT_EQ(name, repeated(family, 10));  // "name=" + 250 bytes = 255
    // Every rendered key=value string must fit, not only the name, because DNS-SD gives each TXT
    // entry a single length byte.
    for (const auto& entry : txtEntryStrings(record)) {
        EXPECT_LE(entry.size(), dnssd::maxTxtEntryBytes) << entry;
    }
    // The trimmed name does not disturb the order: the version entry still comes first.
    EXPECT_EQ(txtEntryStrings(record).front(), "v=2");
}

// serviceInstanceName repairs invalid UTF-8 first, turning byte FF into the three-byte replacement
// character EF BF BD, and then trims the name to 63 bytes without splitting a character.
TEST(TxtRecord, InstanceNameFitsOneLabelByWholeCharacters) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Worked cut: "aa" plus 31 two-byte characters is 64 bytes, one over the limit. Cutting at 63
    // would split the last character, so that character is dropped whole and 62 bytes remain.
    const Case cases[] = {
        {"short name unchanged", "Alice", "Alice"},
        {"70 ASCII letters cut to 63", repeated("x", 70), repeated("x", 63)},
        {"63 bytes exactly with two-byte characters", "a" + repeated("\xC3\xA9", 31),
         "a" + repeated("\xC3\xA9", 31)},
        {"a two-byte character across the limit is dropped whole", "aa" + repeated("\xC3\xA9", 31),
         "aa" + repeated("\xC3\xA9", 30)},
        {"invalid UTF-8 is repaired first", "Bob\xFF", "Bob\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = serviceInstanceName(c.input);
        EXPECT_EQ(name, c.expected);
        // Checked on every case, so a name that lands exactly on the limit must pass too.
        EXPECT_LE(name.size(), dnssd::maxInstanceNameBytes);
    }
}

// The three parsers share one grammar: an optional single sign, then one or more ASCII digits,
// with leading zeros allowed and nothing before or after. Each result is checked against its
// type's range, so "256" fails only for uint8 and "-0" gives 0 even for the unsigned types. Text
// beyond the int64 range gives nullopt rather than wrapping.
TEST(TxtRecord, DecimalIntegers) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> u8;
        std::optional<std::uint32_t> u32;
        std::optional<std::int64_t> i64;
    };
    const Case cases[] = {
        {"2", 2, 2, 2},
        {"+2", 2, 2, 2},
        {"-0", 0, 0, 0},
        {"-1", std::nullopt, std::nullopt, -1},
        {"007", 7, 7, 7},
        {"255", 255, 255, 255},
        {"256", std::nullopt, 256, 256},
        {"300", std::nullopt, 300, 300},
        {"4294967295", std::nullopt, 4294967295u, 4294967295},
        {"4294967296", std::nullopt, std::nullopt, 4294967296},
        {"9223372036854775807", std::nullopt, std::nullopt, INT64_MAX},
        {"-9223372036854775808", std::nullopt, std::nullopt, INT64_MIN},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {" 2", std::nullopt, std::nullopt, std::nullopt},
        {"2 ", std::nullopt, std::nullopt, std::nullopt},
        {"+-2", std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt, std::nullopt},
        {"\xD9\xA3", std::nullopt, std::nullopt, std::nullopt},  // Arabic-Indic digit three
    };
    for (const auto& c : cases) {
        // The quotes make the leading-space and trailing-space cases visible in a failure message.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(parseDecimalUInt8(c.text), c.u8);
        EXPECT_EQ(parseDecimalUInt32(c.text), c.u32);
        EXPECT_EQ(parseDecimalInt64(c.text), c.i64);
    }
}

// Keys are matched without regard to case and come out lower case, and the first of a repeated key
// wins, so SID=7 beats sid=8. A value is everything after the first '='. An entry with no '=' gets
// an empty value, an entry with an empty key is dropped, and invalid UTF-8 in a value is repaired.
TEST(TxtRecord, ReceivedEntriesAsDictionary) {
    const TxtDictionary expected{
        {"sid", "7"}, {"name", "Bob\xEF\xBF\xBD"}, {"flag", ""}, {"players", "a=b"}};
    EXPECT_EQ(parseTxtEntries({"SID=7", "sid=8", "name=Bob\xFF", "flag", "=orphan", "players=a=b"}),
              expected);
}

// Round trip through the strings actually sent: the non-ASCII name comes back unchanged, and each
// number reads back with the parser used on received records.
TEST(TxtRecord, WrittenRecordReadsBack) {
    const auto record = makeTXTRecord({"Zoë", 123456, 4, 8, 6001});
    const auto dictionary = parseTxtEntries(txtEntryStrings(record));
    EXPECT_EQ(dictionary.at("name"), "Zoë");
    EXPECT_EQ(parseDecimalUInt32(dictionary.at("sid")), 123456u);
    EXPECT_EQ(parseDecimalInt64(dictionary.at("players")), 4);
    EXPECT_EQ(parseDecimalInt64(dictionary.at("max")), 8);
    EXPECT_EQ(parseDecimalUInt8(dictionary.at("v")), 2);
}

}  // namespace
}  // namespace rf::testing
