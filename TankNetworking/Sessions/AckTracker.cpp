/*
 * Keeps the sending side as a 64-entry ring of Sent records and the receiving side as the newest
 * sequence plus a 32-bit window behind it. nextHeader stamps each outgoing datagram from both.
 * receive updates the window, then applies the peer's acknowledgements to the ring, taking
 * round-trip samples, and only then re-judges loss. That order means an entry acknowledged by this
 * very datagram is marked before updateLoss could count it lost.
 */
#include "TankNetworking/Sessions/AckTracker.hpp"

#include <algorithm>

namespace rf {

namespace {

// Below this an unacknowledged datagram is not yet judged, however short the round trip.
constexpr double minimumLossThreshold = 0.25;
// Each new sample moves the smoothed round trip a tenth of the way.
constexpr double roundTripKeep = 0.9;
constexpr double roundTripSample = 0.1;

// The index must be below 32; callers pass distance - 1 only after limiting distance to 1...32.
constexpr std::uint32_t bit(std::uint32_t index) { return std::uint32_t{1} << index; }

}  // namespace

AckTracker::Header AckTracker::nextHeader(double now) {
    const std::uint16_t sequence = nextSequence_;
    nextSequence_ = static_cast<std::uint16_t>(nextSequence_ + 1);
    ++packetsSent_;
    if (sentCount_ == sentHistory) {
        // The oldest leaves the history; never acknowledged by now, it counts as lost.
        const Sent& oldest = sent_[sentStart_];
        // An entry already counted by updateLoss is not counted a second time here.
        if (!oldest.acked && !oldest.counted) {
            ++packetsLost_;
        }
        sentStart_ = (sentStart_ + 1) % sentHistory;
        --sentCount_;
    }
    // The slot just after the newest, which the eviction above has freed when the ring was full.
    sentAt(sentCount_) = Sent{sequence, now, false, false};
    ++sentCount_;
    return Header{sequence, newestReceived_.value_or(0), receivedBits_};
}

bool AckTracker::receive(std::uint16_t sequence, std::uint16_t ack, std::uint32_t ackBits,
                         double now) {
    ++packetsReceived_;
    if (!newestReceived_) {
        newestReceived_ = sequence;
        receivedBits_ = 0;
    } else if (isSequenceNewer(sequence, *newestReceived_)) {
        const auto distance = static_cast<std::uint16_t>(sequence - *newestReceived_);
        if (distance < ackBitCount) {
            // Bit k stands for newest - (k + 1). Newest 10 and sequence 13 give distance 3: the
            // bits shift by 3, and bit 2 now marks 10 as received.
            receivedBits_ = (receivedBits_ << distance) | bit(distance - 1u);
        } else if (distance == ackBitCount) {
            // At distance 32 the old newest lands on bit 31, and everything older falls out of the
            // window.
            receivedBits_ = bit(ackBitCount - 1u);
        } else {
            receivedBits_ = 0;
        }
        newestReceived_ = sequence;
    } else {
        if (sequence == *newestReceived_) {
            return false;
        }
        const auto distance = static_cast<std::uint16_t>(*newestReceived_ - sequence);
        // Newest 100 and sequence 95 give distance 5, which maps to bit 4; an already set bit
        // means a duplicate.
        if (distance > ackBitCount || (receivedBits_ & bit(distance - 1u)) != 0) {
            return false;
        }
        receivedBits_ |= bit(distance - 1u);
    }
    // Reached only for new datagrams, so duplicates and stale ones acknowledge nothing.
    takeAcknowledgements(ack, ackBits, now);
    updateLoss(now);
    return true;
}

void AckTracker::takeAcknowledgements(std::uint16_t ack, std::uint32_t ackBits, double now) {
    for (std::size_t i = 0; i < sentCount_; ++i) {
        Sent& entry = sentAt(i);
        if (entry.acked) {
            continue;
        }
        bool acknowledged = entry.sequence == ack;
        if (!acknowledged && isSequenceNewer(ack, entry.sequence)) {
            const auto distance = static_cast<std::uint16_t>(ack - entry.sequence);
            // Ack 50 with bit 2 set acknowledges sequence 47; entries more than 32 behind the ack
            // stay unacknowledged.
            acknowledged = distance <= ackBitCount && (ackBits & bit(distance - 1u)) != 0;
        }
        if (!acknowledged) {
            continue;
        }
        entry.acked = true;
        const double sample = now - entry.time;
        roundTrip_ =
            roundTrip_ == 0.0 ? sample : roundTripKeep * roundTrip_ + roundTripSample * sample;
    }
}

void AckTracker::updateLoss(double now) {
    // A round trip of 0.2 gives 0.4; one of 0.05 is raised to the 0.25 floor.
    const double threshold = std::max(2.0 * roundTrip_, minimumLossThreshold);
    if (sentCount_ == 0) {
        loss_ = 0.0;
        return;
    }
    std::int64_t decided = 0;
    std::int64_t lost = 0;
    for (std::size_t i = 0; i < sentCount_; ++i) {
        Sent& entry = sentAt(i);
        if (entry.acked) {
            ++decided;
        } else if (now - entry.time > threshold) {
            ++decided;
            ++lost;
            if (!entry.counted) {
                entry.counted = true;
                ++packetsLost_;
            }
        }
    }
    // Unacknowledged entries younger than the threshold are undecided and left out, so 10 decided
    // with 2 lost gives 0.2.
    loss_ = decided > 0 ? static_cast<double>(lost) / static_cast<double>(decided) : 0.0;
}

}  // namespace rf
