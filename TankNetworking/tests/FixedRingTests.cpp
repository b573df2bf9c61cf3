/*
 * Tests a fixed-capacity ring buffer. Once full, each push overwrites the oldest element, and
 * iteration and indexing run oldest first. `pushSlot` reuses an element slot already constructed
 * instead of calling its maker again. `clear`, `eraseIf` and `dropOldest` keep the oldest-first
 * order when the contents wrap around the storage.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TankNetworking/Sessions/FixedRing.hpp"

namespace rf {
namespace {

// Copies the ring through its iterators, oldest first.
template <typename T, std::size_t N>
std::vector<T> contents(const FixedRing<T, N>& ring) {
    return std::vector<T>(ring.begin(), ring.end());
}

// Nine pushes into four slots leave the last four, 6 to 9, so index 2 is 8.
TEST(FixedRing, PastItsCapacityANewElementTakesTheOldestOnesPlaceAndIndexingStaysOldestFirst) {
    FixedRing<int, 4> ring;
    for (int value = 1; value <= 9; ++value) {
        ring.push(value);
    }
    EXPECT_TRUE(ring.full());
    EXPECT_EQ(contents(ring), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(ring.front(), 6);
    EXPECT_EQ(ring.back(), 9);
    EXPECT_EQ(ring[2], 8);
}

TEST(FixedRing, ASlotOnceMadeIsHandedBackWithItsStorage) {
    FixedRing<std::vector<int>, 2> ring;
    int made = 0;
    // Counts how many times the ring asks for a new element.
    const auto make = [&made] {
        ++made;
        return std::vector<int>{};
    };
    ring.pushSlot(make).assign(100, 1);
    ring.pushSlot(make).assign(100, 2);
    // The third takes the first one's slot, storage and stale content included.
    std::vector<int>& reused = ring.pushSlot(make);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(reused.size(), 100u);
    EXPECT_EQ(reused.front(), 1);
    const int* storage = reused.data();
    reused.assign(50, 3);
    EXPECT_EQ(reused.data(), storage) << "no new allocation";
    // The oldest element is now the one filled with 2s.
    EXPECT_EQ(ring.front().front(), 2);

    // Cleared, the ring reuses its slots too.
    ring.clear();
    // After clear, the next two pushSlot calls reuse the two slots already made, so `made` stays
    // 2.
    EXPECT_TRUE(ring.empty());
    ring.pushSlot(make);
    ring.pushSlot(make);
    EXPECT_EQ(made, 2);
}

// Seven pushes into five slots keep 3..7, which start partway through the storage.
TEST(FixedRing, DroppingAndErasingAcrossTheWrapKeepTheOrder) {
    FixedRing<int, 5> ring;
    for (int value = 1; value <= 7; ++value) {
        ring.push(value);  // 3 4 5 6 7, wrapped
    }
    // Removing the even values leaves 3, 5 and 7 in order, with two slots free.
    ring.eraseIf([](int value) { return value % 2 == 0; });
    EXPECT_EQ(contents(ring), (std::vector<int>{3, 5, 7}));
    // Pushes 8 and 9 fill the ring, and 10 overwrites the oldest, 3.
    ring.push(8);
    ring.push(9);
    ring.push(10);
    EXPECT_EQ(contents(ring), (std::vector<int>{5, 7, 8, 9, 10}));
    ring.dropOldest(2);
    EXPECT_EQ(contents(ring), (std::vector<int>{8, 9, 10}));
    // Dropping more than the ring holds empties it.
    ring.dropOldest(7);
    EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace rf
