// The five input-mapping files: loading, the layout rules, indices out of range in the player's
// mapping, saving byte for byte, and the reload / reset / capture cycle of the controls screen.
#include <map>

#include "InputTestSupport.h"
#include "foundation/InputMapping/InputDevices.h"
#include "foundation/InputMapping/InputRemapping.h"
#include "foundation/InputMapping/InputActionNames.h"
#include "DefaultInputFiles.h"

using namespace inputtest;

namespace {

// Builds small sets of the five XML files in a temporary tree, loads them through the input
// library and checks the resulting bindings, result codes and saved bytes. The files refer to each
// other by position, so a mapping record makes sense only together with the order of entries in
// the other four. InputFilesTest starts each test with the fixture loaded as defaults; the tests
// then damage files, capture new bindings, save, reload or reset.
const char* const kDecl = "<?xml version=\"1.0\" ?>\n";

// Despite the tag names, each pair is two indices: the hardware type, then the option within that
// type. With the fixture, {0, 2} is the keyboard's Enter and {1, 0} is the pad's Cross/A. The
// indentation matters as well, because saved files are compared with this text byte for byte.
std::string mappingRecord(int gameInput, const std::vector<std::pair<int, int>>& hardware)
{
    std::string text = "    <Mapping>\n        <GameInput>" + std::to_string(gameInput) + "</GameInput>\n";
    for (auto [name, value] : hardware)
        text += "        <Hardware>\n            <Name>" + std::to_string(name) + "</Name>\n            <Value>" +
                std::to_string(value) + "</Value>\n        </Hardware>\n";
    return text + "    </Mapping>\n";
}

// Keyboard options A, B, Enter; pad buttons Cross/A, Start; the pointer. Game inputs 0..3:
// MenuOkContinue and MenuCancelBack (Menu), GrabLaunch (Battle), MousePos (Menu).
std::map<std::string, std::string> fixtureFiles()
{
    // Entry order is the data here: contexts, hardware types, options and game inputs are numbered
    // from 0 as they are listed. Inserting an entry anywhere but at the end shifts the numbers
    // used by the mapping records and by the expected results below.
    return {
        {"InputTypes.xml", std::string(kDecl) + "<InputTypesDoc>\n    <Type>BUTTON</Type>\n    <Type>ANALOG</Type>\n</InputTypesDoc>\n"},
        {"Context.xml", std::string(kDecl) +
                            "<ContextDoc>\n    <Context>\n        <Name>Menu</Name>\n        <Description>m</Description>\n"
                            "    </Context>\n    <Context>\n        <Name>Battle</Name>\n        <Description />\n"
                            "    </Context>\n</ContextDoc>\n"},
        {"HardwareTypes.xml",
         std::string(kDecl) +
             "<HardwareTypesDoc>\n"
             "    <Hardware><Name>VorneKeyboard</Name><Type>0</Type><Option>A</Option><Option>B</Option><Option>Enter</Option></Hardware>\n"
             "    <Hardware><Name>VorneGamePadButtons</Name><Type>0</Type><Option>Cross/A</Option><Option>Start</Option></Hardware>\n"
             "    <Hardware><Name>VorneMouseAnalog</Name><Type>1</Type><Option>Pointer Position</Option></Hardware>\n"
             "</HardwareTypesDoc>\n"},
        {"GameInputs.xml",
         std::string(kDecl) +
             "<GameInputsDoc>\n"
             "    <GameInput><Type>0</Type><Name>MenuOkContinue</Name><Description>ok</Description><Context>0</Context></GameInput>\n"
             "    <GameInput><Type>0</Type><Name>MenuCancelBack</Name><Description /><Context>0</Context></GameInput>\n"
             "    <GameInput><Type>0</Type><Name>GrabLaunch</Name><Description /><Context>1</Context></GameInput>\n"
             "    <GameInput><Type>1</Type><Name>MousePos</Name><Description /><Context>0</Context></GameInput>\n"
             "</GameInputsDoc>\n"},
        {"InputMapping.xml", std::string(kDecl) + "<InputMappingDoc>\n" + mappingRecord(0, {{0, 2}, {1, 0}}) +
                                 mappingRecord(1, {{0, 1}}) + mappingRecord(2, {{0, 0}}) + mappingRecord(3, {{2, 0}}) +
                                 "</InputMappingDoc>\n"},
    };
}

void writeFiles(const fs::path& dir, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, text] : files) writeText(dir / name, text);
}

class InputFilesTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        setOverlayQuery([] { return false; });
        setClientSizeQuery(nullptr);
        setCursorVisibleHandler(nullptr);
        // The defaults must be on disk before initGameInputMappings runs, because that call loads
        // them. The user folder gets no file here, so each test begins with the default bindings.
        writeFiles(root / "res" / "default_input_settings", fixtureFiles());
        initGameInputMappings();
    }
    fs::path userMapping() const { return root / "res" / "input_settings" / "InputMapping.xml"; }
    // Returns the option names in binding order, which the tests rely on. A failed lookup gives
    // the same empty list as an input with no hardware.
    static std::vector<std::string> boundNames(const char* name)
    {
        std::vector<Hardware*> mapped;
        std::vector<std::string> names;
        if (getMappedHardware(findGameInput(name), mapped) == INPUT_RESULT_OK)
            for (Hardware* item : mapped) names.push_back(item->getName());
        return names;
    }
};

} // namespace

TEST_F(InputFilesTest, DefaultsLoadAtStart)
{
    EXPECT_EQ(getMappingCount(), 4u);
    EXPECT_EQ(boundNames("MenuOkContinue"), (std::vector<std::string>{"Enter", "Cross/A"}));
    EXPECT_EQ(findGameInput("MenuOkContinue")->getDescription(), "ok");
    EXPECT_EQ(findGameInput("GrabLaunch")->getContext().Name, "Battle");
    // The type is stored in the file as index 1 and comes back as the name found there in
    // InputTypes.xml.
    EXPECT_EQ(getHardwareType(2).InputType, "ANALOG");
}

// One damaged or changed file in an otherwise valid set. An empty text means that the file is left
// out altogether, and expected is the numeric InputResult, with 0 for success.
struct BadFile {
    const char* name;
    const char* file;
    std::string text;
    int32_t expected;
};

class InputFileLayout : public InputFilesTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(InputFileLayout, LoadGivesTheListedResult)
{
    auto files = fixtureFiles();
    if (GetParam().text.empty())
        files.erase(GetParam().file);
    else
        files[GetParam().file] = GetParam().text;
    // Removing the default tree and passing an empty second folder leaves "fx" as the place the
    // files can come from, so a default file cannot hide the damage.
    fs::remove_all(root / "res");
    writeFiles(root / "fx", files);
    const InputResult result = loadInputLibrary("fx\\", "");
    EXPECT_EQ(result.get(), GetParam().expected);
    if (result != INPUT_RESULT_OK) {
        // SetUp had already loaded four mappings, so a count of zero also shows that a failed load
        // drops the earlier library.
        EXPECT_EQ(getMappingCount(), 0u);   // all or nothing
    }
}

// Ends in ">\n". RootOnly cuts these two characters and appends " />" to get a root element
// without records.
const std::string kMap = std::string(kDecl) + "<InputMappingDoc>\n";
// Expected codes follow from the fixture's numbering. TypeMismatch gives 7 because game input 0 is
// a BUTTON and hardware type 2 is ANALOG. SameContextTwice gives 2 because inputs 0 and 1 share
// the context Menu and both ask for key A. The past-the-end cases use the first index that does
// not exist: 4 for four game inputs, 3 for three hardware types and 3 for three keyboard options.
// The lambda turns the case name into the test name, so names must be unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, InputFileLayout,
    ::testing::Values(
        BadFile{"Valid", "Context.xml", fixtureFiles()["Context.xml"], 0},
        BadFile{"Missing", "GameInputs.xml", "", 14},
        BadFile{"BrokenXml", "InputTypes.xml", std::string(kDecl) + "<InputTypesDoc><Type>BUTTON</Typ></InputTypesDoc>", 16},
        BadFile{"NoDeclaration", "InputTypes.xml", "<InputTypesDoc><Type>BUTTON</Type><Type>ANALOG</Type></InputTypesDoc>", 16},
        BadFile{"CommentFirst", "InputTypes.xml", "<!-- types --><InputTypesDoc><Type>BUTTON</Type><Type>ANALOG</Type></InputTypesDoc>", 0},
        BadFile{"WrongRecord", "InputTypes.xml", std::string(kDecl) + "<InputTypesDoc><Type>BUTTON</Type><Kind>A</Kind></InputTypesDoc>", 16},
        BadFile{"NoDescription", "Context.xml", std::string(kDecl) + "<ContextDoc><Context><Name>Menu</Name></Context></ContextDoc>", 16},
        BadFile{"NoOption", "HardwareTypes.xml", std::string(kDecl) + "<HardwareTypesDoc><Hardware><Name>VorneKeyboard</Name><Type>0</Type></Hardware></HardwareTypesDoc>", 16},
        BadFile{"OtherAfterOption", "HardwareTypes.xml", std::string(kDecl) + "<HardwareTypesDoc><Hardware><Name>VorneKeyboard</Name><Type>0</Type><Option>A</Option><Name>x</Name></Hardware></HardwareTypesDoc>", 16},
        BadFile{"UnknownType", "GameInputs.xml", std::string(kDecl) + "<GameInputsDoc><GameInput><Type>5</Type><Name>X</Name><Description /><Context>0</Context></GameInput></GameInputsDoc>", 6},
        BadFile{"OnlyGameInput", "InputMapping.xml", kMap + "<Mapping><GameInput>0</GameInput></Mapping></InputMappingDoc>", 16},
        BadFile{"TypeMismatch", "InputMapping.xml", kMap + mappingRecord(0, {{2, 0}}) + "</InputMappingDoc>", 7},
        BadFile{"SameContextTwice", "InputMapping.xml", kMap + mappingRecord(0, {{0, 0}}) + mappingRecord(1, {{0, 0}}) + "</InputMappingDoc>", 2},
        BadFile{"RootOnly", "InputMapping.xml", kMap.substr(0, kMap.size() - 2) + " />\n", 16},
        // The player's file is not digest-checked: indices out of range are an invalid file.
        BadFile{"GameInputPastEnd", "InputMapping.xml", kMap + mappingRecord(4, {{0, 0}}) + "</InputMappingDoc>", 16},
        BadFile{"NegativeGameInput", "InputMapping.xml", kMap + mappingRecord(-1, {{0, 0}}) + "</InputMappingDoc>", 16},
        BadFile{"HardwareTypePastEnd", "InputMapping.xml", kMap + mappingRecord(0, {{3, 0}}) + "</InputMappingDoc>", 16},
        BadFile{"OptionPastEnd", "InputMapping.xml", kMap + mappingRecord(0, {{0, 3}}) + "</InputMappingDoc>", 16}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(InputFilesTest, UnregisteredHardwareTypeGivesNullHardware)
{
    auto files = fixtureFiles();
    // The layout is valid and the indices are in range; what fails is creating a device for the
    // name "Joystick". That has its own result, apart from the invalid-format one.
    files["HardwareTypes.xml"] = std::string(kDecl) +
                                 "<HardwareTypesDoc><Hardware><Name>Joystick</Name><Type>0</Type><Option>A</Option></Hardware>"
                                 "</HardwareTypesDoc>";
    files["InputMapping.xml"] = kMap + mappingRecord(0, {{0, 0}}) + "</InputMappingDoc>";
    writeFiles(root / "fx", files);
    EXPECT_EQ(loadInputLibrary("fx\\", ""), INPUT_RESULT_NULL_HARDWARE);
}

TEST_F(InputFilesTest, DamagedUserMappingFallsBackToTheDefaults)
{
    // Option 99 is past the keyboard's three options. The user folder holds just this file, so the
    // other four have to come from the defaults folder.
    writeText(userMapping(), kMap + mappingRecord(0, {{0, 99}}) + "</InputMappingDoc>\n");
    // Naming the defaults folder does not make this call replace a bad mapping: it reports the
    // error. Falling back is the work of reloadGameInputMappings below.
    EXPECT_EQ(loadInputLibrary(USER_INPUT_SETTINGS_DIRECTORY, DEFAULT_INPUT_SETTINGS_DIRECTORY),
              INPUT_RESULT_INVALID_FORMAT);
    EXPECT_EQ(reloadGameInputMappings(), INPUT_RESULT_OK);
    EXPECT_EQ(boundNames("MenuOkContinue"), (std::vector<std::string>{"Enter", "Cross/A"}));
}

TEST_F(InputFilesTest, CaptureSaveReloadAndReset)
{
    // The key must be down before the capture call, which looks at the devices' current state.
    devices().key(keyboardKeyIndex("B"), true);
    // B belongs to MenuCancelBack in the same context: it moves, and Enter gives way to it.
    ASSERT_TRUE(captureGameInputBinding(CAPTURE_KEYBOARD | CAPTURE_MOUSE, "MenuOkContinue"));
    // The keyboard binding is replaced while the pad binding stays, and the new one goes to the
    // end: Enter, Cross/A becomes Cross/A, B.
    EXPECT_EQ(boundNames("MenuOkContinue"), (std::vector<std::string>{"Cross/A", "B"}));
    EXPECT_TRUE(boundNames("MenuCancelBack").empty());

    ASSERT_EQ(saveUserInputMapping(), INPUT_RESULT_OK);   // creates the user folder
    // MenuCancelBack lost its last hardware, so the saved file has no record for game input 1.
    // Writing an empty one would produce a record that the loader refuses, as the OnlyGameInput
    // case shows.
    const std::string expected = std::string(kDecl) + "<InputMappingDoc>\n" + mappingRecord(0, {{1, 0}, {0, 1}}) +
                                 mappingRecord(2, {{0, 0}}) + mappingRecord(3, {{2, 0}}) + "</InputMappingDoc>\n";
    EXPECT_EQ(readText(userMapping()), expected);

    // Emptying the library first makes sure that the bindings checked next were read from the
    // saved file and are not left over in memory.
    clearInputLibrary();
    ASSERT_EQ(reloadGameInputMappings(), INPUT_RESULT_OK);
    EXPECT_EQ(boundNames("MenuOkContinue"), (std::vector<std::string>{"Cross/A", "B"}));

    ASSERT_EQ(resetInputMappingToDefaults(), INPUT_RESULT_OK);
    EXPECT_EQ(boundNames("MenuOkContinue"), (std::vector<std::string>{"Enter", "Cross/A"}));
    // The reset also writes the user file, and its bytes equal the default mapping.
    EXPECT_EQ(readText(userMapping()), fixtureFiles()["InputMapping.xml"]);
}

TEST_F(InputFilesTest, ResetWithoutDefaultsLeavesTheUserFile)
{
    // This text is not even XML, so any rewrite of the file would show.
    writeText(userMapping(), "user's own");
    fs::remove(root / "res" / "default_input_settings" / "Context.xml");
    // The defaults have to load before the user file is touched. With Context.xml gone the load
    // fails, the file stays as it was and the library is left empty.
    EXPECT_EQ(resetInputMappingToDefaults(), INPUT_RESULT_LOAD_FAILED);
    EXPECT_EQ(readText(userMapping()), "user's own");
    EXPECT_EQ(getMappingCount(), 0u);
}

TEST_F(InputFilesTest, CaptureRespectsTheMaskAndTheHeldConfirm)
{
    devices().key(keyboardKeyIndex("A"), true);
    // Key A is down, but the mask admits pads alone, so nothing is captured and the old binding
    // stays.
    EXPECT_FALSE(captureGameInputBinding(CAPTURE_PAD, "MenuCancelBack"));
    EXPECT_EQ(boundNames("MenuCancelBack"), (std::vector<std::string>{"B"}));
    devices().clear();

    // The confirm input that opened the capture is still held: wait for it.
    devices().key(keyboardKeyIndex("Enter"), true);
    // Enter is bound to MenuOkContinue. The second update turns its press into a held key, and
    // capture then refuses even though the mask allows the keyboard.
    updateGameInputs(0.1);
    updateGameInputs(0.1);
    EXPECT_FALSE(captureGameInputBinding(CAPTURE_KEYBOARD, "MenuCancelBack"));
    devices().clear();
    devices().padButton(19, true);   // Start
    // This update lets the game inputs see that Enter is up; without it the confirm would still
    // count as held and the capture would be refused.
    updateGameInputs(0.1);
    EXPECT_TRUE(captureGameInputBinding(CAPTURE_PAD, "MenuCancelBack"));
    EXPECT_EQ(getPadBindingName("MenuCancelBack"), "Start");
    // A pad capture replaces the pad binding and leaves the keyboard one, so the two names are
    // reported side by side.
    EXPECT_EQ(getKeyboardMouseBindingName("MenuCancelBack"), "B");
    EXPECT_EQ(getKeyboardMouseBindingName("MousePos"), "");
}

TEST_F(InputFilesTest, SampleDataLoadsAndRoundTrips)
{
    ASSERT_TRUE(writeDefaultInputFiles("sample\\"));
    const std::string saved = readText(root / "sample" / "InputMapping.xml");
    ASSERT_EQ(loadInputLibrary("sample\\", ""), INPUT_RESULT_OK);
    // The name table has 44 entries and index 33 is an empty gap, which leaves 43 inputs with a
    // mapping.
    EXPECT_EQ(getMappingCount(), 43u);
    for (int32_t i = 0; i < 44; ++i) {
        if (i == 33) continue;
        const std::string name = InputActionNames[i];
        ASSERT_NE(findGameInput(name), nullptr) << name;
    }
    EXPECT_EQ(findGameInput("MousePos")->getType(), "ANALOG");
    ASSERT_EQ(saveInputMapping("again\\"), INPUT_RESULT_OK);
    // Loading and saving must keep the order of records and hardware as well as the whitespace, or
    // the bytes would differ from the sample file.
    EXPECT_EQ(readText(root / "again" / "InputMapping.xml"), saved);
}
