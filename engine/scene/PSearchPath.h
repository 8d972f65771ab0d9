// Finding files for the engine: search paths, stream openers keyed by a scheme prefix ("file"),
// stream filters, and openFile, which tries a name against the search paths and a database's own
// directory. Search paths and openers live from engine start-up to shut-down; they are changed
// only while no loading thread runs.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"

namespace ZEMA {

class PStream;
class PDatabase;

// Search lists: list 1 is tried before a database's own directory, list 0 after it. A path names
// its opener's scheme, e.g. "file:res/scenes". 0, 1 for null, or 13.
constexpr bool P_SEARCH_BEFORE_DATABASE = true;
constexpr bool P_SEARCH_AFTER_DATABASE = false;
PResult addSearchPath(const char* path, bool beforeDatabase);
void clearSearchPaths();

// An opener with a prefix opens streams for directory paths starting with that prefix; one
// without a prefix is a filter that may wrap or replace an open stream (returning it unchanged, a
// new stream, or null when it fails).
struct PStreamOpener {
    const char* prefix;
    PStreamOpener* next;
    PStream* (*open)(const char* fileName, const char* directoryPath, uint32_t flag);
    PStream* (*filter)(PStream* stream);
};

// Pushes the opener at the head of the list (an opener already listed is left where it is).
void registerStreamOpener(PStreamOpener* opener);
void unregisterStreamOpener(PStreamOpener* opener);
// The first opener whose prefix begins the directory path opens the file; null when none does.
PStream* openStream(const char* fileName, const char* directoryPath, uint32_t flag);
// openStream, then, with flag bit 0 and an open stream, every filter in list order, the whole
// pass repeated until it changes nothing. A failing filter closes and deletes the stream (null).
PStream* openStreamFiltered(const char* fileName, const char* directoryPath, uint32_t flag);

// The "file" opener: file streams for reading. Start-up registers it.
PStreamOpener* fileStreamOpener();

// Flags of openFile: bit 0 applies the filters (and is passed to the openers); bit 1 skips them.
constexpr uint32_t P_OPEN_FILTERED = 1;
constexpr uint32_t P_OPEN_UNFILTERED = 2;

// An open stream for `name`, or null: a name holding ':' is first tried as it stands (the part
// after the last separator is the file name, the rest the directory path); then the name's
// directory part is tried under every path of list 1, the database's own directory (when given),
// and every path of list 0. The caller deletes the stream.
PStream* openFile(const char* name, uint32_t flags, PDatabase* database);

// Whether a name taken from scene data may be looked up: relative, inside the search paths (no
// ".." component, no leading separator, no ':' so no drive letter or scheme), not empty.
bool isSafeDataName(const char* name);

} // namespace ZEMA
