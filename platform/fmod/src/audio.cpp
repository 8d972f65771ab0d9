// The mixer and the SDL device that pulls from it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace fmodsa {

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
        if (!s.audible)
            continue;
        if (s.stream) {
            scratch_.resize(static_cast<size_t>(frames) * ch);
            const size_t got = s.stream->read(scratch_.data(), static_cast<size_t>(frames));
            for (size_t i = 0; i < got * ch; ++i)
                out[i] += scratch_[i] * s.gain;
            continue;
        }
        if (!s.samples || s.samples->frames() == 0)
            continue;
        const int16_t* src = s.samples->data.data();
        const size_t total = s.samples->frames();
        const float gain = s.gain / kSampleScale;
        for (int i = 0; i < frames; ++i) {
            if (voice.cursor >= total) {
                if (!s.loop)
                    break;
                voice.cursor = 0;
            }
            for (int c = 0; c < ch; ++c)
                out[static_cast<size_t>(i) * ch + c] += static_cast<float>(src[voice.cursor * ch + c]) * gain;
            ++voice.cursor;
        }
    }
    limit(out, frames);
}

// The master limiter. Loud sounds that start together (a menu's select over a loud bar of battle
// music, a turn's bells and a window's pop) can sum beyond full scale, where the device would clip
// them to a crackle: the mix is turned down at once, as far as the loudest frame needs to stay under
// the ceiling, and comes back up smoothly over a few tenths of a second. A mix that never goes
// beyond the ceiling passes untouched.
void Mixer::limit(float* out, int frames)
{
    constexpr int ch = FMODTest::kMixChannels;
    constexpr float kCeiling = 0.95f;
    // Per frame, the gain takes this share of its way back to 1: about 63% in 50 ms. The way left
    // is what is kept and shrunk (kept as the gain, the steps would round away short of 1).
    static const float kHold = std::exp(-1.0f / (0.05f * FMODTest::kMixRate));
    float reduction = limiterReduction_;
    for (int i = 0; i < frames; ++i) {
        float* frame = out + static_cast<size_t>(i) * ch;
        float peak = 0.0f;
        for (int c = 0; c < ch; ++c)
            peak = std::max(peak, std::fabs(frame[c]));
        if (reduction > 0.0f) {
            reduction *= kHold;
            if (reduction < 1e-5f)
                reduction = 0.0f;
        }
        if (peak * (1.0f - reduction) > kCeiling)
            reduction = 1.0f - kCeiling / peak;
        if (reduction > 0.0f)
            for (int c = 0; c < ch; ++c)
                frame[c] *= 1.0f - reduction;
    }
    limiterReduction_ = reduction;
}

std::vector<std::shared_ptr<Stream>> Mixer::streams()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::shared_ptr<Stream>> out;
    for (auto& [id, voice] : voices_)
        if (voice.state.stream)
            out.push_back(voice.state.stream);
    return out;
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
