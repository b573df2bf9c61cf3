#pragma once

// The datagrams a session threw away, by reason: readable by tests and the performance
// lines, and never reset while the session lives. A drop is still silent towards the
// peer; it is only counted.

#include <cstdint>
#include <optional>
#include <span>

#include "TankNetworking/Wire/DatagramPeek.hpp"

namespace rf {

class WireError;

struct DroppedDatagrams {
    // Shorter than its contents, or with bytes left over after them.
    std::int64_t badSize = 0;
    // A token that no joined client holds (on the client: not the granted one).
    std::int64_t badToken = 0;
    // A snapshot or command tick beyond what the host has reached or allows.
    std::int64_t futureTick = 0;
    // Already received, or older than what was already used.
    std::int64_t duplicate = 0;
    // Not a packet of the expected kind, or values that fail their checks.
    std::int64_t malformed = 0;
    // On the host: an older datagram on a new path, or a path the transport no longer knows.
    std::int64_t stalePath = 0;

    std::int64_t total() const {
        return badSize + badToken + futureTick + duplicate + malformed + stalePath;
    }
    // Counts a datagram that failed to read under bad size or malformed.
    void countUnreadable(const WireError& error);

    bool operator==(const DroppedDatagrams&) const = default;
};

// The start of a received datagram when it opens a packet of the expected kind; otherwise
// nothing, with the drop counted.
std::optional<WireCodec::DatagramStart> peekDatagram(std::span<const std::uint8_t> bytes,
                                                     MessageKind expected,
                                                     DroppedDatagrams& dropped);

}  // namespace rf
