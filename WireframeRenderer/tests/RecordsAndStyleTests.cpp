/*
 * Checks the byte layout of the GPU-facing records by copying them into 32-bit words and measuring
 * array strides. It also checks that the identity instance is one shared object, how RenderStyle
 * team colours wrap, and what environment variants change.
 */
#include <cstring>
#include <vector>

#include "WireframeRenderer/Style/GPURecords.hpp"
#include "WireframeRenderer/Style/RenderStyle.hpp"
#include "WireframeRenderer/tests/TestSupport.hpp"

namespace rf {
namespace {

// Copies a record's bytes into words so float bits and padding can be compared exactly.
template <typename Record>
std::vector<std::uint32_t> words(const Record& record) {
    std::vector<std::uint32_t> out(sizeof(Record) / 4);
    std::memcpy(out.data(), &record, sizeof(Record));
    return out;
}

// Each Float3 occupies 16 bytes with a zeroed fourth word, making the record 48 bytes.
TEST(GPURecords, EdgeSegmentBytesArePackedWithZeroPadding) {
    const EdgeSegment segment{{1, 2, 3}, {4, 5, 6}, {0.5f, 0.25f, 0.125f, 1}};
    const std::vector<std::uint32_t> expected{
        bitsOf(1.0f), bitsOf(2.0f),  bitsOf(3.0f),   0,  // start, padded
        bitsOf(4.0f), bitsOf(5.0f),  bitsOf(6.0f),   0,  // end, padded
        bitsOf(0.5f), bitsOf(0.25f), bitsOf(0.125f), bitsOf(1.0f)};
    EXPECT_EQ(expected, words(segment));
}

TEST(GPURecords, ArraysSitAtTheirStride) {
    const std::vector<FaceVertex> faces(3);
    const std::vector<ObjectInstance> instances(2);
    const std::vector<FrameUniforms> uniforms(2);
    EXPECT_EQ(32,
              reinterpret_cast<const char*>(&faces[1]) - reinterpret_cast<const char*>(&faces[0]));
    EXPECT_EQ(80, reinterpret_cast<const char*>(&instances[1]) -
                      reinterpret_cast<const char*>(&instances[0]));
    EXPECT_EQ(144, reinterpret_cast<const char*>(&uniforms[1]) -
                       reinterpret_cast<const char*>(&uniforms[0]));
}

// Both calls return the same address, so the identity instance is one shared object rather than a
// fresh value.
TEST(GPURecords, IdentityInstanceIsWhiteIdentity) {
    const ObjectInstance& identity = ObjectInstance::identity();
    EXPECT_EQ(Float4x4::identity(), identity.model);
    EXPECT_EQ((Float4{1, 1, 1, 1}), identity.color);
    EXPECT_EQ(&identity, &ObjectInstance::identity());
}

// Words 24 and 25 hold time and seed, and the two words after them must read zero.
TEST(GPURecords, SkyUniformsPaddingStaysZero) {
    SkyUniforms sky;
    sky.time = 2.0f;
    sky.seed = 7.0f;
    const auto w = words(sky);
    EXPECT_EQ(bitsOf(2.0f), w[24]);
    EXPECT_EQ(bitsOf(7.0f), w[25]);
    EXPECT_EQ(0u, w[26]);
    EXPECT_EQ(0u, w[27]);
}

// Indices wrap modulo the number of colours in both directions: with four colours, 4 maps to 0 and
// -1 and -5 both map to the last. An empty list yields white for any index.
TEST(RenderStyle, TeamColorsWrapBothWays) {
    const RenderStyle style;
    const Float4 blue{0.25f, 0.62f, 1, 1};
    const Float4 yellow{1, 0.85f, 0.25f, 1};
    EXPECT_EQ(blue, style.teamColor(0));
    EXPECT_EQ(blue, style.teamColor(4));
    EXPECT_EQ(yellow, style.teamColor(-1));
    EXPECT_EQ(yellow, style.teamColor(-5));
    RenderStyle empty;
    empty.teamColors.clear();
    EXPECT_EQ((Float4{1, 1, 1, 1}), empty.teamColor(0));
    EXPECT_EQ((Float4{1, 1, 1, 1}), empty.teamColor(-3));
}

// Environment 0 scales the background and obstacle colours (for example background.x = 0.3 *
// 0.025) and leaves team, HUD, line width, depth pull and grid spacing as in the base.
TEST(RenderStyle, EnvironmentZeroRecoloursArenaOnly) {
    const RenderStyle base;
    const RenderStyle env = base.withEnvironment(0);
    EXPECT_BITS_EQ(0.3f * 0.025f, env.background.x);
    EXPECT_NEAR(0.0075f, env.background.x, 1e-7);
    EXPECT_NEAR(0.01875f, env.background.y, 1e-7);
    EXPECT_NEAR(0.0205f, env.background.z, 1e-7);
    EXPECT_EQ(1.0f, env.background.w);
    EXPECT_NEAR(0.5456f, env.obstacleLine.x, 1e-6);
    EXPECT_NEAR(0.4224f, env.obstacleLine.y, 1e-6);
    EXPECT_NEAR(0.7744f, env.obstacleLine.z, 1e-6);
    EXPECT_BITS_EQ(0.88f * 0.88f, env.obstacleLine.z);
    EXPECT_EQ(base.teamColors, env.teamColors);
    EXPECT_EQ(base.hud, env.hud);
    EXPECT_EQ(base.lineWidthPoints, env.lineWidthPoints);
    EXPECT_EQ(base.depthPull, env.depthPull);
    EXPECT_EQ(base.gridSpacing, env.gridSpacing);
}

// Environment indices wrap modulo 6, negatives included, and every one of the six differs from the
// base style.
TEST(RenderStyle, EnvironmentIndexWrapsAndNeverEqualsBase) {
    const RenderStyle base;
    EXPECT_EQ(base.withEnvironment(0), base.withEnvironment(6));
    EXPECT_EQ(base.withEnvironment(5), base.withEnvironment(-1));
    EXPECT_NE(base.withEnvironment(0), base.withEnvironment(1));
    for (int i = 0; i < 6; ++i) {
        EXPECT_NE(base, base.withEnvironment(i)) << i;
    }
}

}  // namespace
}  // namespace rf
