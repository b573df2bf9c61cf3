/*
 * Publishes one DNS-SD service through an Avahi entry group and follows the client and group
 * states that Avahi reports on its event thread. publish() records the wanted service in desired_.
 * On the first call it opens the connection; on later calls it works under the connection's lock,
 * updating the TXT in place or resetting the group and registering anew. clientChanged() registers
 * once the daemon runs and waits while it is gone. groupChanged() takes another name on a
 * collision. instanceName_ is the name actually in use, which renames can make differ from
 * desired_->name.
 */
#include "TankNetworking/Sockets/ServiceAdvertisement.hpp"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include "Logging/Log.hpp"
#include "TankNetworking/Transport/DnsServiceDiscoveryError.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"

namespace rf {
namespace {

// Avahi's C callback; the user data is the ServiceAdvertisement given to avahi_entry_group_new().
void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
    static_cast<ServiceAdvertisement*>(self)->groupChanged(group, state);
}

// Avahi's lists prepend, so build from the back to keep the record's order.
AvahiStringList* stringList(const std::vector<std::string>& entries) {
    // Example: {"a", "b"} adds "b" first, then prepends "a", giving a, b. An empty vector gives a
    // null list.
    AvahiStringList* list = nullptr;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        list = avahi_string_list_add_arbitrary(
            list, reinterpret_cast<const std::uint8_t*>(it->data()), it->size());
    }
    return list;
}

const std::string& serviceType() {
    // Built once, so its c_str() stays valid for every Avahi call.
    static const std::string type(WireProtocol::serviceType);
    return type;
}

}  // namespace

ServiceAdvertisement::~ServiceAdvertisement() { withdraw(); }

void ServiceAdvertisement::publish(std::string_view name, std::uint16_t port,
                                   const TxtRecord& record) {
    // The name and record are converted first, so the comparisons below are on what would actually
    // be published.
    Service next{serviceInstanceName(name), port, txtEntryStrings(record)};
    // desired_ and state_ are set before the connection exists, so clientChanged() finds the
    // service to register once the daemon runs. If construction throws, connection_ stays empty
    // and the next publish() starts over here.
    if (!connection_) {
        desired_ = next;
        instanceName_ = next.name;
        state_ = State::registering;
        try {
            connection_ = std::make_unique<AvahiConnection>(
                [this](::AvahiClient* client, AvahiClientState state, int error) {
                    clientChanged(client, state, error);
                });
        } catch (const DnsServiceDiscoveryError& error) {
            fail(error.code());
        }
        return;
    }
    // While the lock is held, the event thread's callbacks cannot run, so these fields are read
    // and changed without racing them.
    connection_->withLock([&](::AvahiClient*) {
        const bool sameService =
            desired_ && desired_->name == next.name && desired_->port == next.port;
        // desired_ takes the new record even when the in-place update fails; state_ is then
        // failed, so the next publish() skips this path and registers anew.
        if (sameService && group_ != nullptr && !avahi_entry_group_is_empty(group_) &&
            state_ != State::failed) {
            if (desired_->txt != next.txt) {
                AvahiStringList* list = stringList(next.txt);
                const int result = avahi_entry_group_update_service_txt_strlst(
                    group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{},
                    instanceName_.c_str(), serviceType().c_str(), nullptr, list);
                avahi_string_list_free(list);
                if (result < 0) {
                    fail(result);
                }
            }
            desired_ = std::move(next);
            return;
        }
        // A new name starts again from itself, dropping any alternative taken before; a new port
        // alone keeps the alternative already in use.
        if (!desired_ || desired_->name != next.name) {
            instanceName_ = next.name;
        }
        desired_ = std::move(next);
        if (group_ != nullptr) {
            avahi_entry_group_reset(group_);
        }
        // Without a running daemon, registration waits for AVAHI_CLIENT_S_RUNNING in
        // clientChanged(); a waitingForDaemon state is kept so it still says why.
        if (daemonRunning_) {
            registerService(client_);
        } else if (state_ != State::waitingForDaemon) {
            state_ = State::registering;
        }
    });
}

void ServiceAdvertisement::withdraw() {
    // Freeing the client withdraws everything it published.
    connection_.reset();
    desired_.reset();
    // These pointers belonged to the freed client and are only cleared.
    client_ = nullptr;
    daemonRunning_ = false;
    group_ = nullptr;
    state_ = State::idle;
}

ServiceAdvertisement::State ServiceAdvertisement::state() const {
    // Without a connection no callback can run, so state_ is read unlocked.
    if (!connection_) {
        return state_;
    }
    return connection_->withLock([this](::AvahiClient*) { return state_; });
}

std::optional<std::string> ServiceAdvertisement::registeredName() const {
    const auto read = [this]() -> std::optional<std::string> {
        // Only registering or established has a name on the network; idle, waitingForDaemon and
        // failed give none.
        if (state_ == State::registering || state_ == State::established) {
            return instanceName_;
        }
        return std::nullopt;
    };
    if (!connection_) {
        return read();
    }
    return connection_->withLock([&](::AvahiClient*) { return read(); });
}

void ServiceAdvertisement::clientChanged(::AvahiClient* client, AvahiClientState state, int error) {
    // Kept so that publish(), on the owner's thread, can register with it.
    client_ = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        daemonRunning_ = true;
        // Registers only when there is no group or it is empty, so a repeated running notice does
        // not add the entry twice.
        if (desired_ && (group_ == nullptr || avahi_entry_group_is_empty(group_))) {
            registerService(client);
        }
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The daemon is renaming this machine: withdraw, and publish again once it runs.
        daemonRunning_ = false;
        if (group_ != nullptr) {
            avahi_entry_group_reset(group_);
        }
        if (desired_) {
            state_ = State::registering;
        }
        break;
    case AVAHI_CLIENT_CONNECTING:
        daemonRunning_ = false;
        if (error == AVAHI_ERR_ACCESS_DENIED) {
            // Still connecting: should the refusal end, the service goes out after all.
            if (desired_ && state_ != State::failed) {
                // Fails once; further denials while connecting leave state and log alone.
                fail(error);
            }
        } else if (desired_ && state_ != State::waitingForDaemon) {
            state_ = State::waitingForDaemon;
            Log::network().notice("Advertising waits for the service discovery daemon");
        }
        break;
    case AVAHI_CLIENT_FAILURE:
        // The group died with the client.
        daemonRunning_ = false;
        group_ = nullptr;
        // The client survives a disconnect; once it runs again, the null group_ makes
        // clientChanged() register afresh. On any other failure the client is dropped, and
        // registerService() then has nothing to use.
        if (error == AVAHI_ERR_DISCONNECTED) {
            if (desired_) {
                state_ = State::waitingForDaemon;
                Log::network().notice("Advertising waits for the service discovery daemon");
            }
        } else {
            client_ = nullptr;
            fail(error);
        }
        break;
    }
}

void ServiceAdvertisement::groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state) {
    // Reports from a group that was dropped or replaced are ignored.
    if (group != group_) {
        return;
    }
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        state_ = State::established;
        Log::network().debug("Match advertised");
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // Another host on the network already holds the name.
        takeAlternativeName();
        avahi_entry_group_reset(group);
        // The group's own client is used, since it is the one the group belongs to.
        registerService(avahi_entry_group_get_client(group));
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        fail(avahi_client_errno(avahi_entry_group_get_client(group)));
        break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING:
        break;
    }
}

void ServiceAdvertisement::registerService(::AvahiClient* client) {
    // With nothing wanted or no client yet, registration waits for a later call.
    if (!desired_ || client == nullptr) {
        return;
    }
    if (group_ == nullptr) {
        group_ = avahi_entry_group_new(client, &groupCallback, this);
        if (group_ == nullptr) {
            fail(avahi_client_errno(client));
            return;
        }
    }
    AvahiStringList* list = stringList(desired_->txt);
    // Starting at AVAHI_ERR_COLLISION enters the loop. Attempts 0 to 32 allow 33 adds, each
    // collision taking a new name. A collision on the last add still reaches fail() below.
    int result = AVAHI_ERR_COLLISION;
    for (int attempt = 0; attempt <= maxImmediateRenames && result == AVAHI_ERR_COLLISION;
         ++attempt) {
        result = avahi_entry_group_add_service_strlst(
            group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags{}, instanceName_.c_str(),
            serviceType().c_str(), nullptr, nullptr, desired_->port, list);
        if (result == AVAHI_ERR_COLLISION) {
            // Another program on this machine already publishes the name.
            takeAlternativeName();
        }
    }
    avahi_string_list_free(list);
    if (result < 0) {
        fail(result);
        return;
    }
    // Nothing is announced until the commit; groupChanged() then reports established or collision.
    result = avahi_entry_group_commit(group_);
    if (result < 0) {
        fail(result);
        return;
    }
    state_ = State::registering;
}

void ServiceAdvertisement::takeAlternativeName() {
    // If Avahi returns null, the old name stays and is tried again.
    char* alternative = avahi_alternative_service_name(instanceName_.c_str());
    if (alternative != nullptr) {
        instanceName_ = alternative;
        avahi_free(alternative);
    }
    Log::network().notice("Service name already in use, advertising under an alternative name");
}

void ServiceAdvertisement::fail(int code) {
    // Only state and log change; group and client are left as they are. The log text comes from
    // DnsServiceDiscoveryError, which gives its type and code.
    state_ = State::failed;
    Log::network().error("Advertising the match failed: {}",
                         Log::describe(DnsServiceDiscoveryError(code)));
}

}  // namespace rf
