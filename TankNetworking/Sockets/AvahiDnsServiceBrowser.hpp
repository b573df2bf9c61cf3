#pragma once

// The DNS-SD browser over Avahi. Each instance is one browse: its own client and event
// thread, made at start() and torn down by cancel(). It resolves every instance it sees to
// read its TXT record (not its address: the client transport resolves that when it
// connects) and reports the whole set, one result per service seen on any interface.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <avahi-client/lookup.h>

#include "TankNetworking/Sockets/AvahiClient.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/DnsServiceBrowser.hpp"

namespace rf {

class AvahiDnsServiceBrowser final : public DnsServiceBrowser {
public:
    explicit AvahiDnsServiceBrowser(std::string serviceType);
    ~AvahiDnsServiceBrowser() override;

    void start(StateHandler onState, ResultsHandler onResults) override;
    void cancel() override;

    static DnsServiceBrowserFactory factory();

    // One instance as Avahi reports it: per interface and IP protocol.
    struct Key {
        AvahiIfIndex interface = AVAHI_IF_UNSPEC;
        AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
        std::string name;
        std::string type;
        std::string domain;
        auto operator<=>(const Key&) const = default;
    };

    // Run on the event thread, from Avahi's callbacks.
    void browserEvent(::AvahiServiceBrowser* browser, Key key, AvahiBrowserEvent event);
    void resolverEvent(::AvahiServiceResolver* resolver, Key key, AvahiResolverEvent event,
                       const AvahiStringList* txt);

private:
    struct Instance {
        ::AvahiServiceResolver* resolver = nullptr;
        std::optional<TxtDictionary> txt;
    };

    // All of these run on the event thread.
    void clientChanged(::AvahiClient* client, AvahiClientState state, int error);
    void dropBrowse(bool freeObjects);
    void reportError(int code);
    void reportResults();

    std::string serviceType_;
    StateHandler onState_;
    ResultsHandler onResults_;
    ::AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, Instance> instances_;
    // Declared last: destroyed first, so its thread is gone before the state above.
    std::unique_ptr<AvahiConnection> connection_;
};

}  // namespace rf
