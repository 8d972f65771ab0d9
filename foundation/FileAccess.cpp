// Whole-file loads through the archives and the disk with the data-file digest test, the stream
// openers and the small disk helpers.
#include "FileAccess.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "DataDigest.h"
#include "HIOStream.h"
#include "IEngine.h"
#include "ResourceArchive.h"
#include "engine/core/PMemory.h"
#include "engine/scene/PStream.h"

namespace {

// Counts the terminator, so a path may have up to 259 characters.
constexpr uint32_t PATH_CAPACITY = 260;

std::atomic<IEngine::QuitHandler> g_quitHandler{nullptr};
// Guards g_dataProblem, which loads on any thread may set.
std::mutex g_dataProblemMutex;
std::string g_dataProblem;

// The disk side never leaves the data tree: after normalisation a path that is absolute, names a
// drive or climbs with ".." is refused (paths come from data files and other outside input).
bool staysInDataTree(const char* normalised)
{
    // normalizeResourcePath drops a single leading separator, so a path that began with two still
    // starts with one here.
    if (normalised[0] == '/' || normalised[0] == 0)
        return false;
    if (normalised[0] != 0 && normalised[1] == ':')
        return false;
    for (const char* part = normalised; *part;) {
        const char* end = std::strchr(part, '/');
        const size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
        // Only a whole component of two dots counts; a name such as "a..b" passes. Since
        // normalising drops one leading "..", "../a" arrives as "a", while "../../a" arrives as
        // "../a" and is refused.
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return false;
        if (!end)
            break;
        part = end + 1;
    }
    return true;
}

ZEMA::PStream* openDiskStream(const char* normalised)
{
    if (!staysInDataTree(normalised))
        return nullptr;
    ZEMA::PFileStream* stream = ZEMA::PFileStream::create(normalised, nullptr, true);
    // A stream object can exist without an open file, so both its status and its open state are
    // tested. The caller deletes the stream it gets.
    if (stream && (stream->status() != 0 || !stream->isOpen())) {
        delete stream;
        return nullptr;
    }
    return stream;
}

} // namespace

bool normalizeResourcePath(const char* path, char* out, uint32_t capacity)
{
    if (!out || capacity == 0)
        return false;
    // A refused path leaves an empty string in out, not old contents.
    out[0] = 0;
    if (!path)
        return false;
    const char* p = path;
    if (p[0] == '.')
        p += p[1] == '.' ? 2 : 1;
    if (*p == '/' || *p == '\\')
        ++p;
    const size_t length = std::strlen(p);
    // A cut path would name another file: refuse it instead.
    if (length + 1 > capacity)
        return false;
    // Runs up to and including length, so the terminator is copied too. "..\Data\a.scene" ends up
    // as "Data/a.scene".
    for (size_t i = 0; i <= length; ++i)
        out[i] = p[i] == '\\' ? '/' : p[i];
    return true;
}

// ---- IEngine's file access ----------------------------------------------------------------------

void IEngine::setQuitHandler(QuitHandler handler)
{
    g_quitHandler.store(handler);
}

void IEngine::stopForData(const std::string& problem)
{
    std::fprintf(stderr, "Game data: %s: the game stops.\n", problem.c_str());
    {
        std::lock_guard<std::mutex> lock(g_dataProblemMutex);
        // The first problem is kept until takeDataProblem collects it; later ones are only
        // printed.
        if (g_dataProblem.empty()) g_dataProblem = problem;
    }
    // Called after the lock is released, so a handler may call takeDataProblem without a deadlock.
    // The pointer is read once, so a handler cleared meanwhile cannot turn null between test and
    // call.
    if (QuitHandler quit = g_quitHandler.load())
        quit();
}

std::string IEngine::takeDataProblem()
{
    std::lock_guard<std::mutex> lock(g_dataProblemMutex);
    std::string problem;
    // The swap leaves the stored text empty, so a second call returns nothing and a new problem
    // can be recorded.
    problem.swap(g_dataProblem);
    return problem;
}

ZEMA::PStream* IEngine::openFileStream(const char* path)
{
    char normalised[PATH_CAPACITY];
    if (!normalizeResourcePath(path, normalised, sizeof normalised))
        return nullptr;
    // Goes straight to the disk, with neither the archives nor the digest test.
    return openDiskStream(normalised);
}

void* IEngine::loadFile(const char* path, uint32_t* outLength, void* buffer, uint32_t bufferSize, bool skipDigest)
{
    char normalised[PATH_CAPACITY];
    // Null and overlong paths end here, even for files in an archive, so path can be used freely
    // in the message below.
    if (!normalizeResourcePath(path, normalised, sizeof normalised))
        return nullptr;

    uint32_t length = 0;
    // The archives come first and get the path as it was given; the disk is tried only when they
    // return nothing.
    void* data = readFileFromArchives(path, &length, buffer, bufferSize);
    if (!data) {
        ZEMA::PStream* stream = openDiskStream(normalised);
        if (!stream)
            return nullptr;
        uint32_t size = 0;
        void* bytes = stream->readAll(&size, true);
        stream->close();
        delete stream;
        // An empty file reads as nothing, as an empty archive entry does.
        if (bytes && size <= 1) {
            ZEMA::alignedFree(bytes);
            bytes = nullptr;
        }
        if (!bytes)
            return nullptr;
        if (buffer) {
            // A buffer that is too small fails the load and is left untouched; a file is never cut
            // to fit.
            if (size > bufferSize) {
                ZEMA::alignedFree(bytes);
                return nullptr;
            }
            std::memcpy(buffer, bytes, size);
            ZEMA::alignedFree(bytes);
            data = buffer;
        } else {
            data = bytes;
        }
        length = size;
    }

    if (!skipDigest && isDataDigestTestEnabled() && !verifyDataFileDigest(path, data, &length)) {
        // The caller's buffer is cleared so that the rejected bytes cannot be used by mistake; a
        // block allocated for this load is freed.
        if (buffer)
            std::memset(buffer, 0, length);
        else
            ZEMA::alignedFree(data);
        // A damaged data file stops the game in order at the next safe frame, and the program's end
        // says why.
        stopForData(std::string("the data file ") + path + " does not match the game's data");
        return nullptr;
    }
    // Written only on success, and after the digest test, which receives the length by pointer.
    // Callers must judge failure by the null result.
    if (outLength)
        *outLength = length;
    // This is the caller's own buffer if one was given, otherwise a block to be released with
    // alignedFree.
    return data;
}

ZEMA::PStream* IEngine::openMemoryStream(const char* path, void* buffer, uint32_t bufferSize)
{
    uint32_t length = 0;
    void* data = loadFile(path, &length, buffer, bufferSize, false);
    if (!data)
        return nullptr;
    // The third argument is true only when loadFile allocated the block, never for a caller's
    // buffer. The clean-up below makes the same distinction.
    auto* stream = new (std::nothrow) ZEMA::PMemoryStream(data, length, buffer == nullptr, path);
    if (!stream && !buffer)
        ZEMA::alignedFree(data);
    return stream;
}

bool IEngine::fileExists(const char* path)
{
    return archiveFileExists(path);
}

// ---- free helpers -------------------------------------------------------------------------------

void* loadFileChecked(const char* path)
{
    // No length comes back, so the caller must find the end from the contents. It also frees the
    // block.
    return IEngine::loadFile(path, nullptr, nullptr, 0, false);
}

void* loadFileUnchecked(const char* path)
{
    // Without the test, a file that differs from its digest is returned and does not stop the
    // game.
    return IEngine::loadFile(path, nullptr, nullptr, 0, true);
}

HIOStream* openHIOStream(const char* path, int32_t byteOrder, void* buffer, uint32_t bufferSize)
{
    uint32_t length = 0;
    void* data = IEngine::loadFile(path, &length, buffer, bufferSize, false);
    if (!data)
        return nullptr;
    // The stream frees its block, so a caller's buffer is read through a copy of its own.
    uint8_t* block = static_cast<uint8_t*>(data);
    if (buffer) {
        // Asks for at least one byte, so a zero length cannot be mistaken for a failed allocation.
        block = static_cast<uint8_t*>(ZEMA::alignedMalloc16(length ? length : 1));
        if (!block)
            return nullptr;
        std::memcpy(block, data, length);
    }
    auto* stream = new (std::nothrow) HIOStream(block, length, byteOrder);
    // At this point block is either the loaded data or the copy, never the caller's buffer.
    if (!stream)
        ZEMA::alignedFree(block);
    return stream;
}

bool diskFileExists(const char* path)
{
    if (!path)
        return false;
    // Only separators are changed: a leading "." or "/" keeps its meaning, unlike in loadFile.
    // Directories count as existing too.
    std::string local(path);
    for (char& c : local)
        if (c == '\\')
            c = '/';
    struct stat info;
    return ::stat(local.c_str(), &info) == 0;
}

int makeDirectories(const char* path)
{
    if (!path)
        return -1;
    const std::string full(path);
    size_t start = 0;
    while (start < full.size()) {
        size_t end = full.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = full.size();
        if (end > start) {
            // Each pass takes the path from its start to the next separator: "save\slot1" makes
            // "save", then "save/slot1". The last component becomes a directory as well, so a file
            // name must not be passed along.
            std::string prefix = full.substr(0, end);
            for (char& c : prefix)
                if (c == '\\')
                    c = '/';
            struct stat info;
            if (::stat(prefix.c_str(), &info) != 0) {
                const int result = ::mkdir(prefix.c_str(), 0755);
                // Stops at the first failure; directories made before it stay.
                if (result != 0)
                    return result;
            }
        }
        start = end + 1;
    }
    return 0;
}

std::u16string trimBlanks(const std::u16string& text)
{
    const size_t first = text.find_first_not_of(u' ');
    // Text of blanks alone returns here, so the second search is sure to find a character.
    if (first == std::u16string::npos)
        return std::u16string();
    const size_t last = text.find_last_not_of(u' ');
    // For "  ab c " first is 2 and last is 5, giving the four characters "ab c". Only the plain
    // space is trimmed; tabs stay.
    return text.substr(first, last - first + 1);
}
