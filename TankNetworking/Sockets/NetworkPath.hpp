#pragma once

// What the network transports know about routes: the device's interfaces, the rules that
// tell peer-to-peer Wi-Fi links from an ordinary network, and the route one connection
// took. Peer-to-peer Wi-Fi links do not exist on Linux: these rules are kept as pure
// functions so they hold wherever such links appear, and they never change a socket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TankNetworking/Sockets/SocketsLayer.hpp"

namespace rf {

struct NetworkInterface {
    enum class Type { other, wifi, wiredEthernet, cellular, loopback };

    std::string name;
    Type type = Type::other;

    bool operator==(const NetworkInterface&) const = default;
};

// Interfaces named awdl* or llw* are the peer-to-peer Wi-Fi links; the browser uses the
// same rule.
bool isPeerToPeerInterfaceName(std::string_view name);

// True when some Wi-Fi or wired interface that is not a peer-to-peer link is available.
bool hasInfrastructureNetwork(const std::vector<NetworkInterface>& available);

// The interfaces that are up and running now, from the kernel's list.
std::vector<NetworkInterface> listAvailableInterfaces();

enum class PeerToPeerMode {
    // A host allows peer-to-peer Wi-Fi only when no ordinary network is up; a client only
    // for a match the browser saw over peer-to-peer Wi-Fi.
    whenNoNetwork,
    always,
};

// Asked when a host starts listening.
bool hostAllowsPeerToPeer(PeerToPeerMode mode, const std::vector<NetworkInterface>& available);

// The peer-to-peer flag a client transport gets: always in mode `always`, else the
// endpoint's own flag.
bool clientAllowsPeerToPeer(PeerToPeerMode mode, bool endpointIsPeerToPeer);

// The remote end of a connection as the socket layer reports it.
struct RemoteAddress {
    std::string host;                      // an address or a name
    std::optional<std::string> scopeName;  // the interface an IPv6 address is scoped to
    bool isIPv6 = false;
    std::uint16_t port = 0;
};

// The route of one connection, read when it becomes ready.
struct RemotePath {
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    bool isPeerToPeer = false;

    bool operator==(const RemotePath&) const = default;

    // `pathInterfaces` are the interfaces the connection's path runs over.
    static RemotePath make(const std::optional<RemoteAddress>& remote,
                           const std::optional<std::vector<NetworkInterface>>& pathInterfaces);

    // "peer-to-peer Wi-Fi" or "the network", for the connection log lines.
    std::string routeName() const;
};

// What the system asks of every TCP listener and connection. On Linux: no-delay and the
// connect time-out are applied; reuse applies to the TCP listener only; peer-to-peer has
// no effect and the interactive service class has no counterpart, so it is left out.
struct StreamParameters {
    bool peerToPeer = false;
    bool reuseLocalEndpoint = true;
    bool noDelay = true;
    // The session stream is thin: a ping a second and its answer, a few small messages in
    // flight, too few for fast retransmit. Linux then backs its retransmission timer off
    // linearly instead of doubling it, so a message lost two or three times in a row on a
    // poor link still arrives within a second or two, not after the peer's silence limit.
    bool thinLinearTimeouts = true;
    // A joined peer whose datagrams keep coming is kept while its stream is held up; a stream
    // that has delivered nothing for this long has failed, so that wait ends in seconds, not
    // after the system's quarter of an hour of retries.
    double undeliveredLimit = 30.0;
    double connectionTimeout = 10.0;
};
StreamParameters makeStreamParameters(bool peerToPeer);

// For every UDP socket. Address reuse stays off: on Linux it would let a second process
// bind the same port and take the host's datagrams.
struct DatagramParameters {
    bool peerToPeer = false;
    bool reuseLocalEndpoint = false;
};
DatagramParameters makeDatagramParameters(bool peerToPeer);

}  // namespace rf
