#pragma once

// Publishes a hosted match by DNS-SD through avahi-daemon: one service of the game's type
// with its TXT record, replaced in place when the record changes. The instance name is
// the host's name cut to one DNS label; when another host already uses it, Avahi's
// alternative ("Name #2") is taken. A daemon that is absent is waited for, and the service
// is published again when the daemon comes back. A failure is always logged.
//
// Owned and called by one thread (the network queue); Avahi's callbacks run on the
// advertisement's own event thread, which the owner's calls lock out while they run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avahi-client/publish.h>

#include "TankNetworking/Sockets/AvahiClient.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/TxtRecord.hpp"

namespace rf {

// What the host transport publishes through; tests put a fake in its place.
class ServiceAdvertiser {
public:
    virtual ~ServiceAdvertiser() = default;
    // Publishes the service, or replaces what is published.
    virtual void publish(std::string_view name, std::uint16_t port, const TxtRecord& record) = 0;
    // Withdraws the service; publish() may follow.
    virtual void withdraw() = 0;
};

class ServiceAdvertisement final : public ServiceAdvertiser {
public:
    enum class State { idle, waitingForDaemon, registering, established, failed };

    // Renames tried one after another when the daemon itself sees the name taken.
    static constexpr int maxImmediateRenames = 32;

    ServiceAdvertisement() = default;
    ~ServiceAdvertisement() override;
    ServiceAdvertisement(const ServiceAdvertisement&) = delete;
    ServiceAdvertisement& operator=(const ServiceAdvertisement&) = delete;

    // Publishes the service, or replaces what is published. A change of the TXT record
    // alone updates the record in place; a new name or port registers the service anew.
    void publish(std::string_view name, std::uint16_t port, const TxtRecord& record) override;
    void withdraw() override;

    State state() const;
    // The instance name on the network (after any rename), while published.
    std::optional<std::string> registeredName() const;

    // Avahi's callbacks, on the event thread.
    void clientChanged(::AvahiClient* client, AvahiClientState state, int error);
    void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state);

private:
    struct Service {
        std::string name;
        std::uint16_t port = 0;
        std::vector<std::string> txt;
        bool operator==(const Service&) const = default;
    };

    // On the event thread, or under its lock.
    void registerService(::AvahiClient* client);
    void takeAlternativeName();
    void fail(int code);

    std::optional<Service> desired_;
    std::string instanceName_;
    ::AvahiClient* client_ = nullptr;
    bool daemonRunning_ = false;
    AvahiEntryGroup* group_ = nullptr;
    State state_ = State::idle;
    // Declared last: destroyed first, so its thread is gone before the state above.
    std::unique_ptr<AvahiConnection> connection_;
};

}  // namespace rf
