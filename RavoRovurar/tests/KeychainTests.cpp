// Keyring items, account stores and the device identity: the rules over a scripted keyring,
// then the same items against a real Secret Service (gnome-keyring on a private D-Bus session,
// started by with-test-keyring), and a keyring that is missing or never answers.

#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "Logging/Log.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Identity/AccountStore.hpp"
#include "RavoRovurar/Identity/DeviceIdentity.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

const StoredAccount account{"A1", "session-token-keychain-00000000000000000000", "U1", "a@b.c",
                            "Ann"};

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override { secret(account.token); }
    std::vector<std::string> lines() const { return capture.messages("account"); }

    std::shared_ptr<ScriptedSecretStore> keyring = std::make_shared<ScriptedSecretStore>();
    KeychainBlob blob{"com.vellard.Rumblefield.account", "session", "Rumblefield account", keyring};
    LogCapture capture;
};

TEST_F(KeychainTest, FirstAndSecondWrite) {
    blob.write(std::string("one"));
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"update data-protection",
                                                        "add data-protection", "remove login"}));
    EXPECT_EQ(lines(), std::vector<std::string>{
                           "Saved Rumblefield account in the data-protection keychain"});
    keyring->calls.clear();
    blob.write(std::string("two"));
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"update data-protection", "remove login"}));
    EXPECT_EQ(blob.read(true), "two");
}

TEST_F(KeychainTest, WithoutTheDataProtectionStoreTheLoginStoreServes) {
    keyring->dataProtectionUsable = false;
    blob.write(std::string("data"));
    EXPECT_EQ(keyring->calls,
              (std::vector<std::string>{"update data-protection", "update login", "add login"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "Data-protection keychain unavailable to this build; using the login "
                           "keychain for Rumblefield account",
                           "Saved Rumblefield account in the login keychain"}));
    EXPECT_EQ(blob.read(true), std::nullopt);
    EXPECT_EQ(lines().back(),
              "No Rumblefield account in the data-protection keychain OSStatus=-34018");
    EXPECT_EQ(blob.read(false), "data");
}

TEST_F(KeychainTest, RemovingWhatIsNotThereIsSilent) {
    blob.write(std::nullopt);
    EXPECT_EQ(keyring->calls, (std::vector<std::string>{"remove data-protection", "remove login"}));
    EXPECT_TRUE(lines().empty());
}

TEST_F(KeychainTest, FailuresAreThrownWithOneSafeLine) {
    keyring->failWith = KeychainStatus::interactionNotAllowed;
    try {
        blob.write(std::string("data"));
        ADD_FAILURE();
    } catch (const KeychainFailure& failure) {
        EXPECT_EQ(failure.status(), -25308);
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"Writing Rumblefield account to the "
                                                "data-protection keychain failed Keychain "
                                                "OSStatus=-25308"});
    EXPECT_THROW(blob.read(true), KeychainFailure);
    EXPECT_EQ(lines().back(),
              "Reading Rumblefield account from the data-protection keychain failed Keychain "
              "OSStatus=-25308");
    EXPECT_THROW(blob.write(std::nullopt), KeychainFailure);
    EXPECT_EQ(keyring->calls.back(), "remove data-protection");
}

TEST_F(KeychainTest, NoKeyringAtAllStoresNothingAndReadsNothing) {
    keyring->dataProtectionUsable = false;
    keyring->failWith = KeychainStatus::missingEntitlement;
    try {
        blob.write(std::string("data"));
        ADD_FAILURE();
    } catch (const KeychainFailure& failure) {
        EXPECT_EQ(failure.status(), KeychainStatus::missingEntitlement);
    }
    EXPECT_EQ(blob.read(true), std::nullopt);
    EXPECT_EQ(blob.read(false), std::nullopt);
    EXPECT_TRUE(keyring->items.empty());
}

TEST_F(KeychainTest, AccountStoreLoadsFromEitherStore) {
    KeychainAccountStore store("com.vellard.Rumblefield.account", keyring);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_THAT(lines(), ::testing::Each(::testing::StartsWith("No Rumblefield account")));

    const auto other = StoredAccount{"A2", "", "U2", "", ""};
    keyring->items["com.vellard.Rumblefield.account|session|login"] = other.toJson().dump();
    EXPECT_EQ(store.load(), other);
    keyring->items["com.vellard.Rumblefield.account|session|data-protection"] =
        account.toJson().dump();
    EXPECT_EQ(store.load(), account);

    auto extra = account.toJson();
    extra["more"] = 1;
    keyring->items["com.vellard.Rumblefield.account|session|data-protection"] = extra.dump();
    EXPECT_EQ(store.load(), account);
}

TEST_F(KeychainTest, AnUndecodableAccountIsIgnoredAndKept) {
    KeychainAccountStore store("com.vellard.Rumblefield.account", keyring);
    for (const std::string data : {"not json", R"({"accountID":"A","token":"t"})"}) {
        keyring->items["com.vellard.Rumblefield.account|session|data-protection"] = data;
        LogCapture local;
        EXPECT_EQ(store.load(), std::nullopt);
        const auto written = local.messages("account");
        EXPECT_EQ(std::count(written.begin(), written.end(),
                             "The stored account could not be decoded and is ignored"),
                  1);
        EXPECT_EQ(keyring->items["com.vellard.Rumblefield.account|session|data-protection"], data);
    }
}

TEST_F(KeychainTest, AccountStoreSavesAndRemoves) {
    KeychainAccountStore store("com.vellard.Rumblefield.account", keyring);
    store.save(account);
    EXPECT_EQ(store.load(), account);
    store.save(std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);
    InMemoryAccountStore memory;
    EXPECT_EQ(memory.load(), std::nullopt);
    memory.save(account);
    EXPECT_EQ(memory.load(), account);
}

TEST_F(KeychainTest, DeviceIdentifierFallback) {
    const auto item = [&](bool dataProtection) {
        return std::string("com.vellard.Rumblefield.device|identifier|") +
               (dataProtection ? "data-protection" : "login");
    };
    const std::string stored(43, '*');
    keyring->items[item(true)] = stored;
    EXPECT_EQ(DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring), stored);
    // Anything running as the user can write the item: the service gets it back as it was, and
    // the support line and the sheet name the device by its cleaned tag.
    const std::string written = "\x1B[2J\r\nAB\u202E" + std::string(32, 'x');
    keyring->items[item(true)] = written;
    const auto kept = DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring);
    EXPECT_EQ(kept, written);
    EXPECT_EQ((DeviceDescription{kept, "", "", ""}).shortID(), "[2J ABxx");

    for (const std::size_t size : {42u, 44u}) {
        keyring->items[item(true)] = std::string(size, 'x');
        const auto fresh =
            DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring);
        EXPECT_EQ(fresh.size(), 43u);
        EXPECT_EQ(keyring->items[item(true)], fresh);
    }

    keyring->items.erase(item(true));
    keyring->items[item(false)] = std::string(43, 'L');
    keyring->calls.clear();
    EXPECT_EQ(DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring),
              std::string(43, 'L'));
    EXPECT_THAT(keyring->calls, ::testing::Each(::testing::StartsWith("copy")));

    keyring->items.clear();
    keyring->failWith = KeychainStatus::interactionNotAllowed;
    const auto unstored =
        DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring);
    EXPECT_EQ(unstored.size(), 43u);
    EXPECT_EQ(capture.messages("backend").back(),
              "Could not store the device identifier; this launch's identifier will not be "
              "reused Keychain OSStatus=-25308");
}

TEST(DeviceIdentity, IdentifierRecipe) {
    const auto lower = DeviceIdentity::identifier("3d1219c7c4c5404aaa1f6d2a48adfda4", "a.b");
    EXPECT_EQ(lower, DeviceIdentity::identifier("3D1219C7C4C5404AAA1F6D2A48ADFDA4", "a.b"));
    EXPECT_EQ(lower, BackendToken::sha256Base64URL("a.b:3D1219C7C4C5404AAA1F6D2A48ADFDA4"));
    EXPECT_NE(lower, DeviceIdentity::identifier("3d1219c7c4c5404aaa1f6d2a48adfda4", "a.c"));
    EXPECT_EQ(lower.size(), 43u);
    EXPECT_EQ(lower.find_first_of("+/="), std::string::npos);
}

TEST(DeviceIdentity, MachineFactsFromTheirFiles) {
    TemporaryDirectory directory;
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(directory.path() / name) << text;
        return directory.path() / name;
    };
    DeviceIdentity::Sources sources;
    sources.machineIDFiles = {directory.path() / "missing",
                              write("dbus-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n")};
    sources.productNameFile = write("product", "  ThinkPad X1  \n");
    EXPECT_EQ(DeviceIdentity::platformUUID(sources), "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
    EXPECT_EQ(DeviceIdentity::identifier(*DeviceIdentity::platformUUID(sources), "a.b"),
              BackendToken::sha256Base64URL("a.b:3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"));
    EXPECT_EQ(DeviceIdentity::hardwareModel(sources), "ThinkPad X1");
    // A placeholder in the first file is no id, even with a real one in the second.
    sources.machineIDFiles = {write("placeholder", "uninitialized\n"),
                              write("copy", "3d1219c7c4c5404aaa1f6d2a48adfda4\n")};
    EXPECT_EQ(DeviceIdentity::platformUUID(sources), std::nullopt);
    sources.machineIDFiles = {write("empty", "\n")};
    sources.productNameFile = directory.path() / "missing";
    EXPECT_EQ(DeviceIdentity::platformUUID(sources), std::nullopt);
    EXPECT_FALSE(DeviceIdentity::hardwareModel(sources).empty());

    const std::vector<std::pair<std::string, std::string>> versions{
        {"6.1.0-13-amd64", "Linux 6.1"}, {"6.1.2", "Linux 6.1.2"}, {"5.15.0", "Linux 5.15"},
        {"6.0.1-arch1", "Linux 6.0.1"},  {"6", "Linux 6.0"},       {"06.01.00", "Linux 6.1"}};
    for (const auto& [release, expected] : versions) {
        EXPECT_EQ(DeviceIdentity::systemVersion(release), expected) << release;
    }
    EXPECT_EQ((DeviceDescription{"abcdefghij", "", "", ""}).shortID(), "abcdefgh");
    EXPECT_EQ((DeviceDescription{"abc", "", "", ""}).shortID(), "abc");
    const auto current = DeviceDescription::current("com.vellard.Rumblefield");
    EXPECT_EQ(current.id.size(), 43u);
    EXPECT_TRUE(current.osVersion.starts_with("Linux "));
}

TEST(DeviceIdentity, OnlyARealMachineIdIsAPlatformUUID) {
    const std::string uuid = "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"3d1219c7c4c5404aaa1f6d2a48adfda4", uuid},
        {"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4", uuid},
        {"3D1219C7C4C5404AAA1F6D2A48ADFDA4", "3D1219C7-C4C5-404A-AA1F-6D2A48ADFDA4"},
        {"00000000000000000000000000000000", std::nullopt},
        {"00000000-0000-0000-0000-000000000000", std::nullopt},
        {"uninitialized", std::nullopt},
        {"3d1219c7c4c5404aaa1f6d2a48adfda", std::nullopt},    // 31 digits
        {"3d1219c7c4c5404aaa1f6d2a48adfda4a", std::nullopt},  // 33 digits
        {"3d1219c7c4c5404aaa1f6d2a48adfdag", std::nullopt},   // not hex
        {"3d1219c7 c4c5404aaa1f6d2a48adfda4", std::nullopt},
        {"3d1219c7c-4c5-404a-aa1f-6d2a48adfda4", std::nullopt},  // dashes out of place
        {"{3d1219c7-c4c5-404a-aa1f-6d2a48adfda4}", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [machineID, expected] : cases) {
        EXPECT_EQ(DeviceIdentity::machineUUID(machineID), expected) << machineID;
    }
    // As read from the file: white space and the line break around it are trimmed.
    TemporaryDirectory directory;
    std::ofstream(directory.path() / "machine-id") << " \t3d1219c7c4c5404aaa1f6d2a48adfda4 \n";
    DeviceIdentity::Sources sources;
    sources.machineIDFiles = {directory.path() / "machine-id"};
    EXPECT_EQ(DeviceIdentity::platformUUID(sources), uuid);
}

// The machine id's file is trimmed of the C locale's white space alone, whatever byte stands
// around the id.
TEST(DeviceIdentity, OnlyASCIIWhiteSpaceIsTrimmedFromTheMachineId) {
    const std::string id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    TemporaryDirectory directory;
    DeviceIdentity::Sources sources;
    sources.machineIDFiles = {directory.path() / "machine-id"};
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '\n') continue;  // it ends the line
        const char c = static_cast<char>(byte);
        std::ofstream(directory.path() / "machine-id") << c << id << c << "\n";
        const bool space = std::string_view(" \t\v\f\r").find(c) != std::string_view::npos;
        EXPECT_EQ(DeviceIdentity::platformUUID(sources).has_value(), space) << byte;
    }
}

// The identifier raises the ASCII letters alone, in any locale: in a Latin-1 one, <cctype>
// would raise "\xE9" (é) to "\xC9" and give the machine another identifier.
TEST(DeviceIdentity, TheIdentifierRaisesOnlyASCIILettersInAnyLocale) {
    TemporaryDirectory locales;
    const std::string make = "localedef -i de_DE -f ISO-8859-1 '" +
                             (locales.path() / "de_DE.ISO-8859-1").string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no Latin-1 locale can be made here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = locales.path().string();
    EXPECT_EXIT(
        {
            ::setenv("LOCPATH", path.c_str(), 1);
            if (std::setlocale(LC_ALL, "de_DE.ISO-8859-1") == nullptr) std::_Exit(2);
            if (DeviceIdentity::identifier("3d1219c7-\xE9", "a.b") !=
                BackendToken::sha256Base64URL("a.b:3D1219C7-\xE9")) {
                std::_Exit(1);
            }
            // Without the exit handlers, which would end what the test still holds.
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// The whole rule is worked through in the diagnostics report's tests; here only that the
// device description follows the environment as it is now.
TEST(DeviceIdentity, LocaleFollowsTheEnvironment) {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("LC_ALL", "", 1);
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "sr_RS.UTF-8@latin", 1);
    EXPECT_EQ(DeviceIdentity::currentLocale(), "sr_RS");
    ::setenv("LANG", "", 1);
    EXPECT_EQ(DeviceIdentity::currentLocale(), "en_US_POSIX");
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i]) {
            ::setenv(names[i], saved[i]->c_str(), 1);
        } else {
            ::unsetenv(names[i]);
        }
    }
}

// The real Secret Service: only under with-test-keyring, which starts a private D-Bus session
// and an unlocked gnome-keyring and stops both afterwards.
class SecretServiceKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("RF_TEST_KEYRING") == nullptr) {
            GTEST_SKIP() << "needs a private keyring (RavoRovurar/tests/with-test-keyring)";
        }
    }
};

TEST_F(SecretServiceKeyring, ItemsLiveInTwoStoresKeptApart) {
    auto keyring = makeSecretServiceStore(std::chrono::seconds(10));
    const KeychainBlob blob("com.vellard.Rumblefield.test", "session", "Rumblefield test", keyring);
    blob.write(std::nullopt);
    EXPECT_EQ(blob.read(true), std::nullopt);

    blob.save("login copy", false);
    EXPECT_EQ(blob.read(false), "login copy");
    blob.write(std::string("first"));  // stores, then removes the login copy only
    EXPECT_EQ(blob.read(true), "first");
    EXPECT_EQ(blob.read(false), std::nullopt);
    blob.write(std::string("second"));
    EXPECT_EQ(blob.read(true), "second");

    KeychainAccountStore store("com.vellard.Rumblefield.account", keyring);
    store.save(account);
    EXPECT_EQ(store.load(), account);
    // An item another program wrote: its name and address read back cleaned, its identifiers
    // and token as they were.
    auto written = account.toJson();
    written["name"] = "\u202EnnA\r\nSECOND LINE";
    written["email"] = "\x1B[2Ja@b.c\n";
    KeychainBlob("com.vellard.Rumblefield.account", "session", "Rumblefield account", keyring)
        .write(written.dump());
    EXPECT_EQ(store.load(), (StoredAccount{account.accountID, account.token, account.appleUserID,
                                           "[2Ja@b.c", "nnA SECOND LINE"}));
    store.save(std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);

    const auto id = DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring);
    EXPECT_EQ(DeviceIdentity::storedRandomIdentifier("com.vellard.Rumblefield", keyring), id);
    blob.write(std::nullopt);
}

// A write is refused as by a build without a keyring, and both stores read as empty.
bool storesNothing(std::shared_ptr<SecretStore> keyring) {
    const KeychainBlob blob("com.vellard.Rumblefield.test", "session", "Rumblefield test",
                            std::move(keyring));
    bool refused = false;
    try {
        blob.write(std::string("data"));
    } catch (const KeychainFailure& failure) {
        refused = failure.status() == KeychainStatus::missingEntitlement;
    }
    return refused && !blob.read(true) && !blob.read(false);
}

// Each case changes the process's session bus, so it runs in a child process of its own.
TEST(SecretServiceWithoutKeyring, NoServiceMeansNoStorage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/rumblefield-bus", 1);
            std::_Exit(storesNothing(makeSecretServiceStore(std::chrono::seconds(5))) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SecretServiceWithoutKeyring, ASessionBusIsFoundByAddressOrRuntimeSocket) {
    TemporaryDirectory withBus;
    std::ofstream(withBus.path() / "bus").put('\n');
    TemporaryDirectory withoutBus;
    const auto bus = withBus.path().string();
    const auto empty = withoutBus.path().string();
    struct Row {
        const char* why;
        const char* address;
        const char* runtime;
        bool reachable;
    };
    const Row rows[] = {
        {"an address", "unix:path=/run/user/1000/bus", nullptr, true},
        {"the runtime folder's socket", nullptr, bus.c_str(), true},
        {"an empty address and the socket", "", bus.c_str(), true},
        {"a runtime folder without one", "", empty.c_str(), false},
        {"the address that turns the bus off", "disabled:", bus.c_str(), false},
        {"neither", nullptr, nullptr, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sessionBusReachable(row.address, row.runtime), row.reachable) << row.why;
    }
}

// On a bare X server: no bus address, no socket, but a display on which the D-Bus library
// would launch a bus of its own. The launcher found on the path leaves a mark when run.
TEST(SecretServiceWithoutKeyring, NoSessionBusMeansNoKeyringAndNoLaunchedBus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory directory;
    const auto mark = directory.path() / "launched";
    const auto launcher = directory.path() / "dbus-launch";
    // Only the shell's own commands: the path holds nothing else.
    std::ofstream(launcher) << "#!/bin/sh\n: >'" << mark.string() << "'\nexit 1\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    const auto runtime = directory.path() / "runtime";
    std::filesystem::create_directory(runtime);
    EXPECT_EXIT(
        {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("DISPLAY", ":97", 1);
            ::setenv("PATH", directory.path().c_str(), 1);
            LogCapture capture;
            const bool nothing = storesNothing(makeSecretServiceStore(std::chrono::seconds(5)));
            const auto lines = capture.messages("account");
            const auto said = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
                return line.find("No D-Bus session bus") != std::string::npos;
            });
            // The child runs the test again from its start: the folder is its own.
            const bool launched = std::filesystem::exists(mark);
            std::filesystem::remove_all(directory.path());
            std::_Exit(nothing && said == 1 && !launched ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Makes the process's session bus one that accepts connections and then says nothing.
void useSilentSessionBus(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(fd, 16);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
}

TEST(SecretServiceWithoutKeyring, AKeyringThatNeverAnswersIsGivenUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory directory;
    const auto path = (directory.path() / "bus").string();
    EXPECT_EXIT(
        {
            useSilentSessionBus(path);
            auto keyring = makeSecretServiceStore(std::chrono::milliseconds(300));
            std::optional<std::string> data;
            const auto started = std::chrono::steady_clock::now();
            const auto status = keyring->copy({"s", "a", true}, data);
            const auto waited = std::chrono::steady_clock::now() - started;
            // The call it gave up was cancelled: the store joins it without waiting long.
            const auto joining = std::chrono::steady_clock::now();
            keyring.reset();
            const auto joined = std::chrono::steady_clock::now() - joining;
            std::_Exit(status == KeychainStatus::notAvailable && waited < std::chrono::seconds(3) &&
                               joined < std::chrono::seconds(3)
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The Secret Service's calls run on a bounded pool: two at a time and eight waiting. A burst
// against a keyring that never answers may neither start a thread per call nor queue them
// without end; every caller is answered by its time limit, and those past the queue at once.
TEST(SecretServiceWithoutKeyring, ABurstAgainstAHungKeyringKeepsToThePoolsBounds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TemporaryDirectory directory;
    const auto path = (directory.path() / "bus").string();
    EXPECT_EXIT(
        {
            useSilentSessionBus(path);
            constexpr auto limit = std::chrono::milliseconds(1500);
            auto keyring = makeSecretServiceStore(limit);

            // The callers carry a name of their own, and the pool's threads take the name of
            // the caller that started them; the keyring library's threads are named apart.
            constexpr int callers = 14;
            const auto namedThreads = [] {
                int count = 0;
                for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
                    std::string name;
                    std::getline(std::ifstream(task.path() / "comm"), name);
                    if (name == "rf-burst") ++count;
                }
                return count;
            };
            std::atomic<int> answeredAtOnce = 0;
            std::atomic<int> answered = 0;
            std::atomic<bool> allNotAvailable = true;
            std::vector<std::thread> burst;
            const auto started = std::chrono::steady_clock::now();
            for (int i = 0; i < callers; ++i) {
                burst.emplace_back([&] {
                    ::pthread_setname_np(::pthread_self(), "rf-burst");
                    std::optional<std::string> data;
                    const auto called = std::chrono::steady_clock::now();
                    const auto status = keyring->copy({"s", "a", true}, data);
                    if (status != KeychainStatus::notAvailable) allNotAvailable = false;
                    if (std::chrono::steady_clock::now() - called < limit / 3) ++answeredAtOnce;
                    ++answered;
                });
                // One after the other, so that each call a worker can take is taken before
                // the next comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(limit / 2);
            const int workers = namedThreads() - (callers - answeredAtOnce.load());
            for (auto& caller : burst) caller.join();
            const auto waited = std::chrono::steady_clock::now() - started;
            keyring.reset();
            std::fprintf(stderr, "%d threads ran the calls, %d were refused at once\n", workers,
                         answeredAtOnce.load());
            // 14 calls: 2 running, 8 waiting, 4 refused at once.
            std::_Exit(workers == 2 && answeredAtOnce == callers - 2 - 8 && answered == callers &&
                               allNotAvailable && waited < limit * 3
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rf::test
