#pragma once

// The process arguments that start, join, host, pause and export without the menus, for
// automated runs and testing on real machines. Values that do not parse are ignored option by
// option, without a message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

struct LaunchOptions {
    struct Join {
        std::string host;
        std::uint16_t port = 0;
        // The whole value, shown while connecting.
        std::string displayName;
        bool operator==(const Join&) const = default;
    };

    static constexpr std::string_view testReportFlag = "--send-test-crash-report";

    std::optional<std::string> name;  // already as the name rule makes it (PlayerName)
    bool share = false;
    bool autoAccept = false;
    std::optional<std::int64_t> bots;  // already clamped to 0...3
    std::optional<std::uint16_t> port;
    bool quickRound = false;
    bool autoplay = false;
    // "--join" was given with a value; `join` holds it only when it parsed. A value that does
    // not parse still keeps "--autojoin" and "--play" from starting anything.
    bool joinGiven = false;
    std::optional<Join> join;
    bool autojoin = false;
    bool play = false;
    std::optional<double> pauseAt;  // seconds, finite, 0 or more
    bool exportLogs = false;
    bool perf = false;
    bool peerToPeer = false;
    bool testReport = false;

    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // The options that take the argument after them as their value.
    static constexpr std::string_view valueOptions[] = {"--name", "--bots", "--port", "--join",
                                                        "--pause-at"};
    // "--help" or "-h" anywhere, except as an option's value (a player may be named "-h").
    static bool asksForHelp(const std::vector<std::string>& arguments);
    // What "--help" prints: every option with a line on what it does, which of them act only
    // on the match "--play" or "--autoplay" starts, and the environment variable that points
    // the account service at a stand-in.
    static std::string_view usage();

    // A flag counts when any argument equals it.
    static bool flag(const std::vector<std::string>& arguments, std::string_view option);
    // The argument after the first occurrence of the option; none when that is the last one.
    static std::optional<std::string> value(const std::vector<std::string>& arguments,
                                            std::string_view option);

    static std::optional<std::int64_t> parseWholeNumber(std::string_view text);
    static std::optional<std::uint16_t> parsePort(std::string_view text);
    static std::optional<Join> parseJoin(std::string_view text);

    bool operator==(const LaunchOptions&) const = default;
};

}  // namespace rf
