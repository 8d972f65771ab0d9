#include <gtest/gtest.h>

#include <cstring>

#include "windows.h"

namespace {

// SHA-1("abc")
const BYTE ABC_SHA1[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                           0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};

TEST(Crypt, DefaultKeySetIsCreatedOnceByTheRetryWithNewKeySet)
{
    Win32CryptResetKeySets();
    HCRYPTPROV provider = 0;
    EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_KEYSET);
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, CRYPT_NEWKEYSET));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    // From now on the plain call works and a second creation is refused.
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, 0));
    HCRYPTPROV again = 0;
    EXPECT_FALSE(CryptAcquireContextW(&again, nullptr, nullptr, PROV_DSS, CRYPT_NEWKEYSET));
    EXPECT_EQ(GetLastError(), NTE_EXISTS);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
    EXPECT_FALSE(CryptReleaseContext(provider, 0));   // a released handle is not followed
    EXPECT_FALSE(CryptAcquireContextW(&again, nullptr, nullptr, 99, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), NTE_BAD_TYPE);
}

TEST(Crypt, Sha1InPiecesWithSizeThenValue)
{
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, CRYPT_VERIFYCONTEXT));
    HCRYPTHASH hash = 0;
    EXPECT_FALSE(CryptCreateHash(provider, 0x8003, 0, 0, &hash));   // only SHA-1
    EXPECT_EQ(GetLastError(), NTE_BAD_ALGID);
    ASSERT_TRUE(CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("a"), 1, 0));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("bc"), 2, 0));

    DWORD size = 0;
    DWORD sizeLength = sizeof size;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &sizeLength, 0));
    EXPECT_EQ(size, 20u);
    BYTE small[10];
    DWORD smallLength = sizeof small;
    EXPECT_FALSE(CryptGetHashParam(hash, HP_HASHVAL, small, &smallLength, 0));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(smallLength, 20u);
    BYTE value[20];
    DWORD valueLength = sizeof value;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &valueLength, 0));
    EXPECT_EQ(std::memcmp(value, ABC_SHA1, 20), 0);
    // The value is final: no more data, the same value again.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &valueLength, 0));
    EXPECT_EQ(std::memcmp(value, ABC_SHA1, 20), 0);
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_FALSE(CryptHashData(hash, value, 1, 0));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

} // namespace
