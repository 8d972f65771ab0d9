// Filling a database from a stream: the encoding is told by the first bytes (XML, binary "ZEMA",
// a COLLADA file for the import callbacks, or anything else kept whole as one binary object named
// "object"), every top-level element becomes an object, and the resolve pass runs once no link of
// the database is pending. Top-level nodes are brought up to date and root nodes registered as
// update nodes as they are read.
#pragma once

#include <cstdint>

#include "engine/core/PResult.h"

namespace ZEMA {

class PDatabase;
class PStream;

// The caller holds the database's write lock. 11 when the stream cannot give its first bytes, 6
// for damaged scene data, 7 for a COLLADA file without import callback; the read failure of an
// object; otherwise the result of the resolve pass. Objects read before a failure stay.
PResult loadDatabase(PDatabase* database, PStream* stream);

// Writes the database as a scene file: the "ZEMADATABASE" element with the database's creation
// texts, scale and up, holding every object that no other object owns, in name order (an owner
// writes what it owns). Binary files take two passes over the same calls. The caller holds the
// database's lock; the stream should be fresh. The first failing result.
PResult saveDatabase(PDatabase* database, PStream* stream, bool binary);

// Import callbacks for COLLADA files, tried in registration order; 0 means imported.
using PImportCallback = PResult (*)(PStream* stream, PDatabase* database);
void registerImportCallback(PImportCallback callback);
void unregisterImportCallback(PImportCallback callback);

// The database file loader behind PDatabase::findDatabaseByName: for a "database#object"
// reference (or a bare database name) found in no live database, opens the database's file
// through the search paths and loads it into a new database named after the file. Names come from
// scene data, so only relative names inside the search paths are looked up (5 for any other).
// 10 when no file opens; the load's result otherwise (the new database is deleted when it fails).
PResult loadDatabaseFile(uint32_t* identity, const char* name, PDatabase* context);

} // namespace ZEMA
