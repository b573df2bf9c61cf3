/*
 * Drives VoiceMixer against one shared sound bank and compares its output bit for bit with
 * test::expectedMix built from the same buffers. Commands given to submit take effect only when
 * render drains the queue. Each test therefore submits, renders in device-sized blocks and then
 * checks samples and counters.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "AudioTestSupport.hpp"
#include "TankAudio/VoiceMixer.hpp"

namespace rf {
namespace {

using test::expectedMix;
using test::firstDifference;
using test::VoiceAt;

const std::shared_ptr<const SoundBank>& bank() {
    // One bank serves every test; mixerBuffer hands out pointers into it, which stay valid because
    // the static shared_ptr lives until the program ends.
    static const auto sounds =
        std::make_shared<const SoundBank>(SoundBank::synthesise(AudioFormat::game()));
    return sounds;
}

const PcmBuffer* mixerBuffer(GameAudioSound sound) { return &(*bank())[sound]; }

// Renders `frames` in blocks of `block`, as a device would pull them.
std::vector<float> renderBlocks(VoiceMixer& mixer, std::size_t frames, std::size_t block) {
    std::vector<float> out(frames);
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block is cut short when block does not divide frames; for example, 9000 frames
        // in blocks of 512 end with a block of 296.
        mixer.render(std::span<float>(out).subspan(at, std::min(block, frames - at)));
    }
    return out;
}

TEST(VoiceMixer, APlayedSoundStartsAtTheNextBlockScaledByVoiceAndOutputVolume) {
    VoiceMixer mixer(bank());
    mixer.setOutputVolume(0.8f);
    ASSERT_TRUE(mixer.submit({3, GameAudioSound::impact, 0.45f}));
    // Longer than the sound, in blocks that do not divide it: the end falls mid-block and
    // the rest is silence.
    const std::size_t frames = 9000;
    // impact's 7938 frames end inside the block starting at 7680, so the mixer must stop the voice
    // mid-block and write silence after it.
    const auto out = renderBlocks(mixer, frames, 512);
    const VoiceAt voices[] = {{mixerBuffer(GameAudioSound::impact), 0, 0.45f}};
    EXPECT_EQ(-1, firstDifference(expectedMix(voices, frames, 0.8f), out));
    EXPECT_EQ(0u, mixer.activeVoices());
    EXPECT_EQ(frames, mixer.framesRendered());
}

TEST(VoiceMixer, VoicesSumAndANewSoundOnABusyVoiceCutsTheOldOneOff) {
    VoiceMixer mixer(bank());
    mixer.setOutputVolume(1.0f);
    mixer.submit({0, GameAudioSound::destruction, 1.0f});
    mixer.submit({1, GameAudioSound::hit, 0.5f});
    auto out = renderBlocks(mixer, 1024, 512);
    // Voice 0 now restarts with another sound; voice 1 plays on.
    mixer.submit({0, GameAudioSound::fire, 0.7f});
    const auto rest = renderBlocks(mixer, 2048, 512);
    out.insert(out.end(), rest.begin(), rest.end());

    std::vector<float> expected = [&] {
        const VoiceAt first[] = {{mixerBuffer(GameAudioSound::destruction), 0, 1.0f},
                                 {mixerBuffer(GameAudioSound::hit), 0, 0.5f}};
        return expectedMix(first, 1024, 1.0f);
    }();
    const VoiceAt after[] = {{mixerBuffer(GameAudioSound::fire), 1024, 0.7f},
                             {mixerBuffer(GameAudioSound::hit), 0, 0.5f}};
    const auto tail = expectedMix(after, 3072, 1.0f);
    // The tail mix has fire starting at frame 1024 and hit at 0; dropping its first 1024 frames
    // keeps frames 1024 to 3071. Destruction adds nothing there, because the restart cuts it off
    // at once.
    expected.insert(expected.end(), tail.begin() + 1024, tail.end());
    EXPECT_EQ(-1, firstDifference(expected, out));
    // Both voices still sound at frame 3072: hit lasts 11025 frames, and fire lasts 13230 from
    // frame 1024.
    EXPECT_EQ(2u, mixer.activeVoices());
}

TEST(VoiceMixer, AFullQueueRefusesTheNewestCommand) {
    VoiceMixer mixer(bank());
    for (std::size_t i = 0; i < VoiceMixer::queueCapacity; ++i) {
        ASSERT_TRUE(mixer.submit({static_cast<std::uint32_t>(i % 10), GameAudioSound::hit, 0.1f}));
    }
    EXPECT_FALSE(mixer.submit({0, GameAudioSound::roundEnd, 1.0f}));
    // A render drains the queue; the refused roundEnd never plays, the last hit on voice 5
    // (command 255) does.
    std::vector<float> out(512);
    mixer.render(out);
    // Commands cycle through voices 0 to 9, so after the drain all ten voices are playing a hit,
    // which outlasts one 512-frame block.
    EXPECT_EQ(10u, mixer.activeVoices());
    EXPECT_TRUE(mixer.submit({0, GameAudioSound::roundEnd, 1.0f}));
}

TEST(VoiceMixer, ResetSilencesEveryVoiceAndDropsQueuedCommands) {
    VoiceMixer mixer(bank());
    mixer.submit({0, GameAudioSound::destruction, 1.0f});
    std::vector<float> out(512);
    mixer.render(out);
    mixer.submit({1, GameAudioSound::destruction, 1.0f});
    mixer.reset();
    mixer.render(out);
    // reset cut off the destruction still playing on voice 0 and discarded the queued command for
    // voice 1, so the block is pure silence.
    EXPECT_EQ(std::vector<float>(512, 0.0f), out);
    EXPECT_EQ(0u, mixer.activeVoices());
}

TEST(VoiceMixer, ACommandForAVoiceOutsideThePoolIsIgnored) {
    VoiceMixer mixer(bank());
    // Valid voices run from 0 to voiceCount - 1.
    mixer.submit({VoiceMixer::voiceCount, GameAudioSound::fire, 1.0f});
    std::vector<float> out(512);
    mixer.render(out);
    EXPECT_EQ(0u, mixer.activeVoices());
}

}  // namespace
}  // namespace rf
