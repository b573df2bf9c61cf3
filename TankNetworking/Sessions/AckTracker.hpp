#pragma once

// Datagram bookkeeping for one peer: sequence numbers of what we send, acknowledgement of
// what we receive, round-trip time and loss. Datagrams are never resent; this only tells
// each side what arrived. Times are seconds on the owner's clock; the tracker reads none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rf {

// For 16-bit sequence numbers that wrap: a is newer than b when it is ahead by at most
// half the space. So 0 is newer than 65535 and 32768 than 0, but 0 not than 32768.
constexpr bool isSequenceNewer(std::uint16_t a, std::uint16_t b) {
    return (a > b && a - b <= 32768) || (a < b && b - a > 32768);
}

class AckTracker final {
public:
    // The acknowledgement fields of one outgoing datagram.
    struct Header {
        std::uint16_t sequence = 0;
        std::uint16_t ack = 0;
        std::uint32_t ackBits = 0;

        bool operator==(const Header&) const = default;
    };

    // One datagram we sent, kept until it falls out of the history.
    struct Sent {
        std::uint16_t sequence = 0;
        double time = 0.0;
        bool acked = false;
        bool counted = false;  // already counted in packetsLost

        bool operator==(const Sent&) const = default;
    };

    // How many sent datagrams are remembered; one that leaves unacknowledged is lost.
    static constexpr std::size_t sentHistory = 64;
    // One header acknowledges its `ack` and the 32 sequence numbers before it.
    static constexpr std::uint32_t ackBitCount = 32;

    AckTracker() = default;

    // Takes the next sequence number and records the datagram as sent at `now`.
    Header nextHeader(double now);

    // Takes the header of a datagram from the peer. True when its sequence number is new;
    // false for a duplicate or one too old to record, which then acknowledges nothing.
    bool receive(std::uint16_t sequence, std::uint16_t ack, std::uint32_t ackBits, double now);

    // Re-judges the sent datagrams: one unacknowledged for longer than twice the round
    // trip (at least 0.25 s) is lost. Recomputes `loss`.
    void updateLoss(double now);

    std::uint16_t nextSequence() const { return nextSequence_; }
    std::optional<std::uint16_t> newestReceived() const { return newestReceived_; }
    std::uint32_t receivedBits() const { return receivedBits_; }
    // Smoothed round trip in seconds; 0 until the first sample.
    double roundTrip() const { return roundTrip_; }
    // Share of the decided datagrams in the history that were lost, 0...1.
    double loss() const { return loss_; }
    std::int64_t packetsSent() const { return packetsSent_; }
    std::int64_t packetsReceived() const { return packetsReceived_; }
    std::int64_t packetsLost() const { return packetsLost_; }

    // The remembered datagrams, oldest first.
    std::size_t sentCount() const { return sentCount_; }
    const Sent& sent(std::size_t index) const { return sent_[(sentStart_ + index) % sentHistory]; }

private:
    Sent& sentAt(std::size_t index) { return sent_[(sentStart_ + index) % sentHistory]; }
    // Marks what the peer's header acknowledges and takes round-trip samples.
    void takeAcknowledgements(std::uint16_t ack, std::uint32_t ackBits, double now);

    std::uint16_t nextSequence_ = 0;
    // A fixed ring, so neither sending nor receiving allocates.
    std::array<Sent, sentHistory> sent_{};
    std::size_t sentStart_ = 0;
    std::size_t sentCount_ = 0;
    std::optional<std::uint16_t> newestReceived_;
    std::uint32_t receivedBits_ = 0;
    double roundTrip_ = 0.0;
    double loss_ = 0.0;
    std::int64_t packetsSent_ = 0;
    std::int64_t packetsReceived_ = 0;
    std::int64_t packetsLost_ = 0;
};

}  // namespace rf
