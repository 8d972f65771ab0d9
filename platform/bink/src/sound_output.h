// A video's sound track: decoded with FFmpeg, converted to 16-bit PCM and queued on an SDL audio
// device. Without a device it stays closed and the video plays silently.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <SDL.h>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace bink {

class SoundOutput {
public:
    SoundOutput() = default;
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;
    ~SoundOutput();

    // Opens the decoder for the track and an audio device; false (and closed) when either fails.
    // Called on the thread that opens the video: SDL's subsystems are started there, not on a decoder.
    bool open(const AVCodecParameters* track);
    void close();
    // Starts the track's decoder afresh on the open device (the file was reopened); false when the
    // track no longer decodes, and the output stays silent.
    bool restart(const AVCodecParameters* track);
    bool isOpen() const { return device_ != 0; }

    // Decodes one packet of the track and queues what it gives.
    void decode(const AVPacket* packet);
    // Drops decoder state and everything queued but not yet played (after a jump in the video).
    void reset();

    uint64_t bytesQueued() const { return bytesQueued_.load(std::memory_order_relaxed); }

private:
    bool openDecoder(const AVCodecParameters* track);
    void closeDecoder();
    void queueFrame();
    bool prepareConverter();

    AVCodecContext* codec_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* converter_ = nullptr;
    int converterFormat_ = -1;
    int converterRate_ = 0;
    int converterChannels_ = 0;
    SDL_AudioDeviceID device_ = 0;
    bool audioSubsystem_ = false;
    int deviceRate_ = 0;
    int deviceChannels_ = 0;
    std::vector<uint8_t> pcm_;
    std::atomic<uint64_t> bytesQueued_{0};
};

}  // namespace bink
