// Effect sprites: the doodad rule, the file form, the plain-pass-only render, and world sprite
// records given their depth shader once.
#include <tinyxml.h>

#include <cstring>

#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/Effects/FXSprite.h"
#include "foundation/Presentation/NewSpriteManager.h"
#include "foundation/Presentation/Sprite.h"
#include "tests/foundation/Effects/EffectsFixture.h"

namespace {

class FXSpriteTest : public effectstest::EffectsTest {};

TEST_F(FXSpriteTest, DoodadRule)
{
    // The layer alone marks a doodad when it is 0 or below, so hero counts at 0 but not at 1. The
    // last row keeps layer 1 and is still a doodad, because its name decides.
    struct Case {
        int32_t layer;
        const char* name;
        bool doodad;
    } cases[] = {{1, "res/sprites/hero", false},
                 {0, "res/sprites/hero", true},
                 {-1, "res/sprites/tree", true},
                 {1, "res/sprites/sprite_kazmir_prologueportal", true}};
    for (const Case& c : cases) {
        Sprite s;
        s.layer = c.layer;
        fxCopyText(s.name, sizeof s.name, c.name);
        EXPECT_EQ(isDoodadSprite(&s), c.doodad) << c.name;
    }
    // A null sprite is allowed and must leave the reference empty.
    FXRef<FXShader> none;
    makeSpriteDepthShader(nullptr, &none);
    EXPECT_FALSE(none);
}

TEST_F(FXSpriteTest, FileFormAndPlainPassOnly)
{
    // The inner block ends before shutdown, so both sprites and the scene are let go while the
    // manager is still up.
    NewSpriteManager::init();
    {
        FXRef<FXSprite> sprite(new FXSprite());
        sprite->position = FXVec3(3, 4, 5);
        fxCopyText(sprite->spritePath, sizeof sprite->spritePath, "res/sprites/none/");
        TiXmlElement data("Data");
        sprite->writeProperties(&data);
        // The position must not go out under m_localPos, yet the read below still gets 3, 4, 5
        // back from the same element.
        EXPECT_EQ(data.FirstChildElement("m_localPos"), nullptr);
        FXRef<FXSprite> read(new FXSprite());
        read->readProperties(&data);
        EXPECT_EQ(read->position, FXVec3(3, 4, 5));
        EXPECT_STREQ(read->spritePath, "res/sprites/none/");
        EXPECT_EQ(read->sprite, nullptr);  // no such sprite: nothing to draw
        FXRef<FXScene> scene(new FXScene());
        // Nothing is asserted here: with no sprite found, the call has to return without touching
        // the null camera.
        read->renderPass(nullptr, scene.get());
    }
    NewSpriteManager::shutdown();
}

TEST_F(FXSpriteTest, WorldRecordsArePreparedOnceInThePlainPass)
{
    Sprite s;
    s.layer = 1;
    fxCopyText(s.name, sizeof s.name, "res/sprites/hero");
    ManagedSpriteRecord record;
    record.sprite = &s;
    FXRef<FXScene> scene(new FXScene());
    scene->passKind = FXScene::PassLight;
    bindWorldSpriteRecord(&record, scene.get(), 100.0f, 10000.0f);
    // A bind in the light pass must leave the record untouched, so that the plain pass can still
    // prepare it.
    EXPECT_FALSE(record.prepared);
    scene->passKind = FXScene::PassPlain;
    bindWorldSpriteRecord(&record, scene.get(), 100.0f, 10000.0f);
    ASSERT_TRUE(record.prepared);
    void* first = record.depthShader;
    ASSERT_NE(first, nullptr);
    bindWorldSpriteRecord(&record, scene.get(), 100.0f, 10000.0f);
    // An unchanged pointer shows that a second bind reuses the shader instead of building another.
    EXPECT_EQ(record.depthShader, first);
    // Release resets the pointer and the flag together; a flag left set would make a later bind
    // skip the preparation.
    releaseWorldSpriteRecord(&record);
    EXPECT_EQ(record.depthShader, nullptr);
    EXPECT_FALSE(record.prepared);
}

}  // namespace
