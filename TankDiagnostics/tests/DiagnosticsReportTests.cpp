/*
 * Checks the plain-text diagnostics report. current() fills the app section from an AppBundle's
 * identifier and info entries plus an environment name, and fills the device section from the
 * running machine. text() renders a title, the generation time in UTC, then each non-empty section
 * under a "## " heading with its names padded into one column. DeviceInfo's memory formatting and
 * locale choice are tested as pure functions, the locale one through an injected lookup so no real
 * environment variable is read.
 */
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace rf {
namespace {

using Clock = std::chrono::system_clock;

// 2026-12-13T13:45:24Z
const Clock::time_point generated = Clock::from_time_t(1797169524);

// Supplies every bundle value current() reads, so Bundle, Version and Build each take a given
// value instead of falling back to "unknown".
AppBundle fullBundle() {
    return AppBundle{"com.vellard.Rumblefield",
                     std::map<std::string, std::string>{{"CFBundleName", "Rumblefield"},
                                                        {"CFBundleShortVersionString", "1.2"},
                                                        {"CFBundleVersion", "42"}}};
}

// With no section filled, text() is only the two header lines, each ended by one line feed, with
// no blank line after them.
TEST(DiagnosticsReport, EmptyReportIsTitleAndGenerationTime) {
    DiagnosticsReport report;
    report.generatedAt = generated;
    EXPECT_EQ(report.text(), "Rumblefield diagnostics report\nGenerated: 2026-12-13T13:45:24Z\n");
}

// Device values depend on the machine, so only their names, their order and two value shapes are
// fixed here. The expected text shows the padding rule: the longest name plus two spaces.
// "Environment" has 11 characters, so app values start at column 13; "Low power mode" has 14, so
// device values start at column 16.
TEST(DiagnosticsReport, CurrentFillsAppAndDeviceAndAlignsEachSection) {
    const auto report = DiagnosticsReport::current(
        fullBundle(), CrashReporterConfiguration::Environment::production, generated);
    EXPECT_EQ(report.generatedAt, generated);
    const std::vector<DiagnosticsReport::Item> app = {{"Name", "Rumblefield"},
                                                      {"Bundle", "com.vellard.Rumblefield"},
                                                      {"Version", "1.2"},
                                                      {"Build", "42"},
                                                      {"Environment", "production"}};
    EXPECT_EQ(report.app, app);
    std::vector<std::string> deviceNames;
    for (const auto& item : report.device) {
        deviceNames.push_back(item.name);
    }
    EXPECT_EQ(deviceNames, (std::vector<std::string>{"Model", "System", "Locale", "Processors",
                                                     "Memory", "Low power mode"}));
    // System is expected to begin with "Linux ", so this test only passes on a Linux host.
    EXPECT_TRUE(report.device[1].value.starts_with("Linux "));
    EXPECT_TRUE(report.device[4].value.ends_with(" GB"));
    // current() leaves the sections it does not gather empty, and text() then writes no heading
    // for them, as the searches below confirm.
    EXPECT_TRUE(report.settings.empty() && report.performance.empty() && report.match.empty() &&
                report.notes.empty());

    const auto text = report.text();
    EXPECT_NE(
        text.find("\n\n## App\nName         Rumblefield\nBundle       com.vellard."
                  "Rumblefield\nVersion      1.2\nBuild        42\nEnvironment  production\n\n"
                  "## Device\nModel           "),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nLow power mode  "), std::string::npos);
    EXPECT_EQ(text.find("## Settings"), std::string::npos);
    EXPECT_EQ(text.find("## Notes"), std::string::npos);
    // The last section ends with exactly one line feed; blank lines appear only between sections.
    EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n")) << "one line feed at the end";
}

// An empty bundle and an unknown environment still yield all five app items, with each missing
// value written as "unknown" rather than dropped.
TEST(DiagnosticsReport, MissingBundleValuesFallBack) {
    const auto report = DiagnosticsReport::current(
        AppBundle{}, CrashReporterConfiguration::Environment::unknown, generated);
    const std::vector<DiagnosticsReport::Item> app = {{"Name", "Rumblefield"},
                                                      {"Bundle", "unknown"},
                                                      {"Version", "unknown"},
                                                      {"Build", "unknown"},
                                                      {"Environment", "unknown"}};
    EXPECT_EQ(report.app, app);
}

// Sections come in the fixed order Settings, Performance, Notes. Performance and note lines are
// written verbatim, so an embedded line feed splits a line with no indent. Only settings are
// padded: "Show performance" has 16 characters, so values start at column 19.
TEST(DiagnosticsReport, FilledSectionsInOrderWithLinesAsGiven) {
    DiagnosticsReport report;
    report.generatedAt = generated;
    report.settings = {{"Bots", "3"}, {"Show performance", "yes"}};
    report.performance = {"fps 60 frame", "two\nlines"};
    report.notes = {"a note"};
    EXPECT_EQ(report.text(),
              "Rumblefield diagnostics report\n"
              "Generated: 2026-12-13T13:45:24Z\n"
              "\n"
              "## Settings\n"
              "Bots              3\n"
              "Show performance  yes\n"
              "\n"
              "## Performance (most recent last)\n"
              "fps 60 frame\n"
              "two\nlines\n"
              "\n"
              "## Notes\n"
              "a note\n");
}

// Width is counted in characters. The first name is eight bytes but seven characters, so it gets
// three spaces and the eight-character name gets two, which puts both values in the same column.
TEST(DiagnosticsReport, PaddingCountsCharactersNotBytes) {
    DiagnosticsReport report;
    report.generatedAt = generated;
    report.settings = {{"Sch\xC3\xA4rfe", "1"}, {"Schritte", "2"}};  // 7 and 8 characters
    EXPECT_NE(report.text().find("Sch\xC3\xA4rfe   1\nSchritte  2\n"), std::string::npos);
}

// memoryText divides by 2^30 and keeps one decimal: 8,000,000,000 / 1,073,741,824 is about 7.45,
// shown as 7.5.
TEST(DeviceInfo, MemoryInBinaryGigabytesWithOneDecimal) {
    EXPECT_EQ(DeviceInfo::memoryText(16ULL << 30), "16.0 GB");
    EXPECT_EQ(DeviceInfo::memoryText(8ULL << 30), "8.0 GB");
    EXPECT_EQ(DeviceInfo::memoryText(8000000000ULL), "7.5 GB");
}

// The locale comes from the first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty. Its
// codeset after "." and its modifier after "@" are cut off. C, POSIX, their codeset forms, and a
// value left empty after cutting all give en_US_POSIX.
TEST(DeviceInfo, LocaleFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "en_US_POSIX"},
        {nullptr, nullptr, "", "en_US_POSIX"},
        {"", "", "", "en_US_POSIX"},
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {"", "", "de_DE.UTF-8", "de_DE"},
        {nullptr, "pt_BR.UTF-8", "de_DE.UTF-8", "pt_BR"},
        {"fr_FR", "pt_BR", "de_DE", "fr_FR"},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", "sr_RS"},
        {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
        {nullptr, nullptr, "en_US", "en_US"},
        {nullptr, nullptr, "C", "en_US_POSIX"},
        {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
        {nullptr, nullptr, "POSIX", "en_US_POSIX"},
        {"C", nullptr, "de_DE.UTF-8", "en_US_POSIX"},  // the first non-empty one decides
        {nullptr, nullptr, ".UTF-8", "en_US_POSIX"},
    };
    for (const auto& c : cases) {
        // Answers the case's value for the three variables and "xx_XX" for any other name, so a
        // lookup of some other variable would show up in the result.
        const auto environment = [&](const char* variable) -> const char* {
            const std::string_view name = variable;
            return name == "LC_ALL"        ? c.lcAll
                   : name == "LC_MESSAGES" ? c.lcMessages
                   : name == "LANG"        ? c.lang
                                           : "xx_XX";
        };
        EXPECT_EQ(DeviceInfo::localeIdentifier(environment), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

}  // namespace
}  // namespace rf
