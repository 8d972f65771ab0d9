/*
 * Exercises the base objects of the effects system: reference counting, creation by class name,
 * the parent and child tree, and reading and writing XML. Objects are held through counted
 * references, and a child's link to its parent must be cleared when the parent dies or removes it.
 * The loading tests go from text to an object tree and, for cached loads, from a mounted archive
 * through a database that shares one object per path. The last test feeds damaged text through the
 * same loader and clones whatever it accepts.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "ArchivePacker.h"
#include "foundation/DataDigest.h"
#include "foundation/ResourceArchive.h"
#include "foundation/Effects/FXObject.h"

namespace {

// Counts destructions so tests can see exactly when an object dies.
struct Probe : FXEffect {
    // Shared by all probes, so a test sets it to 0 before counting.
    static inline int destroyed = 0;
    ~Probe() override { ++destroyed; }
};

class TempFolder : public ::testing::Test {
protected:
    // The process id in the folder name keeps test programs running at the same time apart.
    void SetUp() override
    {
        setDataDigestTestEnabled(false);
        old = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() / ("fxobj_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        // The working directory must leave the folder before the folder is removed.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    std::filesystem::path old, dir;
};

TEST(FXObjectTest, CountsSelfAssignmentAndRelease)
{
    Probe::destroyed = 0;
    SmartType* slot = nullptr;
    auto* probe = new Probe();
    // A new object starts uncounted, so this slot is its first and only owner.
    SmartType::assign(&slot, probe);
    EXPECT_EQ(probe->count(), 1);
    // Releasing the old object before counting the new one would take the count from 1 to 0 and
    // destroy the object being assigned.
    SmartType::assign(&slot, probe);  // a slot given its own object keeps it
    EXPECT_EQ(probe->count(), 1);
    EXPECT_EQ(Probe::destroyed, 0);
    SmartType::reset(&slot);
    EXPECT_EQ(Probe::destroyed, 1);
    EXPECT_EQ(slot, nullptr);
}

TEST(FXObjectTest, NameHashIgnoresCase)
{
    EXPECT_EQ(fxNameHash("Data"), fxNameHash("data"));
    EXPECT_NE(fxNameHash("Data"), fxNameHash("Date"));
    // Null and empty text both hash to 0, so the hash cannot tell them apart.
    EXPECT_EQ(fxNameHash(nullptr), 0u);
    EXPECT_EQ(fxNameHash(""), 0u);
    // "a" lower-cased is 0x61, at least 0x60 so 40 is taken off: 57.
    EXPECT_EQ(fxNameHash("A"), 57u);
    // The hash stays within 30 bits however long the name is.
    EXPECT_LE(fxNameHash("a long name that overflows the thirty bits many times"), 0x3FFFFFFFu);
}

TEST(FXObjectTest, RegistryLooksUpExactClassNames)
{
    FXRef<FXEffect> made;
    // The registered names include the "class " prefix, so the bare "FXEffect" below finds
    // nothing.
    FXSeriable::createByClassName("class FXInstance", &made);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<FXInstance*>(made.get()), nullptr);
    // The slot still holds the instance made above. A failed lookup has to empty it, so a caller
    // never mistakes the old object for a new one.
    FXSeriable::createByClassName("FXEffect", &made);
    EXPECT_FALSE(made);
    FXSeriable::createByClassName(nullptr, &made);
    EXPECT_FALSE(made);
    FXSeriable::createByClassName("class FXLogic", &made);  // a logic is no effect
    EXPECT_FALSE(made);
    FXRef<FXLogic> logic;
    // Logics come from a separate call with their own reference type, although the class names
    // have the same form.
    FXSeriable::createLogicByClassName("class FXLogic", &logic);
    EXPECT_TRUE(logic);
    // Tables start with the parent's entries.
    ASSERT_EQ(made.get(), nullptr);
    FXInstance instance;
    // The one entry is the position property inherited from the parent class.
    ASSERT_EQ(instance.getProperties().size(), 1u);
    EXPECT_STREQ(instance.getProperties()[0].name, "m_localPos");
}

TEST(FXObjectTest, ChildrenParentsAndWorldPosition)
{
    FXRef<FXEffect> parent(new FXEffect()), child(new FXEffect()), other(new FXEffect());
    parent->setPosition({1, 2, 3});
    child->setPosition({10, 0, 0});
    parent->addChild(child.get());
    EXPECT_EQ(child->getParent(), parent.get());
    FXVec3 world;
    child->getWorldPosition(&world);
    EXPECT_EQ(world, FXVec3(11, 2, 3));
    // The local position is the wanted world position minus the parent's: 0 - 1, 0 - 2 and 0 - 3.
    child->setWorldPosition({0, 0, 0});
    EXPECT_EQ(child->getPosition(), FXVec3(-1, -2, -3));

    parent->removeChild(other.get());  // not a child: nothing changes
    EXPECT_EQ(parent->getChildren().size(), 1u);

    // The parent dies while the child lives on: the child must not read freed memory.
    parent.reset();
    EXPECT_EQ(child->getParent(), nullptr);
    // Without a parent the local position is the world position, so the child jumps from the
    // origin to (-1, -2, -3).
    child->getWorldPosition(&world);
    EXPECT_EQ(world, FXVec3(-1, -2, -3));

    // A removed child no longer points at its former container.
    FXRef<FXEffect> box(new FXEffect());
    box->addChild(other.get());
    box->removeChild(other.get());
    box.reset();
    EXPECT_EQ(other->getParent(), nullptr);
}

TEST(FXObjectTest, ActiveCountsAndPick)
{
    FXRef<FXEffect> root(new FXEffect()), a(new FXEffect()), b(new FXEffect());
    root->addChild(a.get());
    root->addChild(b.get());
    a->setPosition({0, 5, 0});
    b->setPosition({0, 1, 0});
    // The root counts itself and its two children. Switching the root off hides the whole subtree
    // from the count, although the children stay active.
    EXPECT_EQ(root->getActiveCount(), 3);
    root->setActive(false);
    EXPECT_EQ(root->getActiveCount(), 0);

    FXVec3 point;
    FXEffect* found = nullptr;
    float distance = 0;
    // The ray runs along the z axis, passing a at distance 5 and b at distance 1. The root lies on
    // the ray itself but is not reported, and being inactive does not keep its children from being
    // picked.
    ASSERT_TRUE(root->pick(root.get(), {0, 0, -10}, {0, 0, 1}, &point, &found, &distance));
    EXPECT_EQ(found, b.get());
    EXPECT_FLOAT_EQ(distance, 1.0f);
}

TEST(FXObjectTest, XmlRoundTripKeepsFlaggedChildrenOnly)
{
    FXRef<FXEffect> root(new FXEffect()), kept(new FXEffect()), generated(new FXEffect());
    root->name = "root";
    root->setPosition({1.5f, -2, 3});
    kept->name = "kept";
    // With the two low flag bits cleared the child is left out of the clone, while the root still
    // holds it.
    generated->flags &= ~3u;
    root->addChild(kept.get());
    root->addChild(generated.get());

    FXRef<FXEffect> copy;
    root->clone(&copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, "root");
    EXPECT_EQ(copy->getPosition(), FXVec3(1.5f, -2, 3));
    ASSERT_EQ(copy->getChildren().size(), 1u);
    EXPECT_EQ(copy->getChildren()[0]->name, "kept");
    EXPECT_EQ(copy->getChildren()[0]->getParent(), copy.get());

    // The caller owns the returned element and deletes it after printing.
    TiXmlElement* element = FXEffect::writeXml(root.get());
    TiXmlPrinter printer;
    element->Accept(&printer);
    // Numbers are written with six decimals, and the attributes in the order X, Y, Z.
    EXPECT_NE(std::string(printer.CStr()).find("<m_localPos X=\"1.500000\" Y=\"-2.000000\" Z=\"3.000000\""),
              std::string::npos);
    delete element;
}

TEST(FXObjectTest, ReadsWhatTheFormatAllows)
{
    // When made is false, position and children are not looked at.
    struct Case {
        const char* text;
        bool made;
        FXVec3 position;
        size_t children;
    };
    const Case cases[] = {
        // a missing attribute reads 0, not the old value
        {"<Object Class=\"class FXEffect\"><Data><m_localPos X=\"4\"/></Data></Object>", true, {4, 0, 0}, 0},
        // names are compared exactly; case differences are ignored
        {"<Object Class=\"class FXEffect\"><Data><M_LOCALPOS X=\"4\" Y=\"1\" Z=\"1\"/></Data></Object>", true, {}, 0},
        // the top element's name is not checked; malformed numbers read 0
        {"<Effect Class=\"class FXEffect\"><Data><m_localPos X=\"abc\" Y=\"2\" Z=\"3\"/></Data></Effect>", true,
         {0, 2, 3}, 0},
        // a logic under an object is made and not added; an unknown class is skipped
        {"<Object Class=\"class FXEffect\"><Logicish Class=\"class FXLogic\"/><Object Class=\"nope\"/>"
         "<Object Class=\"class FXInstance\"/></Object>",
         true, {}, 1},
        {"<Object Name=\"x\"/>", false, {}, 0},
        {"", false, {}, 0},
        {"not xml <<", false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FXRef<FXEffect> made;
        FXEffect::loadText(&made, c.text);
        // Null must match the expectation before the object is used below. The trace names the
        // text that failed.
        ASSERT_EQ(static_cast<bool>(made), c.made);
        if (!made)
            continue;
        EXPECT_EQ(made->getPosition(), c.position);
        EXPECT_EQ(made->getChildren().size(), c.children);
    }
}

TEST_F(TempFolder, CachedLoadsShareAndForget)
{
    // The cache asks the mounted archives whether a file exists.
    std::string error;
    ASSERT_TRUE(archivepack::writeArchive("fx.zip",
                                          {{"a.fx", "<Object Class=\"class FXEffect\" Name=\"n\"/>"},
                                           {"inst.fx", "<Object Class=\"class FXInstance\"/>"}},
                                          "fx.zip.cat", true, &error))
        << error;
    // The archive is mounted under "fx/", so its entry "a.fx" is reached as "fx/a.fx".
    ASSERT_TRUE(mountArchive("fx.zip", "fx/", true, false, "fx.zip.cat"));
    FXRef<FXEffect> first, second;
    ASSERT_TRUE(FXEffect::loadCached(&first, "fx/a.fx"));
    ASSERT_TRUE(FXEffect::loadCached(&second, "fx/a.fx"));
    EXPECT_EQ(first.get(), second.get());
    // The name comes from the file, replacing the "n" given in the XML.
    EXPECT_EQ(first->name, "a.fx");
    EXPECT_STREQ(first->sourceFile, "fx/a.fx");
    // Taken while both references are held. The database does not keep the effect alive: its entry
    // disappears with the last reference, which leaves one fewer.
    const size_t entries = FXEffectDatabase::size();
    first.reset();
    second.reset();
    EXPECT_EQ(FXEffectDatabase::size(), entries - 1);

    FXRef<FXEffect> typed;
    // The class must match exactly. An FXInstance is also an FXEffect, yet it is refused here, and
    // the refused load leaves no entry behind.
    EXPECT_FALSE(FXEffect::loadCachedOfClass(&typed, "fx/inst.fx", "class FXEffect"));
    EXPECT_EQ(FXEffectDatabase::find("fx/inst.fx"), nullptr);
    EXPECT_FALSE(FXEffect::loadCached(&typed, "missing.fx"));

    // A source path longer than the field keeps its terminator.
    const std::string longName(300, 'p');
    FXEffect effect;
    // The size passed includes the terminator, so 260 of the 300 characters remain.
    fxCopyText(effect.sourceFile, sizeof effect.sourceFile, longName.c_str());
    EXPECT_EQ(std::string(effect.sourceFile).size(), 260u);
    // Emptied before the effect is destroyed, so it does not end under the name of a file that was
    // never loaded.
    effect.sourceFile[0] = '\0';
    // Mounted archives outlast the fixture, so the test takes its own away.
    unmountAllArchives();
}

// Effect files come from data: every mutation of a valid file must load or be refused, never crash.
TEST(FXObjectTest, MutatedXmlNeverCrashes)
{
    // The seed is valid XML with nested objects and a logic. Its numbers include 1e39, which is
    // beyond the range of a float, a negative zero and a "nan".
    const std::string seed =
        "<Object Class=\"class FXEffect\" Name=\"a\"><Data><m_localPos X=\"1\" Y=\"2\" Z=\"3\"/></Data>"
        "<Object Class=\"class FXInstance\" Name=\"b\"><Data><m_localPos X=\"1e39\" Y=\"-0\" Z=\"nan\"/></Data>"
        "<Object Class=\"class FXEffect\"><Logic Class=\"class FXLogic\"/></Object></Object></Object>";
    const std::string pieces[] = {"<Object Class=\"class FXEffect\">", "</Object>", "<Data>", "\"", "<", ">",
                                  "Class=\"class FXInstance\"", "X=\"99999999999999999999\"", "\0", "&amp;"};
    // The fixed seed makes every run produce the same mutations, so a failure can be repeated.
    std::mt19937 random(37);
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The added 1 allows an edit at the very end and keeps the divisor above zero when
            // earlier edits have emptied the text.
            const size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
            case 0: text.erase(at, random() % 8); break;
            case 1: text.insert(at, pieces[random() % std::size(pieces)]); break;
            default:
                // The end position holds no character to overwrite, so that draw changes nothing.
                if (at < text.size())
                    text[at] = static_cast<char>(random());
            }
        }
        FXRef<FXEffect> made;
        // The text is passed as a C string, so a zero byte written by an edit ends it early.
        FXEffect::loadText(&made, text.c_str());
        // Mutated text may be refused, but whatever is accepted must be sound enough to be cloned.
        if (made) {
            FXRef<FXEffect> copy;
            made->clone(&copy);
            EXPECT_TRUE(copy);
        }
    }
    // Deep nesting is refused rather than recursed without end.
    std::string deep;
    // None of the 5000 objects is closed. The test expects no particular result, only that the
    // loader returns.
    for (int i = 0; i < 5000; ++i)
        deep += "<Object Class=\"class FXEffect\">";
    FXRef<FXEffect> made;
    FXEffect::loadText(&made, deep.c_str());
}

}  // namespace
