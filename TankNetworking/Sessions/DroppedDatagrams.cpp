/*
 * Sorts the read failures of received datagrams into the drop counters. Truncated, too large or
 * trailing-byte datagrams count as bad size. Every other wire error, and every packet of an
 * unexpected kind, counts as malformed.
 */
#include "TankNetworking/Sessions/DroppedDatagrams.hpp"

#include <variant>

#include "TankNetworking/Wire/WireError.hpp"

namespace rf {

void DroppedDatagrams::countUnreadable(const WireError& error) {
    const auto& value = error.value();
    const auto* reason = error.malformedReason();
    const bool wrongSize = std::holds_alternative<WireError::Truncated>(value) ||
                           std::holds_alternative<WireError::DatagramTooLarge>(value) ||
                           (reason != nullptr && *reason == "trailing bytes");
    (wrongSize ? badSize : malformed) += 1;
}

std::optional<WireCodec::DatagramStart> peekDatagram(std::span<const std::uint8_t> bytes,
                                                     MessageKind expected,
                                                     DroppedDatagrams& dropped) {
    // Only WireError is caught; any other exception reaches the caller uncounted.
    try {
        const auto start = WireCodec::peekDatagram(bytes);
        if (start.kind == expected) {
            return start;
        }
        dropped.malformed += 1;
    } catch (const WireError& error) {
        dropped.countUnreadable(error);
    }
    return std::nullopt;
}

}  // namespace rf
