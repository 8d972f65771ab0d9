// Sound files through FFmpeg: whole effects decoded into memory once (kept as 16-bit samples), music
// decoded a little ahead of the mixer by the stream thread. Everything comes out as stereo at the mix
// rate, converted by swresample.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "internal.h"

namespace fmodsa {

namespace {

constexpr int kCh = FMODTest::kMixChannels;

constexpr size_t kCutFadeIn = FMODTest::kMixRate / 200;    // 5 ms
constexpr size_t kCutFadeOut = FMODTest::kMixRate / 10;    // 100 ms

size_t secondsToFrames(double seconds)
{
    return seconds <= 0.0 ? 0 : static_cast<size_t>(std::llround(seconds * FMODTest::kMixRate));
}

} // namespace

// One pass over [start, start + length) of a file, in the mix format.
class Decoder {
public:
    ~Decoder() { close(); }

    bool open(const std::string& path, double start, double length, bool loop)
    {
        close();
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format_, nullptr) < 0)
            return false;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec)
            return false;
        const AVStream* st = format_->streams[stream_];
        codec_ = avcodec_alloc_context3(codec);
        if (!codec_ || avcodec_parameters_to_context(codec_, st->codecpar) < 0 || avcodec_open2(codec_, codec, nullptr) < 0)
            return false;
        AVChannelLayout in{};
        if (codec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, codec_->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &codec_->ch_layout) < 0)
            return false;
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        const int made = swr_alloc_set_opts2(&resampler_, &out, AV_SAMPLE_FMT_FLT, FMODTest::kMixRate, &in,
                                             codec_->sample_fmt, codec_->sample_rate, 0, nullptr);
        const bool mono = in.nb_channels == 1;
        av_channel_layout_uninit(&in);
        // A mono sound is heard at its own level on both sides, not 3 dB down.
        const double both[2] = {1.0, 1.0};
        if (made < 0 || (mono && swr_set_matrix(resampler_, both, 1) < 0) || swr_init(resampler_) < 0)
            return false;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!packet_ || !frame_)
            return false;
        if (st->duration > 0)
            seconds_ = static_cast<double>(st->duration) * av_q2d(st->time_base);
        else if (format_->duration > 0)
            seconds_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
        seconds_ = std::max(0.0, seconds_ - start);
        if (length > 0.0)
            seconds_ = std::min(seconds_, length);
        // Seeking lands on a packet at or before the start; the frames before it are counted off
        // exactly from the first decoded frame's time.
        if (start > 0.0) {
            const int64_t ts = static_cast<int64_t>(start / av_q2d(st->time_base));
            if (av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            skipUntil_ = start;
            startsInside_ = true;
        }
        limit_ = length > 0.0 ? secondsToFrames(length) : SIZE_MAX;
        shapeCut_ = !loop;
        return true;
    }

    // Seconds of one pass as the container tells them (0 when it does not).
    double seconds() const { return seconds_; }

    // Appends at least `frames` frames to `out` unless the pass ends first; false once it has ended
    // and everything is out.
    bool decode(std::vector<float>& out, size_t frames)
    {
        const size_t goal = out.size() + frames * kCh;
        while (!ended_ && out.size() < goal) {
            if (produced_ >= limit_) {
                ended_ = true;   // the rest of the file is not wanted
                break;
            }
            const int got = avcodec_receive_frame(codec_, frame_);
            if (got == 0) {
                convert(frame_, out);
                av_frame_unref(frame_);
            } else if (got == AVERROR(EAGAIN)) {
                feed();
            } else {
                convert(nullptr, out);   // the resampler's tail
                ended_ = true;
            }
        }
        return !ended_;
    }

private:
    void feed()
    {
        for (;;) {
            if (av_read_frame(format_, packet_) < 0) {
                avcodec_send_packet(codec_, nullptr);   // drain
                return;
            }
            const bool ours = packet_->stream_index == stream_;
            if (ours)
                avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
            if (ours)
                return;
        }
    }

    void convert(const AVFrame* frame, std::vector<float>& out)
    {
        if (produced_ >= limit_)
            return;
        const int inFrames = frame ? frame->nb_samples : 0;
        const uint8_t** in = frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr;
        if (frame && skipUntil_ > 0.0) {
            const AVStream* st = format_->streams[stream_];
            const int64_t pts = frame->best_effort_timestamp;
            const double at = pts == AV_NOPTS_VALUE ? skipUntil_ : static_cast<double>(pts) * av_q2d(st->time_base);
            skipFrames_ = secondsToFrames(std::max(0.0, skipUntil_ - at));
            skipUntil_ = 0.0;
        }
        for (;;) {
            const int room = swr_get_out_samples(resampler_, inFrames) + 32;
            const size_t base = out.size();
            out.resize(base + static_cast<size_t>(room) * kCh);
            uint8_t* dst = reinterpret_cast<uint8_t*>(out.data() + base);
            const int made = swr_convert(resampler_, &dst, room, in, in ? inFrames : 0);
            size_t kept = made > 0 ? static_cast<size_t>(made) : 0;
            const size_t skip = std::min(skipFrames_, kept);
            skipFrames_ -= skip;
            kept = std::min(kept - skip, limit_ - produced_);
            if (skip > 0)
                std::copy(out.begin() + static_cast<ptrdiff_t>(base + skip * kCh),
                          out.begin() + static_cast<ptrdiff_t>(base + (skip + kept) * kCh),
                          out.begin() + static_cast<ptrdiff_t>(base));
            out.resize(base + kept * kCh);
            shapeCutEnds(out.data() + base, kept);
            produced_ += kept;
            // Input goes in once; a flush repeats until the resampler is empty.
            if (in || made <= 0 || produced_ >= limit_)
                return;
        }
    }

    // A sound cut out of a longer recording fades in and out, so that the cut does not click. A loop's
    // ends are its author's choice: they meet each other, and a fade would dip at every turn.
    void shapeCutEnds(float* frames, size_t count)
    {
        if (!shapeCut_)
            return;
        const size_t fadeIn = startsInside_ ? std::min(kCutFadeIn, limit_ / 4) : 0;
        const size_t fadeOut = limit_ != SIZE_MAX ? std::min(kCutFadeOut, limit_ / 4) : 0;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = produced_ + i;
            float gain = 1.0f;
            if (at < fadeIn)
                gain = static_cast<float>(at) / static_cast<float>(fadeIn);
            if (limit_ - at <= fadeOut)
                gain = std::min(gain, static_cast<float>(limit_ - at - 1) / static_cast<float>(fadeOut));
            if (gain < 1.0f)
                for (int c = 0; c < kCh; ++c)
                    frames[i * kCh + c] *= gain;
        }
    }

    void close()
    {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        swr_free(&resampler_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
        stream_ = -1;
        seconds_ = 0.0;
        skipUntil_ = 0.0;
        skipFrames_ = 0;
        produced_ = 0;
        limit_ = SIZE_MAX;
        ended_ = false;
        startsInside_ = false;
        shapeCut_ = false;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    double seconds_ = 0.0;
    double skipUntil_ = 0.0;
    size_t skipFrames_ = 0;
    size_t produced_ = 0;
    size_t limit_ = SIZE_MAX;
    bool ended_ = false;
    bool startsInside_ = false;
    bool shapeCut_ = false;
};

void quietDecoderWarnings()
{
    // Ogg files whose first page starts before zero make FFmpeg warn on every open; real faults show
    // as a failed open or read. The level is FFmpeg's global: set once, before any decoding starts.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

std::shared_ptr<const Samples> loadSamples(const std::string& path, double start, double length, bool loop)
{
    Decoder decoder;
    if (!decoder.open(path, start, length, loop))
        return nullptr;
    auto samples = std::make_shared<Samples>();
    samples->data.reserve(secondsToFrames(decoder.seconds() + 0.1) * kCh);
    // A second at a time through a float buffer, so that the whole sound is never held as floats.
    std::vector<float> chunk;
    int peak = 0;
    for (bool more = true; more;) {
        chunk.clear();
        more = decoder.decode(chunk, FMODTest::kMixRate);
        for (float v : chunk) {
            const long q = std::lround(static_cast<double>(v) * kSampleScale);
            const auto sample = static_cast<int16_t>(std::clamp(q, -32768L, 32767L));
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
            samples->data.push_back(sample);
        }
    }
    samples->data.shrink_to_fit();
    samples->peak = static_cast<float>(peak) / kSampleScale;
    return samples;
}

// ---- streams ---------------------------------------------------------------------------------------

Stream::Stream(std::string path, double start, double length, bool loop)
    : path_(std::move(path)), start_(start), length_(length), loop_(loop), decoder_(std::make_unique<Decoder>())
{
}

Stream::~Stream() = default;

std::shared_ptr<Stream> Stream::open(const std::string& path, double start, double length, bool loop)
{
    auto stream = std::shared_ptr<Stream>(new Stream(path, start, length, loop));
    if (!stream->decoder_->open(path, start, length, loop))
        return nullptr;
    stream->seconds_ = stream->decoder_->seconds();
    stream->fill(kStreamStartFrames);
    return stream;
}

void Stream::fill(size_t ahead)
{
    std::lock_guard<std::mutex> decoding(decodeMutex_);
    std::vector<float> chunk;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(bufferMutex_);
            if (ended_ || buffer_.size() - readPos_ >= ahead * kCh)
                return;
        }
        chunk.clear();
        const bool more = decoder_->decode(chunk, 4096);
        passFrames_ += chunk.size() / kCh;
        bool ended = false;
        if (!more) {
            // The next pass follows on the very next sample: a fresh decoder gives exactly the frames
            // of the first pass again. A pass without a single frame would loop for ever.
            ended = !loop_ || passFrames_ == 0 || !decoder_->open(path_, start_, length_, true);
            passFrames_ = 0;
        }
        std::lock_guard<std::mutex> lock(bufferMutex_);
        if (readPos_ > 0 && readPos_ * 2 >= buffer_.size()) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(readPos_));
            readPos_ = 0;
        }
        buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
        ended_ = ended;
    }
}

size_t Stream::read(float* out, size_t frames)
{
    std::lock_guard<std::mutex> lock(bufferMutex_);
    const size_t n = std::min(frames, (buffer_.size() - readPos_) / kCh);
    std::copy_n(buffer_.data() + readPos_, n * kCh, out);
    readPos_ += n * kCh;
    return n;
}

// ---- the stream thread -------------------------------------------------------------------------------

void Streamer::add(const std::shared_ptr<Stream>& stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(stream);
    if (!thread_.joinable()) {
        stop_ = false;
        thread_ = std::thread([this] { run(); });
    }
}

void Streamer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Streamer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        std::vector<std::shared_ptr<Stream>> live;
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (auto s = it->lock()) {
                live.push_back(std::move(s));
                ++it;
            } else {
                it = streams_.erase(it);
            }
        }
        lock.unlock();
        for (const auto& s : live)
            s->fill(kStreamAheadFrames);
        live.clear();   // a stream the game has let go of is closed here, never under the lock
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_; });
    }
}

} // namespace fmodsa
