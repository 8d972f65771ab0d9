// The game's application base. The application object (Engine) derives from it.
#pragma once

#include <cstdint>

namespace ZEMA { class PStream; }

class IEngine {
public:
    virtual ~IEngine() = default;

    // ---- file access (static: usable from any thread, also before the application exists) ----
    // Whole file from the mounted archives, else from the disk, with the data-file digest test unless
    // skipped. Without a caller buffer the data is a new engine block (free with alignedFree) followed
    // by one zero byte, which the reported length counts. A digest failure requests an orderly quit
    // and returns null.
    static void* loadFile(const char* path, uint32_t* outLength, void* buffer, uint32_t bufferSize,
                          bool skipDigest);
    static ZEMA::PStream* openFileStream(const char* path);
    static ZEMA::PStream* openMemoryStream(const char* path, void* buffer, uint32_t bufferSize);
    // The normalised path names an entry of a mounted archive (the disk is not looked at).
    static bool fileExists(const char* path);

    // What a failed digest calls to stop the program at the next safe frame; the application
    // installs its quit request here.
    using QuitHandler = void (*)();
    static void setQuitHandler(QuitHandler handler);
};
