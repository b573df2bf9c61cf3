/*
 * Checks AckTracker's sequence comparison, outgoing headers, receive mask, smoothed round trip and
 * loss counting. Each test builds a new tracker, records sent datagrams with nextHeader(time),
 * feeds peer datagrams through receive(sequence, ack, ackBits, time), then reads the accessors.
 * Times are chosen as sums of powers of two where exact equality is expected, so the double
 * arithmetic gives exact values.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "TankNetworking/Sessions/AckTracker.hpp"

namespace rf::testing {
namespace {

// A sequence ahead by 1 to 32767 modulo 65536 is newer. So 0 is newer than 65535, while 40000 is
// not newer than 5. At exactly 32768 apart, only 32768 counts as newer than 0, never both ways.
TEST(SequenceOrder, NewerWrapsAtHalfTheSpace) {
    EXPECT_TRUE(isSequenceNewer(0, 65535));
    EXPECT_TRUE(isSequenceNewer(32768, 0));
    EXPECT_FALSE(isSequenceNewer(0, 32768));
    EXPECT_FALSE(isSequenceNewer(40000, 5));
    EXPECT_FALSE(isSequenceNewer(5, 5));
    EXPECT_TRUE(isSequenceNewer(6, 5));
}

// Sequences wrap to 0 after 65535. packetsSent keeps counting past the wrap, reaching 65537 here,
// while sentCount stops at sentHistory.
TEST(AckTracker, HeadersCountUpAndWrap) {
    AckTracker tracker;
    EXPECT_EQ(tracker.nextHeader(0.0), (AckTracker::Header{0, 0, 0}));
    EXPECT_EQ(tracker.nextHeader(0.0).sequence, 1);
    for (int i = 2; i < 65536; ++i) {
        tracker.nextHeader(0.0);
    }
    EXPECT_EQ(tracker.nextHeader(0.0).sequence, 0);
    EXPECT_EQ(tracker.packetsSent(), 65537);
    EXPECT_EQ(tracker.sentCount(), AckTracker::sentHistory);
}

// newest and bits are the expected values after every arrival in the case.
struct ReceiveCase {
    const char* name;
    std::vector<std::uint16_t> received;  // in arrival order
    std::vector<bool> results;            // what receive returned for each
    std::uint16_t newest;
    std::uint32_t bits;
};

// Bit n - 1 of the mask marks newest - n. For example, arrivals 10 then 12 put 10 two behind,
// setting bit 1 (0b10). Sequence 68 is 32 behind 100, which sets bit 31; 67 is 33 behind and is
// rejected. A jump of 31 from newest 2 moves 2 to bit 30 and 1 to bit 31.
TEST(AckTracker, RecordsReceivedSequencesInTheMask) {
    const ReceiveCase cases[] = {
        {"first sets newest only", {10}, {true}, 10, 0},
        {"gap leaves its bit clear", {10, 12}, {true, true}, 12, 0b10},
        {"late arrival fills its bit", {10, 12, 11}, {true, true, true}, 12, 0b11},
        {"duplicate of an older one", {10, 12, 11, 11}, {true, true, true, false}, 12, 0b11},
        {"duplicate of the newest", {10, 10}, {true, false}, 10, 0},
        {"wrap from 65535 to 0", {65535, 0}, {true, true}, 0, 1},
        {"40 behind is too old", {100, 60}, {true, false}, 100, 0},
        {"32 behind is still recorded", {100, 68}, {true, true}, 100, 0x80000000u},
        {"33 behind is too old", {100, 67}, {true, false}, 100, 0},
        {"more than half the space away is old", {5, 40000}, {true, false}, 5, 0},
        {"jump of 32 keeps only bit 31", {1, 2, 34}, {true, true, true}, 34, 0x80000000u},
        {"jump of 33 clears the mask", {1, 2, 35}, {true, true, true}, 35, 0},
        {"jump of 31 shifts the mask", {1, 2, 33}, {true, true, true}, 33, 0xC0000000u},
        {"jump across the wrap", {65534, 65535, 1}, {true, true, true}, 1, 0b110},
    };
    for (const auto& c : cases) {
        AckTracker tracker;
        for (std::size_t i = 0; i < c.received.size(); ++i) {
            EXPECT_EQ(tracker.receive(c.received[i], 0, 0, 0.0), c.results[i])
                << c.name << " #" << i;
        }
        EXPECT_EQ(tracker.newestReceived(), c.newest) << c.name;
        EXPECT_EQ(tracker.receivedBits(), c.bits) << c.name;
        // packetsReceived counts rejected arrivals too: the four-arrival duplicate case expects 4.
        EXPECT_EQ(tracker.packetsReceived(), static_cast<std::int64_t>(c.received.size()))
            << c.name;
    }
}

TEST(AckTracker, OutgoingHeaderCarriesTheReceiveState) {
    AckTracker tracker;
    tracker.receive(10, 0, 0, 0.0);
    tracker.receive(12, 0, 0, 0.0);
    // The sequence is 0 because nothing was sent before, and the ack fields repeat newestReceived
    // and receivedBits.
    EXPECT_EQ(tracker.nextHeader(0.0), (AckTracker::Header{0, 12, 0b10}));
}

TEST(AckTracker, AcknowledgementsGiveSmoothedRoundTrip) {
    AckTracker tracker;
    for (int i = 0; i < 4; ++i) {
        tracker.nextHeader(0.1 * i);
    }
    // Datagrams were sent at 0, 0.1, 0.2 and 0.3. The ack of 3 with bits 0b101 also acknowledges 2
    // (bit 0) and 0 (bit 2), leaving 1 unacknowledged.
    EXPECT_TRUE(tracker.receive(0, 3, 0b101, 0.5));
    EXPECT_TRUE(tracker.sent(0).acked);
    EXPECT_FALSE(tracker.sent(1).acked);
    EXPECT_TRUE(tracker.sent(2).acked);
    EXPECT_TRUE(tracker.sent(3).acked);
    // Samples in history order: 0.5 (seq 0), then 0.3 (seq 2), then 0.2 (seq 3).
    const double expected =
        0.9 * (0.9 * 0.5 + 0.1 * (0.5 - 0.2)) + 0.1 * (0.5 - 0.30000000000000004);
    // The first sample sets the round trip; each later one is blended in at one tenth. So 0.5
    // becomes 0.48 after the 0.3 sample, then 0.452 after the 0.2 sample.
    EXPECT_DOUBLE_EQ(tracker.roundTrip(), 0.452);
    // The bitwise comparison needs the double that 0.5 - 0.1 * 3 actually produces, which is why
    // the expression spells out 0.30000000000000004.
    EXPECT_EQ(tracker.roundTrip(), expected);
}

TEST(AckTracker, DuplicateOrStaleDatagramAcknowledgesNothing) {
    AckTracker tracker;
    tracker.nextHeader(0.0);
    tracker.receive(100, 65535, 0, 0.1);  // acknowledges nothing we sent
    // Both rejected datagrams carry ack 0, which would acknowledge sequence 0 if they were
    // processed. Sequence 0 staying unacked and the round trip staying 0 show that they are not.
    EXPECT_FALSE(tracker.receive(100, 0, 0, 0.2));
    EXPECT_FALSE(tracker.receive(50, 0, 0, 0.2));
    EXPECT_FALSE(tracker.sent(0).acked);
    EXPECT_EQ(tracker.roundTrip(), 0.0);
}

// An ack and its 32 bits cover ack - 32 through ack.
TEST(AckTracker, AcknowledgementWindowReachesBackThirtyTwo) {
    AckTracker tracker;
    for (int i = 0; i < 34; ++i) {
        tracker.nextHeader(0.0);
    }
    // ack 33 with every bit set reaches back to 1, not to 0.
    tracker.receive(0, 33, 0xFFFFFFFFu, 0.1);
    EXPECT_FALSE(tracker.sent(0).acked);
    for (std::size_t i = 1; i < 34; ++i) {
        EXPECT_TRUE(tracker.sent(i).acked) << i;
    }
}

// Sequences 0 to 65533 go at time 0, then 65534, 65535 and 0 at time 1. Ack 0 with bits 0b11 then
// reaches back across the wrap to 65534, and the entry before it stays unacked.
TEST(AckTracker, AcknowledgementAcrossTheSequenceWrap) {
    AckTracker tracker;
    for (int i = 0; i < 65534; ++i) {
        tracker.nextHeader(0.0);
    }
    tracker.nextHeader(1.0);  // 65534
    tracker.nextHeader(1.0);  // 65535
    tracker.nextHeader(1.0);  // 0
    tracker.receive(0, 0, 0b11, 1.2);
    const std::size_t last = tracker.sentCount() - 1;
    EXPECT_TRUE(tracker.sent(last).acked);
    EXPECT_TRUE(tracker.sent(last - 1).acked);
    EXPECT_TRUE(tracker.sent(last - 2).acked);
    EXPECT_FALSE(tracker.sent(last - 3).acked);
}

// Each case gives one round-trip sample, then sends a second datagram at 8.0 s. That datagram is
// lost only when its age is past the threshold: an age equal to it is kept. Loss 0.5 means one
// lost out of two decided.
TEST(AckTracker, LossThresholdFollowsTheRoundTrip) {
    struct Case {
        double roundTrip;
        double age;  // of an unacknowledged datagram when loss is judged
        bool lost;
    };
    const Case cases[] = {
        {0.125, 0.25, false},
        {0.125, 0.3125, true},  // threshold 0.25 s at least
        {0.5, 1.0, false},
        {0.5, 1.0625, true},  // twice the round trip
    };
    for (const auto& c : cases) {
        AckTracker tracker;
        tracker.nextHeader(0.0);
        tracker.receive(0, 0, 0, c.roundTrip);  // one sample of roundTrip
        ASSERT_EQ(tracker.roundTrip(), c.roundTrip);
        tracker.nextHeader(8.0);
        tracker.updateLoss(8.0 + c.age);
        EXPECT_EQ(tracker.packetsLost(), c.lost ? 1 : 0) << c.roundTrip << " " << c.age;
        EXPECT_EQ(tracker.loss(), c.lost ? 0.5 : 0.0) << c.roundTrip << " " << c.age;
    }
}

TEST(AckTracker, LossCountsDecidedDatagramsOnce) {
    AckTracker tracker;
    tracker.nextHeader(0.0);  // 0 and 1: never acknowledged, old
    tracker.nextHeader(0.0);
    for (int i = 2; i < 8; ++i) {
        tracker.nextHeader(1.0);  // 2...7: acknowledged below
    }
    tracker.nextHeader(1.0625);  // 8 and 9: unacknowledged but recent
    tracker.nextHeader(1.0625);
    // The ack of 7 with 0b11111 covers 2 to 7, all sent at 1.0, so every sample is 0.125.
    // Datagrams 0 and 1 are 1.125 s old and lost, while 8 and 9 are only 0.0625 s old and
    // undecided.
    EXPECT_TRUE(tracker.receive(0, 7, 0b11111, 1.125));
    EXPECT_EQ(tracker.roundTrip(), 0.125);
    EXPECT_EQ(tracker.loss(), 0.25);  // 2 lost of 8 decided
    EXPECT_EQ(tracker.packetsLost(), 2);

    // At 1.25 s, datagrams 8 and 9 are 0.1875 s old, still under the 0.25 s floor, so nothing
    // changes.
    tracker.updateLoss(1.25);
    EXPECT_EQ(tracker.packetsLost(), 2);
    EXPECT_EQ(tracker.loss(), 0.25);

    // A late acknowledgement of a lost datagram marks it acked but keeps the count.
    EXPECT_TRUE(tracker.receive(1, 1, 0, 1.25));
    EXPECT_TRUE(tracker.sent(1).acked);
    EXPECT_EQ(tracker.packetsLost(), 2);
    EXPECT_EQ(tracker.loss(), 0.125);  // only 0 lost of 8 decided; 8 and 9 still undecided
}

// The 65th header pushes sequence 0 out of the 64-entry history while it is still unacknowledged,
// and that alone counts it lost.
TEST(AckTracker, DatagramLeavingTheHistoryUnackedIsLost) {
    AckTracker tracker;
    for (int i = 0; i < 64; ++i) {
        tracker.nextHeader(0.0);
    }
    EXPECT_EQ(tracker.packetsLost(), 0);
    tracker.nextHeader(0.0);
    EXPECT_EQ(tracker.packetsLost(), 1);
    EXPECT_EQ(tracker.sentCount(), 64u);
    EXPECT_EQ(tracker.sent(0).sequence, 1);
}

// With nothing sent, no datagram is decided, and loss reads 0 rather than a ratio of zero to zero.
TEST(AckTracker, EmptyHistoryHasNoLoss) {
    AckTracker tracker;
    tracker.updateLoss(100.0);
    EXPECT_EQ(tracker.loss(), 0.0);
    EXPECT_EQ(tracker.packetsLost(), 0);
}

}  // namespace
}  // namespace rf::testing
