// Each outside library: its header compiles and one of its functions links and answers.
#include <SDL2/SDL.h>
#include <tinyxml.h>
#include <minizip/unzip.h>
#include <zlib.h>
#include <openssl/evp.h>
#include <CEGUI/CEGUI.h>
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>
extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}
#include <gtest/gtest.h>
#include <cstring>

// A missing header or library already breaks the build, so the run-time checks add that known
// inputs give known answers, or at least a plausible version number.
TEST(DependencyProbe, EveryLibraryLinksAndAnswers)
{
    SDL_version v;
    SDL_GetVersion(&v);
    EXPECT_EQ(v.major, 2);

    TiXmlDocument doc;
    doc.Parse("<a b=\"1\"/>");
    // Asserted, not expected, because the next line dereferences the root element.
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->Attribute("b"), "1");

    // Opening an absent archive must return null, so the probe needs no zip file on disk.
    EXPECT_EQ(unzOpen("/nonexistent.zip"), nullptr);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u);

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The digest bytes are read below and stay uninitialised if this call fails.
    ASSERT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(md[0], 0xa9);

    EXPECT_NE(avcodec_version(), 0u);
    EXPECT_NE(avformat_version(), 0u);
    EXPECT_NE(swscale_version(), 0u);

    CEGUI::TinyXMLParser parser;
    EXPECT_NE(parser.getIdentifierString().find("TinyXML"), CEGUI::String::npos);
}
