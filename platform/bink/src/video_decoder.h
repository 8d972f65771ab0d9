// Demuxes and decodes one video file with FFmpeg and hands out each frame as 8-bit planar 4:2:0
// (Y, Cb, Cr, and alpha when the video has it) at the video's size, whatever the codec produced.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

#include "sound_output.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace bink {

struct Picture {
    // Indexed by plane: 0 = Y, 1 = Cb, 2 = Cr, 3 = alpha (null without alpha).
    const uint8_t* data[4];
    int pitch[4];
};

class VideoDecoder {
public:
    VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;
    ~VideoDecoder();

    // Opens the file and decodes its first frame; false when there is no video that decodes.
    // With `withSound` the sound track (if any) plays on an audio device.
    bool open(const std::string& path, bool withSound);

    int width() const { return width_; }
    int height() const { return height_; }
    bool hasAlpha() const { return hasAlpha_; }
    uint32_t frameCount() const { return frameCount_; }
    AVRational frameRate() const { return frameRate_; }
    const SoundOutput& sound() const { return sound_; }

    // The picture of frame `frame` (from 1), reached by decoding on, seeking or starting over; null
    // when the file yields no picture for it. Valid until the next call.
    const Picture* pictureOf(uint32_t frame);

private:
    // `reopening`: the file is opened again after playback started; the sound device stays as it is.
    bool openStreams(bool reopening);
    void closeStreams(bool reopening);
    bool decodeNext();
    bool receiveFrame();
    bool seekTo(uint32_t frame);
    bool convert();
    bool damaged() const;
    int64_t indexOfTimestamp(int64_t ts) const;

    std::string url_;
    bool withSound_ = false;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;    // the last decoded frame
    AVFrame* scaled_ = nullptr;   // frame_ converted, when its layout is not ours already
    SwsContext* scaler_ = nullptr;
    int videoStream_ = -1;
    int soundStream_ = -1;
    SoundOutput sound_;

    int width_ = 0;
    int height_ = 0;
    bool hasAlpha_ = false;
    uint32_t frameCount_ = 0;
    AVRational frameRate_{0, 1};
    int64_t firstTimestamp_ = 0;
    bool timestamps_ = false;     // frames carry timestamps, so seeking by time can work

    uint32_t position_ = 0;       // number of the last frame the decoder gave (0: none yet)
    bool holding_ = false;        // frame_ holds that frame
    bool draining_ = false;       // the demuxer has ended; the decoder gives out what it holds
    bool ended_ = false;          // nothing more to decode
    bool quiet_ = false;          // catching up after a jump: the sound of skipped frames is dropped
    Picture picture_{};
};

}  // namespace bink
