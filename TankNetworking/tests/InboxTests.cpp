/*
 * Checks the bounded Inbox queue: a 256-item cap that holds whatever the byte sizes, a byte budget
 * that may be filled exactly, and drain handing items over oldest first while restoring the full
 * budget. It also checks a producer thread pushing while the test thread drains, so that no
 * accepted item is lost.
 */
#include "TankNetworking/Transport/Inbox.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "TankNetworking/Transport/Transport.hpp"

namespace rf::testing {
namespace {

Bytes bytesOf(std::size_t size, std::uint8_t fill = 0) { return Bytes(size, fill); }

// The byte budget is 1 MiB, so only the item count can refuse the last push, even of an empty
// buffer.
TEST(Inbox, RefusesThe257thItemHoweverSmall) {
    Inbox<Bytes> inbox(byteCountOf, 1 << 20);
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(inbox.push(bytesOf(1)));
    }
    EXPECT_FALSE(inbox.push(bytesOf(0)));
    EXPECT_EQ(inbox.count(), 256u);
    EXPECT_EQ(inbox.bytes(), 256);
}

TEST(Inbox, ByteBudgetIsInclusive) {
    Inbox<Bytes> inbox(byteCountOf, 100);
    ASSERT_TRUE(inbox.push(bytesOf(90)));
    EXPECT_FALSE(inbox.push(bytesOf(11)));  // 10 bytes left
    EXPECT_EQ(inbox.bytes(), 90);
    EXPECT_TRUE(inbox.push(bytesOf(10)));
    EXPECT_EQ(inbox.bytes(), 100);
}

TEST(Inbox, DrainHandsOverInOrderAndResetsTheBudget) {
    Inbox<Bytes> inbox(byteCountOf, 10);
    ASSERT_TRUE(inbox.push(bytesOf(4, 1)));
    ASSERT_TRUE(inbox.push(bytesOf(6, 2)));
    const auto capacity = inbox.capacity();
    const auto drained = inbox.drain();
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(drained[0], bytesOf(4, 1));
    EXPECT_EQ(drained[1], bytesOf(6, 2));
    EXPECT_EQ(inbox.bytes(), 0);
    EXPECT_EQ(inbox.capacity(), capacity);
    EXPECT_TRUE(inbox.drain().empty());
    EXPECT_TRUE(inbox.push(bytesOf(10)));  // measured against the full budget again
}

TEST(Inbox, ConcurrentPushAndDrainLoseNothingAccepted) {
    Inbox<ReceivedDatagram> inbox(datagramByteCount);
    constexpr int total = 20000;
    int accepted = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < total; ++i) {
            // Flow ids rise with i, so finding the drained ids sorted shows that order survives
            // concurrent draining.
            if (inbox.push(ReceivedDatagram{DatagramFlow{i}, bytesOf(8)})) {
                ++accepted;
            }
        }
        done = true;
    });
    std::vector<std::int64_t> seen;
    bool finished = false;
    while (!finished) {
        finished = done.load();  // one last drain after the producer ended
        for (auto& d : inbox.drain()) {
            seen.push_back(d.flow.id);
        }
    }
    producer.join();
    // The producer is the only writer of accepted, and it is read here only after join.
    EXPECT_EQ(static_cast<int>(seen.size()), accepted);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
}  // namespace rf::testing
