// Configuration, identity, the service status and its snapshot, records and errors, tokens and
// the description limit: pure values, as tables of worked examples.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "RavoRovurar/Core/BackendError.hpp"
#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Core/BackendRecords.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Core/ServiceText.hpp"
#include "RavoRovurar/Core/StrictJson.hpp"
#include "RavoRovurar/Identity/KeychainBlob.hpp"

namespace rf {
namespace {

// Builds a bundle with the same fixed identifier for every test and only the info entries varying,
// so identity differences come from the info map alone.
AppBundle bundle(std::map<std::string, std::string> info) {
    return AppBundle{"com.vellard.Rumblefield", std::move(info)};
}

TEST(ClientIdentity, ReadsTheBundleWithItsFallbacks) {
    EXPECT_EQ(
        ClientIdentity::current(bundle({{"CFBundleShortVersionString", "1.4"},
                                        {"CFBundleVersion", "52"},
                                        {"RumblefieldDistributionChannel", "direct"}})),
        (ClientIdentity{"com.vellard.Rumblefield", "1.4", "52", DistributionChannel::direct}));
    // Only the exact raw value "direct" selects the direct channel: a capital letter, a trailing
    // space, an empty value and even "app-store" all land on appStore, so the channel key is
    // neither trimmed nor case-folded.
    for (const auto* channel : {"Direct", "direct ", "", "app-store"}) {
        EXPECT_EQ(
            ClientIdentity::current(bundle({{"RumblefieldDistributionChannel", channel}})).channel,
            DistributionChannel::appStore)
            << channel;
    }
    // An empty bundle gives empty strings and appStore rather than failing, so each missing key
    // has a fallback.
    const auto bare = ClientIdentity::current(AppBundle{});
    EXPECT_EQ(bare, (ClientIdentity{"", "", "", DistributionChannel::appStore}));
    // Two identities that differ only in channel compare unequal, so equality includes the
    // channel.
    EXPECT_NE(ClientIdentity::current(bundle({{"RumblefieldDistributionChannel", "direct"}})),
              ClientIdentity::current(bundle({})));
}

// Raw values are the hyphenated strings; the enum's own case name "appStore" yields nullopt, so
// raw values are not derived from case names.
TEST(DistributionChannel, RawValues) {
    EXPECT_EQ(DistributionChannels::fromRawValue("app-store"), DistributionChannel::appStore);
    EXPECT_EQ(DistributionChannels::fromRawValue("direct"), DistributionChannel::direct);
    EXPECT_EQ(DistributionChannels::fromRawValue("appStore"), std::nullopt);
    EXPECT_EQ(DistributionChannels::rawValue(DistributionChannel::appStore), "app-store");
}

// Comparing addresses shows that production() hands back a reference to one shared instance, not a
// new value on each call.
TEST(BackendConfiguration, ProductionIsOneHttpsValue) {
    const auto& first = BackendConfiguration::production();
    EXPECT_EQ(&first, &BackendConfiguration::production());
    EXPECT_EQ(first.baseURL.scheme, "https");
    EXPECT_EQ(first.headerPrefix, "X-Rumblefield");
}

// A run talks to the build's service, or to a stand-in on this machine that the environment
// names, or, when it names anything else, to no service at all.
TEST(BackendConfiguration, ARunTalksToTheBuildsServiceAStandInOnThisMachineOrNone) {
    // With no environment value, the run uses exactly the production configuration.
    EXPECT_EQ(BackendConfiguration::forRun(std::nullopt), BackendConfiguration::production());
    const struct {
        const char* standIn;
        bool used;
        const char* why;
    } cases[] = {
        {"http://127.0.0.1:8080/rumblefield/", true, "plain http on the loopback"},
        {"https://localhost:8443/", true, "https on the loopback"},
        {"http://[::1]:8080/", true, "IPv6's loopback"},
        {"http://[::ffff:127.0.0.1]:8080/", true, "IPv4's loopback mapped into IPv6"},
        {"https://service.example/rumblefield/", false, "https off the machine"},
        {"http://service.example/rumblefield/", false, "plain http off the machine"},
        {"https://127.evil.example/", false, "a name that starts with 127."},
        {"https://192.0.2.1/", false, "an address off the machine"},
        {"http://localhost./", false, "a name libcurl asks the resolver for"},
        {"ftp://127.0.0.1/", false, "neither http nor https"},
        {"file:///tmp/service", false, "no host"},
        {"https://:8443/", false, "an empty host"},
        {"http:///127.0.0.1:8080/", false, "no host, where libcurl would read one in the path"},
        {"127.0.0.1:8080", false, "no scheme"},
        {"", false, "nothing"},
    };
    for (const auto& row : cases) {
        const auto service = BackendConfiguration::forRun(std::string(row.standIn));
        if (!row.used) {
            EXPECT_EQ(service, std::nullopt) << row.standIn << ": " << row.why;
            continue;
        }
        // ASSERT ends the whole test, not just this row, because the dereferences below need a
        // value.
        ASSERT_TRUE(service.has_value()) << row.standIn << ": " << row.why;
        EXPECT_EQ(service->baseURL.text(), row.standIn) << row.why;
        EXPECT_EQ(service->headerPrefix, "X-Rumblefield") << row.why;
    }
}

TEST(ServiceStatus, PrereleaseRule) {
    // expected is true when the app is newer than production and false when it is not. nullopt
    // means one of the two versions could not be read.
    struct Case {
        std::string app;
        std::optional<std::string> production;
        std::optional<bool> expected;
    };
    // Parts compare as numbers: "1.10" is above "1.9", and "01.2" equals "1.2". "1.2" against
    // "1.2.0" is false, so a missing part does not make the app newer. An absent, empty or blank
    // production version means no version is known, and the answer is true. Production is trimmed
    // of Unicode white space, including no-break spaces, line separators and NEL, but a zero-width
    // space is not trimmed. The app version is not trimmed at all (" 1.2" fails). A ten-digit part
    // is rejected while a nine-digit one is accepted.
    const std::vector<Case> cases{
        {"1.2", "1.2.0", false},
        {"1.3", "1.2.9", true},
        {"1.10", "1.9", true},
        {"2.0", " 1.9\n", true},
        {"2.0", std::nullopt, true},
        {"2.0", "", true},
        {"2.0", "   ", true},
        {"2.0",
         "\u00A0"
         "1.9\u00A0",
         true},  // no-break spaces
        {"2.0",
         "\u2028"
         "1.9\u2029\u0085",
         true},                           // line and paragraph separators, NEL
        {"2.0", "\u3000\u2003\t", true},  // ideographic and em space only: no version known
        {"1.9",
         "\u00A0"
         "1.9\u00A0",
         false},
        {"2.0",
         "\u200B"
         "1.9",
         std::nullopt},  // a zero-width space is not white space
        {"01.2", "1.2", false},
        {"1.2", "1.2 beta", std::nullopt},
        {"1.2", "1.3", false},
        {"2.0-beta", "1.0", std::nullopt},
        {"1.2.3.4", "1.0", std::nullopt},
        {"1..2", "1.0", std::nullopt},
        {"1.2.", "1.0", std::nullopt},
        {"v1.2", "1.0", std::nullopt},
        {"1234567890", "1.0", std::nullopt},
        {"", "1.0", std::nullopt},
        {" 1.2", "1.0", std::nullopt},
        {"999999999.0", "1.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceStatus::isPrereleaseVersion(c.app, c.production), c.expected)
            << c.app << " vs " << c.production.value_or("(none)");
    }
}

// Both flags are required booleans: a missing diagnosticsEnabled, or 1 in place of true, throws
// JsonDecodingError instead of being coerced.
TEST(ServiceStatus, JsonForm) {
    EXPECT_THROW(ServiceStatus::fromJson(nlohmann::json::parse(R"({"accountConfigured":true})")),
                 JsonDecodingError);
    EXPECT_THROW(ServiceStatus::fromJson(
                     nlohmann::json::parse(R"({"accountConfigured":1,"diagnosticsEnabled":true})")),
                 JsonDecodingError);
    // A null isPrerelease decodes as absent, and unknown keys such as "x" are ignored.
    const auto bare = ServiceStatus::fromJson(nlohmann::json::parse(
        R"({"accountConfigured":true,"diagnosticsEnabled":false,"isPrerelease":null,"x":1})"));
    EXPECT_EQ(bare, (ServiceStatus{std::nullopt, std::nullopt, true, false}));
    // toJson leaves out absent optionals instead of writing null, so only the two flags remain.
    EXPECT_EQ(bare.toJson(),
              nlohmann::json({{"accountConfigured", true}, {"diagnosticsEnabled", false}}));
}

TEST(ServiceSnapshot, TrustedOnlyForTheSameAppAndChannel) {
    // Field order is production version, prerelease flag, accountConfigured, diagnosticsEnabled.
    // The snapshot adds bundle ID, app version, check time and channel, and its channel here is
    // absent.
    const ServiceStatus status{"1.0", false, true, true};
    const ServiceSnapshot snapshot{status, "com.vellard.Rumblefield", "1.0", 1.5, std::nullopt};
    const ClientIdentity direct{"com.vellard.Rumblefield", "1.0", "1", DistributionChannel::direct};
    auto appStore = direct;
    appStore.channel = DistributionChannel::appStore;
    auto other = direct;
    other.bundleID = "com.example.other";
    auto newer = direct;
    newer.version = "1.1";

    // A snapshot with no recorded channel is returned for the direct identity but refused for
    // appStore, and any other bundle ID is refused.
    EXPECT_EQ(snapshot.statusFor(direct), status);
    EXPECT_EQ(snapshot.statusFor(appStore), std::nullopt);
    EXPECT_EQ(snapshot.statusFor(other), std::nullopt);
    // For a newer app version the status is still returned, but isPrerelease is worked out afresh:
    // 1.1 against production 1.0 gives true.
    EXPECT_EQ(snapshot.statusFor(newer)->isPrerelease, true);

    auto disagreeing = snapshot;
    disagreeing.status.isPrerelease = true;
    // At the same app version the stored flag is kept as it is, even though 1.0 against 1.0 would
    // compute false.
    EXPECT_EQ(disagreeing.statusFor(direct)->isPrerelease, true);
    auto absent = snapshot;
    absent.status.isPrerelease.reset();
    // With no stored flag, the newer version gets nullopt rather than a computed answer.
    EXPECT_EQ(absent.statusFor(newer)->isPrerelease, std::nullopt);
    auto letters = snapshot;
    letters.status.productionVersion = "abc";
    // An unreadable production version ("abc") makes the recomputed flag nullopt.
    EXPECT_EQ(letters.statusFor(newer)->isPrerelease, std::nullopt);
}

TEST(ServiceSnapshot, JsonRoundTripWithANumericDate) {
    const ServiceStatus status{"1.0", false, true, true};
    const ServiceSnapshot snapshot{status, "com.vellard.Rumblefield", "1.0", 787654321.25,
                                   DistributionChannel::appStore};
    const auto json = snapshot.toJson();
    // checkedAt is written as a floating-point number, and the channel as its raw value
    // "app-store".
    EXPECT_TRUE(json.at("checkedAt").is_number_float());
    EXPECT_EQ(json.at("channel"), "app-store");
    // Passing the dump through StrictJson::parse and back gives an equal snapshot, so the float
    // time survives the round trip.
    EXPECT_EQ(ServiceSnapshot::fromJson(StrictJson::parse(json.dump())), snapshot);
    auto withoutChannel = json;
    withoutChannel.erase("channel");
    // A missing channel decodes as nullopt, but a channel that is present and unknown throws.
    EXPECT_EQ(ServiceSnapshot::fromJson(withoutChannel).channel, std::nullopt);
    withoutChannel["channel"] = "appStore";
    EXPECT_THROW(ServiceSnapshot::fromJson(withoutChannel), JsonDecodingError);
    // Malformed text surfaces as JsonDecodingError, the same error type the decoders throw.
    EXPECT_THROW(StrictJson::parse("{damaged"), JsonDecodingError);
}

TEST(ServiceSnapshot, KeptInTheUserDefaults) {
    InMemoryServiceDefaults defaults;
    // read gives nullopt both when nothing is stored and when the stored data will not decode.
    EXPECT_EQ(ServiceSnapshot::read(defaults), std::nullopt);
    defaults.setData(ServiceSnapshot::defaultsKey, "{damaged");
    EXPECT_EQ(ServiceSnapshot::read(defaults), std::nullopt);
    // A failed read leaves the damaged data in place; reading never erases it.
    EXPECT_EQ(defaults.data(ServiceSnapshot::defaultsKey), "{damaged");
    const ServiceSnapshot snapshot{
        {std::nullopt, true, false, true}, "b", "2.0", 0.5, DistributionChannel::direct};
    snapshot.write(defaults);
    EXPECT_EQ(ServiceSnapshot::read(defaults), snapshot);
}

// The service's texts are cleaned as they are decoded, and an account's as the keyring gives it
// back, each bounded by the place it is shown; an identifier is kept exactly as sent (request
// bodies carry it back) and only its tag in a log line is cleaned and cut, by characters. The
// stored token is no text to clean: it has a shape of its own (BearerTokenShape).
TEST(ServiceText, TextsAreCleanedAndBoundedByTheirPlacesAndIdentifiersKeptAsSent) {
    // The bounds come from the 300-character row: name 64, email 254, reference 64, tag 8.
    const struct {
        const char* why;
        std::string sent;
        std::string name;
        std::string email;
        std::string reference;
        std::string tag;
    } rows[] = {
        {"empty stays empty: no row shows, and a tag says it is blank", "", "", "", "", "(blank)"},
        {"only controls: nothing left", "\r\n\t\u202E\x1B", "", "", "", "(blank)"},
        {"an override and breaks", "\u202Eab\r\ncd\u2069", "ab cd", "ab cd", "ab cd", "ab cd"},
        {"300 characters, each cut at its bound", std::string(300, 'x'), std::string(64, 'x'),
         std::string(254, 'x'), std::string(64, 'x'), std::string(8, 'x')},
        {"letters with their marks kept", "Zo\u00EB \u738B", "Zo\u00EB \u738B", "Zo\u00EB \u738B",
         "Zo\u00EB \u738B", "Zo\u00EB \u738B"},
        // Eight bytes end inside the override as sent and inside the first ideograph once
        // cleaned; the e and its accent are two code points of one character.
        {"an escape sequence, a line break and an override ahead of a cut",
         "\x1B[2J\r\n\u202Ee\u0301\u738B\u5C0F\u660E-0001", "[2J e\u0301\u738B\u5C0F\u660E-0001",
         "[2J e\u0301\u738B\u5C0F\u660E-0001", "[2J e\u0301\u738B\u5C0F\u660E-0001",
         "[2J e\u0301\u738B\u5C0F\u660E"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto summary = AccountSummary::fromJson(
            nlohmann::json{{"accountID", row.sent}, {"email", row.sent}, {"name", row.sent}});
        // The accountID is kept byte for byte, whatever it contains.
        EXPECT_EQ(summary.accountID, row.sent);
        EXPECT_EQ(summary.name, row.name);
        EXPECT_EQ(summary.email, row.email);
        // 43 characters from the URL-safe alphabet, the same shape BackendToken::random produces.
        // It passes through decoding unchanged.
        const std::string token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_x";
        const auto stored = StoredAccount::fromJson(nlohmann::json{{"accountID", row.sent},
                                                                   {"token", token},
                                                                   {"appleUserID", row.sent},
                                                                   {"email", row.sent},
                                                                   {"name", row.sent}});
        // The stored account keeps accountID and appleUserID exactly as sent but cleans email and
        // name, just as the summary does.
        EXPECT_EQ(stored, (StoredAccount{row.sent, token, row.sent, row.email, row.name}));
        const auto receipt = DiagnosticReceiptJson::fromJson(
            nlohmann::json{{"id", "d"}, {"reference", row.sent}, {"receivedAt", "now"}});
        EXPECT_EQ(receipt.reference, row.reference);
        // An empty identifier, or one left empty by cleaning, is tagged "(blank)" so a log line
        // never shows an empty gap.
        EXPECT_EQ(ServiceText::identifierTag(row.sent), row.tag);
    }
}

TEST(StoredAccount, JsonRules) {
    const auto account = StoredAccount::fromJson(nlohmann::json::parse(
        R"({"accountID":"A","token":"","appleUserID":"U","email":"e","name":"n","extra":true})"));
    // An empty token still decodes; hasToken reports false rather than decoding failing.
    EXPECT_FALSE(account.hasToken());
    // The unknown key "extra" is dropped, so toJson writes exactly the five known keys and the
    // result round-trips equal.
    EXPECT_EQ(account.toJson().size(), 5u);
    EXPECT_EQ(StoredAccount::fromJson(account.toJson()), account);
    // Without appleUserID, decoding throws.
    EXPECT_THROW(StoredAccount::fromJson(nlohmann::json::parse(
                     R"({"accountID":"A","token":"t","email":"e","name":"n"})")),
                 JsonDecodingError);
}

TEST(CheckInResponse, DecodesFlatStatusAndOptionalAccount) {
    const std::string status = R"("accountConfigured":true,"diagnosticsEnabled":true)";
    struct Case {
        std::string json;
        bool decodes;
    };
    // The status flags must sit at the top level; nesting them under "status" fails. The session
    // must be present and a known value, and "other" fails. account may be missing or null, but a
    // present account needs email and name, though empty strings are accepted.
    const std::vector<Case> cases{
        {"{" + status + R"(,"session":"valid"})", true},
        {"{" + status + R"(,"session":"valid","account":null})", true},
        {"{" + status + R"(,"session":"expired","account":{"accountID":"A","email":"","name":""}})",
         true},
        {"{" + status + R"(,"session":"other"})", false},
        {"{" + status + "}", false},
        {R"({"status":{)" + status + R"(},"session":"none"})", false},
        {"{" + status + R"(,"session":"none","account":{"accountID":"A"}})", false},
        {R"({"accountConfigured":true,"session":"none"})", false},
    };
    for (const auto& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(CheckInResponse::fromJson(nlohmann::json::parse(c.json))) << c.json;
        } else {
            EXPECT_THROW(CheckInResponse::fromJson(nlohmann::json::parse(c.json)),
                         JsonDecodingError)
                << c.json;
        }
    }
    // A missing account decodes as nullopt.
    EXPECT_EQ(
        CheckInResponse::fromJson(nlohmann::json::parse("{" + status + R"(,"session":"valid"})"))
            .account,
        std::nullopt);
}

TEST(BackendError, TextsForTheUserAndTheLog) {
    struct Case {
        BackendError error;
        std::string user;
        std::string log;
    };
    // 401, 403, 413, 429 and 503 each have their own text. Any other code, such as 500 or 400,
    // falls to a generic text that quotes the number. Log texts name only the case and, for a
    // status, its code.
    const std::vector<Case> cases{
        {BackendError::status(401), "Your sign-in expired. Sign in with Apple again.",
         "BackendError.status(401)"},
        {BackendError::status(403), "This is not available for this version of Rumblefield.",
         "BackendError.status(403)"},
        {BackendError::status(413),
         "The log archive is too large to send. Choose a shorter timeframe and try again.",
         "BackendError.status(413)"},
        {BackendError::status(429), "Too many requests. Wait a little and try again.",
         "BackendError.status(429)"},
        {BackendError::status(503),
         "The Rumblefield service is not available right now. Try again later.",
         "BackendError.status(503)"},
        {BackendError::status(500),
         "The Rumblefield service could not complete the request (HTTP 500).",
         "BackendError.status(500)"},
        {BackendError::status(400),
         "The Rumblefield service could not complete the request (HTTP 400).",
         "BackendError.status(400)"},
        {BackendError::transport("offline"),
         "The service cannot be reached. You can continue to play offline.",
         "BackendError.transport"},
        {BackendError::transport("unavailable"),
         "The service cannot be reached. You can continue to play offline.",
         "BackendError.transport"},
        {BackendError::invalidResponse(),
         "The Rumblefield service gave an answer this version does not understand.",
         "BackendError.invalidResponse"},
    };
    // safeLogDescription yields the same text as the error's own safeDescription for every case.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.user);
        EXPECT_EQ(c.error.safeDescription(), c.log);
        EXPECT_EQ(safeLogDescription(c.error), c.log);
    }
    // A transport error's reason never appears in either text, yet it takes part in equality.
    EXPECT_NE(BackendError::transport("offline"), BackendError::transport("unavailable"));
    EXPECT_EQ(BackendError::status(401), BackendError::status(401));
    EXPECT_NE(BackendError::status(401), BackendError::status(403));
    EXPECT_NE(BackendError::status(401), BackendError::invalidResponse());
}

TEST(BackendLogger, ErrorLinesCarryOnlyTheSafeDescription) {
    LogCapture capture;
    const KeychainFailure failure(-25308);
    BackendLogger::backend().error(
        "Could not store the device identifier; this launch's identifier will not be reused",
        &failure);
    BackendLogger::account().error("No error here", nullptr);
    BackendLogger::account().notice("Label: Ann <a@b.c>");
    // error appends a space and the error's safe description, never its user text, so the keyring
    // message stays out of the log. With nullptr, the trailing space remains, as "No error here "
    // shows.
    EXPECT_EQ(capture.messages("backend"),
              std::vector<std::string>{"Could not store the device identifier; this launch's "
                                       "identifier will not be reused Keychain OSStatus=-25308"});
    // notice passes its text through unchanged; nothing is stripped from it.
    EXPECT_EQ(capture.messages("account"),
              (std::vector<std::string>{"No error here ", "Label: Ann <a@b.c>"}));
    const auto entries = capture.entries();
    // The first entry is the backend error and the last is the notice. Both categories share one
    // subsystem.
    EXPECT_EQ(entries.front().level, LogLevel::error);
    EXPECT_EQ(entries.back().level, LogLevel::notice);
    EXPECT_EQ(entries.front().subsystem, "com.vellard.Rumblefield");
}

TEST(BackendToken, RandomTokensAndHashes) {
    const auto a = BackendToken::random();
    const auto b = BackendToken::random();
    // 43 URL-safe characters is the length of 32 bytes in base64url without padding, since 256
    // bits divided by 6 is 42.67, which rounds up to 43.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, b);
    EXPECT_EQ(
        a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // The hex form is 64 lowercase hexadecimal digits.
    EXPECT_EQ(BackendToken::sha256Hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The base64url form is the same 32-byte digest in unpadded base64url, which is 43 characters.
    EXPECT_EQ(BackendToken::sha256Base64URL("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
    const std::uint8_t bytes[] = {0xfb, 0xff};
    // The bits 11111011 11111111 split into the 6-bit values 62, 63 and 60, the last padded with
    // zeros. These map to "-", "_" and "8", and no "=" is added.
    EXPECT_EQ(BackendToken::base64URL(bytes), "-_8");
}

TEST(DiagnosticDescription, TruncatesInWholeCharacters) {
    // Lengths are counted in UTF-16 units; a character above the BMP counts as two.
    const std::string emoji = "\xF0\x9F\x98\x80";                 // 2 units
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // 4 units
    const std::string skin = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 4 units
    struct Case {
        std::string text;
        std::string expected;
    };
    // The limit is 4000 units, and a cut never splits a character. 3999 a's plus an emoji would be
    // 4001 units, so the whole emoji goes. 3998 plus a flag would be 4002, so both regional
    // indicators go together. 3996 plus the skin-toned thumb is exactly 4000, so only the "b" is
    // cut.
    const std::vector<Case> cases{
        {std::string(4000, 'a'), std::string(4000, 'a')},
        {std::string(4001, 'a'), std::string(4000, 'a')},
        {std::string(3999, 'a') + emoji, std::string(3999, 'a')},
        {std::string(3998, 'a') + emoji, std::string(3998, 'a') + emoji},
        {std::string(3998, 'a') + flag, std::string(3998, 'a')},
        {std::string(3996, 'a') + skin + "b", std::string(3996, 'a') + skin},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiagnosticDescription::truncated(c.text), c.expected) << c.text.size();
    }
    // One emoji plus "a" counts as 2 + 1 = 3 units.
    EXPECT_EQ(DiagnosticDescription::utf16Length(emoji + "a"), 3u);
}

TEST(KeychainFailure, Texts) {
    // The safe text carries only the status number. The user text adds a message for a known code
    // and "unknown error" for any other, and equality compares the code.
    EXPECT_EQ(KeychainFailure(-25308).safeDescription(), "Keychain OSStatus=-25308");
    EXPECT_EQ(KeychainFailure(-25308).errorDescription(),
              "Keychain: The keyring is locked. (-25308)");
    EXPECT_EQ(KeychainFailure(-1).errorDescription(), "Keychain: unknown error (-1)");
    EXPECT_EQ(KeychainFailure(-1), KeychainFailure(-1));
}

}  // namespace
}  // namespace rf
