/*
 * Turns a file name into an open stream by trying it against two ordered lists of search paths and
 * an optional database directory. openFile splits the name and builds each candidate directory,
 * openStream picks the first listed opener whose prefix begins that directory, and
 * openStreamFiltered passes the result through the openers that have no prefix. One mutex guards
 * both path lists and the opener list; it is released before an opener or filter is called. An
 * opener has to be registered before paths with its prefix can open anything.
 */
#include "PSearchPath.h"

#include <cstring>
#include <string>
#include <vector>

#include "PStream.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PPlatform.h"

namespace ZEMA {

namespace {

PMutex s_searchMutex;
std::vector<std::string> s_searchBefore;   // list 1
std::vector<std::string> s_searchAfter;    // list 0
PStreamOpener* s_openers = nullptr;

// A filter pass that keeps changing the stream would never end.
constexpr int MAXIMUM_FILTER_PASSES = 16;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

const char* lastSeparator(const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; *p; ++p)
        if (isSeparator(*p))
            last = p;
    return last;
}

void discard(PStream* stream)
{
    if (!stream)
        return;
    stream->close();
    delete stream;
}

// The search path joined with the name's directory part: '\\' between them unless the path ends
// with a scheme's colon.
std::string joinDirectory(const std::string& path, const std::string& directoryPart)
{
    // "file:" with "res" gives "file:res", while "file:res" with "tex" gives "file:res\tex". An
    // empty directory part leaves the separator at the end, as in "file:res\".
    if (!path.empty() && path.back() == ':')
        return path + directoryPart;
    return path + '\\' + directoryPart;
}

PStream* openFileStream(const char* fileName, const char* directoryPath, uint32_t)
{
    return PFileStream::create(fileName, directoryPath, true);
}

PStreamOpener s_fileOpener = {"file", nullptr, &openFileStream, nullptr};

} // namespace

PResult addSearchPath(const char* path, bool beforeDatabase)
{
    if (!path)
        return P_ERR_NULL_POINTER;
    ScopedLock guard(s_searchMutex);
    // Copying the path or growing the vector can throw; callers get a result code instead of an
    // exception.
    try {
        (beforeDatabase ? s_searchBefore : s_searchAfter).emplace_back(path);
    } catch (...) {
        return P_ERR_OUT_OF_MEMORY;
    }
    return P_OK;
}

void clearSearchPaths()
{
    ScopedLock guard(s_searchMutex);
    s_searchBefore.clear();
    // clear keeps the vector's capacity, so the memory is asked back separately.
    s_searchBefore.shrink_to_fit();
    s_searchAfter.clear();
    s_searchAfter.shrink_to_fit();
}

void registerStreamOpener(PStreamOpener* opener)
{
    if (!opener)
        return;
    ScopedLock guard(s_searchMutex);
    // Pushing a listed opener again would overwrite its next pointer and could close the list into
    // a ring, which the walks would never leave. The list links the caller's own object, so it
    // must outlive its registration.
    for (PStreamOpener* listed = s_openers; listed; listed = listed->next)
        if (listed == opener)
            return;
    opener->next = s_openers;
    s_openers = opener;
}

void unregisterStreamOpener(PStreamOpener* opener)
{
    ScopedLock guard(s_searchMutex);
    // Walking the links rather than the openers lets the head be removed in the same way as a
    // later entry. An opener that is not listed changes nothing.
    for (PStreamOpener** link = &s_openers; *link; link = &(*link)->next) {
        if (*link == opener) {
            *link = opener->next;
            opener->next = nullptr;
            return;
        }
    }
}

PStreamOpener* fileStreamOpener()
{
    return &s_fileOpener;
}

PStream* openStream(const char* fileName, const char* directoryPath, uint32_t flag)
{
    if (!fileName || !directoryPath)
        return nullptr;
    PStream* (*open)(const char*, const char*, uint32_t) = nullptr;
    {
        // Only the function pointer is taken under the lock, so a slow open does not hold up other
        // lookups.
        ScopedLock guard(s_searchMutex);
        for (PStreamOpener* opener = s_openers; opener; opener = opener->next) {
            if (opener->prefix && opener->open &&
                std::strncmp(directoryPath, opener->prefix, std::strlen(opener->prefix)) == 0) {
                open = opener->open;
                break;
            }
        }
    }
    return open ? open(fileName, directoryPath, flag) : nullptr;
}

PStream* openStreamFiltered(const char* fileName, const char* directoryPath, uint32_t flag)
{
    PStream* stream = openStream(fileName, directoryPath, flag);
    if (!stream || !(flag & P_OPEN_FILTERED) || !stream->isOpen())
        return stream;
    std::vector<PStream* (*)(PStream*)> filters;
    {
        ScopedLock guard(s_searchMutex);
        for (PStreamOpener* opener = s_openers; opener; opener = opener->next)
            if (!opener->prefix && opener->filter)
                filters.push_back(opener->filter);
    }
    for (int pass = 0; pass < MAXIMUM_FILTER_PASSES; ++pass) {
        bool changed = false;
        for (auto filter : filters) {
            // A filter that returns a different stream takes over the one it was given, as nothing
            // here closes the old one. A filter that returns null must leave its input alive,
            // because it is closed and deleted below.
            PStream* result = filter(stream);
            if (!result) {
                discard(stream);
                return nullptr;
            }
            changed = changed || result != stream;
            stream = result;
        }
        // If pass 1 replaces the stream, pass 2 runs every filter again on the new one, and the
        // loop ends once a pass returns its input throughout.
        if (!changed)
            break;
    }
    return stream;
}

PStream* openFile(const char* name, uint32_t flags, PDatabase* database)
{
    if (!name)
        return nullptr;
    // Openers see only bit 0. With flags 0 the filtered route is taken but returns before
    // filtering; with both bits set the opener gets bit 0 and no filter runs here.
    const uint32_t flag = flags & P_OPEN_FILTERED;
    auto tryOpen = [&](const char* fileName, const char* directoryPath) -> PStream* {
        PStream* stream = (flags & P_OPEN_UNFILTERED) ? openStream(fileName, directoryPath, flag)
                                                      : openStreamFiltered(fileName, directoryPath, flag);
        // A stream that exists but is not open counts as a miss, so the search goes on to the next
        // directory.
        if (stream && !stream->isOpen()) {
            discard(stream);
            return nullptr;
        }
        return stream;
    };

    const char* separator = lastSeparator(name);
    const std::string directoryPart = separator ? std::string(name, static_cast<size_t>(separator - name)) : "";
    const char* fileName = separator ? separator + 1 : name;

    if (std::strchr(name, ':') && separator)
        if (PStream* stream = tryOpen(fileName, directoryPart.c_str()))
            return stream;

    // The lists are copied because tryOpen ends in openStream, which locks the same mutex.
    std::vector<std::string> before, after;
    {
        ScopedLock guard(s_searchMutex);
        before = s_searchBefore;
        after = s_searchAfter;
    }
    for (const std::string& path : before)
        if (PStream* stream = tryOpen(fileName, joinDirectory(path, directoryPart).c_str()))
            return stream;
    if (database && database->directory())
        if (PStream* stream = tryOpen(fileName, joinDirectory(database->directory(), directoryPart).c_str()))
            return stream;
    for (const std::string& path : after)
        if (PStream* stream = tryOpen(fileName, joinDirectory(path, directoryPart).c_str()))
            return stream;
    return nullptr;
}

bool isSafeDataName(const char* name)
{
    if (!name || !*name || isSeparator(name[0]) || std::strchr(name, ':'))
        return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        // The end of the string closes a component just as a separator does, so the last one is
        // checked too: "a/.." is refused, while "a..b/c" passes because its component is longer
        // than two characters.
        if (*p == 0 || isSeparator(*p)) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (*p == 0)
                return true;
            component = p + 1;
        }
    }
}

} // namespace ZEMA
