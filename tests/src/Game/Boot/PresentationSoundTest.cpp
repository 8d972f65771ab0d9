// The presentation layer's sounds (sprite animations, printed texts) reach the sound system once the
// boot modules have wired them.
#include "foundation/Presentation/Presentation.h"
#include "src/Game/Boot/BootStates.h"
#include "tests/foundation/Managers/SoundFixture.h"

namespace {

class PresentationSoundTest : public soundtest::SoundTest {
protected:
    void TearDown() override
    {
        presentationServices() = PresentationServices{};
        SoundTest::TearDown();
    }
};

TEST_F(PresentationSoundTest, SpriteAndTextSoundsPlayAndStopThroughTheSoundSystem)
{
    installPresentationSound();
    const PresentationServices& hooks = presentationServices();
    ASSERT_NE(hooks.playSoundEvent, nullptr);
    ASSERT_NE(hooks.stopSoundEvent, nullptr);

    const int32_t first = hooks.playSoundEvent("Orvix_SFX/UI/Error");   // the first handle is 0
    const int32_t handle = hooks.playSoundEvent("Orvix_SFX/UI/Menu_Select");
    EXPECT_GT(handle, first);
    frame();
    EXPECT_EQ(playing("Orvix_SFX/UI/Menu_Select"), 1);
    hooks.stopSoundEvent(handle);
    frame();
    frame(0.01);
    EXPECT_EQ(playing("Orvix_SFX/UI/Menu_Select"), 0);
    // A name no project describes gives no handle, so the sprite tries it again later, silently.
    EXPECT_EQ(hooks.playSoundEvent("Orvix_SFX/UI/Nowhere"), -1);
}

} // namespace
