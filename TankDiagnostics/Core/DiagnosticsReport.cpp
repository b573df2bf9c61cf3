/*
 * Gathers app and device facts into a DiagnosticsReport and renders it as plain text. current
 * reads the bundle, sysconf, uname, DMI and power-profile files, and the locale variables. text
 * writes a title and the generation time, then each non-empty section: name–value items aligned in
 * a column, and line sections copied as they are.
 */
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <sys/utsname.h>
#include <unistd.h>

#include "TankDiagnostics/Core/TimeText.hpp"

namespace rf {
namespace {

// A missing or unreadable file gives an empty string. getline drops the newline, and the loop
// trims trailing spaces and carriage returns.
std::string firstLineOf(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

// Characters, not bytes: a continuation byte of UTF-8 starts no character.
std::size_t characterCount(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void itemSection(std::vector<std::string>& lines, const char* title,
                 const std::vector<DiagnosticsReport::Item>& items) {
    // An empty section leaves out even its heading.
    if (items.empty()) {
        return;
    }
    // Values line up in a column: width is the longest name in characters, and each name is padded
    // to width plus two spaces. For example, beside "Environment", "Name" gets 9 spaces.
    std::size_t width = 0;
    for (const auto& item : items) {
        width = std::max(width, characterCount(item.name));
    }
    lines.push_back(std::string("## ") + title);
    for (const auto& item : items) {
        lines.push_back(item.name + std::string(width - characterCount(item.name) + 2, ' ') +
                        item.value);
    }
    lines.emplace_back();
}

void lineSection(std::vector<std::string>& lines, const char* title,
                 const std::vector<std::string>& entries) {
    if (entries.empty()) {
        return;
    }
    lines.push_back(std::string("## ") + title);
    lines.insert(lines.end(), entries.begin(), entries.end());
    // Each section ends with a blank line that separates it from the next.
    lines.emplace_back();
}

bool lowPowerMode() {
    // The firmware's platform profile is the machine-wide power setting where one exists.
    return firstLineOf("/sys/firmware/acpi/platform_profile") == "low-power";
}

}  // namespace

DiagnosticsReport DiagnosticsReport::current(const AppBundle& bundle,
                                             CrashReporterConfiguration::Environment environment,
                                             std::chrono::system_clock::time_point now) {
    DiagnosticsReport report;
    report.generatedAt = now;
    report.app = {
        {"Name", bundle.info(InfoKey::name).value_or("Rumblefield")},
        {"Bundle", bundle.bundleIdentifier.value_or("unknown")},
        {"Version", bundle.info(InfoKey::shortVersion).value_or("unknown")},
        {"Build", bundle.info(InfoKey::version).value_or("unknown")},
        {"Environment", std::string(CrashReporterConfiguration::rawValue(environment))},
    };
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, so either failed value makes memory 0 instead of a wrapped
    // product.
    const std::uint64_t memory =
        pages > 0 && pageSize > 0
            ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
            : 0;
    report.device = {
        {"Model", DeviceInfo::model()},
        {"System", DeviceInfo::systemVersion()},
        {"Locale", DeviceInfo::localeIdentifier()},
        {"Processors", std::to_string(std::max(cores, 1L))},
        {"Memory", DeviceInfo::memoryText(memory)},
        {"Low power mode", lowPowerMode() ? "yes" : "no"},
    };
    return report;
}

std::string DiagnosticsReport::text() const {
    std::vector<std::string> lines = {"Rumblefield diagnostics report",
                                      "Generated: " + TimeText::iso8601(generatedAt), ""};
    itemSection(lines, "App", app);
    itemSection(lines, "Device", device);
    itemSection(lines, "Settings", settings);
    lineSection(lines, "Performance (most recent last)", performance);
    lineSection(lines, "Last match", match);
    lineSection(lines, "Notes", notes);
    std::string text;
    // Lines are joined by newlines with none after the last, so the blank line closing the final
    // section leaves one trailing newline.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += lines[i];
    }
    return text;
}

std::string DeviceInfo::model() {
    // Prefers the DMI product name, then falls back to uname's machine field, and to an empty
    // string if uname fails.
    auto name = firstLineOf("/sys/class/dmi/id/product_name");
    if (!name.empty()) {
        return name;
    }
    utsname system{};
    return uname(&system) == 0 ? std::string(system.machine) : std::string();
}

std::string DeviceInfo::systemVersion() {
    utsname system{};
    return std::string("Linux ") + (uname(&system) == 0 ? system.release : "");
}

std::string DeviceInfo::localeIdentifier(const Environment& environment) {
    const char* value = nullptr;
    // Takes the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = environment(name);
        if (value != nullptr && *value != '\0') {
            break;
        }
    }
    std::string identifier = value != nullptr ? value : "";
    // Drops the codeset and modifier, so "de_DE.UTF-8" becomes "de_DE", while "C.UTF-8" becomes
    // "C" and falls to en_US_POSIX below.
    identifier = identifier.substr(0, identifier.find_first_of(".@"));
    if (identifier.empty() || identifier == "C" || identifier == "POSIX") {
        return "en_US_POSIX";
    }
    return identifier;
}

std::string DeviceInfo::localeIdentifier() {
    return localeIdentifier([](const char* name) -> const char* { return std::getenv(name); });
}

std::string DeviceInfo::memoryText(std::uint64_t bytes) {
    char text[32];
    // Divides by 2^30 and keeps one decimal; for example, 17179869184 bytes gives "16.0 GB", and 0
    // gives "0.0 GB".
    std::snprintf(text, sizeof text, "%.1f GB",
                  static_cast<double>(bytes) / static_cast<double>(1ULL << 30));
    return text;
}

}  // namespace rf
