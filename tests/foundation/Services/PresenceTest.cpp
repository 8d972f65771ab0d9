// The rich-presence model read from its XML definitions, and the values game code sets.

#include "foundation/Services/SystemPresence.h"
#include "foundation/Services/SystemEventProcessor.h"

#include <gtest/gtest.h>

#include "foundation/DataDigest.h"
#include "tests/platform/steam/steam_test_support.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the calls passed on to the platform; the values themselves are kept by the base class.
struct TestPresence final : SystemPresence {
    int forwarded = 0;
    void platformSetContext(SystemUserInfo*, int32_t) override { ++forwarded; }
    void platformSetProperty(SystemUserInfo*, int32_t, int32_t) override { ++forwarded; }
};

// Mixes valid entries with ones to be skipped. String 3 has five translations, of which the empty
// one and the one without a locale are dropped. The blocks with ids 9 and 8 sit at the wrong
// depth, under Other and outside GameConfigProject, and must not be read.
const char* const kDefinitions = R"(<?xml version="1.0"?>
<XboxLiveSubmissionProject>
  <GameConfigProject>
    <LocalizedStrings>
      <LocalizedString id="3">
        <Translation locale="en-US">In the menus</Translation>
        <Translation locale="fr-FR">Dans les menus</Translation>
        <Translation locale="xx-YY">Unknown</Translation>
        <Translation locale="de-DE"></Translation>
        <Translation>no locale</Translation>
      </LocalizedString>
      <LocalizedString>
        <Translation locale="pl-PL">No id</Translation>
      </LocalizedString>
    </LocalizedStrings>
    <Presence>
      <PresenceMode stringId="3" contextValue="0"/>
      <PresenceMode stringId="4"/>
    </Presence>
    <Contexts>
      <Context id="0x1"><ContextValue value="0" stringId="3"/></Context>
      <Context id="1"><ContextValue value="1" stringId="4"/></Context>
      <Context id="a"><ContextValue value="2" stringId="5"/></Context>
    </Contexts>
    <Other><LocalizedStrings><LocalizedString id="9"><Translation locale="en-US">ignored</Translation></LocalizedString></LocalizedStrings></Other>
  </GameConfigProject>
  <LocalizedStrings><LocalizedString id="8"><Translation locale="en-US">outside</Translation></LocalizedString></LocalizedStrings>
</XboxLiveSubmissionProject>
)";

TEST(Presence, DefinitionsAreReadAsTheFileDescribesThem)
{
    TestPresence presence;
    presence.loadDefinitions(kDefinitions);
    // The definitions name no default locale, so en-US is what applies without one.
    EXPECT_EQ(presence.defaultLocale(), SystemPresence::localeIndex("en-US"));
    // Three translations with text and a locale for string 3, one for the string without an id.
    EXPECT_EQ(presence.localizedStrings().count(3), 3u);
    EXPECT_EQ(presence.localizedStrings().count(-1), 1u);
    // 3 + 1 entries and no more, so neither misplaced block was read.
    EXPECT_EQ(presence.localizedStrings().size(), 4u);
    // Locales are given by their table index, 1 for en-US and 3 for fr-FR. An unknown locale is
    // kept under -1, so "xx-YY" is found there, while de-DE at 0 had no text and gives null.
    EXPECT_STREQ(presence.findString(3, 1), "In the menus");
    EXPECT_STREQ(presence.findString(3, 3), "Dans les menus");
    EXPECT_STREQ(presence.findString(3, -1), "Unknown");
    EXPECT_EQ(presence.findString(3, 0), nullptr);
    EXPECT_EQ(presence.findString(8, 1), nullptr);
    EXPECT_EQ(presence.findString(9, 1), nullptr);

    EXPECT_EQ(presence.presenceModes().count(0), 1u);
    // A missing contextValue is stored as -1 and the mode is kept.
    EXPECT_EQ(presence.presenceModes().count(-1), 1u);
    // "0x1" and "1" are the same hexadecimal context id; "a" is 10.
    EXPECT_EQ(presence.contextValues().count(1), 2u);
    EXPECT_EQ(presence.contextValues().count(10), 1u);
    EXPECT_EQ(presence.contextValues().find(10)->second.stringId, 5);
}

TEST(Presence, LocaleTable)
{
    const char* names[] = {"de-DE", "en-US", "es-ES", "fr-FR", "it-IT", "ja-JP",
                           "ko-KR", "pl-PL", "pt-PT", "ru-RU", "zh-CHT", "zh-CN"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(SystemPresence::localeIndex(names[i]), i);
    // The comparison respects case, and a null name is answered like an unknown one.
    EXPECT_EQ(SystemPresence::localeIndex("en-us"), -1);
    EXPECT_EQ(SystemPresence::localeIndex(nullptr), -1);
}

TEST(Presence, MalformedOrMissingDefinitionsLeaveAnEmptyModelThatStillKeepsValues)
{
    TestPresence presence;
    presence.loadDefinitions(kDefinitions);
    // Loading replaces the earlier model even when the new text cannot be parsed; the unclosed
    // elements leave it empty, not with the previous strings.
    presence.loadDefinitions("<XboxLiveSubmissionProject><GameConfigProject>");
    EXPECT_TRUE(presence.localizedStrings().empty());
    EXPECT_TRUE(presence.contextValues().empty());
    presence.loadDefinitions(nullptr);
    EXPECT_TRUE(presence.presenceModes().empty());

    SystemUserInfoWin32 user;
    int32_t value = 0;
    // A context that was never set is reported as missing, not as 0.
    EXPECT_FALSE(presence.getContext(&user, &value));
    presence.setContext(&user, 4);
    presence.setContext(&user, 5);
    presence.setProperty(&user, 0x10, 7);
    EXPECT_TRUE(presence.getContext(&user, &value));
    // The later of two setContext calls wins.
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(presence.getProperty(&user, 0x10, &value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(presence.getProperty(&user, 0x11, &value));
    // Two contexts and one property were passed on. The overwritten context counts as well, and
    // reading values forwards nothing.
    EXPECT_EQ(presence.forwarded, 3);
}

TEST(Presence, TheSampleDefinitionsLoad)
{
    std::ifstream in(std::string(TW_SOURCE_DIR) + "/foundation/Services/samples/presence.xml");
    // Stops here if the file cannot be opened, as an empty text would otherwise look like a fault
    // in the parser.
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    TestPresence presence;
    presence.loadDefinitions(text.str().c_str());
    EXPECT_FALSE(presence.presenceModes().empty());
    EXPECT_FALSE(presence.contextValues().empty());
    // Every mode needs a text in the default locale, or there would be nothing to show for it.
    for (const auto& [id, entry] : presence.presenceModes())
        EXPECT_NE(presence.findString(entry.stringId, presence.defaultLocale()), nullptr) << id;
}

TEST(Presence, ThePlatformInstanceReadsResPresenceXmlFromTheDataFolder)
{
    steamtest::TempDir dir;
    ::mkdir((dir.path() + "/res").c_str(), 0755);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before anything reads it.
    std::ofstream(dir.path() + "/res/presence.xml") << kDefinitions;
    char previous[4096];
    // The platform class reads a path relative to the working directory, so the old one is saved
    // here before the change and restored at the end for later tests.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    // This switch is shared by the whole process, so it is off only while the temporary files are
    // read and is turned on again afterwards.
    setDataDigestTestEnabled(false);
    {
        SystemPresenceWin32 presence;
        // Nothing was loaded explicitly: the constructor has already read res/presence.xml.
        EXPECT_STREQ(presence.findString(3, 3), "Dans les menus");
        // Paths may use backslashes. A missing file empties the model just as malformed text does.
        presence.loadFile("res\\missing.xml");
        EXPECT_TRUE(presence.localizedStrings().empty());
    }
    setDataDigestTestEnabled(true);
    ASSERT_EQ(::chdir(previous), 0);
}

}  // namespace
