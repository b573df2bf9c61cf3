#pragma once

// What the datagram receive loops of host and client share.

#include <system_error>

#include "TankNetworking/Sockets/SocketsLayer.hpp"

namespace rf {

// A UDP socket learns of ICMP errors for earlier sends on its next receive: Linux reports
// a port that is not (yet) open as a refused or reset receive. Those, and interrupted or
// would-block reads, say nothing about the socket itself, so the loop goes on.
bool isTransientDatagramReceiveError(const std::error_code& error);

}  // namespace rf
