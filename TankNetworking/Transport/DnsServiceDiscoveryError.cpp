/*
 * Wraps an Avahi error code and sorts it into the two kinds callers act on: access denied and
 * daemon absent.
 */
#include "TankNetworking/Transport/DnsServiceDiscoveryError.hpp"

#include <avahi-common/error.h>

namespace rf {

DnsServiceDiscoveryError::DnsServiceDiscoveryError(int code)
    : code_(code), text_("rf::DnsServiceDiscoveryError (code " + std::to_string(code) + ")") {}

bool DnsServiceDiscoveryError::isAccessDenied() const {
    return code_ == AVAHI_ERR_ACCESS_DENIED || code_ == AVAHI_ERR_NOT_PERMITTED;
}

bool DnsServiceDiscoveryError::isDaemonAbsent() const {
    // A daemon that dropped the connection counts as absent, like one that never answered.
    return code_ == AVAHI_ERR_NO_DAEMON || code_ == AVAHI_ERR_DISCONNECTED;
}

}  // namespace rf
