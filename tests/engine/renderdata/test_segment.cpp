// Segment sets: growing and shrinking the slots, ownership of the segments, file form and cloning.
#include "test_datablock_support.h"

#include "engine/core/PLink.h"

using namespace ZEMA;
using SceneTest::ScratchDatabase;

using SegmentSet = RenderDataTest::RenderDataTest;

namespace {

// Answers every clone request with one fixed object.
class FixedCloner : public PLinkHandlerLinkResolver {
public:
    explicit FixedCloner(PObject* answer) : m_answer(answer) {}
    PObject* clone(PObject* object, PDatabase* database, PResult* result) override
    {
        // Render data sources get the fixed answer, and other types go on to the base handler's
        // clone.
        if (object->isA(&PRenderDataSource::s_typeRecord)) {
            *result = P_OK;
            // Neither the object nor the database is looked at, so the caller receives an object
            // that already exists and may already have an owner.
            return m_answer;
        }
        return PLinkHandler::clone(object, database, result);
    }

private:
    // Borrowed: the cloner does not delete it, so the object has to stay alive for as long as
    // clone requests can arrive.
    PObject* m_answer;
};

} // namespace

TEST_F(SegmentSet, GrowingAndShrinkingKeepsOwnershipRight)
{
    ScratchDatabase db("segmentsResize");
    auto* set = db.create<PSegmentSet>("SEGMENTSET", "set");
    auto* first = db.create<PRenderDataSource>("RENDERDATASOURCE", "first");
    auto* second = db.create<PRenderDataSource>("RENDERDATASOURCE", "second");
    auto* third = db.create<PRenderDataSource>("RENDERDATASOURCE", "third");

    ASSERT_EQ(P_OK, set->setSegmentCount(1));
    ASSERT_EQ(P_OK, set->setLink(0, first));
    EXPECT_EQ(set, first->getOwner());
    // setLink does not grow the set. With one slot, index 0 is valid and index 1, equal to the
    // count, is refused.
    EXPECT_EQ(P_ERR_OUT_OF_RANGE, set->setLink(1, second));

    ASSERT_EQ(P_OK, set->setSegmentCount(3));
    EXPECT_EQ(first, set->getSegment(0));
    // Growing from one slot to three keeps slot 0 as it was and leaves the two new slots null
    // until setLink fills them.
    EXPECT_EQ(nullptr, set->getSegment(1));
    EXPECT_EQ(nullptr, set->getSegment(2));
    ASSERT_EQ(P_OK, set->setLink(1, second));
    ASSERT_EQ(P_OK, set->setLink(2, third));
    EXPECT_EQ(P_ERR_INVALID_ARGUMENT, set->setLink(2, first));   // owned already

    // Shrinking releases the segments that fall out: they no longer name the set as owner and stay
    // in the database, so deleting the set later does not reach them.
    ASSERT_EQ(P_OK, set->setSegmentCount(1));
    EXPECT_EQ(first, set->getSegment(0));
    // An index past the count gives null as well, so a null result alone does not tell an empty
    // slot from a missing one.
    EXPECT_EQ(nullptr, set->getSegment(1));
    EXPECT_EQ(nullptr, second->getOwner());
    EXPECT_EQ(nullptr, third->getOwner());
    delete set;
    // The set still owned this segment, so it was deleted along with it. The pointer is dangling
    // by now, which is why the check goes by name.
    EXPECT_EQ(nullptr, db->findObject("first"));
    EXPECT_EQ(second, db->findObject("second"));
    EXPECT_EQ(third, db->findObject("third"));
}

TEST_F(SegmentSet, FileFormAcceptsOnlyDataSources)
{
    ScratchDatabase db("segmentsFile");
    // The stream below links to this block, so its reference resolves and the refusal comes from a
    // stream standing in a segment slot.
    const std::string block = "<DATABLOCK streamCount=\"0\" size=\"0\" elementCount=\"0\" id=\"b\"></DATABLOCK>\n";
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        block + "<SEGMENTSET segmentCount=\"1\" id=\"bad\"><RENDERSTREAM dataBlock=\"#b\" subStream=\"0\" id=\"s\">"
                "</RENDERSTREAM></SEGMENTSET>\n")));
    // A missing segmentCount is corrupt data and is not read as zero segments.
    EXPECT_EQ(P_ERR_CORRUPT_DATA, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<SEGMENTSET id=\"noCount\"></SEGMENTSET>\n")));
    ASSERT_EQ(P_OK, SceneTest::readXml(db.get(), SceneTest::xmlDocument(
        "<SEGMENTSET segmentCount=\"2\" id=\"two\"><RENDERDATASOURCE streamCount=\"0\" id=\"a\"></RENDERDATASOURCE>"
        "<RENDERDATASOURCE streamCount=\"0\" id=\"c\"></RENDERDATASOURCE></SEGMENTSET>\n")));
    auto* set = static_cast<PSegmentSet*>(db->findObject("two"));
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(2u, set->segmentCount());
    // Slots are filled in document order: "a" goes to slot 0 and "c" to slot 1.
    EXPECT_STREQ("a", set->getSegment(0)->getName());
    EXPECT_STREQ("c", set->getSegment(1)->getName());
    EXPECT_EQ(set, set->getSegment(1)->getOwner());
}

TEST_F(SegmentSet, CloningLeavesSharedSegmentsOut)
{
    ScratchDatabase db("segmentsClone");
    auto* set = db.create<PSegmentSet>("SEGMENTSET", "set");
    auto* source = db.create<PRenderDataSource>("RENDERDATASOURCE", "source");
    set->setSegmentCount(1);
    set->setLink(0, source);

    // Starting from an error value proves that clone itself writes P_OK.
    PResult result = P_ERR_SYSTEM;
    auto* copy = static_cast<PSegmentSet*>(set->clone(nullptr, &result));
    ASSERT_EQ(P_OK, result);
    ASSERT_EQ(1u, copy->segmentCount());
    ASSERT_NE(nullptr, copy->getSegment(0));
    // The copy gets a segment of its own, because a segment that has an owner cannot be linked
    // into a second set.
    EXPECT_NE(source, copy->getSegment(0));
    EXPECT_EQ(copy, copy->getSegment(0)->getOwner());

    // A clone that already has an owner is shared with someone else: its slot stays empty.
    auto* other = db.create<PSegmentSet>("SEGMENTSET", "other");
    auto* shared = db.create<PRenderDataSource>("RENDERDATASOURCE", "shared");
    other->setSegmentCount(1);
    other->setLink(0, shared);
    FixedCloner cloner(shared);
    // An empty slot is not a failure: the result is P_OK and the count stays 1, so users of a
    // clone must check each slot for null.
    auto* second = static_cast<PSegmentSet*>(set->cloneWithHandler(nullptr, &cloner, &result));
    ASSERT_EQ(P_OK, result);
    ASSERT_EQ(1u, second->segmentCount());
    EXPECT_EQ(nullptr, second->getSegment(0));
    EXPECT_EQ(other, shared->getOwner());
}
