#include "App/Shell/LaunchOptions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "TankSimulation/Text/PlayerName.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

namespace {

// A pause further away than about 31 years is no pause a test run could want.
constexpr double longestPause = 1e9;

std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::optional<double> parseDecimal(std::string_view text) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t') return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (!std::isfinite(value) || value > longestPause) return std::nullopt;
    return std::max(value, 0.0);
}

}  // namespace

bool LaunchOptions::flag(const std::vector<std::string>& arguments, std::string_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

std::optional<std::string> LaunchOptions::value(const std::vector<std::string>& arguments,
                                                std::string_view option) {
    const auto it = std::find(arguments.begin(), arguments.end(), option);
    if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
    return *std::next(it);
}

std::optional<std::int64_t> LaunchOptions::parseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parse the magnitude as unsigned so the most negative value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(INT64_MAX);
    if (negative) {
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> LaunchOptions::parsePort(std::string_view text) {
    const auto number = parseWholeNumber(text);
    if (!number || *number < 0 || *number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::optional<LaunchOptions::Join> LaunchOptions::parseJoin(std::string_view text) {
    const auto parts = nonEmptyParts(text, ':');
    if (parts.size() != 2) return std::nullopt;
    const auto port = parsePort(parts[1]);
    if (!port) return std::nullopt;
    return Join{std::string(parts[0]), *port, std::string(text)};
}

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    // An argument that is not UTF-8 cannot be a name a player chose.
    if (const auto name = value(arguments, "--name");
        name && !name->empty() && text::isValidUtf8(*name)) {
        options.name = PlayerName::cleaned(*name);
    }
    options.share = flag(arguments, "--share");
    options.autoAccept = flag(arguments, "--auto-accept");
    if (const auto bots = value(arguments, "--bots")) {
        if (const auto count = parseWholeNumber(*bots)) {
            options.bots = std::clamp<std::int64_t>(*count, 0, 3);
        }
    }
    if (const auto port = value(arguments, "--port")) options.port = parsePort(*port);
    options.quickRound = flag(arguments, "--quick-round");
    options.autoplay = flag(arguments, "--autoplay");
    if (const auto join = value(arguments, "--join")) {
        options.joinGiven = true;
        options.join = parseJoin(*join);
    }
    options.autojoin = flag(arguments, "--autojoin");
    options.play = flag(arguments, "--play");
    if (const auto pause = value(arguments, "--pause-at")) options.pauseAt = parseDecimal(*pause);
    options.exportLogs = flag(arguments, "--export-logs");
    options.perf = flag(arguments, "--perf");
    options.peerToPeer = flag(arguments, "--peer-to-peer");
    options.testReport = flag(arguments, testReportFlag);
    return options;
}

}  // namespace rf
