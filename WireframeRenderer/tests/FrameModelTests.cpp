/*
 * Checks the plain value types a frame is built from and the arithmetic that sizes and fills a
 * frame's upload buffer. HUDState, HUDShape and UUID compare by value, and score lines compare in
 * order. requiredFrameLength totals a list of (count, stride) blocks and starts each non-empty
 * block on a 256-byte boundary. Stepping a cursor through the same list with placeFrameBlock must
 * end at exactly that total. stableHash multiplies by 31 and adds each byte, wrapping in 64 bits.
 */
#include <array>

#include "WireframeRenderer/Frame/FrameLayout.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

TEST(HUDState, DefaultEqualsTheDocumentedFields) {
    HUDState built;
    built.showReticle = true;
    built.showHullIndicator = true;
    built.hullRelativeYaw = 0;
    built.reloadProgress = 1;
    built.health = 0;
    built.maxHealth = 0;
    built.scoreLines = {};
    built.timerText = "";
    built.headline = std::nullopt;
    built.subline = std::nullopt;
    built.footnote = std::nullopt;
    built.hitMarker = 0;
    built.performanceLines = {};
    built.overlay = {};
    EXPECT_EQ(HUDState{}, built);
}

TEST(HUDState, ScoreLineOrderMatters) {
    const HUDLine a{"ADA", "3", {1, 0, 0, 1}};
    const HUDLine b{"BOB", "1", {0, 1, 0, 1}};
    HUDState first;
    first.scoreLines = {a, b};
    HUDState second;
    second.scoreLines = {b, a};
    // Equality compares score lines as a sequence, so the same two lines swapped make different
    // states.
    EXPECT_NE(first, second);
}

TEST(HUDShape, DifferentCasesNeverEqual) {
    const Float4 color{1, 1, 1, 1};
    // The kind of shape takes part in equality, so a text and a line with the same zero position
    // and colour still differ.
    EXPECT_NE(HUDShape::text("", {0, 0}, 0, color), HUDShape::line({0, 0}, {0, 0}, color));
    EXPECT_EQ(HUDShape::circle({1, 2}, 3, color), HUDShape::circle({1, 2}, 3, color));
    EXPECT_NE(HUDShape::circle({1, 2}, 3, color), HUDShape::circle({1, 2}, 4, color));
}

TEST(UUID, TextIsUpperCaseAndRoundTrips) {
    const auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", id->uuidString());
    EXPECT_EQ(id, UUID::fromString(id->uuidString()));
    // This string has the valid length of 36, but one hyphen is dropped and a digit added, so the
    // groups are misplaced and parsing fails.
    EXPECT_FALSE(UUID::fromString("E621E1F8C36C-495A-93FC-0C247A3E6E5F0").has_value());
    EXPECT_FALSE(UUID::fromString("G621E1F8-C36C-495A-93FC-0C247A3E6E5F").has_value());
    EXPECT_FALSE(UUID::fromString("").has_value());
}

TEST(FrameLayout, RequiredLengthAlignsNonEmptyBlocks) {
    // Trace: bytes 0 to 144 for the first block, then the empty block stays at 144 and takes no
    // space, then the third is aligned up to 256 and ends at 256 + 2 × 48 = 352.
    EXPECT_EQ(352, requiredFrameLength({{1, 144}, {0, 80}, {2, 48}}));
    EXPECT_EQ(0, requiredFrameLength({}));
    EXPECT_EQ(0, requiredFrameLength({{0, 48}}));
    EXPECT_EQ(256 + 80, requiredFrameLength({{1, 144}, {1, 80}}));
}

TEST(FrameLayout, InvalidOrOverflowingLayoutsHaveNoLength) {
    EXPECT_EQ(std::nullopt, requiredFrameLength({{1, 0}}));
    // A zero stride is rejected even when the count is zero.
    EXPECT_EQ(std::nullopt, requiredFrameLength({{0, 0}}));
    EXPECT_EQ(std::nullopt, requiredFrameLength({{-1, 48}}));
    // Count times stride overflows int64 here, which gives nullopt instead of a wrapped length.
    EXPECT_EQ(std::nullopt, requiredFrameLength({{INT64_MAX / 2, 3}}));
    // The first block fits, but rounding its end up to the next 256 boundary overflows.
    EXPECT_EQ(std::nullopt, requiredFrameLength({{1, INT64_MAX - 10}, {1, 1}}));
}

TEST(FrameLayout, WriterPlacementAgreesWithRequiredLength) {
    const std::array<FrameBlock, 4> blocks{{{1, 144}, {0, 80}, {3, 80}, {7, 48}}};
    // Expected: 0..144, the empty block at 144, 256..496, then 512..848.
    const std::int64_t length = *requiredFrameLength(blocks);
    std::int64_t cursor = 0;
    for (const FrameBlock& block : blocks) {
        const auto placed = placeFrameBlock(cursor, block, length);
        ASSERT_TRUE(placed.has_value());
        cursor = placed->end;
    }
    EXPECT_EQ(length, cursor);
    // One byte less and the last block no longer fits; the cursor stays where it was.
    EXPECT_EQ(std::nullopt, placeFrameBlock(512, {7, 48}, length - 1));
}

TEST(FrameLayout, EmptyBlockStaysAtTheCursor) {
    // An empty block is placed at the cursor without alignment and fits even when the cursor
    // already equals the limit.
    EXPECT_EQ((PlacedBlock{144, 144}), placeFrameBlock(144, {0, 48}, 144));
    // One 48-byte record is aligned from 144 to 256 and ends at 304, exactly the limit, which
    // still fits.
    EXPECT_EQ((PlacedBlock{256, 304}), placeFrameBlock(144, {1, 48}, 304));
}

TEST(FrameLayout, StableHashIsPolynomialOverBytes) {
    EXPECT_EQ(0u, stableHash(""));
    EXPECT_EQ(65u, stableHash("A"));
    // The running value starts at 0 and is multiplied by 31 before each byte is added.
    EXPECT_EQ(65u * 31u + 66u, stableHash("AB"));
    // Wraps modulo 2^64 instead of trapping.
    const std::string longText(100, 'F');
    std::uint64_t h = 0;
    for (char c : longText) h = h * 31u + static_cast<unsigned char>(c);
    EXPECT_EQ(h, stableHash(longText));
}

}  // namespace
}  // namespace rf
