/*
 * Keeps one Avahi client alive on its own threaded poll. The constructor connects before the
 * thread starts, and each state change is turned into an error code for the owner's handler. A
 * lost daemon or a missing bus is answered with a timeout that frees the old client and connects
 * again from the loop. The bus probe tells a refused daemon from an absent one, and closing_
 * silences callbacks during teardown.
 */
#include "TankNetworking/Sockets/AvahiClient.hpp"

#include <avahi-common/error.h>
#include <avahi-common/timeval.h>
#include <dbus/dbus.h>

#include "TankNetworking/Transport/DnsServiceDiscoveryError.hpp"

namespace rf {
namespace {

// Whether the system bus refuses us the daemon: a ping to it answered "access denied".
// Never starts the daemon by bus activation.
bool busRefusesDaemon(int timeoutMilliseconds) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection, so closing it below leaves any shared system-bus connection of the
    // process untouched.
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    // Otherwise a dropped bus would make libdbus exit the process.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    bool refused = false;
    if (DBusMessage* ping = dbus_message_new_method_call("org.freedesktop.Avahi", "/",
                                                         "org.freedesktop.DBus.Peer", "Ping")) {
        dbus_message_set_auto_start(ping, FALSE);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(bus, ping, timeoutMilliseconds, &error);
        // Only a failed call whose error is access denied counts; a timeout or an absent name
        // reads as not refused.
        refused = reply == nullptr && dbus_error_has_name(&error, DBUS_ERROR_ACCESS_DENIED);
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
        dbus_message_unref(ping);
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return refused;
}

}  // namespace

AvahiConnection::AvahiConnection(StateHandler onState) : onState_(std::move(onState)) {
    poll_ = avahi_threaded_poll_new();
    if (poll_ == nullptr) {
        throw DnsServiceDiscoveryError(AVAHI_ERR_NO_MEMORY);
    }
    // Connected before the thread starts, so the first callbacks (which may come from
    // inside avahi_client_new) need no lock.
    if (const int error = connect(); error != 0) {
        avahi_threaded_poll_free(poll_);
        throw DnsServiceDiscoveryError(error);
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
        // Set before the free so any state callback raised while the client is freed returns at
        // once.
        closing_ = true;
        if (client_ != nullptr) {
            avahi_client_free(client_);
        }
        avahi_threaded_poll_free(poll_);
        throw DnsServiceDiscoveryError(AVAHI_ERR_OS);
    }
}

AvahiConnection::~AvahiConnection() {
    avahi_threaded_poll_stop(poll_);
    closing_ = true;
    // A pending retry holds this object as its userdata, so it is freed before the object goes.
    if (reconnect_ != nullptr) {
        avahi_threaded_poll_get(poll_)->timeout_free(reconnect_);
    }
    if (client_ != nullptr) {
        avahi_client_free(client_);
    }
    avahi_threaded_poll_free(poll_);
}

int AvahiConnection::connect() {
    int error = 0;
    client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                               &AvahiConnection::clientCallback, this, &error);
    if (client_ != nullptr) {
        return 0;
    }
    if (error != AVAHI_ERR_NO_DAEMON) {
        return error;
    }
    // No system bus: the client's own waiting covers only a daemon missing from the bus.
    if (onState_) {
        onState_(nullptr, AVAHI_CLIENT_CONNECTING, AVAHI_ERR_NO_DAEMON);
    }
    // Returning 0 keeps the constructor from throwing; the retry timer makes the next attempt.
    scheduleReconnect(busRetryDelaySeconds);
    return 0;
}

void AvahiConnection::scheduleReconnect(long seconds) {
    timeval when{};
    const auto* api = avahi_threaded_poll_get(poll_);
    reconnect_ =
        api->timeout_new(api, avahi_elapse_time(&when, static_cast<unsigned>(seconds * 1000), 0),
                         &AvahiConnection::reconnectCallback, this);
}

void AvahiConnection::clientCallback(::AvahiClient* client, AvahiClientState state, void* self) {
    static_cast<AvahiConnection*>(self)->clientChanged(client, state);
}

void AvahiConnection::clientChanged(::AvahiClient* client, AvahiClientState state) {
    if (closing_) {
        return;
    }
    int error = 0;
    if (state == AVAHI_CLIENT_FAILURE) {
        error = avahi_client_errno(client);
    } else if (state == AVAHI_CLIENT_CONNECTING) {
        error = busRefusesDaemon(refusalProbeTimeoutMilliseconds) ? AVAHI_ERR_ACCESS_DENIED
                                                                  : AVAHI_ERR_NO_DAEMON;
    }
    if (onState_) {
        onState_(client, state, error);
    }
    // Skipped when a retry is already pending, so at most one reconnect timeout exists at a time.
    if (state == AVAHI_CLIENT_FAILURE && error == AVAHI_ERR_DISCONNECTED && reconnect_ == nullptr) {
        // A client cannot be freed inside its own callback: replace it from the loop.
        scheduleReconnect(0);
    }
}

void AvahiConnection::reconnectCallback(AvahiTimeout* /*timeout*/, void* selfPointer) {
    auto* self = static_cast<AvahiConnection*>(selfPointer);
    // The timeout fires once; freeing it and clearing reconnect_ lets a later disconnect schedule
    // a new one.
    avahi_threaded_poll_get(self->poll_)->timeout_free(self->reconnect_);
    self->reconnect_ = nullptr;
    if (self->client_ != nullptr) {
        avahi_client_free(self->client_);
        self->client_ = nullptr;
    }
    // A hard failure leaves client_ null and is reported as a failure with no client; withLock
    // callers then get null.
    if (const int error = self->connect(); error != 0 && self->onState_) {
        self->onState_(nullptr, AVAHI_CLIENT_FAILURE, error);
    }
}

}  // namespace rf
