// WAV samples converted to the mix format, the mixer, and the SDL device that pulls from it.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace fmodsa {

std::shared_ptr<const Samples> loadWav(const std::string& path)
{
    SDL_AudioSpec spec;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &spec, &buffer, &length))
        return nullptr;
    auto samples = std::make_shared<Samples>();
    SDL_AudioStream* stream = SDL_NewAudioStream(spec.format, spec.channels, spec.freq, AUDIO_F32SYS,
                                                 FMODTest::kMixChannels, FMODTest::kMixRate);
    bool ok = stream && SDL_AudioStreamPut(stream, buffer, static_cast<int>(length)) == 0 &&
              SDL_AudioStreamFlush(stream) == 0;
    if (ok) {
        const int bytes = SDL_AudioStreamAvailable(stream);
        const int frameBytes = static_cast<int>(sizeof(float)) * FMODTest::kMixChannels;
        samples->data.resize(static_cast<size_t>(bytes / frameBytes) * FMODTest::kMixChannels);
        const int want = static_cast<int>(samples->data.size() * sizeof(float));
        ok = want == 0 || SDL_AudioStreamGet(stream, samples->data.data(), want) == want;
    }
    if (stream)
        SDL_FreeAudioStream(stream);
    SDL_FreeWAV(buffer);
    if (!ok)
        return nullptr;
    return samples;
}

void Mixer::sync(std::map<uint64_t, VoiceState>&& wanted)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = voices_.begin(); it != voices_.end();) {
        auto w = wanted.find(it->first);
        if (w == wanted.end()) {
            it = voices_.erase(it);
        } else {
            it->second.state = std::move(w->second);
            wanted.erase(w);
            ++it;
        }
    }
    for (auto& [id, state] : wanted)
        voices_[id].state = std::move(state);
}

void Mixer::mix(float* out, int frames)
{
    constexpr int ch = FMODTest::kMixChannels;
    std::fill(out, out + static_cast<size_t>(frames) * ch, 0.0f);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, voice] : voices_) {
        const VoiceState& s = voice.state;
        if (!s.audible || !s.samples || s.samples->frames() == 0)
            continue;
        const float* src = s.samples->data.data();
        const size_t total = s.samples->frames();
        for (int i = 0; i < frames; ++i) {
            if (voice.cursor >= total) {
                if (!s.loop)
                    break;
                voice.cursor = 0;
            }
            for (int c = 0; c < ch; ++c)
                out[static_cast<size_t>(i) * ch + c] += src[voice.cursor * ch + c] * s.gain;
            ++voice.cursor;
        }
    }
}

namespace {

void audioCallback(void* user, Uint8* stream, int len)
{
    const int frames = len / static_cast<int>(sizeof(float) * FMODTest::kMixChannels);
    float* out = reinterpret_cast<float*>(stream);
    static_cast<Mixer*>(user)->mix(out, frames);
    for (int i = 0; i < frames * FMODTest::kMixChannels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace

void AudioOutput::open(Mixer* mixer)
{
    close();
    if (!audioOutputEnabled() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    subsystem_ = true;
    const char* driver = SDL_GetCurrentAudioDriver();
    // The dummy driver eats samples on its own thread with nobody listening: stay silent instead.
    if (!driver || std::strcmp(driver, "dummy") == 0) {
        close();
        return;
    }
    SDL_AudioSpec want{};
    want.freq = FMODTest::kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = FMODTest::kMixChannels;
    want.samples = 1024;
    want.callback = audioCallback;
    want.userdata = mixer;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        close();
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::close()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (subsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }
}

} // namespace fmodsa
