/*
 * Tests the per-frame buffer ring, the block writer that fills one of its buffers, and the GPU
 * timing mailbox, all against a GPUBuffer kept in ordinary memory. The pool fixture records every
 * length the pool asks its factory for and returns null above a settable maximum. That lets the
 * tests see when a buffer is made, reused or refused. The writer tests trace where appended blocks
 * land and when one no longer fits. The mailbox test checks how many posts it holds and the order
 * they drain in.
 */
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "WireframeRenderer/GPU/FrameBufferPool.hpp"
#include "WireframeRenderer/GPU/GPUTimingMailbox.hpp"

namespace rf {
namespace {

// A GPUBuffer backed by a byte vector whose upload does nothing, so written blocks stay in memory
// where a test can read them back with memcpy.
class MemoryBuffer final : public GPUBuffer {
public:
    explicit MemoryBuffer(std::size_t length) : bytes_(length) {}
    std::size_t length() const override { return bytes_.size(); }
    const std::string& label() const override { return label_; }
    void setLabel(std::string label) override { label_ = std::move(label); }
    std::span<std::byte> contents() override { return bytes_; }
    void upload(std::size_t) override {}

private:
    std::vector<std::byte> bytes_;
    std::string label_;
};

struct PoolFixture {
    std::vector<std::int64_t> requested;
    std::int64_t maximum = 1 << 30;
    // The length is recorded before the maximum is checked, so a request the factory refuses still
    // shows in `requested`.
    FrameBufferPool pool{[this](std::int64_t length) -> std::unique_ptr<GPUBuffer> {
        requested.push_back(length);
        if (length > maximum) return nullptr;
        return std::make_unique<MemoryBuffer>(static_cast<std::size_t>(length));
    }};
};

// A 1000-byte request gets the 262144-byte minimum. A 300000-byte request outgrows it, so slot 0
// gets a buffer of exactly 300000. Two advances reach slot 2 and a third wraps to 0, so the ring
// has three slots.
TEST(FrameBufferPool, MakesAtLeastQuarterMegabyteLabelledBySlotAndGrowsOnlyWhenNeeded) {
    PoolFixture f;
    GPUBuffer* first = f.pool.buffer(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->length(), 262144u);
    EXPECT_EQ(first->label(), "Frame buffer 0");
    EXPECT_EQ(f.pool.buffer(262144), first) << "a buffer that is big enough is reused";

    GPUBuffer* grown = f.pool.buffer(300000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->length(), 300000u);
    // Only two factory calls: the 262144-byte request was served by the first buffer.
    EXPECT_EQ(f.requested, (std::vector<std::int64_t>{262144, 300000}));

    f.pool.advance();
    f.pool.advance();
    GPUBuffer* third = f.pool.buffer(10);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->label(), "Frame buffer 2");
    f.pool.advance();
    EXPECT_EQ(f.pool.nextIndex(), 0u);
    EXPECT_EQ(f.pool.buffer(300000), grown) << "the ring comes back to slot 0";
}

// Zero and negative lengths return null without calling the factory. A failed grow leaves the
// slot's earlier buffer in place.
TEST(FrameBufferPool, RefusesEmptyRequestsAndKeepsTheSlotWhenNoBufferCanBeMade) {
    PoolFixture f;
    EXPECT_EQ(f.pool.buffer(0), nullptr);
    EXPECT_EQ(f.pool.buffer(-5), nullptr);
    EXPECT_TRUE(f.requested.empty());

    GPUBuffer* kept = f.pool.buffer(1000);
    f.maximum = 400000;
    EXPECT_EQ(f.pool.buffer(500000), nullptr);
    // The 262144-byte buffer made for 1000 bytes still serves after the refused 500000-byte
    // request.
    EXPECT_EQ(f.pool.buffer(1000), kept);
}

// Each block pairs a count with an element size, as the appends below match: one 144-byte uniforms
// record, no 80-byte instances, two 48-byte segments. The cursor goes 0 to 144. The empty block
// stays at 144 without alignment. The segments start at the next multiple of 256 and end at 256 +
// 2 × 48 = 352, which equals requiredLength.
TEST(FrameBufferWriter, PlacesBlocksOnQuarterKilobyteBoundariesLikeTheRequiredLength) {
    const std::array<FrameBlock, 3> blocks{{{1, 144}, {0, 80}, {2, 48}}};
    ASSERT_EQ(FrameBufferPool::requiredLength(blocks), 352);

    MemoryBuffer buffer(352);
    FrameBufferWriter writer(buffer);
    FrameUniforms uniforms;
    uniforms.lineWidth = 3.0f;
    const auto first = writer.append(std::span<const FrameUniforms>(&uniforms, 1));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, 0);
    const auto empty = writer.append(std::span<const ObjectInstance>());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->offset, 144) << "an empty block stays at the cursor";
    std::array<EdgeSegment, 2> segments{};
    segments[1].color = Float4{0.5f, 0.25f, 1.0f, 1.0f};
    const auto last = writer.append(std::span<const EdgeSegment>(segments));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->offset, 256);
    EXPECT_EQ(writer.cursor, 352);

    EdgeSegment copied;
    // The second segment sits one 48-byte stride past the block's start, so elements are packed
    // without padding.
    std::memcpy(&copied, buffer.contents().data() + 256 + 48, sizeof copied);
    EXPECT_EQ(copied, segments[1]);
}

// One 80-byte instance fits at offset 0. Two more would start at the 256 boundary and end at 416,
// past the 300-byte capacity, so the append fails and the cursor stays at 80.
TEST(FrameBufferWriter, RefusesABlockPastTheCapacityAndKeepsItsCursor) {
    MemoryBuffer buffer(300);
    FrameBufferWriter writer(buffer);
    std::array<ObjectInstance, 2> instances{};
    ASSERT_TRUE(writer.append(std::span<const ObjectInstance>(instances.data(), 1)));
    EXPECT_FALSE(writer.append(std::span<const ObjectInstance>(instances)));
    EXPECT_EQ(writer.cursor, 80);
}

// Nine posts go in but only eight come out: the ninth is dropped. Draining returns them in post
// order and empties the mailbox, so a later post drains alone.
TEST(GPUTimingMailbox, KeepsTheFirstEightPostsAndDrainsThemInOrder) {
    GPUTimingMailbox mailbox;
    for (std::uint64_t frame = 1; frame <= 9; ++frame) {
        mailbox.post(frame, static_cast<double>(frame) / 1000.0);
    }
    std::vector<GPUReport> reports;
    reports.reserve(8);
    mailbox.drain(reports);
    ASSERT_EQ(reports.size(), 8u);
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(reports[i], (GPUReport{i + 1, static_cast<double>(i + 1) / 1000.0}));
    }
    reports.clear();
    mailbox.drain(reports);
    EXPECT_TRUE(reports.empty());
    mailbox.post(20, 0.5);
    mailbox.drain(reports);
    EXPECT_EQ(reports, (std::vector<GPUReport>{{20, 0.5}}));
}

}  // namespace
}  // namespace rf
