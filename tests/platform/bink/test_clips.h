// Small video files made with FFmpeg's own encoders at test time: every frame one flat colour, so a
// test knows what each decoded plane must hold.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct ClipSpec {
    const char* name;        // test label and file name stem
    const char* extension;   // picks the container
    const char* encoder;     // null: no video track
    AVPixelFormat format;
    int width;
    int height;
    int frames;
    int rate;                // frames per second
    int keyInterval;         // distance of key frames (1: every frame)
    bool sound;              // adds a 16-bit stereo track
    int tolerance;           // how far a lossy or converting path may stray from the exact value
};

struct FrameColour {
    int y, cb, cr, a;
};

// The colour of frame `index` (from 0) as the decoder must give it back, in studio-range Y'CbCr.
FrameColour expectedColour(const ClipSpec& spec, int index);

// Writes the clip; false (with the reason in `error`) when FFmpeg cannot.
bool writeClip(const std::string& path, const ClipSpec& spec, std::string& error);

std::string printClip(const ClipSpec& spec);
// Names a clip in test output.
void PrintTo(const ClipSpec& spec, std::ostream* out);
