#pragma once

// The DNS-SD browser underneath GameBrowser: it browses one service type, reads the TXT
// records, and reports its state and its whole current set of results on a thread of its
// own. The Avahi implementation serves the game; tests use a fake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TankNetworking/Transport/DnsServiceDiscoveryError.hpp"
#include "TankNetworking/Transport/Transport.hpp"
#include "TankNetworking/Transport/TxtRecord.hpp"

namespace rf {

struct SeenInterface {
    std::string name;
    std::int32_t index = 0;
    bool operator==(const SeenInterface&) const = default;
};

struct DnsBrowseResult {
    // None when the record has not been read (yet), or could not be.
    std::optional<TxtDictionary> txt;
    // None when the result is no service instance.
    std::optional<ServiceEndpoint> endpoint;
    // The interfaces the service was seen on, in the browser's order.
    std::vector<SeenInterface> interfaces;

    bool operator==(const DnsBrowseResult&) const = default;
};

struct DnsBrowserState {
    struct Ready {};
    // Not browsing for now; the browser keeps trying (e.g. no daemon yet).
    struct Waiting {
        DnsServiceDiscoveryError error;
    };
    struct Failed {
        DnsServiceDiscoveryError error;
    };
    struct Other {};

    std::variant<Ready, Waiting, Failed, Other> value;
};

class DnsServiceBrowser {
public:
    using StateHandler = std::function<void(const DnsBrowserState&)>;
    using ResultsHandler = std::function<void(const std::vector<DnsBrowseResult>&)>;

    virtual ~DnsServiceBrowser() = default;

    // Starts browsing; the handlers run on the browser's own thread, one at a time.
    virtual void start(StateHandler onState, ResultsHandler onResults) = 0;
    // Removes both handlers and stops. Once it returns, no handler runs any more.
    virtual void cancel() = 0;
};

// Makes a browser for a service type in the default domain.
using DnsServiceBrowserFactory =
    std::function<std::unique_ptr<DnsServiceBrowser>(std::string_view serviceType)>;

}  // namespace rf
