#pragma once

// A connection to avahi-daemon over the system D-Bus, with its own event thread (Avahi's
// threaded poll). It waits for a daemon (or a system bus) that is not there yet, and
// reconnects when the daemon goes away and comes back; the owner hears each change through
// one handler.
//
// The D-Bus library reads the system bus address (DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket) once per process: every connection of a process goes to the same bus.
//
// Threads: every handler, and every Avahi callback of objects made on this client, runs on
// the event thread with the event lock held; they use the client directly and never lock.
// Any other thread wraps its work in withLock().

#include <functional>
#include <mutex>

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include "TankNetworking/Sockets/SocketsLayer.hpp"

namespace rf {

class AvahiConnection final {
public:
    // `error` is avahi_client_errno() for a failure state, 0 otherwise. When the daemon
    // goes away, the handler hears AVAHI_CLIENT_FAILURE with AVAHI_ERR_DISCONNECTED: every
    // object made on the old client is gone by then. A new client follows, starting in
    // AVAHI_CLIENT_CONNECTING. While there is no system bus at all, the handler hears
    // AVAHI_CLIENT_CONNECTING with a null client, and the connection tries again every
    // `busRetryDelaySeconds`.
    //
    // For AVAHI_CLIENT_CONNECTING, `error` tells why: AVAHI_ERR_ACCESS_DENIED when the
    // daemon is there but the bus refuses it to us (Avahi itself reports that as a missing
    // daemon and waits), AVAHI_ERR_NO_DAEMON otherwise.
    using StateHandler =
        std::function<void(::AvahiClient* client, AvahiClientState state, int error)>;

    // Long enough not to busy a machine without a bus, short enough that a game started
    // before the bus still finds it while the menu shows.
    static constexpr long busRetryDelaySeconds = 5;
    // How long the check for a refusal waits for the bus to answer.
    static constexpr int refusalProbeTimeoutMilliseconds = 2000;

    // Starts the event thread and the client. Throws DnsServiceDiscoveryError when the
    // client cannot be made for a reason that waiting does not cure (for instance when the
    // system bus refuses us).
    explicit AvahiConnection(StateHandler onState);
    // Stops the event thread first, so no handler runs during or after destruction.
    // Never call it from the event thread.
    ~AvahiConnection();
    AvahiConnection(const AvahiConnection&) = delete;
    AvahiConnection& operator=(const AvahiConnection&) = delete;

    // Runs `body` with the current client under the event lock. The client is null only
    // after a reconnect that failed outright (already reported to the handler).
    template <typename Body>
    decltype(auto) withLock(Body&& body) {
        avahi_threaded_poll_lock(poll_);
        struct Unlock {
            AvahiThreadedPoll* poll;
            ~Unlock() { avahi_threaded_poll_unlock(poll); }
        } unlock{poll_};
        return body(client_);
    }

private:
    static void clientCallback(::AvahiClient* client, AvahiClientState state, void* self);
    static void reconnectCallback(AvahiTimeout* timeout, void* self);
    void clientChanged(::AvahiClient* client, AvahiClientState state);
    // Makes a new client; when there is no bus, reports waiting and schedules a retry.
    // Returns the error when another failure makes the client impossible, else 0.
    int connect();
    void scheduleReconnect(long seconds);

    StateHandler onState_;
    AvahiThreadedPoll* poll_ = nullptr;
    ::AvahiClient* client_ = nullptr;
    AvahiTimeout* reconnect_ = nullptr;
    bool closing_ = false;
};

}  // namespace rf
