/*
 * Checks how CrashReporterConfiguration derives its release name, dist, device tag and environment
 * from a bundle's info map and a user-defaults store. It also checks that environment raw values
 * survive a round trip, and the order in which CrashReporterEnvironmentResolver picks an
 * environment from a distribution channel, a receipt name and whether the receipt file exists.
 * InMemoryUserDefaults stands in for stored defaults, so each test starts with no device seed
 * unless it sets one.
 */
#include "TankDiagnostics/Core/CrashReporterConfiguration.hpp"

#include <gtest/gtest.h>

#include "TestSupport.hpp"

namespace rf {
namespace {

using Environment = CrashReporterConfiguration::Environment;

AppBundle bundle(std::map<std::string, std::string> info) {
    return AppBundle{"com.vellard.Rumblefield", std::move(info)};
}

// The release is the bundle id, then @ and the short version, then + and the build: "…@1.4+77".
// The dist is the build alone. A nullopt environment starts as unknown and still needs resolving.
TEST(CrashReporterConfiguration, ReleaseNameAndDistFromTheBundle) {
    InMemoryUserDefaults defaults;
    const CrashReporterConfiguration full(
        "https://x", std::nullopt,
        bundle({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "77"}}), "tag", false,
        defaults);
    EXPECT_EQ(full.releaseName, "com.vellard.Rumblefield@1.4+77");
    EXPECT_EQ(full.dist, "77");
    EXPECT_EQ(full.deviceTag, "tag");
    EXPECT_EQ(full.environment(), Environment::unknown);
    EXPECT_TRUE(full.environmentResolver.needsResolution);

    // An empty bundle falls back to app@0+0 and dist 0. An environment given at construction needs
    // no resolution.
    const CrashReporterConfiguration bare("", Environment::development, AppBundle{}, "tag", true,
                                          defaults);
    EXPECT_EQ(bare.releaseName, "app@0+0");
    EXPECT_EQ(bare.dist, "0");
    EXPECT_EQ(bare.environment(), Environment::development);
    EXPECT_FALSE(bare.environmentResolver.needsResolution);
    EXPECT_TRUE(bare.debugLogging);
}

TEST(CrashReporterConfiguration, SettingTheEnvironmentEndsResolution) {
    InMemoryUserDefaults defaults;
    CrashReporterConfiguration configuration("", std::nullopt, AppBundle{}, "t", false, defaults);
    // An explicit environment replaces the resolver state with that value and turns off further
    // resolution.
    configuration.setEnvironment(Environment::testflight);
    EXPECT_EQ(configuration.environmentResolver,
              (CrashReporterConfiguration::Resolver{Environment::testflight, false}));
}

TEST(CrashReporterConfiguration, EnvironmentRawValues) {
    for (const auto e : {Environment::development, Environment::testflight, Environment::production,
                         Environment::unknown}) {
        EXPECT_EQ(CrashReporterConfiguration::environmentFromRawValue(
                      CrashReporterConfiguration::rawValue(e)),
                  e);
    }
    EXPECT_EQ(CrashReporterConfiguration::rawValue(Environment::testflight), "testflight");
    // Parsing is case-sensitive, and the empty string matches no environment.
    EXPECT_FALSE(CrashReporterConfiguration::environmentFromRawValue("Production"));
    EXPECT_FALSE(CrashReporterConfiguration::environmentFromRawValue(""));
}

// Channel "direct", exactly as written, gives production whatever the receipt. Otherwise a missing
// receipt file gives unknown, "sandboxReceipt" gives testflight and "receipt" gives production.
// Any other receipt name, or none, gives unknown.
TEST(CrashReporterEnvironmentResolver, DecisionInOrder) {
    using R = CrashReporterEnvironmentResolver;
    const struct {
        const char* why;
        std::optional<std::string> channel;
        std::optional<std::string> receipt;
        bool exists;
        Environment expected;
    } cases[] = {
        {"direct wins over any receipt", "direct", "sandboxReceipt", true, Environment::production},
        {"channel case matters", "Direct", "sandboxReceipt", true, Environment::testflight},
        {"no receipt file", std::nullopt, "sandboxReceipt", false, Environment::unknown},
        {"store receipt", std::nullopt, "receipt", true, Environment::production},
        {"other receipt name", "store", "other", true, Environment::unknown},
        {"no receipt name", std::nullopt, std::nullopt, true, Environment::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::environment(c.channel, c.receipt, c.exists), c.expected) << c.why;
    }
    EXPECT_EQ(R::resolve(bundle({{"RumblefieldDistributionChannel", "direct"}})),
              Environment::production);
    // An empty bundle has no channel, and the resolver finds no store receipt, so the result is
    // unknown.
    EXPECT_EQ(R::resolve(bundle({})), Environment::unknown) << "no store receipt on this platform";
}

// A fixed seed must always give the same tag. The bundle identifier is part of the hash input too,
// so an empty AppBundle gives a different tag from the same seed.
TEST(DeviceTag, SixteenHexDigitsOfTheSeededHash) {
    InMemoryUserDefaults defaults;
    defaults.set(DeviceTag::seedKey, "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(DeviceTag::make(bundle({}), defaults), "cc8e7e6f64fc3648");
    EXPECT_EQ(DeviceTag::make(AppBundle{}, defaults), "dd7fd6d10bdf2e27")
        << "differs between bundle identifiers";
}

// The first call creates a seed and stores it under seedKey; later calls with the same defaults
// reuse it. A fresh defaults store gets its own seed and so a different tag.
TEST(DeviceTag, FirstCallStoresANewSeedAndLaterCallsReuseIt) {
    InMemoryUserDefaults defaults;
    const auto tag = DeviceTag::make(bundle({}), defaults);
    EXPECT_TRUE(test::matchesMask(tag, "hhhhhhhhhhhhhhhh")) << tag;
    const auto seed = defaults.string(DeviceTag::seedKey);
    ASSERT_TRUE(seed);
    EXPECT_TRUE(test::matchesMask(*seed, "HHHHHHHH-HHHH-4HHH-HHHH-HHHHHHHHHHHH")) << *seed;
    EXPECT_EQ(DeviceTag::make(bundle({}), defaults), tag);
    InMemoryUserDefaults other;
    EXPECT_NE(DeviceTag::make(bundle({}), other), tag) << "another device, another seed";
}

// With no tag given, the configuration derives one from the stored seed. The seed and bundle match
// the fixed-seed test, so the tag matches too.
TEST(CrashReporterConfiguration, WithoutATagTheDefaultsSeedIsUsed) {
    InMemoryUserDefaults defaults;
    defaults.set(DeviceTag::seedKey, "00000000-0000-4000-8000-000000000000");
    const CrashReporterConfiguration configuration("", std::nullopt, bundle({}), std::nullopt,
                                                   false, defaults);
    EXPECT_EQ(configuration.deviceTag, "cc8e7e6f64fc3648");
}

}  // namespace
}  // namespace rf
