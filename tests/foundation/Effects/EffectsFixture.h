// The effects system over a scratch application database in a temporary data folder, with render
// actions and effect drawing going to a recording render interface.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/PDatabase.h"
#include "engine/utility/PEngineStartup.h"
#include "foundation/DataDigest.h"
#include "foundation/Effects/FXMaterial.h"
#include "foundation/Effects/FXPipeline.h"
#include "foundation/Effects/FXScene.h"
#include "foundation/Effects/FXShader.h"
#include "foundation/Presentation/Presentation.h"
#include "foundation/Presentation/Scene.h"
#include "foundation/Presentation/TextureManager/TextureManager_v2.h"
#include "foundation/ThreadedRenderInterfaceAction/ThreadedRenderInterfaceAction.h"
#include "tests/fixtures/RecordingRenderInterface.h"
#include "tests/fixtures/ScratchFolder.h"

namespace effectstest {

// Creates missing parent folders first, since opening a stream does not. A bare file name has no
// parent and skips that step. Binary mode writes object code and pictures unchanged.
inline void writeText(const std::string& path, const std::string& text)
{
    const std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class EffectsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ZEMA::initialize(), 0);
        // The scratch files have no digests in a manifest, so loading them would otherwise be
        // refused.
        setDataDigestTestEnabled(false);
        // Entered before the database is created, so that its relative name and those of the test
        // files resolve inside the scratch folder.
        folder = twtest::enterScratchFolder("tw_effects_", &previous);
        ZEMA::PResult result = 0;
        databaseId = ZEMA::PDatabase::create("appdb.hier", nullptr, &result);
        ASSERT_NE(databaseId, 0u);
        setPresentationDatabase(databaseId);
        // Queued actions and direct effect drawing each keep their own interface, so both are set.
        // A derived fixture can replace them after this SetUp has run.
        ThreadedRenderInterfaceAction::setRenderInterface(&ri);
        setFxRenderInterface(&ri);
        FXPipeline::setRenderSize(64, 36);
    }

    // Releases users before what they use: effects and shaders go first, then textures and queued
    // actions, then the interfaces and the database.
    void TearDown() override
    {
        FXPipeline::destroy();
        FXEditSetup::clearCache();
        {
            // The inner scope releases the lock before deleteDatabase is called on the same
            // database.
            ZEMA::PDatabaseLock lock(databaseId, false);
            ShaderManager::shutdown();
        }
        TextureManager_v2::dropUnreferenced();
        // Emptied while an interface is still set, so no queued action is left to run without one.
        ThreadedRenderInterfaceAction::clearQueue();
        ThreadedRenderInterfaceAction::setRenderInterface(nullptr);
        setFxRenderInterface(nullptr);
        FXPipeline::setRenderSize(0, 0);
        ZEMA::PDatabase::deleteDatabase(databaseId);
        setPresentationDatabase(0);
        twtest::leaveScratchFolder(folder, previous);
        setDataDigestTestEnabled(true);
    }

    ZEMA::Testing::RecordingRenderInterface ri;
    uint32_t databaseId = 0;
    std::filesystem::path previous, folder;
};

} // namespace effectstest
