/*
 * Checks the synthesised game sounds and the exponential they use: frame counts, bit-exact
 * samples, range, repeatability and the zero-rate case, plus correct rounding of synth::exp. The
 * six buffers are built once and shared through gameBuffers and buffer. Comparisons are made on
 * float bit patterns, so a change in rounding anywhere in synthesis fails a test.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "TankAudio/SoundSet.hpp"
#include "TankAudio/SynthesisMath.hpp"

namespace rf {
namespace {

using test::bitsOf;

const std::array<PcmBuffer, 6>& gameBuffers() {
    // Built on the first call and kept for the rest of the run, so synthesis happens only once for
    // all the tests that read it.
    static const auto buffers = [] {
        std::array<PcmBuffer, 6> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            made[i] = makeBuffer(allGameAudioSounds[i], AudioFormat::game());
        }
        return made;
    }();
    return buffers;
}

const PcmBuffer& buffer(GameAudioSound sound) {
    // Indexes by the enum's value while gameBuffers fills by position in allGameAudioSounds, so
    // this finds the right buffer only while that array lists the sounds in the order of their
    // enum values.
    return gameBuffers()[static_cast<std::size_t>(sound)];
}

TEST(SoundSet, FrameCountsAreTheSinglePrecisionProductTruncated) {
    struct Row {
        GameAudioSound sound;
        std::uint32_t frames;
    };
    const Row rows[] = {
        {GameAudioSound::fire, 13230},    {GameAudioSound::impact, 7938},
        {GameAudioSound::hit, 11025},     {GameAudioSound::destruction, 44100},
        {GameAudioSound::respawn, 15435}, {GameAudioSound::roundEnd, 39690},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(soundName(row.sound));
        // Each count is duration times rate in float, truncated; for example, respawn's 15435 is
        // 0.35 × 44100. The built buffer must hold exactly that many frames.
        EXPECT_EQ(row.frames, soundFrameCount(row.sound, 44100.0f));
        EXPECT_EQ(row.frames, buffer(row.sound).frameLength());
    }
    // Why the product must stay in float: in double, 0.35 s would lose its last frame.
    EXPECT_EQ(15434, static_cast<int>(static_cast<double>(0.35) * 44100.0));
}

TEST(SoundSet, OrderOfAllSounds) {
    const std::array<std::string_view, 6> names = {"fire",        "impact",  "hit",
                                                   "destruction", "respawn", "roundEnd"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(names[i], soundName(allGameAudioSounds[i]));
    }
}

TEST(SoundSet, NoiseGeneratorWrapsAndStartsFromItsSeed) {
    // The first next() already moves the state to 0x75432777. Its sample is the top 24 bits of
    // that state (0x754327) divided by 2^24, mapped from [0, 1) to [-1, 1).
    NoiseGenerator noise;
    const float first = noise.next();
    EXPECT_EQ(0x75432777u, noise.state());
    EXPECT_EQ(bitsOf(2.0f * (static_cast<float>(0x754327u) / 16777216.0f) - 1.0f), bitsOf(first));
    EXPECT_NEAR(-0.0839, first, 1e-4);
    // The multiplication wraps modulo 2^32 from the second step on.
    noise.next();
    EXPECT_EQ(0x75432777u * 1664525u + 1013904223u, noise.state());
}

// An independent float32 emulation (tests/reference_sounds.py, with sin and exp rounded
// from 120-bit values) gives these samples and this hash over every sample of every sound.
TEST(SoundSet, EverySampleMatchesTheReference) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over each sample's bytes
    for (const PcmBuffer& made : gameBuffers()) {
        for (float sample : made.samples) {
            // Hashing bit patterns rather than values tells 0 from -0 and catches a change in the
            // last bit of any sample.
            const std::uint32_t pattern = bitsOf(sample);
            // Bytes go in low byte first, so the hash does not depend on the machine's byte order.
            for (int shift = 0; shift < 32; shift += 8) {
                hash ^= (pattern >> shift) & 0xFFu;
                hash *= 0x100000001b3ull;
            }
        }
    }
    EXPECT_EQ(0x42113b6082207213ull, hash);

    struct Chosen {
        GameAudioSound sound;
        std::size_t index;
        std::uint32_t bits;
    };
    // Spot samples show where to look when the hash fails. Each listed last index is the sound's
    // frame count minus one, and at() throws rather than reading past the end if a length is
    // wrong.
    const Chosen chosen[] = {
        {GameAudioSound::fire, 1, 0x3a3e1154},
        {GameAudioSound::fire, 100, 0x3ebe4a29},
        {GameAudioSound::fire, 13229, 0x37c90ffe},
        {GameAudioSound::impact, 1000, 0x3e62657f},
        {GameAudioSound::impact, 7937, 0xb7169821},
        {GameAudioSound::hit, 1000, 0x3e914a6d},
        {GameAudioSound::hit, 5512, 0x3d5a3d2f},
        {GameAudioSound::destruction, 1000, 0x3f003c12},
        {GameAudioSound::destruction, 44099, 0x37acb511},
        {GameAudioSound::respawn, 100, 0xbe28d86a},
        {GameAudioSound::respawn, 15434, 0xb2fdaef2},
        {GameAudioSound::roundEnd, 17860, 0xbe49fa5e},
        {GameAudioSound::roundEnd, 17861, 0xbcb5575b},
        {GameAudioSound::roundEnd, 39689, 0xb29fdf0c},
    };
    for (const Chosen& c : chosen) {
        EXPECT_EQ(c.bits, bitsOf(buffer(c.sound).samples.at(c.index)))
            << soundName(c.sound) << " sample " << c.index;
    }
}

TEST(SoundSet, EveryBufferStartsAtZeroAndStaysInRange) {
    for (GameAudioSound sound : allGameAudioSounds) {
        SCOPED_TRACE(soundName(sound));
        const auto& samples = buffer(sound).samples;
        EXPECT_EQ(0.0f, samples.front());
        for (float sample : samples) {
            // ASSERT stops at the first bad sample instead of reporting thousands. A NaN fails
            // both comparisons, so it fails here too.
            ASSERT_TRUE(sample >= -1.0f && sample <= 1.0f) << sample;
        }
    }
    // respawn fades linearly to almost nothing by its end.
    EXPECT_LT(std::fabs(buffer(GameAudioSound::respawn).samples.back()), 1e-6f);
}

TEST(SoundSet, BuildingAgainGivesTheSameBits) {
    for (GameAudioSound sound : allGameAudioSounds) {
        const PcmBuffer again = makeBuffer(sound, AudioFormat::game());
        // A second build must reproduce every bit; firstDifference gives -1 when the two sample
        // vectors match throughout.
        EXPECT_EQ(-1, test::firstDifference(buffer(sound).samples, again.samples))
            << soundName(sound);
    }
}

TEST(SoundSet, AZeroRateGivesAnEmptyBuffer) {
    // With a zero rate, duration times rate is zero frames, so the buffer has no samples.
    const PcmBuffer empty = makeBuffer(GameAudioSound::fire, AudioFormat{0.0, 1});
    EXPECT_EQ(0u, empty.frameLength());
}

// The float nearest to e^x, judged against the 64-bit long double exponential.
TEST(SynthesisMath, ExpIsCorrectlyRounded) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> arguments(-60.0f, 10.0f);
    auto check = [](float x) {
        const float result = synth::exp(x);
        const long double exact = std::exp(static_cast<long double>(x));
        const float below = std::nextafter(result, 0.0f);
        const float above = std::nextafter(result, std::numeric_limits<float>::infinity());
        const auto distance = [&](float candidate) {
            return std::fabs(exact - static_cast<long double>(candidate));
        };
        // Correct rounding means neither neighbouring float, toward zero or toward infinity, is
        // closer to the long double value than the result; a tie passes.
        ASSERT_LE(distance(result), distance(below)) << x;
        ASSERT_LE(distance(result), distance(above)) << x;
    };
    for (int i = 0; i < 200000; ++i) {
        check(arguments(random));
    }
    // Every argument the sounds use: -k t for the decay rates at every sample time.
    for (float rate : {14.0f, 9.0f, 30.0f, 40.0f, 12.0f, 3.5f, 2.5f}) {
        for (int i = 0; i < 44100; ++i) {
            // i / 44100 covers one second of sample times, the length of the longest sound
            // (destruction, 44100 frames).
            check(-rate * (static_cast<float>(i) / 44100.0f));
        }
    }
    EXPECT_EQ(1.0f, synth::exp(0.0f));
    // e^100 exceeds the largest float and must overflow to infinity, e^-200 lies below the
    // smallest subnormal and must flush to zero, and NaN must pass through.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), synth::exp(100.0f));
    EXPECT_EQ(0.0f, synth::exp(-200.0f));
    EXPECT_TRUE(std::isnan(synth::exp(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace rf
