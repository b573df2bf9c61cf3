#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankAudio/VoiceMixer.hpp"

namespace {

using rf::AudioFormat;
using rf::GameAudioSound;
using rf::SoundBank;
using rf::VoiceMixer;

// The whole sound set, as the audio object makes it once at creation.
void SynthesiseSoundSet(benchmark::State& state) {
    for (auto _ : state) {
        SoundBank bank = SoundBank::synthesise(AudioFormat::game());
        benchmark::DoNotOptimize(bank.buffers[0].samples.data());
    }
}
BENCHMARK(SynthesiseSoundSet)->Unit(benchmark::kMillisecond);

// One device callback of 512 frames with all ten voices sounding.
void MixBlockAllVoicesBusy(benchmark::State& state) {
    VoiceMixer mixer(std::make_shared<const SoundBank>(SoundBank::synthesise(AudioFormat::game())));
    mixer.setOutputVolume(0.8f);
    std::vector<float> out(512);
    std::size_t rendered = 0;
    for (auto _ : state) {
        // Keep every voice busy: restart them all before the shortest sound could end.
        if (rendered % 7680 == 0) {
            state.PauseTiming();
            for (std::uint32_t voice = 0; voice < VoiceMixer::voiceCount; ++voice) {
                mixer.submit({voice, GameAudioSound::impact, 0.5f});
            }
            state.ResumeTiming();
        }
        mixer.render(out);
        rendered += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = static_cast<double>(mixer.activeVoices());
}
BENCHMARK(MixBlockAllVoicesBusy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
