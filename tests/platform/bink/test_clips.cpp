/*
 * Writes small synthetic video clips through FFmpeg and predicts the colour a decoder should give
 * back for each of their frames. Each frame is one flat colour computed from its zero-based index,
 * so a test can tell from any pixel which frame it is looking at. writeClip and expectedColour
 * draw on the same colour formulas, so a change to those formulas reaches both the written pixels
 * and the expected values. Writing runs in a fixed order: set up the streams and encoders, write
 * the header, encode frame by frame, drain the encoders, write the trailer.
 */
#include "test_clips.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kSampleRate = 44100;

bool isRgb(AVPixelFormat format)
{
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    return layout && (layout->flags & AV_PIX_FMT_FLAG_RGB);
}

// The steps keep neighbouring frames apart by more than a small decoding tolerance. The values fit
// in a byte up to index 40, where red is 250; a longer clip would wrap when fill casts them.
void rgbOf(int index, int& r, int& g, int& b)
{
    r = 10 + 6 * index;
    g = 230 - 5 * index;
    b = 40 + 4 * index;
}

// Stays within a byte up to index 47, where y reaches 255. The alpha value is filled in for
// formats without alpha too, and fill then leaves it unused.
FrameColour yuvOf(int index) { return FrameColour{20 + 5 * index, 60 + 4 * index, 220 - 4 * index, 250 - 5 * index}; }

void fill(AVFrame* frame, int index)
{
    if (isRgb(static_cast<AVPixelFormat>(frame->format))) {
        int r, g, b;
        rgbOf(index, r, g, b);
        for (int y = 0; y < frame->height; ++y) {
            uint8_t* row = frame->data[0] + y * frame->linesize[0];
            for (int x = 0; x < frame->width; ++x) {
                row[3 * x] = static_cast<uint8_t>(r);
                row[3 * x + 1] = static_cast<uint8_t>(g);
                row[3 * x + 2] = static_cast<uint8_t>(b);
            }
        }
        return;
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const FrameColour c = yuvOf(index);
    const int values[4] = {c.y, c.cb, c.cr, c.a};
    // Takes the component count as the plane count, which holds for planar formats with one
    // component per plane: 3 for YUV420P, 4 for YUVA420P.
    for (int plane = 0; plane < layout->nb_components; ++plane) {
        const bool chroma = plane == 1 || plane == 2;
        // Rounds up so that odd sizes keep their last column and row: 63x47 in 4:2:0 gives chroma
        // planes of 32x24.
        const int w = chroma ? AV_CEIL_RSHIFT(frame->width, layout->log2_chroma_w) : frame->width;
        const int h = chroma ? AV_CEIL_RSHIFT(frame->height, layout->log2_chroma_h) : frame->height;
        for (int y = 0; y < h; ++y)
            std::fill_n(frame->data[plane] + y * frame->linesize[plane], w, static_cast<uint8_t>(values[plane]));
    }
}

// Passing a null frame starts draining the encoder, which then hands out the packets it still
// holds.
bool encode(AVFormatContext* out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(codec, packet) == 0) {
        // The encoder counts in its own time base, while the muxer may have picked another for the
        // stream when the header was written.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // A failed write is remembered, but the loop goes on so that the encoder is emptied.
        ok = av_interleaved_write_frame(out, packet) >= 0 && ok;
    }
    av_packet_free(&packet);
    return ok;
}

// Owns every FFmpeg object of one clip, so writeClip can return early at any point. The file is
// closed before the context that holds its handle is freed.
struct Writer {
    AVFormatContext* out = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* samples = nullptr;
    ~Writer()
    {
        av_frame_free(&picture);
        av_frame_free(&samples);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

}  // namespace

// For RGB clips the result is rounded to whole numbers: index 0 is RGB 10, 230, 40 and gives Y
// 138, Cb 77, Cr 45, with alpha fully opaque.
FrameColour expectedColour(const ClipSpec& spec, int index)
{
    if (!isRgb(spec.format)) return yuvOf(index);
    int r, g, b;
    rgbOf(index, r, g, b);
    // Studio-range BT.601, the matrix the player's shaders invert.
    const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    return FrameColour{static_cast<int>(std::lround(y)), static_cast<int>(std::lround(cb)),
                       static_cast<int>(std::lround(cr)), 255};
}

bool writeClip(const std::string& path, const ClipSpec& spec, std::string& error)
{
    Writer w;
    // The container follows from the file extension in the path.
    if (avformat_alloc_output_context2(&w.out, nullptr, nullptr, path.c_str()) < 0) {
        error = "no container for " + path;
        return false;
    }
    // Without an encoder the clip has no video at all.
    AVStream* videoStream = nullptr;
    if (spec.encoder) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(spec.encoder);
        videoStream = avformat_new_stream(w.out, nullptr);
        w.video = encoder ? avcodec_alloc_context3(encoder) : nullptr;
        if (!w.video || !videoStream) {
            error = std::string("no encoder ") + spec.encoder;
            return false;
        }
        w.video->width = spec.width;
        w.video->height = spec.height;
        w.video->pix_fmt = spec.format;
        w.video->time_base = AVRational{1, spec.rate};
        w.video->framerate = AVRational{spec.rate, 1};
        w.video->gop_size = spec.keyInterval;
        // Without B-frames, packets leave the encoder in display order.
        w.video->max_b_frames = 0;
        // A low quantizer range keeps lossy encoders close to the source colour.
        w.video->qmin = 1;
        w.video->qmax = 2;
        // Has to be set before the encoder is opened, since that is when it produces its global
        // header.
        if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.video, encoder, nullptr) < 0 ||
            avcodec_parameters_from_context(videoStream->codecpar, w.video) < 0) {
            error = std::string("cannot open encoder ") + spec.encoder;
            return false;
        }
        videoStream->time_base = w.video->time_base;
    }

    AVStream* soundStream = nullptr;
    // One video frame's worth of sound: 1764 samples at 25 frames per second, 1470 at 30. The
    // division is exact only for rates that divide 44100.
    const int samplesPerFrame = kSampleRate / spec.rate;
    if (spec.sound) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        soundStream = avformat_new_stream(w.out, nullptr);
        w.sound = avcodec_alloc_context3(pcm);
        w.sound->sample_fmt = AV_SAMPLE_FMT_S16;
        w.sound->sample_rate = kSampleRate;
        w.sound->time_base = AVRational{1, kSampleRate};
        av_channel_layout_default(&w.sound->ch_layout, 2);
        if (w.out->oformat->flags & AVFMT_GLOBALHEADER) w.sound->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.sound, pcm, nullptr) < 0 ||
            avcodec_parameters_from_context(soundStream->codecpar, w.sound) < 0) {
            error = "cannot open the sound encoder";
            return false;
        }
        soundStream->time_base = w.sound->time_base;
    }

    if (avio_open(&w.out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(w.out, nullptr) < 0) {
        error = "cannot write " + path;
        return false;
    }
    if (w.video) {
        w.picture = av_frame_alloc();
        w.picture->format = spec.format;
        w.picture->width = spec.width;
        w.picture->height = spec.height;
        if (av_frame_get_buffer(w.picture, 0) < 0) return false;
    }
    if (spec.sound) {
        w.samples = av_frame_alloc();
        w.samples->format = AV_SAMPLE_FMT_S16;
        w.samples->sample_rate = kSampleRate;
        w.samples->nb_samples = samplesPerFrame;
        av_channel_layout_default(&w.samples->ch_layout, 2);
        if (av_frame_get_buffer(w.samples, 0) < 0) return false;
    }
    for (int i = 0; i < spec.frames; ++i) {
        if (w.video) {
            // The encoder may still hold a reference to the previous frame's buffer; this gives
            // the picture its own copy before it is overwritten.
            if (av_frame_make_writable(w.picture) < 0) return false;
            fill(w.picture, i);
            w.picture->pts = i;
            if (!encode(w.out, w.video, videoStream, w.picture)) {
                error = "video encoding failed";
                return false;
            }
        }
        if (spec.sound) {
            if (av_frame_make_writable(w.samples) < 0) return false;
            auto* pcm = reinterpret_cast<int16_t*>(w.samples->data[0]);
            for (int s = 0; s < samplesPerFrame; ++s) {
                // The phase counts samples from the start of the clip, so the tone runs on
                // smoothly across frame boundaries.
                const auto v = static_cast<int16_t>(8000 * std::sin((i * samplesPerFrame + s) * 0.05));
                pcm[2 * s] = v;
                pcm[2 * s + 1] = v;
            }
            w.samples->pts = static_cast<int64_t>(i) * samplesPerFrame;
            if (!encode(w.out, w.sound, soundStream, w.samples)) {
                error = "sound encoding failed";
                return false;
            }
        }
    }
    // Both encoders are drained before the trailer, as no packet can follow it. With zero frames
    // this still produces a file with a header and a trailer.
    if ((w.video && !encode(w.out, w.video, videoStream, nullptr)) || (spec.sound && !encode(w.out, w.sound, soundStream, nullptr)) ||
        av_write_trailer(w.out) < 0) {
        error = "finishing " + path + " failed";
        return false;
    }
    return true;
}

std::string printClip(const ClipSpec& spec) { return spec.name; }

// GoogleTest finds this overload by argument type and prints the clip's name in place of the raw
// bytes of the struct.
void PrintTo(const ClipSpec& spec, std::ostream* out) { *out << spec.name; }
