// Counts and sizes in scene files of the engine's own classes: a few bytes must not make a reader
// allocate for a count its element cannot hold. Each file below claims far more than it carries;
// the reader must answer 6 and leave the object as unsized as it found it (before, each of these
// sized the object first and failed only afterwards, so a larger claim cost gigabytes).
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PMemory.h"
#include "engine/materials/PModifierNetworkInstance.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PTexelFormat.h"
#include "engine/materials/PTexture.h"
#include "engine/renderdata/PDataBlock.h"
#include "engine/renderdata/PRenderDataSource.h"
#include "engine/renderdata/PRenderIndexSource.h"
#include "engine/renderdata/PRenderStream.h"
#include "engine/renderdata/PSegmentSet.h"
#include "engine/scene/PBinaryParser.h"
#include "engine/scene/PSkeleton.h"
#include "engine/scene/PStream.h"
#include "engine/scene/PXMLParser.h"
#include "scene_fixture.h"

using namespace ZEMA;
using namespace scenetest;

namespace {

// Binary scene files by element and attribute name; ids are handed out as chunks are built and the
// header naming them is written last.
class FileBuilder {
public:
    // isString chooses which of number and text is written; the other is left zero or empty.
    struct Value {
        std::string name;
        bool isString;
        uint32_t number;
        std::string text;
    };
    static Value number(const char* name, uint32_t value) { return {name, false, value, {}}; }
    static Value text(const char* name, const char* value) { return {name, true, 0, value}; }

    // Nested chunks are built inside out: content arrives as finished bytes, so a child's names
    // get their ids before its parent's. That does no harm, since the header lists elements by id
    // and not by nesting.
    std::string chunk(const char* element, const std::vector<Value>& values, const std::string& content = "")
    {
        const uint32_t id = elementId(element);
        std::string attributes;
        for (const Value& value : values) {
            attributes += be(attributeId(id, value.name));
            // A text is stored as value size, text length and characters, so "ushort" gives 10, 6
            // and six bytes. A number is always size 4 and the value.
            if (value.isString)
                attributes += be(static_cast<uint32_t>(4 + value.text.size())) +
                              be(static_cast<uint32_t>(value.text.size())) + value.text;
            else
                attributes += be(4) + be(value.number);
        }
        // The size leaves out the id and itself but includes the attribute count field: one
        // numeric attribute takes 12 bytes, so the size is 16 and the whole chunk 24 bytes.
        return be(id) + be(static_cast<uint32_t>(4 + attributes.size() + content.size())) +
               be(static_cast<uint32_t>(attributes.size())) + attributes + content;
    }

    // Call this after the last chunk has been built. The header lists the names collected so far,
    // and a chunk built later could use ids it does not contain.
    std::string file(const std::string& chunks) const
    {
        std::string header = be(m_attributeCount) + be(static_cast<uint32_t>(m_elements.size()));
        for (size_t e = 0; e < m_elements.size(); ++e) {
            header += be(static_cast<uint32_t>(e + 1)) + named(m_elements[e].name);
            header += be(static_cast<uint32_t>(m_elements[e].attributes.size()));
            for (const auto& [attributeName, attributeNumber] : m_elements[e].attributes)
                header += be(attributeNumber) + named(attributeName);
        }
        const std::string body = header + chunks;
        return "ZEMA" + be(static_cast<uint32_t>(body.size())) + body;
    }

private:
    // The number beside each attribute name is unique across the file, not just within its
    // element.
    struct Entry {
        std::string name;
        std::vector<std::pair<std::string, uint32_t>> attributes;
    };
    static std::string named(const std::string& name) { return be(static_cast<uint32_t>(name.size())) + name; }

    // Returns the id already given to this name, or adds the name. An id is the position in
    // m_elements plus one, which is what file() writes, so entries must not be reordered or
    // removed.
    uint32_t elementId(const char* name)
    {
        for (size_t e = 0; e < m_elements.size(); ++e)
            if (m_elements[e].name == name)
                return static_cast<uint32_t>(e + 1);
        m_elements.push_back({name, {}});
        return static_cast<uint32_t>(m_elements.size());
    }
    // Takes the element's id, which starts at 1, hence the subtraction. The same name under two
    // elements gets two numbers, because the search covers one element while the counter runs over
    // the whole file.
    uint32_t attributeId(uint32_t element, const std::string& name)
    {
        for (const auto& [attributeName, attributeNumber] : m_elements[element - 1].attributes)
            if (attributeName == name)
                return attributeNumber;
        m_elements[element - 1].attributes.push_back({name, ++m_attributeCount});
        return m_attributeCount;
    }

    std::vector<Entry> m_elements;
    uint32_t m_attributeCount = 0;
};

class FileCounts : public SceneFileTest {
protected:
    void SetUp() override
    {
        SceneFileTest::SetUp();
        // One database serves every read of a test; readFirst deletes each object again, so reads
        // do not pile up in it.
        m_identity = makeDatabase("counts");
    }

    // Reads the file's first element into a new object made by `make`, as the loader would, then
    // hands the object to `check` while it still exists.
    template <typename Parser>
    PResult readFirst(const std::string& bytes, const std::function<PObject*(PDatabase*)>& make,
                      const std::function<void(PObject*)>& check)
    {
        // Copied by length, since binary files contain zero bytes. The stream gets the copy with
        // true and nothing here frees it.
        void* copy = alignedMalloc16(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        PMemoryStream stream(copy, static_cast<uint32_t>(bytes.size()), true, "counts");
        PDatabaseLock lock(m_identity, false);
        Parser parser(&stream, lock.get());
        // A file the parser cannot even enter gives a different code from the corrupt data the
        // tests expect, so a badly built file does not pass for a refused claim.
        if (parser.readHeader() != P_OK || !parser.nextElement(true))
            return P_ERR_INSUFFICIENT_DATA;
        PObject* object = make(lock.get());
        if (!object)
            return P_ERR_OUT_OF_MEMORY;
        // Calling the object's own read gives its result directly, with no loader in between to
        // change the code or discard the object before it can be examined.
        const PResult result = object->read(&parser);
        // The check runs even when reading failed, because the state after a refusal is the point.
        // Deletion comes after it and still under the lock.
        check(object);
        delete object;
        return result;
    }

    static std::function<PObject*(PDatabase*)> maker(const PTypeRecord* type)
    {
        // The type pointer is captured by value because the function is called after maker has
        // returned. The result code is dropped: readFirst tests for a null object instead.
        return [type](PDatabase* database) {
            PResult result = P_OK;
            return database->createNewObject(type, "counted", &result);
        };
    }

    uint32_t m_identity = 0;
};

TEST_F(FileCounts, ClaimsBeyondTheElementAreRefusedBeforeSizing)
{
    using F = FileBuilder;
    // chunks gets the builder passed in, so each row fills a fresh one; check looks at the object
    // after the refused read.
    struct Case {
        const char* what;
        std::function<std::string(FileBuilder&)> chunks;
        const PTypeRecord* type;
        std::function<void(PObject*)> check;
    };
    const Case cases[] = {
        {"segment set of 1000 segments, none present",
         [](F& f) { return f.chunk("SEGMENTSET", {F::number("segmentCount", 1000)}); }, &PSegmentSet::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PSegmentSet*>(o)->segmentCount(), 0u); }},
        {"segment set of 0x7FFFFFFF segments",
         [](F& f) { return f.chunk("SEGMENTSET", {F::number("segmentCount", 0x7FFFFFFF)}); },
         &PSegmentSet::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PSegmentSet*>(o)->segmentCount(), 0u); }},
        {"render-data source of 1000 streams",
         [](F& f) { return f.chunk("RENDERDATASOURCE", {F::number("streamCount", 1000)}); },
         &PRenderDataSource::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PRenderDataSource*>(o)->streamCount(), 0u); }},
        {"render-data source of 1000 packet lists",
         [](F& f) {
             // With no streams claimed, the packet counts are what must be refused.
             return f.chunk("RENDERDATASOURCE", {F::number("streamCount", 0), F::number("packetCount", 1000),
                                                 F::number("packetListCount", 1000)});
         },
         &PRenderDataSource::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PRenderDataSource*>(o)->packetCount(), 0u); }},
        {"data block of 100000 bytes and 1000 streams",
         [](F& f) {
             return f.chunk("DATABLOCK", {F::number("streamCount", 1000), F::number("elementCount", 1),
                                          F::number("size", 100000)});
         },
         &PDataBlock::s_typeRecord,
         [](PObject* o) {
             // Two claims in one element: neither the bytes nor the stream records may have been
             // set up when the read fails.
             EXPECT_EQ(static_cast<PDataBlock*>(o)->dataSize(), 0u);
             EXPECT_EQ(static_cast<PDataBlock*>(o)->subStreamCount(), 0u);
         }},
        {"index source of a million indices in four bytes",
         [](F& f) {
             // A million ushort indices need 2,000,000 bytes, while the data chunk holds 4. The
             // format has to be known to judge the count.
             return f.chunk("RENDERINDEXSOURCE", {F::number("count", 1000000), F::text("format", "ushort")},
                            f.chunk("INDEXSOURCEDATA", {}, be(0x00010002u)));
         },
         &PRenderIndexSource::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PRenderIndexSource*>(o)->indexData, nullptr); }},
        {"texture wider than a device makes",
         [](F& f) {
             // One more than 16384. The width must still read 0 afterwards, so the check has to
             // come before the texture takes on its format.
             return f.chunk("TEXTURE", {F::text("texelFormat", "u8x4"), F::number("width", 16385),
                                        F::number("height", 1)});
         },
         &PTexture::s_typeRecord, [](PObject* o) { EXPECT_EQ(static_cast<PTexture*>(o)->width(), 0u); }},
        {"texture image block of 1000 bytes, none present",
         [](F& f) {
             // The outer claims are small, one texel and one block; the excessive size sits in the
             // nested chunk, which has no content. Even the single block must not remain on the
             // texture.
             return f.chunk("TEXTURE",
                            {F::text("texelFormat", "u8x4"), F::number("width", 1), F::number("height", 1),
                             F::number("localData", 0), F::number("imageBlockCount", 1)},
                            f.chunk("TEXTUREIMAGEBLOCK", {F::text("typename", "Extra"), F::number("size", 1000)}));
         },
         &PTexture::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PTexture*>(o)->imageBlockCount(), 0u); }},
        {"shader group of 1000 parameters, streams and passes",
         [](F& f) {
             // Three counts that each size a table of their own, checked separately so that a
             // failure shows which one was set up too early.
             return f.chunk("SHADERGROUP", {F::number("instancesRequireSorting", 0), F::number("parameterCount", 1000),
                                            F::number("parameterSavedCount", 0), F::number("parameterStreamCount", 1000),
                                            F::number("defaultRenderSortPriority", 0), F::number("passCount", 1000)});
         },
         &PShaderGroup::s_typeRecord,
         [](PObject* o) {
             auto* group = static_cast<PShaderGroup*>(o);
             EXPECT_EQ(group->parameterCount(), 0u);
             EXPECT_EQ(group->streamCount(), 0u);
             EXPECT_EQ(group->passCount(), 0u);
         }},
        {"network instance of 1000 dynamic streams",
         [](F& f) {
             return f.chunk("MODIFIERNETWORKINSTANCE",
                            {F::number("dynamicStreamCount", 1000), F::number("modifierInputCount", 0)});
         },
         &PModifierNetworkInstance::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PModifierNetworkInstance*>(o)->dynamicStreamCount(), 0u); }},
        {"skeleton of 1000 matrices",
         [](F& f) { return f.chunk("SKELETON", {F::number("matrixCount", 1000)}); }, &PSkeleton::s_typeRecord,
         [](PObject* o) { EXPECT_EQ(static_cast<PSkeleton*>(o)->matrixCount(), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new builder for each row keeps names of earlier rows out of the header. The chunks are
        // built first because file() needs their names.
        FileBuilder builder;
        const std::string chunks = c.chunks(builder);
        EXPECT_EQ(readFirst<PBinaryParser>(builder.file(chunks), maker(c.type), c.check), P_ERR_CORRUPT_DATA);
    }
}

// The same claims within what the element holds still read.
TEST_F(FileCounts, ClaimsTheElementHoldsAreRead)
{
    using F = FileBuilder;
    // The counterpart at the exact limit: 2 indices of 2 bytes fill the 4 bytes present. A check
    // that is too strict by one would fail here.
    FileBuilder builder;
    const std::string data = builder.chunk("INDEXSOURCEDATA", {}, be(0x00010002u));
    const std::string bytes =
        builder.file(builder.chunk("RENDERINDEXSOURCE", {F::number("count", 2), F::text("format", "ushort")}, data));
    EXPECT_EQ(readFirst<PBinaryParser>(bytes, maker(&PRenderIndexSource::s_typeRecord),
                                       [](PObject* o) {
                                           auto* source = static_cast<PRenderIndexSource*>(o);
                                           ASSERT_NE(source->indexData, nullptr);
                                           // The bytes 00 01 00 02 are the indices 1 and 2, high
                                           // byte first. Reading 2 shows they were converted to
                                           // the machine's order; left as they are, a
                                           // little-endian machine would see 512.
                                           EXPECT_EQ(static_cast<const uint16_t*>(source->indexData)[1], 2u);
                                       }),
              P_OK);
}

// XML states no sizes: a count past the stated limit is refused the same way.
TEST_F(FileCounts, XmlCountsPastTheLimitAreRefused)
{
    // The largest count that passes is the limit on an element's bytes divided by the least bytes
    // an element takes; limit + 1 is the first to be refused.
    const uint64_t limit = PSceneParser::MAXIMUM_XML_ELEMENT_BYTES / PSceneParser::MINIMUM_ELEMENT_BYTES;
    const std::string text = "<?xml version=\"1.0\" ?>\n<ZEMAFILE version=\"2.5.0.0\" >\n<SEGMENTSET segmentCount=\"" +
                             std::to_string(limit + 1) + "\" id=\"s\" />\n</ZEMAFILE>\n";
    EXPECT_EQ(readFirst<PXMLParser>(text, maker(&PSegmentSet::s_typeRecord),
                                    [](PObject* o) { EXPECT_EQ(static_cast<PSegmentSet*>(o)->segmentCount(), 0u); }),
              P_ERR_CORRUPT_DATA);
}

// The damaged-file runs of the test class, over a scene of the engine's own classes: every
// binary truncation and a seeded set of mutations read as a result code, never a crash or an
// allocation of what the bytes cannot hold.
TEST_F(FileCounts, EngineClassesSurviveTruncationAndMutation)
{
    const uint32_t scene = makeDatabase("engine.xml");
    {
        // The block ends the lock before the scene is saved below.
        PDatabaseLock lock(scene, false);
        PResult result = P_OK;
        auto* set = static_cast<PSegmentSet*>(lock->createNewObject(&PSegmentSet::s_typeRecord, "set", &result));
        auto* source = static_cast<PRenderDataSource*>(
            lock->createNewObject(&PRenderDataSource::s_typeRecord, "source", &result));
        // The asserts matter beyond this step: if an object were not set up, the later runs would
        // damage a file that lacks its data and prove less.
        ASSERT_EQ(source->createStreams(2, false), P_OK);
        ASSERT_EQ(source->getStream(0)->dataBlock->addSubStream(8, "float3", "Vertex"), P_OK);
        ASSERT_EQ(source->getStream(1)->dataBlock->addSubStream(8, "float2", "ST"), P_OK);
        auto* indices = static_cast<PRenderIndexSource*>(
            lock->createNewObject(&PRenderIndexSource::s_typeRecord, "indices", &result));
        ASSERT_EQ(indices->setIndexData("ushort", 6, P_PRIMITIVE_TRIANGLES), P_OK);
        source->setIndexSource(indices);
        // The segment has to exist before slot 0 can be linked to the source.
        ASSERT_EQ(set->setSegmentCount(1), P_OK);
        ASSERT_EQ(set->setLink(0, source), P_OK);
        auto* texture = createTexture(lock.get(), "picture", &result);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->setFormat(4, 4, 1, P_TEXEL_U8X4, 0, true), P_OK);
        auto* skeleton = static_cast<PSkeleton*>(lock->createNewObject(&PSkeleton::s_typeRecord, "bones", &result));
        ASSERT_EQ(skeleton->setMatrixCount(2), P_OK);
    }
    const std::string files[2] = {save(scene, "engine.bin", true), save(scene, "engine.xml", false)};
    // The undamaged files must load, otherwise the failures expected from the cuts would prove
    // nothing.
    ASSERT_EQ(loadAndDiscard(files[0]), P_OK);
    ASSERT_EQ(loadAndDiscard(files[1]), P_OK);
    // Steps of 3 from 8 let the cuts fall at each position within a four-byte word: 8, 11, 14 and
    // 17 leave remainders 0, 3, 2 and 1. Cuts below 8 are not tried, being too short for the magic
    // and size.
    for (size_t length = 8; length < files[0].size(); length += 3)
        ASSERT_NE(loadAndDiscard(files[0].substr(0, length)), P_OK) << "cut at " << length;

    // A fixed seed repeats the generator's sequence, so a failure can be run again.
    std::mt19937 random(20261215);
    for (const std::string& valid : files) {
        for (int i = 0; i < 600; ++i) {
            std::string bytes = valid;
            const size_t at = random() % bytes.size();
            // One of three kinds of damage. A random byte may hit anything. 0x7F in the top byte
            // of a number makes it huge: 2 becomes 0x7F000002, over two billion. Inserting one to
            // three equal digits enlarges counts written as text, such as 12 to 99912, and in the
            // binary file shifts what follows.
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes[at] = static_cast<char>(0x7F); break;
            default: bytes.insert(at, std::string(1 + random() % 3, static_cast<char>('1' + random() % 9))); break;
            }
            const PResult result = loadAndDiscard(bytes);
            // Success is allowed too, since a change may hit something harmless such as a letter
            // of a name. What matters is that loading returns, with a code inside the valid range.
            ASSERT_GE(result, 0);
            ASSERT_LT(result, P_RESULT_CODE_COUNT);
        }
    }
}

} // namespace
