/*
 * Browses DNS-SD for one service type through an Avahi client and keeps one entry per instance
 * Avahi reports, per interface and IP protocol, each with an open resolver that reads its TXT
 * record. start() builds the connection, whose client-state callback runs clientChanged; once the
 * client runs, clientChanged opens the service browser. The browser's events come through
 * browseCallback into browserEvent, and each new instance's resolver reports through
 * resolveCallback into resolverEvent. Every change to the instance map ends in reportResults,
 * which folds entries with the same name, type and domain into one result. cancel() drops the
 * connection first, then the state the connection's thread used.
 */
#include "TankNetworking/Sockets/AvahiDnsServiceBrowser.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include <net/if.h>

#include <avahi-common/error.h>

#include "Logging/Log.hpp"

namespace rf {
namespace {

// Null becomes an empty string, so a Key can be built from whatever pointers the callbacks
// receive.
std::string orEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// C callback for the service browser: self is the AvahiDnsServiceBrowser given to
// avahi_service_browser_new, and the instance's identity is copied into a Key before the member is
// called.
void browseCallback(::AvahiServiceBrowser* browser, AvahiIfIndex interface, AvahiProtocol protocol,
                    AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                    AvahiLookupResultFlags /*flags*/, void* self) {
    static_cast<AvahiDnsServiceBrowser*>(self)->browserEvent(
        browser, {interface, protocol, orEmpty(name), orEmpty(type), orEmpty(domain)}, event);
}

// Host, address and port are ignored because these resolvers are made with AVAHI_LOOKUP_NO_ADDRESS
// and only read TXT; the list is passed on as it is.
void resolveCallback(::AvahiServiceResolver* resolver, AvahiIfIndex interface,
                     AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                     const char* type, const char* domain, const char* /*hostName*/,
                     const AvahiAddress* /*address*/, std::uint16_t /*port*/, AvahiStringList* txt,
                     AvahiLookupResultFlags /*flags*/, void* self) {
    static_cast<AvahiDnsServiceBrowser*>(self)->resolverEvent(
        resolver, {interface, protocol, orEmpty(name), orEmpty(type), orEmpty(domain)}, event, txt);
}

// Interface name for display, such as for the log; a negative index or one the system cannot name
// falls back to its number as text, so -1 gives "-1".
std::string interfaceName(AvahiIfIndex index) {
    char buffer[IF_NAMESIZE] = {};
    if (index >= 0 && if_indextoname(static_cast<unsigned>(index), buffer) != nullptr) {
        return buffer;
    }
    return std::to_string(index);
}

// Copies each TXT item using its stored size rather than a terminator, so every byte is kept, then
// hands the list to parseTxtEntries; a null list gives no entries.
TxtDictionary dictionary(const AvahiStringList* txt) {
    std::vector<std::string> entries;
    for (auto* item = txt; item != nullptr;
         item = avahi_string_list_get_next(const_cast<AvahiStringList*>(item))) {
        auto* entry = const_cast<AvahiStringList*>(item);
        entries.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(entry)),
                             avahi_string_list_get_size(entry));
    }
    return parseTxtEntries(entries);
}

}  // namespace

AvahiDnsServiceBrowser::AvahiDnsServiceBrowser(std::string serviceType)
    : serviceType_(std::move(serviceType)) {}

// Cancelling here clears the handlers and ends the connection before the other members are
// destroyed.
AvahiDnsServiceBrowser::~AvahiDnsServiceBrowser() { cancel(); }

// Each call of the returned function makes a new, unstarted browser, copying the view into an
// owned string.
DnsServiceBrowserFactory AvahiDnsServiceBrowser::factory() {
    return [](std::string_view serviceType) -> std::unique_ptr<DnsServiceBrowser> {
        return std::make_unique<AvahiDnsServiceBrowser>(std::string(serviceType));
    };
}

// A second start while a connection exists is ignored and keeps the first handlers. The handlers
// are stored before the connection is made because clientChanged, which the connection's callback
// runs, reads them.
void AvahiDnsServiceBrowser::start(StateHandler onState, ResultsHandler onResults) {
    if (connection_) {
        return;
    }
    onState_ = std::move(onState);
    onResults_ = std::move(onResults);
    try {
        connection_ = std::make_unique<AvahiConnection>(
            [this](::AvahiClient* client, AvahiClientState state, int error) {
                clientChanged(client, state, error);
            });
    } catch (const DnsServiceDiscoveryError& error) {
        reportError(error.code());
    }
}

void AvahiDnsServiceBrowser::cancel() {
    // Stopping the event thread frees the client and every browser and resolver on it.
    connection_.reset();
    browser_ = nullptr;
    instances_.clear();
    // The handlers are cleared only after the connection is gone, so no callback can run one while
    // it is dropped.
    onState_ = nullptr;
    onResults_ = nullptr;
}

// Running, registering and collision can all browse, so each opens the service browser; browser_
// being set stops a second one on repeated state changes. Connecting goes through reportError, so
// an absent daemon or denied access reads as Waiting.
void AvahiDnsServiceBrowser::clientChanged(::AvahiClient* client, AvahiClientState state,
                                           int error) {
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        if (browser_ == nullptr) {
            // AVAHI_IF_UNSPEC and AVAHI_PROTO_UNSPEC browse every interface and both IP protocols;
            // a null domain browses the default domain.
            browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                 serviceType_.c_str(), nullptr, AvahiLookupFlags{},
                                                 &browseCallback, this);
            if (browser_ == nullptr) {
                // Ready is sent only once a browser exists; otherwise the client's error is
                // reported as Waiting or Failed.
                reportError(avahi_client_errno(client));
            } else if (onState_) {
                onState_(DnsBrowserState{DnsBrowserState::Ready{}});
            }
        }
        break;
    case AVAHI_CLIENT_CONNECTING:
        reportError(error);
        break;
    case AVAHI_CLIENT_FAILURE:
        // The client's objects die with it; the connection frees them when it reconnects.
        dropBrowse(false);
        reportError(error);
        break;
    }
}

// Keeps the instance map in step with the browser: NEW adds an entry with its resolver, REMOVE
// frees and erases it, and each change reports the whole set again.
void AvahiDnsServiceBrowser::browserEvent(::AvahiServiceBrowser* browser, Key key,
                                          AvahiBrowserEvent event) {
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // A repeated NEW for a known key is ignored, so no second resolver is made for it.
        if (!instances_.contains(key)) {
            // The resolver stays open and reports again whenever the TXT record changes.
            auto* resolver = avahi_service_resolver_new(
                avahi_service_browser_get_client(browser), key.interface, key.protocol,
                key.name.c_str(), key.type.c_str(), key.domain.c_str(), AVAHI_PROTO_UNSPEC,
                AVAHI_LOOKUP_NO_ADDRESS, &resolveCallback, this);
            // The resolver may be null if Avahi could not make one; the entry is kept anyway with
            // no TXT, and REMOVE and dropBrowse check for null before freeing.
            instances_.emplace(std::move(key), Instance{resolver, std::nullopt});
            reportResults();
        }
        break;
    case AVAHI_BROWSER_REMOVE:
        if (const auto it = instances_.find(key); it != instances_.end()) {
            if (it->second.resolver != nullptr) {
                avahi_service_resolver_free(it->second.resolver);
            }
            instances_.erase(it);
            reportResults();
        }
        break;
    case AVAHI_BROWSER_FAILURE: {
        const int code = avahi_client_errno(avahi_service_browser_get_client(browser));
        const DnsServiceDiscoveryError error(code);
        // Only denied access goes through reportError to become Waiting; unlike there, a
        // daemon-absent code here is reported as Failed.
        if (error.isAccessDenied()) {
            reportError(code);
        } else if (onState_) {
            onState_(DnsBrowserState{DnsBrowserState::Failed{error}});
        }
        break;
    }
    // These carry no instance, so the set is unchanged and nothing is reported.
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void AvahiDnsServiceBrowser::resolverEvent(::AvahiServiceResolver* /*resolver*/, Key key,
                                           AvahiResolverEvent event, const AvahiStringList* txt) {
    // An event for a key no longer in the map, removed meanwhile, is dropped.
    const auto it = instances_.find(key);
    if (it == instances_.end()) {
        return;
    }
    // FOUND replaces the TXT and reports; any other event only logs, leaving the earlier TXT, if
    // any, in place.
    if (event == AVAHI_RESOLVER_FOUND) {
        it->second.txt = dictionary(txt);
        reportResults();
    } else {
        Log::network().debug("Could not read a game's TXT record: {}",
                             Log::describe(DnsServiceDiscoveryError(avahi_client_errno(
                                 avahi_service_resolver_get_client(it->second.resolver)))));
    }
}

// freeObjects says whether the Avahi objects still belong to a live client and must be freed here.
// Results are reported only when something was dropped, so listeners hear an empty list once, not
// at every failure.
void AvahiDnsServiceBrowser::dropBrowse(bool freeObjects) {
    if (freeObjects) {
        for (auto& [key, instance] : instances_) {
            if (instance.resolver != nullptr) {
                avahi_service_resolver_free(instance.resolver);
            }
        }
        if (browser_ != nullptr) {
            avahi_service_browser_free(browser_);
        }
    }
    browser_ = nullptr;
    const bool hadInstances = !instances_.empty();
    instances_.clear();
    if (hadInstances) {
        reportResults();
    }
}

// Denied access and an absent daemon are conditions the connection waits out, so they become
// Waiting; every other code is Failed. With no handler, before start or after cancel, nothing is
// reported.
void AvahiDnsServiceBrowser::reportError(int code) {
    if (!onState_) {
        return;
    }
    DnsServiceDiscoveryError error(code);
    if (error.isAccessDenied() || error.isDaemonAbsent()) {
        onState_(DnsBrowserState{DnsBrowserState::Waiting{std::move(error)}});
    } else {
        onState_(DnsBrowserState{DnsBrowserState::Failed{std::move(error)}});
    }
}

// Merges instances into one result per name, type and domain: a game seen on two interfaces, one
// of them over IPv4 and IPv6, is three keys but one result listing two interfaces, deduplicated by
// index. The std::map orders the results by name, then type, then domain.
void AvahiDnsServiceBrowser::reportResults() {
    if (!onResults_) {
        return;
    }
    // One result per service, whatever interfaces and IP protocols it was seen on.
    std::map<std::tuple<std::string, std::string, std::string>, DnsBrowseResult> services;
    for (const auto& [key, instance] : instances_) {
        auto& result = services[{key.name, key.type, key.domain}];
        if (!result.endpoint) {
            // The endpoint comes from the first key of the group; name, type and domain are the
            // same for every key in it.
            result.endpoint = ServiceEndpoint{key.name, key.type, key.domain, 0};
        }
        const auto index = key.interface;
        const auto seen =
            std::find_if(result.interfaces.begin(), result.interfaces.end(),
                         [index](const SeenInterface& i) { return i.index == index; });
        if (seen == result.interfaces.end()) {
            result.interfaces.push_back({interfaceName(key.interface), key.interface});
        }
        // TXT is taken from the first instance in key order that has one; records from later
        // instances of the same service are not compared.
        if (!result.txt && instance.txt) {
            result.txt = instance.txt;
        }
    }
    std::vector<DnsBrowseResult> results;
    results.reserve(services.size());
    for (auto& [key, result] : services) {
        results.push_back(std::move(result));
    }
    onResults_(results);
}

}  // namespace rf
