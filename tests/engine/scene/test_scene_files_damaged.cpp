// Damaged scene files: every truncation, a table of bad sizes, ids and lengths, and a seeded loop of
// random mutations over valid files. Nothing may crash, hang or read outside its data (run these
// under the address and undefined-behaviour sanitizers), and damage reads as 6.
#include <random>
#include <string>
#include <vector>

#include "engine/core/PLink.h"
#include "engine/scene/PBinaryObject.h"
#include "engine/scene/PUserAttribute.h"
#include "scene_fixture.h"
#include "tests/fixtures/ByteMutation.h"

using namespace ZEMA;
using namespace scenetest;

namespace {

// The length counts the name's bytes and no terminator follows, so a reader must rely on it.
// chunksStart steps over such an entry with 8 + length: 11 bytes for "XXX".
std::string named(uint32_t id, const std::string& name)
{
    return be(id) + be(static_cast<uint32_t>(name.size())) + name;
}

// The size field covers what comes after it: 4 bytes for the attribute length, then the attributes
// and the content. The id and the size field itself stay outside, so an empty chunk states 4 and
// occupies 12 bytes.
std::string chunk(uint32_t id, const std::string& attributes, const std::string& content)
{
    return be(id) + be(static_cast<uint32_t>(4 + attributes.size() + content.size())) +
           be(static_cast<uint32_t>(attributes.size())) + attributes + content;
}

std::string intValue(uint32_t id, uint32_t value)
{
    return be(id) + be(4) + be(value);
}

// Two lengths are written and must agree: the value size includes the 4 bytes of the inner length.
// For "abc" they are 7 and 3. The table below breaks this pair with 8 and 10.
std::string stringValue(uint32_t id, const std::string& text)
{
    return be(id) + be(static_cast<uint32_t>(4 + text.size())) + be(static_cast<uint32_t>(text.size())) + text;
}

// The length counts the body alone, without the 8 bytes of the tag and the length field. It
// matches the body by construction, so cases that need a wrong file length write "ZEMA" and the
// number themselves.
std::string file(const std::string& body)
{
    return "ZEMA" + be(static_cast<uint32_t>(body.size())) + body;
}

// The header of the hand-built files: SFTESTTHING (count 1, label 2), XXX (id 3), SFTESTARRAY
// (elementType 4, elementCount 5).
std::string header(uint32_t elementCount = 3, uint32_t attributeCount = 6)
{
    // The attribute count comes before the element count. Attribute ids run on through the whole
    // header instead of restarting for each element: 1 and 2 belong to the first element, 3 to
    // XXX, 4 and 5 to the array. The chunks below refer to them by these numbers.
    return be(attributeCount) + be(elementCount) + named(1, "SFTESTTHING") + be(2) + named(1, "count") +
           named(2, "label") + named(2, "XXX") + be(1) + named(3, "id") + named(3, "SFTESTARRAY") + be(2) +
           named(4, "elementType") + named(5, "elementCount");
}

// The default content holds the bit patterns of the floats 1.0 and 2.0, which agrees with an
// elementCount of 2. Passing 3 with the same 8 bytes asks for 12, and that is how the table gets
// its case of data running beyond the element.
std::string thingChunk(const std::string& extraAttributes = "", const std::string& arrayContent = be(0x3F800000u) + be(0x40000000u),
                       uint32_t elementCount = 2)
{
    const std::string array =
        chunk(3, stringValue(4, "float") + intValue(5, elementCount), arrayContent);
    // Attribute 3 is declared under XXX in the header, yet it is used here on element 1. Its value
    // "thing" is the name by which the sound-file test finds the object.
    return chunk(1, intValue(1, 1) + stringValue(2, "abc") + stringValue(3, "thing") + extraAttributes, array);
}

class DamagedFiles : public SceneFileTest {
protected:
    // A small scene of every kind of element, for truncations and mutations.
    uint32_t buildSmallScene()
    {
        const uint32_t scene = makeDatabase("small.xml");
        PDatabaseLock lock(scene, false);
        TestThing* thing = makeThing(lock.get(), "thing");
        thing->count = 4;
        thing->label = "label text";
        thing->weight = 0.5f;
        // Six floats make two FLOAT3 elements, and the two half values in the next line make a
        // single HALF2 element (1.0, -2.0). The stored value count and the element count therefore
        // differ.
        thing->addArray<float>(P_TYPE_FLOAT3, {1, 2, 3, 4, 5, 6});
        thing->addArray<uint16_t>(P_TYPE_HALF2, {0x3C00, 0xC000});
        thing->addArray<char>(P_TYPE_CHAR, {'a', 'b', 'c'});
        TestThing* other = makeThing(lock.get(), "other");
        // The link runs from one object of the scene to another, so the saved files also hold a
        // reference that has to be resolved on loading.
        PLinkProxy<PObject> link(&other->target);
        PLinkProxyBase::setLinkTarget(link, other, thing);
        PResult result;
        auto* list = static_cast<PUserAttributeList*>(
            lock->createNewObject(&PUserAttributeList::s_typeRecord, "list", &result));
        // The count has to be set before the entries are filled, since attribute(0) to
        // attribute(2) address the three entries it makes.
        list->setCount(3);
        list->attribute(0)->setInt(3);
        list->attribute(1)->setString("seventy characters of text that go beyond the inline limit of the record");
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
        list->attribute(2)->setMatrix(matrix);
        list->attribute(2)->setSemantic(internSemantic("world"));
        thing->addUserData(list);
        auto* blob = static_cast<PBinaryObject*>(lock->createNewObject(&PBinaryObject::s_typeRecord, "blob", &result));
        // With no source given, the block gets its size here and its content through data() in the
        // loop: bytes 0 to 19, each equal to its index.
        blob->setData(20, nullptr, true);
        for (uint32_t i = 0; i < 20; ++i)
            blob->data()[i] = static_cast<uint8_t>(i);
        return scene;
    }

    // Offset where the chunks of a binary file begin.
    static size_t chunksStart(const std::string& bytes)
    {
        auto word = [&bytes](size_t at) {
            // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
            // otherwise be sign-extended and set all the higher bits of the word.
            return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
                   (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
                   (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
                   static_cast<uint8_t>(bytes[at + 3]);
        };
        // The entries start after four 4-byte fields: tag, file length, attribute count at 8 and
        // element count at 12. For an entry XXX with the one attribute "id" the walk adds 8 + 3,
        // then 4 for the entry count, then 8 + 2, which makes 25 bytes.
        size_t at = 16;
        for (uint32_t e = word(12); e > 0; --e) {
            at += 8 + word(at + 4);
            uint32_t entries = word(at);
            at += 4;
            for (; entries > 0; --entries)
                at += 8 + word(at + 4);
        }
        return at;
    }
};

// The baseline for the table of bad files: it shows that the helpers build something the reader
// accepts, so a rejection there comes from the damage and not from a mistake in the helpers.
TEST_F(DamagedFiles, HandBuiltFileIsSound)
{
    uint32_t identity = 0;
    ASSERT_EQ(loadBytes(file(header() + thingChunk()), "sound.bin", &identity), P_OK);
    PDatabaseLock lock(identity, false);
    auto* thing = static_cast<TestThing*>(lock->findObject("thing"));
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->label, "abc");
    ASSERT_EQ(thing->arrays.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const float*>(thing->arrays[0].bytes.data())[1], 2.0f);
}

TEST_F(DamagedFiles, BadSizesIdsAndLengthsAreRejected)
{
    const std::string sound = header() + thingChunk();
    // Ends up 1101 chunks deep. Each wrapper adds 12 bytes and states the right size for what it
    // holds, so the sizes agree at all levels and the depth is what is wrong.
    std::string deep = chunk(3, "", "");
    for (int i = 0; i < 1100; ++i)
        deep = chunk(3, "", deep);
    const std::string nameEntry1024 = named(1, std::string(1024, 'N')) + be(0);

    // The first three cases write a file length that disagrees with the body. The others go
    // through file(), so their outer length is right and the fault lies inside: a chunk size of 2,
    // for example, cannot hold the 4 bytes of its own attribute length.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"file length beyond the data", "ZEMA" + be(static_cast<uint32_t>(sound.size() + 4)) + sound},
        {"file length short of the chunk", "ZEMA" + be(static_cast<uint32_t>(sound.size() - 4)) + sound},
        {"file length below the counts", "ZEMA" + be(4) + sound},
        {"element name over 1023 bytes", file(be(1) + be(1) + nameEntry1024)},
        {"element name longer than the file", file(be(1) + be(1) + be(1) + be(100000) + "AB" + be(0))},
        {"header element id 0", file(be(1) + be(1) + named(0, "XXX") + be(0))},
        {"header element id above the count", file(be(1) + be(1) + named(2, "XXX") + be(0))},
        {"header attribute id above the count", file(be(2) + be(1) + named(1, "XXX") + be(1) + named(3, "id"))},
        {"header attribute id 0", file(be(2) + be(1) + named(1, "XXX") + be(1) + named(0, "id"))},
        {"element count beyond the file", file(be(1) + be(0x10000000u) + named(1, "XXX") + be(0))},
        {"attribute count beyond the file", file(be(0x40000000u) + be(1) + named(1, "XXX") + be(0))},
        {"attribute entries beyond the file", file(be(2) + be(1) + named(1, "XXX") + be(0x7FFFFFFFu))},
        {"chunk element id 0", file(header() + chunk(0, "", ""))},
        {"chunk element id above the count", file(header() + chunk(9, "", ""))},
        {"chunk larger than its parent", file(header() + be(1) + be(1000) + be(0))},
        {"chunk size below its fields", file(header() + be(1) + be(2) + be(0) + be(0))},
        {"attribute block beyond the chunk", file(header() + be(1) + be(8) + be(20) + be(0) + be(0))},
        {"attribute id above the count", file(header() + chunk(1, intValue(9, 1), ""))},
        {"attribute id 0", file(header() + chunk(1, intValue(0, 1), ""))},
        {"value size beyond the attribute block", file(header() + chunk(1, be(1) + be(40) + be(1), ""))},
        {"integer of eight bytes", file(header() + chunk(1, be(1) + be(8) + be(1) + be(2), ""))},
        {"string length other than its value size", file(header() + chunk(1, be(2) + be(8) + be(10) + "abcd", ""))},
        {"string over 4095 characters", file(header() + chunk(1, intValue(1, 1) + stringValue(2, std::string(5000, 's')), ""))},
        {"data beyond the element", file(header() + thingChunk("", be(0x3F800000u) + be(0x40000000u), 3))},
        {"nesting deeper than the limit", file(header() + deep)},
    };
    // EXPECT lets the loop go on after a wrong result, so one run lists all failing cases by their
    // label.
    for (const auto& c : cases)
        EXPECT_EQ(loadAndDiscard(c.bytes), P_ERR_CORRUPT_DATA) << c.what;
}

TEST_F(DamagedFiles, EveryBinaryTruncationFails)
{
    const uint32_t scene = buildSmallScene();
    const std::string bytes = save(scene, "small.bin", true);
    // The uncut file must load first; otherwise the failures below would prove nothing about
    // truncation.
    ASSERT_EQ(loadAndDiscard(bytes), P_OK);
    const size_t headerEnd = chunksStart(bytes);
    for (size_t length = 0; length < bytes.size(); ++length) {
        // Three zones: under 8 bytes the tag and file length are incomplete; up to headerEnd the
        // element and attribute names are cut; from there on the header is whole and the chunks
        // are short. A cut exactly at headerEnd belongs to the last zone.
        const PResult expected = length < 8 ? P_ERR_ACCESS_DENIED
                                 : length < headerEnd ? P_ERR_INSUFFICIENT_DATA
                                                      : P_ERR_CORRUPT_DATA;
        ASSERT_EQ(loadAndDiscard(bytes.substr(0, length)), expected) << "cut at " << length;
    }
}

TEST_F(DamagedFiles, EveryXmlTruncationFails)
{
    const uint32_t scene = buildSmallScene();
    const std::string text = save(scene, "small.xml", false);
    ASSERT_EQ(loadAndDiscard(text), P_OK);
    ASSERT_EQ(text.back(), '\n');
    // Stops at size - 2. A text lacking just its final newline is still a complete document, so
    // that length is left out along with the full one.
    for (size_t length = 0; length + 1 < text.size(); ++length) {
        // Unlike the binary form there is no separate code for a cut header: from 8 bytes on, any
        // cut counts as corrupt data.
        const PResult expected = length < 8 ? P_ERR_ACCESS_DENIED : P_ERR_CORRUPT_DATA;
        ASSERT_EQ(loadAndDiscard(text.substr(0, length)), expected) << "cut at " << length;
    }
}

TEST_F(DamagedFiles, MalformedXmlIsRejected)
{
    // Leaves ZEMAFILE open on purpose. The cases that begin with it add their own content and end
    // tags, so the prologue is not what gets them rejected.
    const std::string start = "<?xml version=\"1.0\" ?>\n<ZEMAFILE version=\"2.5.0.0\" >\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"no ZEMAFILE", "<?xml version=\"1.0\" ?>\n<ZEMADATABASE />\n<ZEMAFILE>"},
        {"text where an element belongs", start + "hello </ZEMAFILE>\n"},
        {"more ends than starts", start + "</ZEMAFILE>\n</ZEMAFILE>\n"},
        {"element left open", start + "<SFTESTTHING count=\"1\" id=\"a\" >\n</ZEMAFILE>\n"},
        {"quote left open", start + "<SFTESTTHING count=\"1 id=\"a\" />\n</ZEMAFILE>\n"},
        {"data short of its count",
         start + "<SFTESTTHING count=\"1\" id=\"a\" >\n<SFTESTARRAY elementType=\"float\" elementCount=\"3\" >\n"
                 "1 2 </SFTESTARRAY>\n</SFTESTTHING>\n</ZEMAFILE>\n"},
        {"char data without its quotes",
         start + "<SFTESTTHING count=\"1\" id=\"a\" >\n<SFTESTARRAY elementType=\"char\" elementCount=\"3\" >\n"
                 "abc </SFTESTARRAY>\n</SFTESTTHING>\n</ZEMAFILE>\n"},
        {"binary data beyond the file", start + "<BINARYOBJECT binaryDataSize=\"400\" id=\"b\" >\n<BINARYDATA >\n"
                                                "1 2 3 </BINARYDATA>\n</BINARYOBJECT>\n</ZEMAFILE>\n"},
        {"user attribute of no type", start + "<USERATTRIBUTELIST count=\"1\" id=\"u\" >\n"
                                              "<USERATTRIBUTE type=\"colour\" ivalue=\"1\" />\n"
                                              "</USERATTRIBUTELIST>\n</ZEMAFILE>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadAndDiscard(c.text), P_ERR_CORRUPT_DATA) << c.what;
}

TEST_F(DamagedFiles, SeededMutationsNeverBreakTheReaders)
{
    const uint32_t scene = buildSmallScene();
    const std::string files[2] = {save(scene, "small.bin", true), save(scene, "small.xml", false)};
    // The seed is fixed and mt19937 gives the same sequence everywhere, so a failure can be
    // repeated. The generator is shared by both files: changing the number of mutations also
    // changes what the XML file receives.
    std::mt19937 random(20261214);
    constexpr int MUTATIONS_PER_FILE = 1500;
    for (const std::string& valid : files) {
        int rejected = 0;
        for (int i = 0; i < MUTATIONS_PER_FILE; ++i) {
            // Starts again from the valid bytes each time, so damage from earlier rounds does not
            // pile up.
            std::string bytes = valid;
            twtest::mutateBytes(bytes, random);
            const PResult result = loadAndDiscard(bytes);
            // Any defined result code will do, because a mutation can leave a file that is still
            // valid. What matters is that the reader returns, and with a real code.
            ASSERT_GE(result, 0);
            ASSERT_LT(result, P_RESULT_CODE_COUNT);
            rejected += result != P_OK;
        }
        // Most mutations damage the file; they are reported, not loaded as if sound.
        EXPECT_GT(rejected, MUTATIONS_PER_FILE / 2);
    }
}

} // namespace
