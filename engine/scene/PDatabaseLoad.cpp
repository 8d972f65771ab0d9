/*
 * Turns a stream into database objects and a database back into a scene file. loadDatabaseFile
 * opens the file, creates and locks a new database and hands both to loadDatabase, which peeks at
 * the first bytes and picks a parser, the COLLADA callbacks or the raw path. Both parsers run
 * through the one loop in readObjects, and both formats are saved through writeDocument. The state
 * kept between calls is the callback list, guarded by its mutex.
 */
#include "PDatabaseLoad.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PBinaryObject.h"
#include "PBinaryParser.h"
#include "PNode.h"
#include "PSearchPath.h"
#include "PStream.h"
#include "PXMLParser.h"
#include "engine/core/EngineServices.h"
#include "engine/core/PDatabase.h"
#include "engine/core/PMemory.h"
#include "engine/core/PObject.h"
#include "engine/core/PPlatform.h"
#include "engine/core/PTypeRecordElements.h"

namespace ZEMA {

namespace {

// Guards s_importCallbacks. It is held only while the list is copied or changed, not while a
// callback runs.
PMutex s_callbackMutex;
std::vector<PImportCallback> s_importCallbacks;

// How far into an XML file loadDatabase looks for the words that tell COLLADA from scene data; a
// word further in is not seen.
constexpr uint32_t PEEK_SIZE = 2048;
// TYPEINFO counts only pre-size pools; a count beyond this is not worth trusting.
constexpr int32_t MAXIMUM_TYPE_HINT = 65536;

const uint8_t UTF8_MARK[3] = {0xEF, 0xBB, 0xBF};

// Reads up to eight bytes (a three-byte mark plus the five of "<?xml"), so the caller must pass at
// least that many.
bool startsWithXml(const uint8_t* bytes)
{
    return std::memcmp(bytes, "<?xml", 5) == 0 ||
           (std::memcmp(bytes, UTF8_MARK, 3) == 0 && std::memcmp(bytes + 3, "<?xml", 5) == 0);
}

// Offers a COLLADA file to the import callbacks: 0 when one took it, 7 without callbacks, 6 when
// all refused.
PResult importCollada(PStream* stream, PDatabase* database)
{
    std::vector<PImportCallback> callbacks;
    {
        // The list is copied under the lock and the callbacks run after it is released, so a
        // callback may itself register or unregister. One removed meanwhile by another thread can
        // still be called from this copy.
        ScopedLock guard(s_callbackMutex);
        callbacks = s_importCallbacks;
    }
    if (callbacks.empty())
        return P_ERR_INSUFFICIENT_INFORMATION;
    for (PImportCallback callback : callbacks)
        if (callback(stream, database) == P_OK)
            return P_OK;
    return P_ERR_CORRUPT_DATA;
}

PResult loadRawObject(PDatabase* database, PStream* stream)
{
    uint32_t size = 0;
    void* bytes = stream->readAll(&size, false);
    if (!bytes)
        return P_ERR_OUT_OF_MEMORY;
    PResult result;
    PObject* object = database->createObject(&PBinaryObject::s_typeRecord, "object", &result);
    if (!object) {
        // Without an object nobody else holds the buffer, so it is freed here. Once setData has
        // it, this function no longer touches it.
        alignedFree(bytes);
        return result;
    }
    static_cast<PBinaryObject*>(object)->setData(size, bytes, true);
    return database->addObject(object);
}

void copyText(char* destination, const char* text)
{
    std::strncpy(destination, text, PDatabase::TEXT_SIZE - 1);
    // strncpy writes no closing zero when the text fills the space, so the last byte is set by
    // hand; longer texts are cut to TEXT_SIZE - 1 characters.
    destination[PDatabase::TEXT_SIZE - 1] = 0;
}

// An attribute missing from the file leaves the database's present value as it is, since each text
// is copied only when its read succeeds.
void readDatabaseElement(PParser* parser, PDatabase* database)
{
    const char* text = nullptr;
    if (parser->readStringAttribute(Attr::ZEMADATABASE_creator, &text))
        copyText(database->creatorText(), text);
    if (parser->readStringAttribute(Attr::ZEMADATABASE_creationMachine, &text))
        copyText(database->creationMachineText(), text);
    if (parser->readStringAttribute(Attr::ZEMADATABASE_creationDate, &text))
        copyText(database->creationDateText(), text);
    parser->getAttribute(Attr::ZEMADATABASE_up, database->up);
    parser->getAttribute(Attr::ZEMADATABASE_scale, database->scale);
}

// Pool pre-sizing from TYPEINFO hints. While the counters exist, hints are summed per instance
// size and the pools grow once, at the first object; later hints grow pools at once.
class TypeHints {
public:
    TypeHints()
    {
        // Leaving the counters empty is how the immediate mode is chosen: hint then grows the pool
        // on every call. The same happens when no type has a size or the tables cannot be
        // allocated.
        if (!isObjectPoolFlagSet())
            return;
        uint32_t largest = 0;
        for (const PTypeRecord* type = getFirstRegisteredType(); type; type = type->next)
            if (type->instanceSize > largest)
                largest = type->instanceSize;
        if (largest == 0)
            return;
        try {
            // The tables are indexed by instance size itself, hence one slot more than the largest
            // size.
            m_counters.assign(static_cast<size_t>(largest) + 1, 0);
            m_classes.assign(static_cast<size_t>(largest) + 1, nullptr);
        } catch (...) {
            // Both tables are cleared together, because the first may have been filled before the
            // second failed, and hint tests only m_counters before it writes to both.
            m_counters.clear();
            m_classes.clear();
        }
    }

    void hint(PDatabase* database, const char* typeName, int32_t count)
    {
        const PTypeRecord* type = findClassByName(typeName);
        if (count <= 0 || !type || type == &Element::PATH)
            return;
        // Caps a single hint, not the sum: a count of 100000 enters as 65536.
        if (count > MAXIMUM_TYPE_HINT)
            count = MAXIMUM_TYPE_HINT;
        if (!m_counters.empty() && type->instanceSize < m_counters.size()) {
            // Types of equal size share a slot. Hints of 10 and 20 for two types of 96 bytes make
            // slot 96 hold 30, and the pool then grows once by 30 through the type hinted last.
            m_counters[type->instanceSize] += static_cast<uint32_t>(count);
            m_classes[type->instanceSize] = type;
        } else {
            database->pregrowObjectPool(type, static_cast<uint32_t>(count));
        }
    }

    void growPools(PDatabase* database)
    {
        for (size_t size = 1; size < m_counters.size(); ++size)
            if (m_counters[size] && m_classes[size])
                database->pregrowObjectPool(m_classes[size], m_counters[size]);
        // Emptying the tables makes later calls do nothing and sends later hints straight to
        // pregrowObjectPool.
        m_counters.clear();
        m_classes.clear();
    }

private:
    std::vector<uint32_t> m_counters;
    std::vector<const PTypeRecord*> m_classes;
};

// Reads the header, an optional database element and then one top-level element per turn. The
// first failure ends the loop, and objects already added stay in the database.
PResult readObjects(PDatabase* database, PSceneParser* parser)
{
    PResult result = parser->readHeader();
    if (result != P_OK)
        return result;
    bool more = parser->nextElement(false);
    if (more && parser->currentElement() == &PDatabase::s_typeRecord) {
        readDatabaseElement(parser, database);
        more = parser->nextElement(false);
    }
    TypeHints hints;
    // Null when no such type is registered; the loop then registers no update nodes.
    const PTypeRecord* rootNode = findClassByName("ROOTNODE");
    for (; more; more = parser->nextElement(false)) {
        const PTypeRecord* type = parser->currentElement();
        if (type == &Element::TYPEINFO) {
            const char* typeName = nullptr;
            int32_t count = 0;
            if (parser->readStringAttribute(Attr::TYPEINFO_typeName, &typeName) &&
                parser->getAttribute(Attr::TYPEINFO_typeCount, &count))
                hints.hint(database, typeName, count);
            continue;
        }
        if (!type || type == &Element::PATH)
            return P_ERR_CORRUPT_DATA;   // text where an element belongs
        // Runs for every element that is not a TYPEINFO, but only the first call finds counters to
        // use. It must come before createObject so that the pools are already large when the first
        // object is made.
        hints.growPools(database);
        if (!type->create)
            continue;   // a grouping element (LIBRARY): what it holds is read as top-level objects
        PObject* object = database->createObject(type, PObject::OBJECT_BEING_LOADED, &result);
        if (!object)
            continue;
        result = object->read(parser);
        // An object may report success although the parser met an error on the way, so the
        // parser's own state is checked too.
        if (result == P_OK && parser->readError() != P_OK)
            result = parser->readError();
        if (result != P_OK) {
            // The object has not been passed to addObject yet, so it is deleted directly.
            delete object;
            return result;
        }
        database->addObject(object);
        if (rootNode && object->isA(rootNode))
            database->registerUpdateNode(object);
        // castToNode tests the type first, which is what makes the static_cast below valid.
        if (PObject* node = castToNode(object))
            PNode::updateWorldMatrix(static_cast<PNode*>(node));
    }
    // nextElement returning false does not tell the end of the file from a broken one; the
    // parser's error does.
    return parser->readError();
}

} // namespace

void registerImportCallback(PImportCallback callback)
{
    if (!callback)
        return;
    ScopedLock guard(s_callbackMutex);
    // If the list cannot grow, it stays as it was and the callback is not registered; the caller
    // is not told.
    try {
        s_importCallbacks.push_back(callback);
    } catch (...) {
    }
}

void unregisterImportCallback(PImportCallback callback)
{
    ScopedLock guard(s_callbackMutex);
    for (size_t i = 0; i < s_importCallbacks.size(); ++i) {
        // Removes the first match only, so a callback registered twice must be unregistered twice.
        if (s_importCallbacks[i] == callback) {
            s_importCallbacks.erase(s_importCallbacks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

PResult loadDatabase(PDatabase* database, PStream* stream)
{
    if (!database || !stream)
        return P_ERR_NULL_POINTER;
    // Eight bytes are just enough for the UTF-8 mark followed by "<?xml". Peeking leaves them in
    // the stream for whichever reader is chosen.
    uint8_t start[8];
    if (stream->peek(start, sizeof(start), nullptr) != P_OK)
        return P_ERR_ACCESS_DENIED;

    std::unique_ptr<PSceneParser> parser;
    if (startsWithXml(start)) {
        // One byte more than is peeked, for the closing zero.
        char head[PEEK_SIZE + 1];
        uint32_t delivered = 0;
        stream->peek(head, PEEK_SIZE, &delivered);
        if (delivered == 0)
            return P_ERR_ACCESS_DENIED;
        head[delivered] = 0;
        // The head may hold zeros; search it as bytes.
        const std::string text(head, delivered);
        const size_t collada = text.find("COLLADA");
        const size_t zema = text.find("ZEMA");
        // The word that comes first decides: "COLLADA" at 60 and "ZEMA" at 900 goes to the
        // callbacks, while "ZEMA" at 40 and "COLLADA" at 300 is read as a scene.
        if (collada != std::string::npos && (zema == std::string::npos || zema > collada))
            return importCollada(stream, database);
        if (zema == std::string::npos)
            return P_ERR_CORRUPT_DATA;
        // startsWithXml has already matched, so a first byte of 0xEF means the whole mark is
        // there.
        if (start[0] == UTF8_MARK[0])
            stream->skip(sizeof(UTF8_MARK));   // the reader expects the declaration first
        parser.reset(new (std::nothrow) PXMLParser(stream, database));
    } else if (std::memcmp(start, "ZEMA", 4) == 0) {
        parser.reset(new (std::nothrow) PBinaryParser(stream, database));
    } else {
        return loadRawObject(database, stream);
    }
    if (!parser)
        return P_ERR_OUT_OF_MEMORY;

    const PResult result = readObjects(database, parser.get());
    parser.reset();
    if (result != P_OK)
        return result;
    // With links still pending the load succeeds without a resolve pass here.
    if (database->pendingLinkCount() == 0)
        return database->runResolvePass();
    return P_OK;
}

namespace {

// Each step runs only while the result is still P_OK, so the first failure skips the rest and is
// returned.
PResult writeDocument(PDatabase* database, PSceneParser* parser, bool measuring)
{
    const PTypeRecord* element = &PDatabase::s_typeRecord;
    PResult result = parser->writeHeader(measuring);
    if (result == P_OK)
        result = parser->beginElement(element);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ZEMADATABASE_creator, P_ATTR_STRING, database->creator());
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ZEMADATABASE_creationMachine, P_ATTR_STRING, database->creationMachine());
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ZEMADATABASE_creationDate, P_ATTR_STRING, database->creationDate());
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ZEMADATABASE_scale, P_ATTR_FLOAT3, database->scale);
    if (result == P_OK)
        result = parser->writeAttribute(Attr::ZEMADATABASE_up, P_ATTR_FLOAT3, database->up);
    for (PObject* object = database->firstObjectByName(); object && result == P_OK;
         object = database->nextObjectByName(object))
        if (!object->getOwner())
            result = object->writeElement(parser);
    if (result == P_OK)
        result = parser->endElement(element);
    if (result == P_OK)
        result = parser->writeFooter();
    return result;
}

} // namespace

PResult saveDatabase(PDatabase* database, PStream* stream, bool binary)
{
    if (!database || !stream)
        return P_ERR_NULL_POINTER;
    PResult result;
    if (binary) {
        // Both passes use the same parser object, and the second runs only if the measuring pass
        // succeeded. The database must not change between them, or the measurements would no
        // longer fit.
        PBinaryParser parser(stream, database);
        result = writeDocument(database, &parser, true);
        if (result == P_OK)
            result = writeDocument(database, &parser, false);
    } else {
        PXMLParser parser(stream, database);
        result = writeDocument(database, &parser, false);
    }
    return result;
}

PResult loadDatabaseFile(uint32_t* identity, const char* name, PDatabase* context)
{
    if (!identity || !name)
        return P_ERR_NULL_POINTER;
    // Keeps what stands before the '#': "maps/a#door" opens "maps/a", and a name without '#' is
    // kept whole.
    const std::string path(name, std::strcspn(name, "#"));
    if (!isSafeDataName(path.c_str()))
        return P_ERR_INVALID_ARGUMENT;
    PStream* stream = openFile(path.c_str(), P_OPEN_FILTERED, context);
    if (!stream)
        return P_ERR_FILE_NOT_FOUND;
    // Every path after the open calls this exactly once.
    auto discard = [stream] {
        stream->close();
        delete stream;
    };

    PResult result;
    const uint32_t created = PDatabase::create(stream->name() ? stream->name() : path.c_str(), stream->directory(), &result);
    if (result == P_ERR_NAME_EXISTS) {
        // Another thread made it meanwhile: that one is the database.
        discard();
        *identity = created;
        return P_OK;
    }
    if (result != P_OK) {
        discard();
        return result;
    }
    PDatabase* database = PDatabase::lockDatabase(created, false);
    if (!database) {
        discard();
        return P_ERR_NOT_FOUND;
    }
    result = loadDatabase(database, stream);
    discard();
    if (result == P_OK) {
        // Marked while the lock is still held, so a thread that takes the lock next finds the
        // database marked as loaded.
        database->markLoaded();
        PDatabase::unlockDatabase(database);
        *identity = created;
        return P_OK;
    }
    // The lock is given back before the deletion, which works by identity rather than through the
    // pointer. The caller's identity stays unwritten on failure.
    PDatabase::unlockDatabase(database);
    PDatabase::deleteDatabase(created);
    return result;
}

} // namespace ZEMA
