#pragma once

// The crash-report endpoint: https://<public key>@<host>[:port]/<project id>, the key being
// 32 lower-case hexadecimal digits and the project a decimal number. Events go by POST to
// https://<host>[:port]/api/<project id>/events with the key in a header. The endpoint is a
// credential of sorts: never log it.

#include <optional>
#include <string>
#include <string_view>

namespace rf {

struct CrashEndpoint {
    std::string publicKey;
    std::string host;  // with the port, when one is given
    std::string projectID;

    std::string eventsURL() const { return "https://" + host + "/api/" + projectID + "/events"; }

    // Nothing for anything but an https endpoint of exactly that form.
    static std::optional<CrashEndpoint> parse(std::string_view dsn);

    bool operator==(const CrashEndpoint&) const = default;
};

}  // namespace rf
