#pragma once

// What one end of a reliable channel has handed on and not yet seen leave: at most 256
// messages or 4 MiB of payload, and never one message over 1 MiB. The real and the
// in-memory channels count the same way, so a peer that stops reading fails either link
// at the same point.

#include <cstddef>
#include <cstdint>

#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

class SendBudget final {
public:
    // Counts the message in and answers true; answers false and counts nothing when it
    // would break a limit.
    bool reserve(std::size_t size) {
        const auto n = static_cast<std::int64_t>(size);
        if (size > TransportLimits::maxStreamMessageSize ||
            messages_ >= TransportLimits::maxMessagesInFlight ||
            bytes_ + n > TransportLimits::maxBytesInFlight) {
            return false;
        }
        messages_ += 1;
        bytes_ += n;
        return true;
    }

    // A counted message left, or will never leave.
    void release(std::size_t size) {
        messages_ -= 1;
        bytes_ -= static_cast<std::int64_t>(size);
    }

    std::int64_t messages() const { return messages_; }
    std::int64_t bytes() const { return bytes_; }

private:
    std::int64_t messages_ = 0;
    std::int64_t bytes_ = 0;
};

}  // namespace rf
