/*
 * Turns the command-line arguments into `LaunchOptions`. Each option is found on its own by an
 * exact match anywhere in the list, so order does not matter, and a value option takes the
 * argument right after its first occurrence. A value that does not parse leaves its field empty
 * instead of stopping the run, while an out-of-range bot count is clamped. `usage` holds the help
 * text and `asksForHelp` decides whether to show it.
 */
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

// Empty pieces are dropped, so "host::80" gives ["host", "80"] and ":80" gives ["80"]. The loop
// runs while `start` is at most the size so the piece after the last separator is kept. A `find`
// that misses is capped at the size.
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
    // This is checked because `strtod` skips leading whitespace; without the check, " 5" would be
    // accepted. The copy supplies the zero byte `strtod` needs.
    if (text.empty() || text.front() == ' ' || text.front() == '\t') return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // The whole text must be used up, so "2.5s" is rejected. Infinity, NaN and values above
    // `longestPause` are also rejected, and negatives become 0, so "-5" gives 0.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (!std::isfinite(value) || value > longestPause) return std::nullopt;
    return std::max(value, 0.0);
}

}  // namespace

// Only a whole argument matches, so "--play=1" does not count as `--play`.
bool LaunchOptions::flag(const std::vector<std::string>& arguments, std::string_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
}

std::optional<std::string> LaunchOptions::value(const std::vector<std::string>& arguments,
                                                std::string_view option) {
    const auto it = std::find(arguments.begin(), arguments.end(), option);
    // The value is whatever argument follows, even one that starts with "--". So "--name --play"
    // names the player "--play" and also sets `play`.
    if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
    return *std::next(it);
}

// Only an optional sign followed by ASCII digits is accepted. "", "+", " 7" and "0x10" give
// nothing. A number too big for 64 bits makes `from_chars` report an error.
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
        // 2^63 is the size of INT64_MIN, which cannot be made by negating a positive int64, so it
        // is returned directly. For example, "-9223372036854775808" gives INT64_MIN.
        if (magnitude > maxPositive + 1) return std::nullopt;
        return magnitude == maxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maxPositive) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> LaunchOptions::parsePort(std::string_view text) {
    const auto number = parseWholeNumber(text);
    // Both ends are included, so 0 and 65535 are accepted.
    if (!number || *number < 0 || *number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::optional<LaunchOptions::Join> LaunchOptions::parseJoin(std::string_view text) {
    const auto parts = nonEmptyParts(text, ':');
    // Exactly two non-empty parts are needed. "host:80" works, while an address with more colons,
    // such as "::1:80", is rejected. The original text is kept in the result.
    if (parts.size() != 2) return std::nullopt;
    const auto port = parsePort(parts[1]);
    if (!port) return std::nullopt;
    return Join{std::string(parts[0]), *port, std::string(text)};
}

// A help argument counts unless it is the value of a value option. "--name -h" is a name, while
// "--name a --name -h" asks for help, since only the argument after the first `--name` is its
// value.
bool LaunchOptions::asksForHelp(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--help" && arguments[i] != "-h") continue;
        // The value of an option is the argument after its first occurrence.
        const bool isValue =
            i > 0 &&
            std::any_of(
                std::begin(valueOptions), std::end(valueOptions), [&](std::string_view option) {
                    const auto first = std::find(arguments.begin(), arguments.end(), option);
                    return first - arguments.begin() == static_cast<std::ptrdiff_t>(i) - 1;
                });
        if (!isValue) return true;
    }
    return false;
}

std::string_view LaunchOptions::usage() {
    return "Usage: rumblefield [OPTION]...\n"
           "Tanks in a walled arena, against bots or over the local network. Without options\n"
           "the game opens at its menu.\n"
           "\n"
           "Starting:\n"
           "  --name NAME          play as NAME (its first 24 characters), kept for later\n"
           "                       launches\n"
           "  --play               start a match at once in the small arena, with the\n"
           "                       settings' bots, difficulty and sharing\n"
           "  --autoplay           start a match at once that hard bots play while you\n"
           "                       watch; in a game joined with --join or --autojoin, a bot\n"
           "                       drives your tank\n"
           "  --join HOST:PORT     join the game hosted at HOST:PORT at once\n"
           "  --autojoin           join the first game found on the network that has room\n"
           "  --join comes before --autojoin, and either before --play and --autoplay.\n"
           "\n"
           "Only for the match --play or --autoplay starts:\n"
           "  --bots N             N bots, 0 to 3\n"
           "  --share              share it on the local network, whatever the setting\n"
           "  --auto-accept        let players join without asking, whatever the setting\n"
           "  --port PORT          host it on TCP port PORT when it is shared\n"
           "  --quick-round        end it at 3 kills or after 20 seconds\n"
           "\n"
           "At any time:\n"
           "  --pause-at SECONDS   pause the running match SECONDS after the window first\n"
           "                       shows\n"
           "  --export-logs        export the logs a second after the window first shows\n"
           "  --perf               show the performance lines, whatever the setting\n"
           "  --peer-to-peer       prefer peer-to-peer Wi-Fi links (accepted; there are none\n"
           "                       on Linux)\n"
           "  --send-test-crash-report\n"
           "                       send a test crash report at launch\n"
           "  -h, --help           print this help and exit\n"
           "\n"
           "Environment:\n"
           "  RUMBLEFIELD_SERVICE_URL=URL\n"
           "                       use the account service at URL, an http or https address\n"
           "                       on this machine (a service of your own, or a test's); any\n"
           "                       other value leaves the run without the account service\n";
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
            // A number is clamped, so "--bots 9" gives 3, but a value that is not a number, such
            // as "--bots x", leaves the count unset.
            options.bots = std::clamp<std::int64_t>(*count, 0, 3);
        }
    }
    // A port that does not parse leaves `port` empty, the same as giving no `--port`.
    if (const auto port = value(arguments, "--port")) options.port = parsePort(*port);
    options.quickRound = flag(arguments, "--quick-round");
    options.autoplay = flag(arguments, "--autoplay");
    if (const auto join = value(arguments, "--join")) {
        // `joinGiven` records that `--join` was present even when its value does not parse, so a
        // bad address can be told apart from no `--join`.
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
