// The input-mapping library: button history and analog values, registration codes, mapping
// conflicts, capture across devices.
#include <cstdlib>
#include <cstring>

#include "InputTestSupport.h"
#include "foundation/InputMapping/InputDevices.h"

using namespace inputtest;

namespace {

// A hardware input whose value the test sets.
class TestButton : public Hardware {
public:
    // The kind passed here sets the shape of the block that read() hands out, so a test picks
    // "ANALOG" for a stick and leaves the default for a button.
    explicit TestButton(int32_t id, const char* kind = "BUTTON") : id(id)
    {
        inputType = kind;
        typeName = "TestDevice";
    }
    // Allocates a new block on each call: two floats for "ANALOG", one byte of 0 or 255 for other
    // kinds. It comes from malloc, so it has to be released with free, not delete.
    void* read() override
    {
        if (inputType == "ANALOG") {
            auto* block = static_cast<float*>(std::malloc(2 * sizeof(float)));
            block[0] = x;
            block[1] = y;
            return block;
        }
        auto* block = static_cast<uint8_t*>(std::malloc(1));
        *block = down ? 255 : 0;
        return block;
    }
    Hardware* detect() override { return nullptr; }
    // Identity rests on the id alone, so two separately allocated TestButton(7) objects count as
    // the same hardware, which the conflict tests depend on. The pointer form of dynamic_cast
    // turns another device class into a plain false instead of an exception.
    bool equals(const Hardware& other) const override
    {
        const auto* same = dynamic_cast<const TestButton*>(&other);
        return same && same->id == id;
    }
    std::string getName() const override { return "Test" + std::to_string(id); }

    int32_t id;
    bool down = false;
    float x = 0.0f, y = 0.0f;
};

// Creates an input and adds it to the library under one context with an empty second field. The
// check is EXPECT because ASSERT macros cannot be used in a function that returns a value.
GameInput* makeInput(const char* type, const char* name, const char* context)
{
    GameInput* input = createGameInput(type);
    input->setName(name);
    input->setContext(InputContext{context, ""});
    EXPECT_EQ(addGameInput(input), INPUT_RESULT_OK);
    return input;
}

} // namespace

TEST_F(InputTest, ButtonHistoryGivesOneFramePressAndRelease)
{
    auto* button = static_cast<GameInputButton*>(makeInput("BUTTON", "Fire", "Battle"));
    auto* first = new TestButton(1);
    auto* second = new TestButton(2);
    ASSERT_EQ(mapHardware(button, first, false, false), INPUT_RESULT_OK);
    ASSERT_EQ(mapHardware(button, second, false, false), INPUT_RESULT_OK);

    updateInputLibrary(0.5);
    EXPECT_FALSE(button->isDown());
    // Held time is signed: positive while down, negative while up. Half a second without a press
    // therefore reads -0.5.
    EXPECT_DOUBLE_EQ(button->getHeldTime(), -0.5);   // an unmapped-looking button reads up

    first->down = true;
    updateInputLibrary(0.1);
    EXPECT_TRUE(button->isPressed());
    updateInputLibrary(0.1);
    EXPECT_FALSE(button->isPressed());
    EXPECT_TRUE(button->isDown());
    // The frame of the press starts the count at zero, so after two updates of 0.1 the held time
    // is 0.1, not 0.2.
    EXPECT_DOUBLE_EQ(button->getHeldTime(), 0.1);

    // The inputs swap between two updates. The button is down if either input is, so the handover
    // shows neither a gap nor a release.
    second->down = true;   // either input keeps it down
    first->down = false;
    updateInputLibrary(0.1);
    EXPECT_TRUE(button->isDown());
    EXPECT_FALSE(button->isReleased());

    second->down = false;
    updateInputLibrary(0.1);
    EXPECT_TRUE(button->isReleased());
    updateInputLibrary(0.25);
    EXPECT_FALSE(button->isReleased());
    EXPECT_DOUBLE_EQ(button->getHeldTime(), -0.25);

    // Toggling on every update adds a change of state each time, the worst case for growth; the
    // history still has to stay within three entries.
    for (int i = 0; i < 10; ++i) {
        first->down = !first->down;
        updateInputLibrary(0.01);
        EXPECT_LE(button->getHistory().size(), 3u);
    }
}

TEST_F(InputTest, AnalogKeepsTheFurthestDeflection)
{
    auto* stick = static_cast<GameInputAnalog*>(makeInput("ANALOG", "Aim", "Battle"));
    auto* a = new TestButton(1, "ANALOG");
    auto* b = new TestButton(2, "ANALOG");
    mapHardware(stick, a, false, false);
    mapHardware(stick, b, false, false);
    // The deflections are (0.3, 0) and (0, -0.5). The longer one is taken as a whole pair, so x
    // reads 0 and is not mixed in from the shorter one.
    a->x = 0.3f;
    b->y = -0.5f;
    updateInputLibrary(0.1);
    EXPECT_FLOAT_EQ(stick->getX(), 0.0f);
    EXPECT_FLOAT_EQ(stick->getY(), -0.5f);
    a->x = 0.5f;
    b->y = 0.5f;
    updateInputLibrary(0.1);   // equal magnitude: the first mapped wins
    EXPECT_FLOAT_EQ(stick->getX(), 0.5f);
    EXPECT_FLOAT_EQ(stick->getY(), 0.0f);
}

TEST_F(InputTest, RegistrationAndResultCodes)
{
    EXPECT_EQ(registerHardwareType("", &createVorneKeyboard), INPUT_RESULT_EMPTY_HARDWARE_NAME);
    EXPECT_EQ(registerHardwareType("VorneKeyboard", &createVorneKeyboard), INPUT_RESULT_HARDWARE_NAME_IN_USE);
    // The name is already taken, and that result is reported even though the factory is null.
    EXPECT_EQ(registerGameInputType("BUTTON", nullptr), INPUT_RESULT_INPUT_TYPE_IN_USE);
    EXPECT_EQ(createGameInput("NOPE"), nullptr);
    EXPECT_EQ(createHardware("NOPE", "A"), nullptr);

    EXPECT_STREQ(inputResultText(INPUT_RESULT_INVALID_FORMAT), "The file is in an invalid format.");
    EXPECT_STREQ(inputResultText(INPUT_RESULT_OK), "Operation was successfull.");
    // The constructor maps a number outside the known codes to INPUT_RESULT_UNKNOWN, while
    // setUnchecked skips that step, so the text lookup has to cope with a raw -1 itself.
    InputResult wrapped(17);
    EXPECT_EQ(wrapped, INPUT_RESULT_UNKNOWN);
    InputResult negative;
    negative.setUnchecked(-1);
    EXPECT_STREQ(inputResultText(negative), "There was an unknown failure.");

    EXPECT_EQ(getContext(5).Name, "");
    EXPECT_EQ(getInputType(9), "");
    HardwareType type{"T", "BUTTON", {"a", "b"}};
    EXPECT_EQ(type.findOption("b"), 1u);
    // A missing option gives 0, which is also the index of the first option, so a caller cannot
    // tell "a" from not found by the result alone.
    EXPECT_EQ(type.findOption("zz"), 0u);
    EXPECT_EQ(type.describe(), "Name: T\nInputType: BUTTON\nOptionList: \n    a\n    b\n");
}

TEST_F(InputTest, AddGameInputIsByIdentity)
{
    GameInput* first = makeInput("BUTTON", "Same", "C");
    EXPECT_EQ(addGameInput(first), INPUT_RESULT_GAME_INPUT_EXISTS);
    // A second object with the same name and context is accepted, since just the pointer is
    // compared. Lookup by name then returns the one added first.
    GameInput* second = makeInput("BUTTON", "Same", "C");
    EXPECT_EQ(findGameInput("Same"), first);
    EXPECT_NE(first, second);
    std::vector<Hardware*> none;
    // This input was never added to the library, so it has no mapping to report.
    GameInputButton stray;
    EXPECT_EQ(getMappedHardware(&stray, none), INPUT_RESULT_NOT_MAPPED);
}

TEST_F(InputTest, ConflictsWithinAContext)
{
    GameInput* ok = makeInput("BUTTON", "Ok", "Menu");
    GameInput* back = makeInput("BUTTON", "Back", "Menu");
    GameInput* fire = makeInput("BUTTON", "Fire", "Battle");
    ASSERT_EQ(mapHardware(ok, new TestButton(7), false, false), INPUT_RESULT_OK);

    // One object serves three attempts: the two refused calls leave it unmapped, so it can still
    // go to Fire, whose context is different.
    auto* again = new TestButton(7);
    EXPECT_EQ(mapHardware(back, again, false, false), INPUT_RESULT_CONTEXT_CONFLICT);
    EXPECT_EQ(mapHardware(ok, again, false, false), INPUT_RESULT_CONTEXT_CONFLICT);   // nor twice on one input
    EXPECT_EQ(mapHardware(fire, again, false, false), INPUT_RESULT_OK);               // other context

    // The last argument asks for replacement: the hardware with id 7 is taken from Ok, leaving it
    // empty, and Back ends up with the single new object.
    ASSERT_EQ(mapHardware(back, new TestButton(7), false, true), INPUT_RESULT_OK);    // replace moves it
    std::vector<Hardware*> mapped;
    getMappedHardware(ok, mapped);
    EXPECT_TRUE(mapped.empty());
    getMappedHardware(back, mapped);
    EXPECT_EQ(mapped.size(), 1u);

    ASSERT_EQ(mapHardware(ok, new TestButton(7), true, false), INPUT_RESULT_OK);      // skip: mapped twice
    // A refused mapping leaves the object with the caller, so the test deletes it itself.
    auto* analog = new TestButton(9, "ANALOG");
    EXPECT_EQ(mapHardware(ok, analog, false, false), INPUT_RESULT_TYPE_MISMATCH);
    delete analog;

    getMappedHardware(back, mapped);
    EXPECT_EQ(unmapHardware(back, mapped[0]), INPUT_RESULT_OK);
    auto* copy = new TestButton(42);
    EXPECT_EQ(unmapHardware(back, copy), INPUT_RESULT_HARDWARE_NOT_FOUND);
    delete copy;
}

TEST_F(InputTest, SetGameInputDropsHardwareOfTheOtherType)
{
    GameInputMapping mapping(new GameInputButton());
    ASSERT_EQ(mapping.addHardware(new TestButton(1)), INPUT_RESULT_OK);
    EXPECT_EQ(mapping.addHardware(nullptr), INPUT_RESULT_NULL_HARDWARE);
    // The mapping held a button, which cannot feed an analog input, so changing the input's type
    // empties the hardware list.
    mapping.setGameInput(new GameInputAnalog());
    EXPECT_TRUE(mapping.getHardware().empty());
}

TEST_F(InputTest, DetectNeedsExactlyOneActiveButton)
{
    EXPECT_EQ(detectHardware(), nullptr);
    devices().key(keyboardKeyIndex("Q"), true);
    // 100 / 255 is about 0.39, under the half-way mark, so the key stays the one active button.
    devices().padAxis(3, 100);   // a stick is never captured (and this one is below a half-axis press)
    Hardware* found = detectHardware();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getTypeName(), "VorneKeyboard");
    EXPECT_EQ(found->getName(), "Q");
    // The detected hardware is a new object that belongs to the caller.
    delete found;

    // Q is still held from above, so this makes two active buttons and the result is null rather
    // than a choice between them.
    devices().padButton(11, true);   // a key and a pad button: ambiguous
    EXPECT_EQ(detectHardware(), nullptr);
}
