// What the video player needs to show a decoded video through the device: the plane textures the
// decoder writes into (system memory, one A8 texture per plane and frame-buffer set), their
// transfer into video memory, the YUV-to-colour programs and the drawing of a frame as one
// screen-space quad. Main thread only; the device is the one the player draws with.
#pragma once

#include <cstdint>

#include "bink.h"

struct IDirect3DDevice9;

// The device every call below uses (null: every call fails or does nothing).
void setVideoDevice(IDirect3DDevice9* device);
IDirect3DDevice9* videoDevice();

bool createYuvShaders();
void releaseYuvShaders();
bool yuvShadersReady();

// The open video's frame-buffer description, filled by the decoder and completed here.
BINKFRAMEBUFFERS& binkFrameBuffers();
bool createBinkTextures();
void releaseBinkTextures();
void lockBinkTextures();
void uploadBinkFrame(HBINK video);
void drawBinkFrame(int32_t width, int32_t height, float x, float y, float scaleX, float scaleY, float alpha);

// Test hook: the program text of the plain (false) or alpha (true) shader.
const char* yuvShaderSource(bool withAlpha);
// Test hook: replaces the program texts (null restores the built-in ones), so a failed build can be shown.
void setYuvShaderSources(const char* plain, const char* withAlpha);
