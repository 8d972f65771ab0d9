/*
 * Answers requests for numbered frames with a decoder that runs forward. Opening decodes frame 1
 * and fixes the size, alpha, rate and frame count; a later request is compared with position_ and
 * met by the held frame, by decoding on, or by a seek that falls back to reopening the file.
 * receiveFrame drives the decoding: it takes pictures from the codec, reads packets when the codec
 * needs input and hands sound packets to sound_ on the way. The returned picture borrows the
 * planes of frame_ or scaled_, so further decoding or conversion invalidates it.
 */
#include "video_decoder.h"

#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace bink {
namespace {

// A jump at most this far ahead is decoded through rather than sought.
constexpr uint32_t kDecodeAhead = 12;
// Larger pictures are refused as damaged files rather than allocated.
constexpr int kMaxDimension = 16384;

// Only local files: a name must never reach a network protocol or one of FFmpeg's pseudo-protocols.
AVFormatContext* openInput(const std::string& url)
{
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, url.c_str(), nullptr, &options) < 0) format = nullptr;
    // Opening removes the options it used and leaves the rest in the dictionary, which the caller
    // must free on success and failure alike.
    av_dict_free(&options);
    return format;
}

// For containers that do not record their length: the number of the stream's packets in the file.
uint32_t countPackets(const std::string& url, int stream)
{
    // Counting reads to the end of the file, so it uses its own context and leaves the one being
    // played at its position.
    AVFormatContext* format = openInput(url);
    if (!format) return 0;
    AVPacket* packet = av_packet_alloc();
    uint64_t count = 0;
    while (packet && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) ++count;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

bool isFullRange(const AVFrame* frame)
{
    // The YUVJ formats mean full range by themselves, even when color_range is unspecified.
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return frame->color_range == AVCOL_RANGE_JPEG;
    }
}

}  // namespace

VideoDecoder::~VideoDecoder()
{
    closeStreams(false);
    // The scaler and its target frame survive closeStreams, so that a reopen can go on using them;
    // they are released here.
    sws_freeContext(scaler_);
    av_frame_free(&scaled_);
}

bool VideoDecoder::open(const std::string& path, bool withSound)
{
    // The explicit protocol keeps a name with a colon from being read as another protocol's URL.
    url_ = "file:" + path;
    withSound_ = withSound;
    if (!openStreams(false)) return false;
    // Size and layout are taken from a decoded picture, not from the container's header, so a file
    // whose first picture is broken is refused here.
    if (!decodeNext() || damaged()) {
        closeStreams(false);
        return false;
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format));
    if (!layout || frame_->width <= 0 || frame_->height <= 0 || frame_->width > kMaxDimension ||
        frame_->height > kMaxDimension) {
        closeStreams(false);
        return false;
    }
    width_ = frame_->width;
    height_ = frame_->height;
    hasAlpha_ = (layout->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    // Frame 1 is the origin of all index arithmetic, so a file whose timestamps start above zero
    // is still numbered from 1.
    firstTimestamp_ = frame_->best_effort_timestamp;
    timestamps_ = firstTimestamp_ != AV_NOPTS_VALUE;

    AVStream* stream = format_->streams[videoStream_];
    AVRational rate = av_guess_frame_rate(format_, stream, nullptr);
    // The rate is inverted when converting between frames and timestamps, so it must be positive;
    // 30 per second is the fallback.
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
    av_reduce(&frameRate_.num, &frameRate_.den, rate.num, rate.den, INT32_MAX);

    if (stream->nb_frames > 0)
        frameCount_ = stream->nb_frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(stream->nb_frames);
    else
        frameCount_ = countPackets(url_, videoStream_);
    // One frame has already been decoded, so zero cannot be right.
    if (frameCount_ == 0) frameCount_ = 1;

    // Converting frame 1 now makes an unconvertible layout fail the opening instead of later
    // requests.
    if (!convert()) {
        closeStreams(false);
        return false;
    }
    return true;
}

bool VideoDecoder::openStreams(bool reopening)
{
    format_ = openInput(url_);
    if (!format_ || avformat_find_stream_info(format_, nullptr) < 0) {
        closeStreams(reopening);
        return false;
    }
    const AVCodec* decoder = nullptr;
    videoStream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    // A cover picture in a sound file is not a video.
    if (videoStream_ < 0 || !decoder ||
        (format_->streams[videoStream_]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        closeStreams(reopening);
        return false;
    }
    AVStream* stream = format_->streams[videoStream_];
    codec_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!codec_ || !packet_ || !frame_ || avcodec_parameters_to_context(codec_, stream->codecpar) < 0) {
        closeStreams(reopening);
        return false;
    }
    // The codec parameters do not carry the unit of packet timestamps, so the decoder is told it
    // here.
    codec_->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
        closeStreams(reopening);
        return false;
    }
    soundStream_ = -1;
    if (withSound_) {
        const int track = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoStream_, nullptr, 0);
        const AVCodecParameters* sound = track >= 0 ? format_->streams[track]->codecpar : nullptr;
        // A sound failure does not fail the video: soundStream_ stays -1, which matches no packet,
        // and playback goes on silently.
        if (sound && (reopening ? sound_.restart(sound) : sound_.open(sound))) soundStream_ = track;
    }
    position_ = 0;
    holding_ = false;
    draining_ = false;
    ended_ = false;
    return true;
}

// Also cleans up after a partly failed openStreams: the FFmpeg calls accept null pointers and null
// what they free. The null codec_ and set ended_ then stop decodeNext until the streams are open
// again.
void VideoDecoder::closeStreams(bool reopening)
{
    if (!reopening) sound_.close();
    soundStream_ = -1;
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
    videoStream_ = -1;
    position_ = 0;
    holding_ = false;
    ended_ = true;
}

bool VideoDecoder::receiveFrame()
{
    for (;;) {
        const int got = avcodec_receive_frame(codec_, frame_);
        if (got == 0) return true;
        // While draining there is no input left to offer, so any result but a picture ends the
        // stream; otherwise the loop would never finish.
        if (draining_ || got == AVERROR_EOF) {
            ended_ = true;
            return false;
        }
        // Otherwise the decoder wants input (or rejected a damaged packet): feed it the next packet.
        if (av_read_frame(format_, packet_) < 0) {
            // The null packet makes the codec release pictures it still holds for reordering;
            // without it the last frames of the file would be missing.
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        // A packet cut short by the end of the file is not decoded into a broken picture; one the
        // decoder rejects is passed over.
        if (packet_->stream_index == videoStream_ && !(packet_->flags & AV_PKT_FLAG_CORRUPT))
            avcodec_send_packet(codec_, packet_);
        else if (packet_->stream_index == soundStream_ && !quiet_)
            sound_.decode(packet_);
        av_packet_unref(packet_);
    }
}

bool VideoDecoder::decodeNext()
{
    if (!codec_ || ended_) return false;
    // position_ moves only when a picture arrives. After a failure it still names the last frame
    // given, but holding_ is false because frame_ no longer contains it.
    holding_ = receiveFrame();
    if (holding_) ++position_;
    return holding_;
}

// Reads frame_, so a decoded frame must be held; both callers make sure of that first.
bool VideoDecoder::damaged() const
{
    return (frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0;
}

// Converts a timestamp to a frame number from 1. With a 1/1000 time base, 30 frames per second and
// a first timestamp of 0, ts 33 is 0.99 frames, rounds to 1 and gives frame 2. Rounding to nearest
// absorbs the container's own rounding; truncation would give frame 1.
int64_t VideoDecoder::indexOfTimestamp(int64_t ts) const
{
    const AVRational base = format_->streams[videoStream_]->time_base;
    return av_rescale_q_rnd(ts - firstTimestamp_, base, av_inv_q(frameRate_),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)) + 1;
}

// On success position_ is at most the requested frame, and the caller decodes the remaining
// distance. Either the frame landed on is held, or the file was reopened with position_ 0 and
// nothing decoded yet.
bool VideoDecoder::seekTo(uint32_t frame)
{
    sound_.reset();
    if (codec_ && timestamps_ && frame > 1) {
        const AVRational base = format_->streams[videoStream_]->time_base;
        // At 25 frames per second with a 1/1000 time base, frame 101 lies 100 frames after the
        // first, so the target is 4000 units past firstTimestamp_.
        const int64_t target = firstTimestamp_ + av_rescale_q(frame - 1, av_inv_q(frameRate_), base);
        // The target is also the upper limit, because the decoder can move forward from an earlier
        // frame but not back from a later one.
        if (avformat_seek_file(format_, videoStream_, INT64_MIN, target, target, 0) >= 0) {
            // The codec still holds references and pictures from the old position. Flushing drops
            // them and also takes it out of draining, so both end flags can be cleared.
            avcodec_flush_buffers(codec_);
            draining_ = false;
            ended_ = false;
            quiet_ = true;
            holding_ = receiveFrame();
            quiet_ = false;
            if (holding_ && frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
                // A seek may land well before the target, so the number comes from the timestamp
                // found, not from the one requested.
                const int64_t landed = indexOfTimestamp(frame_->best_effort_timestamp);
                if (landed >= 1 && landed <= frame) {
                    position_ = static_cast<uint32_t>(landed);
                    return true;
                }
            }
        }
    }
    // No usable seek (no timestamps, or it landed past the frame): start over and count frames.
    closeStreams(true);
    return openStreams(true);
}

const Picture* VideoDecoder::pictureOf(uint32_t frame)
{
    if (frame == 0) return nullptr;
    if (!(holding_ && frame == position_)) {
        if (ended_ && codec_ && frame > position_) return nullptr;   // past what the file holds
        // From position 100, frames 101 to 112 are decoded through; 113 and beyond, or anything at
        // or before 100 that is no longer held, goes through seekTo.
        if (frame <= position_ || frame > position_ + kDecodeAhead || !codec_) {
            if (!seekTo(frame)) return nullptr;
        }
        if (!(holding_ && frame == position_)) {
            // Frames decoded on the way are skipped, and so is their sound.
            quiet_ = frame > position_ + 1;
            // The sound decision is made once for the whole stretch: going from 5 to 6 keeps the
            // sound, going from 5 to 7 drops it for both steps.
            while (position_ < frame && decodeNext()) {
            }
            quiet_ = false;
            if (!(holding_ && frame == position_)) return nullptr;
        }
    }
    // A picture the decoder could only partly rebuild from damaged data is not shown.
    if (damaged()) return nullptr;
    return convert() ? &picture_ : nullptr;
}

bool VideoDecoder::convert()
{
    const AVPixelFormat ours = hasAlpha_ ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
    const AVFrame* source = frame_;
    // A frame that already fits is passed on without a copy. One whose size changes in mid-stream
    // is scaled to the size of frame 1, which callers were told at opening.
    if (frame_->format != ours || frame_->width != width_ || frame_->height != height_) {
        const auto format = static_cast<AVPixelFormat>(frame_->format);
        const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
        scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, format, width_, height_, ours,
                                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!layout || !scaler_) return false;
        if (!(layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) {
            // The planes hold studio-range values; full-range sources are brought into it.
            const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
            // The last three values are neutral: brightness 0, and contrast and saturation 1.0 in
            // 16.16 fixed point.
            sws_setColorspaceDetails(scaler_, matrix, isFullRange(frame_) ? 1 : 0, matrix, 0, 0, 1 << 16, 1 << 16);
        }
        // The target frame is kept between calls, so its buffer is allocated again only when the
        // layout or size differs.
        if (!scaled_ || scaled_->format != ours || scaled_->width != width_ || scaled_->height != height_) {
            av_frame_free(&scaled_);
            scaled_ = av_frame_alloc();
            if (!scaled_) return false;
            scaled_->format = ours;
            scaled_->width = width_;
            scaled_->height = height_;
            if (av_frame_get_buffer(scaled_, 0) < 0) {
                av_frame_free(&scaled_);
                return false;
            }
        }
        if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, scaled_->data,
                      scaled_->linesize) <= 0)
            return false;
        source = scaled_;
    }
    for (int plane = 0; plane < 4; ++plane) {
        const bool used = plane < 3 || hasAlpha_;
        picture_.data[plane] = used ? source->data[plane] : nullptr;
        picture_.pitch[plane] = used ? source->linesize[plane] : 0;
    }
    return true;
}

}  // namespace bink
