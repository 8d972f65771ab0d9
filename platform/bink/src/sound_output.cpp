/*
 * Turns the compressed packets of one audio track into interleaved 16-bit samples on an SDL device
 * queue. Opening sets up the decoder first, then SDL's audio subsystem and the device; after that
 * each packet goes through the codec, and the frames it yields pass through the converter into the
 * queue. The device keeps the rate and channel count chosen at opening, so a restart swaps the
 * decoder alone and the converter is rebuilt to match the new frames. While no device is open,
 * decoding, resetting and restarting do nothing.
 */
#include "sound_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace bink {

SoundOutput::~SoundOutput() { close(); }

bool SoundOutput::openDecoder(const AVCodecParameters* track)
{
    // This frees the converter as well, so samples it still holds from an earlier track cannot run
    // into the new one.
    closeDecoder();
    const AVCodec* decoder = avcodec_find_decoder(track->codec_id);
    if (!decoder || track->sample_rate <= 0 || track->ch_layout.nb_channels <= 0) return false;
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    if (!codec_ || !frame_ || avcodec_parameters_to_context(codec_, track) < 0 ||
        avcodec_open2(codec_, decoder, nullptr) < 0) {
        closeDecoder();
        return false;
    }
    return true;
}

void SoundOutput::closeDecoder()
{
    swr_free(&converter_);
    converterFormat_ = -1;
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

bool SoundOutput::open(const AVCodecParameters* track)
{
    close();
    if (!openDecoder(track)) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        close();
        return false;
    }
    audioSubsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = track->sample_rate;
    want.format = AUDIO_S16SYS;
    // Mono stays mono and anything wider is mixed down: a 6-channel track opens a 2-channel
    // device.
    want.channels = static_cast<Uint8>(track->ch_layout.nb_channels >= 2 ? 2 : 1);
    want.samples = 1024;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes, so the queue keeps our format.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        close();
        return false;
    }
    deviceRate_ = want.freq;
    deviceChannels_ = want.channels;
    // SDL opens devices paused; without this call the queue would fill and nothing would be heard.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

bool SoundOutput::restart(const AVCodecParameters* track)
{
    if (!isOpen()) return false;
    SDL_ClearQueuedAudio(device_);
    return openDecoder(track);
}

void SoundOutput::close()
{
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    // SDL counts subsystem starts, so the flag pairs one quit with one start even when close runs
    // twice.
    if (audioSubsystem_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        audioSubsystem_ = false;
    }
    closeDecoder();
}

void SoundOutput::decode(const AVPacket* packet)
{
    if (!isOpen() || !codec_ || avcodec_send_packet(codec_, packet) < 0) return;
    // A packet may give several frames or none; taking them all leaves the codec ready to accept
    // the next packet.
    while (avcodec_receive_frame(codec_, frame_) == 0) {
        queueFrame();
        av_frame_unref(frame_);
    }
}

void SoundOutput::reset()
{
    if (!isOpen()) return;
    // After a failed restart the device is open without a codec, hence the separate check.
    if (codec_) avcodec_flush_buffers(codec_);
    SDL_ClearQueuedAudio(device_);
}

bool SoundOutput::prepareConverter()
{
    const int channels = frame_->ch_layout.nb_channels;
    // Reuse also keeps the samples the resampler holds back between frames, which a rebuild per
    // frame would lose.
    if (converter_ && converterFormat_ == frame_->format && converterRate_ == frame_->sample_rate &&
        converterChannels_ == channels)
        return true;
    swr_free(&converter_);
    converterFormat_ = -1;
    if (channels <= 0 || frame_->sample_rate <= 0) return false;

    AVChannelLayout in{};
    // An unspecified order gives just a count, so the default layout for it is assumed: 2 channels
    // become stereo.
    if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, channels);
    else if (av_channel_layout_copy(&in, &frame_->ch_layout) < 0)
        return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, deviceChannels_);
    const int made = swr_alloc_set_opts2(&converter_, &out, AV_SAMPLE_FMT_S16, deviceRate_, &in,
                                         static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate,
                                         0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(converter_) < 0) {
        swr_free(&converter_);
        return false;
    }
    converterFormat_ = frame_->format;
    converterRate_ = frame_->sample_rate;
    converterChannels_ = channels;
    return true;
}

void SoundOutput::queueFrame()
{
    if (frame_->nb_samples <= 0 || !prepareConverter()) return;
    // An upper bound that includes samples held back earlier; the count really converted may be
    // smaller.
    const int room = swr_get_out_samples(converter_, frame_->nb_samples);
    if (room <= 0) return;
    // One sample for each channel: stereo gives 2 * 2 = 4 bytes, so 1024 converted samples per
    // channel queue 4096 bytes.
    const size_t frameBytes = static_cast<size_t>(deviceChannels_) * sizeof(int16_t);
    pcm_.resize(static_cast<size_t>(room) * frameBytes);
    uint8_t* out = pcm_.data();
    const int got = swr_convert(converter_, &out, room, const_cast<const uint8_t**>(frame_->extended_data),
                                frame_->nb_samples);
    if (got <= 0) return;
    const Uint32 bytes = static_cast<Uint32>(static_cast<size_t>(got) * frameBytes);
    if (SDL_QueueAudio(device_, pcm_.data(), bytes) == 0)
        bytesQueued_.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace bink
