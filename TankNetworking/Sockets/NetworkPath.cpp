/*
 * Sorts the device's network interfaces into kinds and decides from them whether peer-to-peer
 * Wi-Fi is allowed or was used. listAvailableInterfaces reads the kernel's interface list and
 * sysfs to type each interface. The host rule checks that list through hasInfrastructureNetwork.
 * RemotePath::make marks a connection's route from an IPv6 scope name or from the interfaces its
 * path runs over.
 */
#include "TankNetworking/Sockets/NetworkPath.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace rf {

bool isPeerToPeerInterfaceName(std::string_view name) {
    return name.starts_with("awdl") || name.starts_with("llw");
}

bool hasInfrastructureNetwork(const std::vector<NetworkInterface>& available) {
    return std::any_of(available.begin(), available.end(), [](const NetworkInterface& i) {
        // Cellular, loopback and other interfaces never count as an ordinary network, whatever
        // their names.
        const bool ordinaryType = i.type == NetworkInterface::Type::wifi ||
                                  i.type == NetworkInterface::Type::wiredEthernet;
        return ordinaryType && !isPeerToPeerInterfaceName(i.name);
    });
}

namespace {

// Loopback comes from the flags alone. Otherwise sysfs decides: a "wireless" or "phy80211" entry
// means Wi-Fi, and ARP type 1 with a "device" link means wired Ethernet. A missing or unreadable
// entry falls through to other.
NetworkInterface::Type typeOfInterface(const std::string& name, unsigned flags) {
    if ((flags & IFF_LOOPBACK) != 0) {
        return NetworkInterface::Type::loopback;
    }
    const std::filesystem::path sys = std::filesystem::path("/sys/class/net") / name;
    std::error_code ignored;
    if (std::filesystem::exists(sys / "wireless", ignored) ||
        std::filesystem::exists(sys / "phy80211", ignored)) {
        return NetworkInterface::Type::wifi;
    }
    // ARPHRD_ETHER is 1; virtual Ethernet devices (bridges, veth, tun) have no "device" link.
    std::ifstream typeFile(sys / "type");
    int arpType = 0;
    if (typeFile >> arpType && arpType == 1 && std::filesystem::exists(sys / "device", ignored)) {
        return NetworkInterface::Type::wiredEthernet;
    }
    return NetworkInterface::Type::other;
}

}  // namespace

std::vector<NetworkInterface> listAvailableInterfaces() {
    std::vector<NetworkInterface> result;
    ifaddrs* list = nullptr;
    // On failure the list is empty, which hasInfrastructureNetwork reads as no ordinary network,
    // so hostAllowsPeerToPeer then returns true in either mode.
    if (getifaddrs(&list) != 0) {
        return result;
    }
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs yields one entry per address, so one interface can appear several times.
        // Interfaces that are down or not running are skipped.
        if (entry->ifa_name == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_RUNNING) == 0) {
            continue;
        }
        const std::string name = entry->ifa_name;
        // Only the first entry for each name is kept, typed from that entry's flags.
        const bool known = std::any_of(result.begin(), result.end(),
                                       [&](const NetworkInterface& i) { return i.name == name; });
        if (!known) {
            result.push_back(NetworkInterface{name, typeOfInterface(name, entry->ifa_flags)});
        }
    }
    freeifaddrs(list);
    return result;
}

bool hostAllowsPeerToPeer(PeerToPeerMode mode, const std::vector<NetworkInterface>& available) {
    return mode == PeerToPeerMode::always || !hasInfrastructureNetwork(available);
}

bool clientAllowsPeerToPeer(PeerToPeerMode mode, bool endpointIsPeerToPeer) {
    return mode == PeerToPeerMode::always || endpointIsPeerToPeer;
}

RemotePath RemotePath::make(const std::optional<RemoteAddress>& remote,
                            const std::optional<std::vector<NetworkInterface>>& pathInterfaces) {
    RemotePath path;
    // With neither input, host and port stay empty and the path is not peer-to-peer.
    if (!remote && !pathInterfaces) {
        return path;
    }
    if (remote) {
        path.host = remote->host;
        path.port = remote->port;
        // A scoped IPv6 address names its own interface, so "fe80::1%awdl0" marks the path
        // peer-to-peer without looking at pathInterfaces.
        if (remote->isIPv6 && remote->scopeName) {
            path.isPeerToPeer = isPeerToPeerInterfaceName(*remote->scopeName);
            return path;
        }
    }
    const auto& interfaces = pathInterfaces ? *pathInterfaces : std::vector<NetworkInterface>{};
    // Peer-to-peer only when every path interface is a peer-to-peer link. An empty or absent list
    // counts as not peer-to-peer.
    path.isPeerToPeer =
        !interfaces.empty() && std::all_of(interfaces.begin(), interfaces.end(), [](const auto& i) {
            return isPeerToPeerInterfaceName(i.name);
        });
    return path;
}

std::string RemotePath::routeName() const {
    return isPeerToPeer ? "peer-to-peer Wi-Fi" : "the network";
}

StreamParameters makeStreamParameters(bool peerToPeer) {
    StreamParameters parameters;
    parameters.peerToPeer = peerToPeer;
    return parameters;
}

DatagramParameters makeDatagramParameters(bool peerToPeer) {
    DatagramParameters parameters;
    parameters.peerToPeer = peerToPeer;
    return parameters;
}

}  // namespace rf
