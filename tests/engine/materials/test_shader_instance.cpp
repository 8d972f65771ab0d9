// Shader instances: parameter setters, sort keys, shared parameter objects and sources, and the
// instance element in scene files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/PContainers.h"
#include "engine/core/PLink.h"
#include "engine/materials/PShaderGroup.h"
#include "engine/materials/PShaderInstance.h"
#include "engine/materials/PShaderParameterObject.h"
#include "engine/materials/PTexture.h"
#include "test_shader_fixture.h"

using namespace ZEMA;

namespace materialstest {
namespace {

// Tests how a shader instance stores its own parameter values on top of a shader group, and the
// sort key derived from its textures. The fixture builds one scene database with a four-parameter
// group and a texture; a test locks that database, creates instances attached to the group, sets
// values and reads them back. Reads go either to the instance's own values or, through the
// parameter table, on to the group's defaults. Later tests save and reload the scene, damage its
// XML, and register shared objects and sources under names that must be given up before the local
// records go away.
class ShaderInstanceTest : public MaterialsTest {
protected:
    void SetUp() override
    {
        MaterialsTest::SetUp();
        m_identity = makeDatabase("scene");
        PDatabaseLock db(m_identity, false);
        PResult result = P_ERR_SYSTEM;
        m_group = PShaderGroup::createNew(db.get(), "group", &result);
        ASSERT_NE(m_group, nullptr);
        ASSERT_EQ(m_group->setParameterCount(4), P_OK);
        // The name "gain" is given to parameters 0 and 3 on purpose, with different kinds, so that
        // lookups by name have a duplicate to choose between. Tests rely on these indexes: 0
        // colour, 1 and 2 textures, 3 constant.
        ASSERT_EQ(m_group->setParameterDefinition(0, "gain", P_INPUT_COLOR, P_TYPE_FLOAT4), P_OK);
        ASSERT_EQ(m_group->setParameterDefinition(1, "tex", P_INPUT_TEXTURE, P_TYPE_UNKNOWN), P_OK);
        ASSERT_EQ(m_group->setParameterDefinition(2, "mask", P_INPUT_TEXTURE, P_TYPE_UNKNOWN), P_OK);
        ASSERT_EQ(m_group->setParameterDefinition(3, "gain", P_INPUT_CONSTANT, P_TYPE_FLOAT4), P_OK);
        ASSERT_EQ(m_group->setPassCount(1), P_OK);
        m_texture = createTexture(db.get(), "picture", &result);
        ASSERT_NE(m_texture, nullptr);
        ASSERT_EQ(m_texture->setFormat2D(4, 4, P_TEXEL_U8X4, 0, true), P_OK);
    }

    PShaderInstance* makeInstance(PDatabase* db, const char* name)
    {
        PResult result = P_ERR_SYSTEM;
        // The object is created in the database passed in, so the caller must be holding its lock.
        // Failures here use EXPECT because gtest's ASSERT macros need a function that returns
        // void.
        auto* instance = static_cast<PShaderInstance*>(db->createNewObject(&PShaderInstance::s_typeRecord, name, &result));
        EXPECT_EQ(result, P_OK);
        EXPECT_EQ(instance->setShaderGroup(m_group), P_OK);
        return instance;
    }

    // The key the sort rule gives for the group's priority and one bound texture.
    uint32_t expectedKey(uint32_t priority, const PTexture* texture) const
    {
        // The database's name is mixed in, so textures of the same name in two databases normally
        // give different keys.
        const uint32_t hash = hashName(texture->getName()) ^ hashName(texture->getDatabase()->name());
        // The top four bits come from the priority and hash bits 4 to 19 move up to bits 12 to 27,
        // which leaves the low 12 bits zero. For example, priority 0x9ABCDEF0 and hash 0x12345678
        // give 0x90000000 | 0x04567000 = 0x94567000.
        return (priority & 0xF0000000u) | ((hash & 0x000FFFF0u) << 8);
    }

    uint32_t m_identity = 0;
    PShaderGroup* m_group = nullptr;
    PTexture* m_texture = nullptr;
};

TEST_F(ShaderInstanceTest, TextureByNameAndByIndexGiveTheSameStateAndKey)
{
    PDatabaseLock db(m_identity, false);
    // The low digits are deliberately not zero: the uncomputed key shows the whole priority, while
    // a computed key keeps just the leading 9.
    m_group->defaultRenderSortPriority = 0x9ABCDEF0u;
    PShaderInstance* byName = makeInstance(db.get(), "byName");
    PShaderInstance* byIndex = makeInstance(db.get(), "byIndex");
    EXPECT_EQ(byName->renderSortKey(), 0x9ABCDEF0u);   // the group's priority until computed

    ASSERT_EQ(byName->setTextureParameterByName("tex", byName, m_texture), P_OK);
    byName->computeSortKey();
    // No computeSortKey call follows this one, unlike the setter by name above. The loop expects a
    // finished key on both instances, so setting by index has to bring the key up to date itself.
    ASSERT_EQ(byIndex->setTextureParameterByIndex(m_texture, 1), P_OK);

    for (const PShaderInstance* instance : {byName, byIndex}) {
        EXPECT_EQ(instance->heldValueCount(), 1u);
        const PShaderParameterValue* value = instance->getValue(1);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->kind, uint32_t(P_INPUT_TEXTURE));
        EXPECT_EQ(value->format, uint32_t(P_TYPE_UNKNOWN));
        EXPECT_EQ(value->texture(), m_texture);
        EXPECT_EQ(instance->renderSortKey(), expectedKey(0x9ABCDEF0u, m_texture));
        EXPECT_EQ(instance->renderSortKey() & 0xFFFu, 0u);
    }
    // The same texture again changes nothing.
    const uint32_t serial = byIndex->getValue(1)->serial;
    // The serial marks a change of value, so binding the texture that is already bound must
    // succeed without raising it.
    EXPECT_EQ(byIndex->setTextureParameterByIndex(m_texture, 1), P_OK);
    EXPECT_EQ(byIndex->getValue(1)->serial, serial);
    // Instance and texture live in the same database, so the binding must not be counted as a link
    // coming in from another one.
    EXPECT_EQ(m_texture->getDatabase()->incomingLinkCount(), 0u);
}

TEST_F(ShaderInstanceTest, SortKeyCountsOnlyTheInstancesOwnTextures)
{
    PDatabaseLock db(m_identity, false);
    PShaderInstance* instance = makeInstance(db.get(), "instance");
    // With no texture bound the hash part is zero and the group's priority bits stand alone.
    EXPECT_EQ(instance->computeSortKey(), 0x80000000u);

    // Two parameters bound to one texture cancel out.
    ASSERT_EQ(instance->setTextureParameter(1, instance, m_texture), P_OK);
    // Hashes are combined by exclusive or, so the same texture in parameters 1 and 2 gives hash ^
    // hash = 0 and the key falls back to the bare priority.
    ASSERT_EQ(instance->setTextureParameter(2, instance, m_texture), P_OK);
    EXPECT_EQ(instance->computeSortKey(), 0x80000000u);

    // Unbinding drops the instance's value; the group's default texture shows and is not counted.
    ASSERT_EQ(m_group->setTextureParameter(2, m_group, m_texture), P_OK);
    ASSERT_EQ(instance->setTextureParameter(2, instance, nullptr), P_OK);
    // getValue reports the instance's own value and gives null once it is dropped, whereas
    // findEntry goes on to the group's default. Code that needs the effective value has to use the
    // latter.
    EXPECT_EQ(instance->getValue(2), nullptr);
    EXPECT_EQ(PParameterTable::findEntry(instance, 2)->texture(), m_texture);
    EXPECT_EQ(instance->computeSortKey(), expectedKey(0x80000000u, m_texture));
    ASSERT_EQ(instance->setTextureParameter(1, instance, nullptr), P_OK);
    EXPECT_EQ(instance->computeSortKey(), 0x80000000u);
    EXPECT_EQ(instance->heldValueCount(), 0u);
}

TEST_F(ShaderInstanceTest, SettersCheckKindIndexAndName)
{
    PDatabaseLock db(m_identity, false);
    PShaderInstance* instance = makeInstance(db.get(), "instance");
    EXPECT_EQ(instance->setVectorParameter(1, 1, 2, 3, 4), P_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(instance->setTextureParameter(0, instance, m_texture), P_ERR_INVALID_ARGUMENT);
    // Valid indexes are 0 to 3, so 4 is the first one out of range.
    EXPECT_EQ(instance->setFloatParameter(4, 1.0f), P_ERR_OUT_OF_RANGE);
    // An unknown name and a null name are reported in the same way as a bad index.
    EXPECT_EQ(instance->setParameter("missing", 1, 2, 3, 4), P_ERR_OUT_OF_RANGE);
    EXPECT_EQ(instance->setParameter(nullptr, 1, 2, 3, 4), P_ERR_OUT_OF_RANGE);
    // None of the refused calls may leave a partly set value behind.
    EXPECT_EQ(instance->heldValueCount(), 0u);

    // A name present twice: the first occurrence at or after the start index.
    ASSERT_EQ(instance->setParameter("gain", 1, 2, 3, 4), P_OK);
    EXPECT_NE(instance->getValue(0), nullptr);
    EXPECT_EQ(instance->getValue(3), nullptr);
    // The last argument is the index where the search starts. Starting at 1 passes over the "gain"
    // at 0 and reaches the one at 3, whose kind is constant, so the same call stores a different
    // kind of value.
    ASSERT_EQ(instance->setParameter("gain", 5, 6, 7, 8, 1), P_OK);
    EXPECT_EQ(instance->getValue(3)->kind, uint32_t(P_INPUT_CONSTANT));
    EXPECT_EQ(instance->getValue(3)->payload.floats[3], 8.0f);
    EXPECT_EQ(instance->getValue(0)->kind, uint32_t(P_INPUT_COLOR));
    EXPECT_EQ(instance->getValue(0)->payload.floats[0], 1.0f);
    EXPECT_GT(instance->getValue(3)->serial, instance->getValue(0)->serial);

    // The group can be set once; even passing the same group again is refused.
    EXPECT_EQ(instance->setShaderGroup(m_group), P_ERR_SET_ONCE);
    // Without a group there are no parameters, so index 0 is already out of range and the key is 0
    // rather than a default priority.
    PShaderInstance* bare = static_cast<PShaderInstance*>(db->createNewObject(&PShaderInstance::s_typeRecord, "bare", nullptr));
    EXPECT_EQ(bare->setTextureParameter(0, bare, m_texture), P_ERR_OUT_OF_RANGE);
    EXPECT_EQ(bare->computeSortKey(), 0u);
}

TEST_F(ShaderInstanceTest, InstancesRoundTripAndLoadedValuesAreValidated)
{
    {
        // The inner scope ends the lock before the database is saved below.
        PDatabaseLock db(m_identity, false);
        PShaderInstance* instance = makeInstance(db.get(), "instance");
        ASSERT_EQ(instance->setParameter("gain", 0.5f, 0.25f, 1.0f, 2.0f), P_OK);
        ASSERT_EQ(instance->setTextureParameter(2, instance, m_texture), P_OK);
        instance->computeSortKey();
    }
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        uint32_t loaded = 0;
        ASSERT_EQ(load(save(m_identity, binary), "copy", &loaded), P_OK);
        PDatabaseLock db(loaded, false);
        const auto* copy = static_cast<PShaderInstance*>(db->findObject("instance"));
        ASSERT_NE(copy, nullptr);
        // Links must resolve to the objects loaded alongside the copy, not to those of the
        // database that was saved.
        EXPECT_EQ(copy->getShaderGroup(), db->findObject("group"));
        EXPECT_EQ(copy->heldValueCount(), 2u);
        EXPECT_EQ(copy->getValue(0)->payload.floats[1], 0.25f);
        EXPECT_EQ(copy->getValue(0)->format, uint32_t(P_TYPE_FLOAT4));
        EXPECT_EQ(copy->getValue(2)->texture(), db->findObject("picture"));
        // The expected key is built from the copy's texture because the hash includes the name of
        // the database holding it.
        EXPECT_EQ(copy->renderSortKey(), expectedKey(0x80000000u, copy->getValue(2)->texture()));
        // The lock is given up before the database it refers to is deleted.
        db.release();
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }

    const std::string xml = save(m_identity, false);
    const TextEdit edits[] = {
        {"an index past the parameters", "parameterID=\"2\" type=\"texture\"", "parameterID=\"9\" type=\"texture\"",
         P_ERR_CORRUPT_DATA},
        {"a negative index", "parameterID=\"2\" type=\"texture\"", "parameterID=\"-1\" type=\"texture\"",
         P_ERR_CORRUPT_DATA},
        {"an index read twice", "parameterID=\"2\" type=\"texture\"", "parameterID=\"0\" type=\"texture\"",
         P_ERR_CORRUPT_DATA},
        {"no index", "parameterID=\"2\" type=\"texture\"", "type=\"texture\"", P_ERR_CORRUPT_DATA},
        {"a value of another kind than the group's", "parameterID=\"0\" type=\"color\"",
         "parameterID=\"0\" type=\"constant\"", P_ERR_LINK_RESOLUTION},
        {"a source nobody registered", "parameterID=\"0\" type=\"color\"",
         "parameterID=\"0\" type=\"custom\" custom=\"nobody\"", P_ERR_CORRUPT_DATA},
        {"no group", "shaderGroup=\"#group\"", "", P_ERR_CORRUPT_DATA},
    };
    for (const TextEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        uint32_t loaded = 0;
        EXPECT_EQ(loadEdited(xml, edit, &loaded), edit.result);
        // A value whose kind differs from the group's can be judged once the link to the group is
        // resolved, so it gives a link error instead of corrupt data. The instance stays in the
        // database and validate reports the mismatch again.
        if (edit.result == P_ERR_LINK_RESOLUTION) {
            PDatabaseLock db(loaded, false);
            EXPECT_EQ(static_cast<PShaderInstance*>(db->findObject("instance"))->validate(), P_ERR_LINK_MODIFIED);
        }
        // Deletion is expected to succeed after a failed load too, so a caller has a database to
        // clean up even when load returns an error.
        EXPECT_EQ(PDatabase::deleteDatabase(loaded), P_OK);
    }
}

TEST_F(ShaderInstanceTest, SharedObjectsAndSources)
{
    PDatabaseLock db(m_identity, false);
    PResult result = P_ERR_SYSTEM;
    auto* shared = static_cast<PShaderParameterObject*>(
        db->createNewObject(&PShaderParameterObject::s_typeRecord, "sharedGain", &result));
    ASSERT_NE(shared, nullptr);
    shared->value().kind = P_INPUT_COLOR;
    shared->value().format = P_TYPE_FLOAT4;
    shared->value().payload.floats[0] = 9.0f;

    PGlobalShaderParameter record, second;
    EXPECT_EQ(PGlobalShaderParameter::registerParameter(&record, nullptr, shared), P_ERR_NULL_POINTER);
    ASSERT_EQ(PGlobalShaderParameter::registerParameter(&record, "gain", shared), P_OK);
    // Registering a record that is already in use gives the set-once error; a different record
    // with a taken name gives the name error.
    EXPECT_EQ(PGlobalShaderParameter::registerParameter(&record, "gain", shared), P_ERR_SET_ONCE);
    EXPECT_EQ(PGlobalShaderParameter::registerParameter(&second, "gain", shared), P_ERR_NAME_EXISTS);

    // Both "gain" parameters now take the shared object's kind and value.
    ASSERT_EQ(m_group->resolveParameterObjects(), P_OK);
    PShaderInstance* instance = makeInstance(db.get(), "instance");
    // Parameter 3 was defined as a constant; resolving against the shared object has changed it to
    // a colour.
    EXPECT_EQ(m_group->getParameterDefinition(3)->kind, uint32_t(P_INPUT_COLOR));
    // The addresses are compared, not the contents: an instance with no value of its own reads the
    // shared object directly, so a change to that object shows without copying.
    EXPECT_EQ(PParameterTable::findEntry(instance, 0), &shared->value());
    EXPECT_EQ(PParameterTable::findEntry(instance, 3), &shared->value());

    PShaderGroup* clone = static_cast<PShaderGroup*>(m_group->clone(nullptr, &result));
    ASSERT_EQ(result, P_OK);
    ASSERT_NE(clone, nullptr);
    // The clone refers to the same shared object instead of receiving its own copy.
    EXPECT_EQ(clone->getValue(0)->sharedObject, shared);
    EXPECT_EQ(clone->passCount(), 1u);
    // The record is a local variable, so its registration has to end before the test returns.
    PGlobalShaderParameter::unregisterParameter(&record);
    EXPECT_EQ(findSharedParameterObject("gain"), nullptr);

    PShaderParameterSourceRecord unnamed, first, duplicate;
    first.name = duplicate.name = "lightProbe";
    EXPECT_EQ(registerParameterSource(&unnamed), P_ERR_INSUFFICIENT_DATA);
    ASSERT_EQ(registerParameterSource(&first), P_OK);
    EXPECT_EQ(registerParameterSource(&duplicate), P_ERR_NAME_EXISTS);
    EXPECT_EQ(findParameterSource("lightProbe"), &first);
    EXPECT_EQ(first.getValue(nullptr, nullptr, nullptr, 0, 0), P_OK);   // no source: nothing called
    // findParameterSource returned the address of this local record, so it must leave the registry
    // before it goes out of scope.
    unregisterParameterSource(&first);
}

} // namespace
} // namespace materialstest
