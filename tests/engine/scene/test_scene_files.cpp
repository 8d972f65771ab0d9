// Scene files end to end: a scene with every attribute type, element data of every element type,
// links, user data, user attributes and binary objects goes XML -> binary -> XML unchanged; the
// format detection of loading; the XML and binary readers' edge cases.
#include <algorithm>
#include <cfloat>
#include <functional>
#include <iostream>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/PLink.h"
#include "engine/core/PLinkService.h"
#include "engine/core/PTypeRecordElements.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PBinaryParser.h"
#include "engine/scene/PDatabaseLoad.h"
#include "engine/scene/PStream.h"
#include "engine/scene/PUserAttribute.h"
#include "engine/scene/PXMLParser.h"
#include "scene_fixture.h"

using namespace ZEMA;
using namespace scenetest;

namespace {

// Copies the raw bits with memcpy, so tests can tell apart values that a float comparison calls
// equal: -0.0f == 0.0f holds, but their bits are 0x80000000 and 0.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Inverse of bitsOf, for values awkward to write as literals: floatOf(1) is the smallest positive
// denormal, about 1.4e-45.
float floatOf(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

class SceneFiles : public SceneFileTest {
protected:
    // A scene that uses everything the formats carry.
    uint32_t buildScene()
    {
        // This second database exists only to be linked into. It has to come first, because beta's
        // link below needs gamma as a live object; the saved scene then names it as
        // "other.xml#gamma".
        const uint32_t other = makeDatabase("other.xml");
        {
            PDatabaseLock lock(other, false);
            makeThing(lock.get(), "gamma")->count = 3;
        }
        const uint32_t scene = makeDatabase("scene.xml");
        PDatabaseLock lock(scene, false);
        PDatabase* db = lock.get();
        db->scale[0] = 2.5f;
        db->up[2] = 1.0f;

        TestThing* alpha = makeThing(db, "alpha");
        alpha->count = -7;
        // A tab, a newline and a double blank inside a string attribute. A reader that normalises
        // attribute whitespace, as standard XML parsers do, would change this text, and the exact
        // comparison after reloading would fail.
        alpha->label = "hello world\twith tabs\nand  lines";
        alpha->weight = 1.1f;
        // Values that careless decimal text loses: negative zero, the smallest denormal and the
        // largest finite float. They are compared after the round trip, the first two by bit
        // pattern.
        const float offset[3] = {-0.0f, floatOf(1), FLT_MAX};
        std::memcpy(alpha->offset, offset, sizeof(offset));
        const float tint[4] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               0.1f, 3.4e-38f};
        std::memcpy(alpha->tint, tint, sizeof(tint));
        alpha->addArray<float>(P_TYPE_FLOAT, {0.0f, -1.5f, 1e-30f, 123456.789f, floatOf(0x00400001u), 7.0f, 8.0f,
                                              9.0f, 10.0f, 11.0f});
        alpha->addArray<float>(P_TYPE_FLOAT3X4, std::vector<float>(12, 0.25f));
        // Raw half-float patterns, two elements of four: 0x7BFF is the largest finite half, 0x0001
        // the smallest denormal, 0x8000 negative zero, 0xFC00 and 0x7C00 the infinities. Eight
        // values of two bytes make the 16 bytes checked after loading.
        alpha->addArray<uint16_t>(P_TYPE_HALF4, {0x7BFF, 0x0001, 0x8000, 0x3C01, 0x03FF, 0xFC00, 0x7C00, 0x1234});
        alpha->addArray<int32_t>(P_TYPE_INT2, {INT32_MIN, INT32_MAX, 0, -1});
        alpha->addArray<uint32_t>(P_TYPE_UINT, {0xFFFFFFFFu, 0x80000000u, 17u});
        alpha->addArray<int16_t>(P_TYPE_SHORT3, {-32768, 32767, -1});
        alpha->addArray<uint16_t>(P_TYPE_USHORT, {65535, 0, 40000});
        alpha->addArray<int16_t>(P_TYPE_SHORTUN2, {-2, 30000});
        // 35 elements of two bytes. The product wraps at 256, for example 7 * 37 = 259 is stored
        // as 3, and since 37 is odd no value repeats within the 70, so a dropped or swapped byte
        // shows.
        std::vector<uint8_t> bytes(70);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 37);
        alpha->addArray<uint8_t>(P_TYPE_UCHAR2, bytes);
        // Quotes and angle brackets must survive as array content, though the writers refuse a
        // quote in a string attribute such as the label. The array holds just the characters, with
        // no terminator.
        const std::string text = "text with \"quotes\", <tags> and  blanks";
        alpha->addArray<char>(P_TYPE_CHAR, std::vector<char>(text.begin(), text.end()));
        alpha->addArray<uint32_t>(P_TYPE_11_11_10, {0x7FFFFFFFu, 0x80000001u});
        // The twelfth array has no elements. It must still come back as an array, which the size
        // check of 12 after loading covers.
        alpha->addArray<float>(P_TYPE_FLOAT4, {});

        TestThing* beta = makeThing(db, "beta");
        PLinkProxy<PObject> alphaToBeta(&alpha->target);
        EXPECT_EQ(PLinkProxyBase::setLinkTarget(alphaToBeta, alpha, beta), P_OK);
        {
            // The other database stays locked while the link is made, because gamma is looked up
            // in it and passed on as a pointer.
            PDatabaseLock otherLock(other, false);
            PLinkProxy<PObject> betaToGamma(&beta->target);
            EXPECT_EQ(PLinkProxyBase::setLinkTarget(betaToGamma, beta, otherLock->findObject("gamma")), P_OK);
        }
        TestThing* delta = makeThing(db, "delta");
        // No database of this name is made here, so the link stays an unresolved reference. Saving
        // must still write its text, or a scene would lose links merely because their targets were
        // not loaded.
        PLinkProxy<PObject> pending(&delta->target);
        EXPECT_EQ(PLinkProxyBase::setLinkReference(delta, "missing.xml#nothing", pending), P_OK);
        // hidden is left out of the file, yet zeta, which is saved, links to it. The test searches
        // the saved XML for the name, so neither the object nor a link naming it may appear.
        TestThing* hidden = makeThing(db, "hidden");
        hidden->setNotSaved(true);
        TestThing* zeta = makeThing(db, "zeta");
        PLinkProxy<PObject> toHidden(&zeta->target);
        EXPECT_EQ(PLinkProxyBase::setLinkTarget(toHidden, zeta, hidden), P_OK);

        PResult result;
        auto* list = static_cast<PUserAttributeList*>(
            db->createNewObject(&PUserAttributeList::s_typeRecord, "attributes", &result));
        EXPECT_EQ(result, P_OK);
        // Nine slots, one per case. Slot 0 is given a semantic but no value, so that a slot of
        // type UNKNOWN makes the round trip too.
        EXPECT_EQ(list->setCount(9), P_OK);
        list->attribute(1)->setBool(true);
        list->attribute(2)->setInt(-42);
        list->attribute(3)->setFloat(0.3f);
        // 63 characters is the longest text kept as a static string; the next slot's 64 plus 12
        // characters make it a dynamic one. The kind itself is checked after loading, not just the
        // text.
        list->attribute(4)->setString(std::string(63, 's').c_str());
        list->attribute(5)->setString((std::string(64, 'd') + " with blanks").c_str());
        const float vector[4] = {1, 2, 3, 4};
        list->attribute(6)->setVector(vector);
        float matrix[16];
        // Multiples of one half are exact in binary, so the check can compare directly: element 15
        // is 15 * 0.5 - 3 = 4.5.
        for (int i = 0; i < 16; ++i)
            matrix[i] = static_cast<float>(i) * 0.5f - 3.0f;
        list->attribute(7)->setMatrix(matrix);
        // An empty string is a value of its own, unlike slot 0, which was never set.
        list->attribute(8)->setString("");
        // Two names shared by nine slots: slots 1 and 3 must end up with the same semantic after
        // loading, and a search for "even" must give slot 0, the first of several matches.
        for (uint32_t i = 0; i < 9; ++i)
            list->attribute(i)->setSemantic(internSemantic(i % 2 ? "odd" : "even"));
        // Order matters: after loading, the head of alpha's user data is expected to be the list,
        // which is added before beta.
        alpha->addUserData(list);
        alpha->addUserData(beta);

        auto makeBlob = [&](const char* name, uint32_t size) {
            auto* blob = static_cast<PBinaryObject*>(db->createNewObject(&PBinaryObject::s_typeRecord, name, &result));
            // Sized without source bytes and filled through data() afterwards. With size 0 the
            // loop does not run, so data() is not touched for the empty blob.
            EXPECT_EQ(blob->setData(size, nullptr, true), P_OK);
            // The pattern wraps at 256: byte 0 is 7, byte 1 is 138, and byte 4999 is 654876 modulo
            // 256, which is 28.
            for (uint32_t i = 0; i < size; ++i)
                blob->data()[i] = static_cast<uint8_t>(i * 131 + 7);
        };
        makeBlob("blobEmpty", 0);
        makeBlob("blobOne", 1);
        makeBlob("blobBig", 5000);
        // Only the identity leaves; the lock ends with this function, so callers lock the scene
        // again to look inside.
        return scene;
    }
};

// Runs built scene, XML, copy, binary, copy, XML, and compares whole files. Because the last XML
// comes from an object tree that passed through both formats, a loss in either reader or writer,
// or an unstable order of objects, shows as a difference.
TEST_F(SceneFiles, XmlToBinaryToXmlIsUnchanged)
{
    const uint32_t original = buildScene();
    const std::string xml = save(original, "first.xml", false);
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(xml.find("hidden"), std::string::npos);   // not to be saved
    EXPECT_NE(xml.find("target=\"other.xml#gamma\""), std::string::npos);
    EXPECT_NE(xml.find("target=\"missing.xml#nothing\""), std::string::npos);
    // 62 is the length of the declaration including its newline, so the check is that the file
    // starts with exactly this text.
    EXPECT_EQ(xml.compare(0, 62, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"), 0);

    uint32_t fromXml = 0;
    ASSERT_EQ(loadBytes(xml, "copy1.xml", &fromXml), P_OK);
    const std::string binary = save(fromXml, "second.bin", true);
    uint32_t fromBinary = 0;
    ASSERT_EQ(loadBytes(binary, "copy2.bin", &fromBinary), P_OK);
    EXPECT_EQ(save(fromBinary, "third.xml", false), xml);
    // Writing the binary copy again must give the same bytes, so ids and the order of chunks may
    // not depend on how the scene was made.
    EXPECT_EQ(save(fromBinary, "fourth.bin", true), binary);

    // Values survive bit for bit. References to objects read later wait until served.
    for (int i = 0; i < 100 && PLoadQueue::service(false) != 1; ++i) {
    }
    PDatabaseLock lock(fromBinary, false);
    auto* alpha = static_cast<TestThing*>(lock->findObject("alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->count, -7);
    EXPECT_EQ(alpha->label, "hello world\twith tabs\nand  lines");
    EXPECT_EQ(bitsOf(alpha->weight), bitsOf(1.1f));
    // Compared as bits because 0.0f would pass a float comparison with -0.0f.
    EXPECT_EQ(bitsOf(alpha->offset[0]), 0x80000000u);
    EXPECT_EQ(bitsOf(alpha->offset[1]), 1u);
    EXPECT_EQ(alpha->offset[2], FLT_MAX);
    EXPECT_TRUE(std::isinf(alpha->tint[0]) && std::isinf(alpha->tint[1]) && alpha->tint[1] < 0);
    EXPECT_EQ(alpha->target, lock->findObject("beta"));
    ASSERT_EQ(alpha->arrays.size(), 12u);
    EXPECT_EQ(alpha->arrays[2].bytes.size(), 16u);
    const uint16_t* halves = reinterpret_cast<const uint16_t*>(alpha->arrays[2].bytes.data());
    EXPECT_EQ(halves[0], 0x7BFF);
    EXPECT_EQ(halves[4], 0x03FF);
    // The length is passed explicitly since the stored characters carry no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alpha->arrays[9].bytes.data()), alpha->arrays[9].bytes.size()),
              "text with \"quotes\", <tags> and  blanks");
    ASSERT_NE(alpha->getUserData(), nullptr);
    EXPECT_EQ(alpha->getUserData()->object, lock->findObject("attributes"));

    auto* list = static_cast<PUserAttributeList*>(lock->findObject("attributes"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 9u);
    EXPECT_EQ(list->attribute(0)->type(), PUserAttribute::UNKNOWN);
    EXPECT_EQ(list->attribute(1)->type(), PUserAttribute::BOOL);
    EXPECT_TRUE(list->attribute(1)->boolValue());
    EXPECT_EQ(list->attribute(4)->type(), PUserAttribute::STATIC_STRING);
    EXPECT_EQ(list->attribute(5)->type(), PUserAttribute::DYNAMIC_STRING);
    EXPECT_EQ(list->attribute(7)->floats()[15], 4.5f);
    EXPECT_EQ(list->attribute(3)->semantic(), list->attribute(1)->semantic());
    EXPECT_EQ(list->find("even"), list->attribute(0));

    auto* blob = static_cast<PBinaryObject*>(lock->findObject("blobBig"));
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->size(), 5000u);
    EXPECT_EQ(blob->data()[4999], static_cast<uint8_t>(4999 * 131 + 7));
    EXPECT_EQ(static_cast<PBinaryObject*>(lock->findObject("blobEmpty"))->size(), 0u);
    EXPECT_EQ(lock->creator(), std::string(database(original)->creator()));
    EXPECT_EQ(lock->scale[0], 2.5f);
    EXPECT_EQ(lock->up[2], 1.0f);
}

// Parses a saved file by hand, without the engine's reader, so that a mistake made alike in writer
// and reader cannot cancel out. One object linked to itself is enough to give a header, nested
// chunks and a link within the database.
TEST_F(SceneFiles, BinaryLayoutFollowsTheFormat)
{
    const uint32_t scene = makeDatabase("layout.bin");
    {
        PDatabaseLock lock(scene, false);
        TestThing* thing = makeThing(lock.get(), "only");
        PLinkProxy<PObject> self(&thing->target);
        PLinkProxyBase::setLinkTarget(self, thing, thing);
    }
    const std::string file = save(scene, "layout.bin", true);
    // Reads a 32-bit number, high byte first: bytes 00 01 02 03 give 0x00010203. The cast to
    // uint8_t comes first because char may be signed, and a byte such as 0xFF would otherwise
    // spread ones over the upper bits.
    auto word = [&file](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(file[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(file[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(file[at + 2])) << 8) | static_cast<uint8_t>(file[at + 3]);
    };
    ASSERT_GT(file.size(), 16u);
    EXPECT_EQ(file.compare(0, 4, "ZEMA"), 0);
    // The size field does not count itself or the magic, hence the 8.
    EXPECT_EQ(word(4), file.size() - 8);

    // Header: element ids 1..n dense; attribute ids counted once, the count field one larger.
    const uint32_t attributeCountField = word(8);
    const uint32_t elements = word(12);
    size_t at = 16;
    std::vector<std::string> elementNames, attributeNames;
    for (uint32_t e = 0; e < elements; ++e) {
        EXPECT_EQ(word(at), e + 1);
        const uint32_t length = word(at + 4);
        elementNames.push_back(file.substr(at + 8, length));
        at += 8 + length;
        // Each attribute entry is an id, a name length and the name. The step of 8 plus the length
        // must match that exactly, since the chunks are taken to start where this loop ends.
        const uint32_t entries = word(at);
        at += 4;
        for (uint32_t a = 0; a < entries; ++a) {
            const uint32_t nameLength = word(at + 4);
            attributeNames.push_back(file.substr(at + 8, nameLength));
            at += 8 + nameLength;
        }
    }
    // For example, five attribute entries must give a field of 6.
    EXPECT_EQ(attributeCountField, attributeNames.size() + 1);
    // "XXX" is listed because it declares "id", though never written as a chunk; "USERDATA",
    // never used, is not.
    EXPECT_NE(std::find(elementNames.begin(), elementNames.end(), "XXX"), elementNames.end());
    EXPECT_NE(std::find(attributeNames.begin(), attributeNames.end(), "id"), attributeNames.end());
    EXPECT_EQ(std::find(elementNames.begin(), elementNames.end(), "USERDATA"), elementNames.end());
    EXPECT_EQ(std::find(elementNames.begin(), elementNames.end(), "SFTESTARRAY"), elementNames.end());

    // Every chunk size counts exactly the bytes after its size field up to the chunk's end.
    std::function<size_t(size_t, size_t)> walk = [&](size_t begin, size_t end) -> size_t {
        size_t chunks = 0;
        while (begin < end) {
            // A chunk is an id, a size and an attribute byte count, then the attributes, then
            // child chunks. With size 20 and 8 attribute bytes, the children lie from begin + 20
            // to begin + 28, where the next sibling starts.
            const uint32_t size = word(begin + 4);
            const uint32_t attributes = word(begin + 8);
            EXPECT_LE(begin + 8 + size, end);
            // The size also covers the four bytes of the attribute count, so attributes may take
            // at most size - 4. A larger value would start the children beyond their parent's end.
            EXPECT_LE(attributes + 4, size);
            chunks += 1 + walk(begin + 12 + attributes, begin + 8 + size);
            begin += 8 + size;
        }
        EXPECT_EQ(begin, end);
        return chunks;
    };
    EXPECT_EQ(walk(at, file.size()), 2u);   // the database and the one object
    EXPECT_NE(file.find("#only"), std::string::npos);   // a link in the same database
}

// Loading chooses by content: the same call must give a scene, a single binary object or an error,
// and the different result codes tell why a file was turned down.
TEST_F(SceneFiles, LoadingTellsFormatsApart)
{
    // Neither XML nor "ZEMA": one binary object named "object" with every byte.
    const std::string raw = "PNG\x89 some raw bytes of any kind";
    uint32_t identity = 0;
    ASSERT_EQ(loadBytes(raw, "raw.png", &identity), P_OK);
    {
        PDatabaseLock lock(identity, false);
        auto* object = static_cast<PBinaryObject*>(lock->findObject("object"));
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->isA(&PBinaryObject::s_typeRecord));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(object->data()), object->size()), raw);
    }
    EXPECT_EQ(loadAndDiscard("tiny"), P_ERR_ACCESS_DENIED);   // fewer than 8 bytes

    // The word ZEMA stands inside this document on purpose of the check: only the start of a file
    // may decide its format. Without an import callback the document is recognised but cannot be
    // loaded, which differs from corrupt data.
    const std::string collada = "<?xml version=\"1.0\"?><COLLADA>ZEMA</COLLADA>";
    EXPECT_EQ(loadAndDiscard(collada), P_ERR_INSUFFICIENT_INFORMATION);
    // Static so that the lambda can use them without a capture.
    static int calls = 0;
    static PResult answer = P_OK;
    PImportCallback callback = [](PStream*, PDatabase*) -> PResult {
        ++calls;
        return answer;
    };
    registerImportCallback(callback);
    EXPECT_EQ(loadAndDiscard(collada), P_OK);
    // A callback's failure is not passed on as it is: the loader reports corrupt data instead.
    answer = P_ERR_NOT_SUPPORTED;
    EXPECT_EQ(loadAndDiscard(collada), P_ERR_CORRUPT_DATA);
    // The callback would otherwise stay registered after this test. The count of two shows that it
    // ran once for each load made while registered, and not for the next one.
    unregisterImportCallback(callback);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(loadAndDiscard("<?xml version=\"1.0\"?><OTHER />"), P_ERR_CORRUPT_DATA);

    // A byte-order mark before the declaration is fine.
    const std::string marked = "\xEF\xBB\xBF<?xml ?>\n<ZEMAFILE version=\"2.5.0.0\" >\n"
                               "<SFTESTTHING count=\"5\" id=\"marked\" />\n</ZEMAFILE>\n";
    // This file also has no ZEMADATABASE element: an object directly under the root is loaded all
    // the same.
    ASSERT_EQ(loadBytes(marked, "marked.xml", &identity), P_OK);
    PDatabaseLock lock(identity, false);
    ASSERT_NE(lock->findObject("marked"), nullptr);
    EXPECT_EQ(static_cast<TestThing*>(lock->findObject("marked"))->count, 5);
}

TEST_F(SceneFiles, XmlReaderEdgeCases)
{
    const std::string long5000(5000, 'L');
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
        "<ZEMAFILE version=\"2.5.0.0\" >\n"
        "<ZEMADATABASE creator=\"me\" scale=\"1 2 3\" >\n"
        "<SFTESTTHING count=\"1\" id=\"first\" />\n"                                     // self-closed
        "<UNKNOWNTHING a=\"1\" ><NESTED><SFTESTTHING count=\"9\" id=\"inside\" /></NESTED></UNKNOWNTHING>\n"
        "<SFTESTTHING   count=\"2\"\n\t id=\"second\" label=\"  two\n  lines  \" unknown=\"x\" >\n"
        "<SFTESTARRAY elementType=\"float\" elementCount=\"3\" >\n1.5\n  2.5   3.5 </SFTESTARRAY>\n"
        "</SFTESTTHING>\n"
        "<SFTESTTHING count=\"3\" id=\"third\" label=\"" + long5000 + "\" />\n"
        "</ZEMADATABASE>\n</ZEMAFILE>\n";
    uint32_t identity = 0;
    ASSERT_EQ(loadBytes(xml, "edges.xml", &identity), P_OK);
    PDatabaseLock lock(identity, false);
    EXPECT_STREQ(lock->creator(), "me");
    EXPECT_EQ(lock->scale[2], 3.0f);
    // first, second and third. The element inside the unknown one has a known type, but it goes
    // with its parent instead of being attached to the database.
    EXPECT_EQ(lock->objectCount(), 3u);
    EXPECT_EQ(lock->findObject("inside"), nullptr);   // skipped with its unknown parent
    auto* second = static_cast<TestThing*>(lock->findObject("second"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->label, "  two\n  lines  ");
    ASSERT_EQ(second->arrays.size(), 1u);
    // The numbers are separated by newlines and runs of blanks, and the last by a blank before the
    // closing tag; the third one must still be found.
    EXPECT_EQ(reinterpret_cast<const float*>(second->arrays[0].bytes.data())[2], 3.5f);
    // A value longer than a string slot is cut to 4095 characters, and terminated.
    auto* third = static_cast<TestThing*>(lock->findObject("third"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->label, std::string(4095, 'L'));
}

TEST_F(SceneFiles, WritersRefuseWhatCouldNotBeReadBack)
{
    const uint32_t scene = makeDatabase("refuse.xml");
    PDatabaseLock lock(scene, false);
    TestThing* thing = makeThing(lock.get(), "thing");
    // Two bad labels: one with a quote, and null standing for a text of 4096 characters. The casts
    // give both entries one type, which a braced list in a range-for needs.
    for (const char* bad : {static_cast<const char*>("say \"hi\""), static_cast<const char*>(nullptr)}) {
        thing->label = bad ? bad : std::string(4096, 'x');
        for (bool binary : {false, true}) {
            const std::string name = binary ? "refused.bin" : "refused.xml";
            PFileStream stream(name.c_str(), m_root.c_str(), false);
            // Both formats refuse both labels, so a label accepted by one can also be saved in the
            // other.
            EXPECT_EQ(saveDatabase(lock.get(), &stream, binary), P_ERR_INVALID_ARGUMENT) << name;
        }
    }
    thing->label = std::string(4095, 'x');   // the longest that reads back
    PFileStream stream("fits.xml", m_root.c_str(), false);
    EXPECT_EQ(saveDatabase(lock.get(), &stream, false), P_OK);
    // Closed before the file is read back, so that nothing written is still held by the stream.
    stream.close();
    uint32_t copy = 0;
    ASSERT_EQ(loadBytes(readFile("fits.xml"), "fits", &copy), P_OK);
    PDatabaseLock copyLock(copy, false);
    EXPECT_EQ(static_cast<TestThing*>(copyLock->findObject("thing"))->label, thing->label);
}

TEST_F(SceneFiles, BinaryReaderSkipsUnknownChunksAndReportsNestedEnds)
{
    // Two nested chunks closing at once give two end markers; an unknown chunk is passed over.
    auto be = [](uint32_t value) {
        // High byte first: i = 0 shifts by 24 and i = 3 by 0, so be(11) is 00 00 00 0B.
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>(value >> (24 - 8 * i));
        return bytes;
    };
    auto entry = [&](uint32_t id, const std::string& name) { return be(id) + be(name.size()) + name + be(0); };
    // No attributes are declared, so the count field is 1, one more than their number.
    // NOSUCHELEMENT is listed with an id like the others; only its name matches no type.
    const std::string header = be(1) + be(3) + entry(1, "SFTESTTHING") + entry(2, "NOSUCHELEMENT") + entry(3, "XXX");
    const std::string inner = be(1) + be(4) + be(0);
    // The content is not a chunk. A reader that looked inside instead of stepping over the stated
    // size would take "junk" for an element id.
    const std::string unknown = be(2) + be(8) + be(0) + "junk";
    // The size is 4 for the attribute count, 12 for inner and 16 for the unknown chunk: 32.
    const std::string outer = be(1) + be(4 + inner.size() + unknown.size()) + be(0) + inner + unknown;
    const std::string body = header + outer + be(1) + be(4) + be(0);
    const std::string file = "ZEMA" + be(body.size()) + body;

    // Nothing here frees the copy: it goes to the stream with true, while the array on the stack
    // further down goes with false.
    void* copy = alignedMalloc16(file.size());
    std::memcpy(copy, file.data(), file.size());
    PMemoryStream stream(copy, static_cast<uint32_t>(file.size()), true, nullptr);
    PBinaryParser parser(&stream, nullptr);
    ASSERT_EQ(parser.readHeader(), P_OK);
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), &TestThing::s_typeRecord);
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), &TestThing::s_typeRecord);
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), PParser::endMarker());   // inner ends (the unknown chunk is skipped)
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), PParser::endMarker());   // outer ends
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), &TestThing::s_typeRecord);   // the next sibling
    ASSERT_TRUE(parser.nextElement(true));
    EXPECT_EQ(parser.currentElement(), PParser::endMarker());
    // At the end of the data nextElement returns false just as it could for a failure; readError
    // is what tells the two apart.
    EXPECT_FALSE(parser.nextElement(true));
    EXPECT_EQ(parser.readError(), P_OK);

    // Exactly 8 bytes with the right magic: short at the counts.
    char eight[8] = {'Z', 'E', 'M', 'A', 0, 0, 0, 0};
    PMemoryStream shortStream(eight, 8, false, nullptr);
    PBinaryParser shortParser(&shortStream, nullptr);
    EXPECT_EQ(shortParser.readHeader(), P_ERR_INSUFFICIENT_DATA);
}

} // namespace

namespace {

// Covers attribute values on their own, then the list that owns them, then the shared semantics.
// The text limit is tested from both sides: 63 characters stay static, 64 become dynamic.
TEST_F(SceneFiles, UserAttributeValuesAndCounts)
{
    PUserAttribute value;
    EXPECT_EQ(value.setString(std::string(63, 'x').c_str()), P_OK);
    EXPECT_EQ(value.type(), PUserAttribute::STATIC_STRING);
    EXPECT_STREQ(PUserAttribute::typeName(value.type()), "static");
    EXPECT_EQ(value.setString(std::string(64, 'x').c_str()), P_OK);
    EXPECT_EQ(value.type(), PUserAttribute::DYNAMIC_STRING);
    EXPECT_STREQ(PUserAttribute::typeName(value.type()), "dynamic");
    const char* text = nullptr;
    // The pointer leads to text the attribute owns, so it is used before setInt below releases
    // that text.
    EXPECT_EQ(value.getString(&text), P_OK);
    EXPECT_EQ(std::string(text), std::string(64, 'x'));
    EXPECT_EQ(value.setString(nullptr), P_ERR_NULL_POINTER);
    EXPECT_EQ(value.setInt(5), P_OK);   // frees the owned text
    EXPECT_EQ(value.getString(&text), P_ERR_INSUFFICIENT_INFORMATION);
    EXPECT_STREQ(PUserAttribute::typeName(42), "UNKNOWN");
    EXPECT_EQ(PUserAttribute::typeFromName("Bool"), -1);

    // Shrinking keeps the first records (their owned texts move) and frees the dropped ones.
    const uint32_t identity = makeDatabase("attributes");
    PDatabaseLock lock(identity, false);
    PResult result;
    auto* list = static_cast<PUserAttributeList*>(
        lock->createNewObject(&PUserAttributeList::s_typeRecord, "list", &result));
    ASSERT_EQ(list->setCount(3), P_OK);
    // 70 characters exceed the static limit, so each record owns a separate text: 'a', 'b' and 'c'
    // repeated. That makes a shallow copy or a missed release matter when the list shrinks.
    for (uint32_t i = 0; i < 3; ++i)
        list->attribute(i)->setString((std::string(70, 'a' + static_cast<char>(i))).c_str());
    ASSERT_EQ(list->setCount(1), P_OK);
    EXPECT_EQ(list->count(), 1u);
    // An index past the count gives null, not a pointer to a dropped record.
    EXPECT_EQ(list->attribute(1), nullptr);
    ASSERT_EQ(list->attribute(0)->getString(&text), P_OK);
    EXPECT_EQ(std::string(text), std::string(70, 'a'));
    ASSERT_EQ(list->setCount(0), P_OK);
    EXPECT_EQ(list->attribute(0), nullptr);

    // Two lists naming one semantic share its record.
    EXPECT_EQ(internSemantic("shared"), internSemantic("shared"));
    // Looking up does not add: a name that was not interned gives null, and so does a null name.
    EXPECT_EQ(findSemantic("never"), nullptr);
    EXPECT_EQ(findSemantic(nullptr), nullptr);
}

} // namespace
