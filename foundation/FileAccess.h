// File access for game code: whole files from the mounted archives or the disk (with the data-file
// digest test), engine streams, and disk helpers. IEngine::loadFile and the engine-stream openers are
// static members of IEngine (IEngine.h) so that any thread can call them without the application.
#pragma once

#include <cstdint>
#include <string>

class HIOStream;

// Normalises a resource path in place: a leading "." (or ".."), then one leading "/" or "\" is
// dropped and every "\" becomes "/". Returns false when it does not fit `capacity` (260).
bool normalizeResourcePath(const char* path, char* out, uint32_t capacity);

// IEngine::loadFile with no length and no buffer, with the digest test on / off.
void* loadFileChecked(const char* path);
void* loadFileUnchecked(const char* path);

// An HIOStream over the (digest-tested) bytes of a file; null when it cannot be loaded.
HIOStream* openHIOStream(const char* path, int32_t byteOrder, void* buffer = nullptr,
                         uint32_t bufferSize = 0);

bool diskFileExists(const char* path);
// Creates every missing directory along a "\"-separated path; 0 on success.
int makeDirectories(const char* path);
std::u16string trimBlanks(const std::u16string& text);
