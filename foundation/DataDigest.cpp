// The manifest of expected data-file digests and the test that the loader runs on each file.
#include "DataDigest.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "FileAccess.h"
#include "engine/core/PMemory.h"
#include "engine/core/PPlatform.h"
#include "engine/scene/PStream.h"
#include "windows.h"

namespace {

using Digest = std::array<uint8_t, 20>;

// Atomic because it can be switched while other threads read it. verifyDataFileDigest does not
// consult it, so its caller has to.
std::atomic<bool> g_testEnabled{true};
// Written once by the boot preload, read by every loading thread afterwards.
ZEMA::PMutex g_manifestLock;
// Hands out the map itself, so callers hold g_manifestLock for as long as they use the reference
// or an iterator from it.
std::map<std::string, Digest>& manifest()
{
    static std::map<std::string, Digest> records;
    return records;
}

// Counts the terminating zero, so the longest name that fits has 259 characters.
constexpr uint32_t NAME_CAPACITY = 260;

// The bytes 00 00 00 14 give 20. Each byte is widened to unsigned before its shift, because a top
// byte of 0x80 or more would overflow a signed int.
uint32_t bigEndian32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// The length test comes first, since a text shorter than the suffix would make the pointer start
// before the text.
bool endsWith(const char* text, size_t length, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

} // namespace

void setDataDigestTestEnabled(bool enabled)
{
    g_testEnabled.store(enabled);
}

bool isDataDigestTestEnabled()
{
    return g_testEnabled.load();
}

void loadDataDigestManifest(const uint8_t* bytes, const uint32_t* length)
{
    if (!bytes || !length)
        return;
    ZEMA::PMemoryStream stream(const_cast<uint8_t*>(bytes), *length, false, "manifest");
    char name[NAME_CAPACITY];
    uint8_t word[4];
    ScopedLock guard(g_manifestLock);
    // Fewer than four bytes left is the normal end of the list.
    while (stream.read(word, 4) == 4) {
        const uint32_t nameLength = bigEndian32(word);
        // A name that would not fit the path buffer marks a damaged record: stop there.
        if (nameLength >= NAME_CAPACITY)
            break;
        if (stream.read(name, nameLength) != nameLength)
            break;
        name[nameLength] = 0;
        if (stream.read(word, 4) != 4 || bigEndian32(word) != 20)
            break;
        Digest digest;
        if (stream.read(digest.data(), 20) != 20)
            break;
        // The name is cut at its first zero byte, and a repeated name replaces the earlier digest.
        // It is stored as it stands, so only names already in the form dataDigestKey produces can
        // be found by verifyDataFileDigest.
        manifest()[std::string(name, std::strlen(name))] = digest;
    }
    stream.close();
}

bool loadDataDigestManifestFromProgram()
{
    // A null module means the executable of the process. A failure in any of the three steps
    // carries through as null to the single test below, and the locked bytes need no release.
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(104), RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    const uint32_t length = SizeofResource(nullptr, resource);
    loadDataDigestManifest(static_cast<const uint8_t*>(bytes), &length);
    return true;
}

void clearDataDigestManifest()
{
    ScopedLock guard(g_manifestLock);
    manifest().clear();
}

uint32_t dataDigestManifestSize()
{
    ScopedLock guard(g_manifestLock);
    return static_cast<uint32_t>(manifest().size());
}

bool isShippedDataRequired() { return dataDigestManifestSize() > 0; }

bool dataDigestKey(const char* path, char* key, uint32_t capacity)
{
    // The same normalisation as the loader's, so that every spelling the loader accepts for a file
    // ("./x", "../x", "/x", backslashes) is checked against that file's record.
    if (!normalizeResourcePath(path, key, capacity))
        return false;
    // Changes the caller's buffer in place. The cast matters because tolower is undefined for
    // negative values, which a plain char above 127 can be.
    for (char* p = key; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return true;
}

// The comparison is case-sensitive, so the key must already be in lower case.
bool isDigestExempt(const char* key)
{
    const size_t keyLength = std::strlen(key);
    return keyLength > 3 && (endsWith(key, keyLength, ".dds") || endsWith(key, keyLength, ".zip") ||
                             endsWith(key, keyLength, ".cat") || endsWith(key, keyLength, ".bik"));
}

// Writes to digest only on success. For a three-byte file the hash runs over those bytes and then
// 00 00 00 03.
bool computeDataDigest(const void* bytes, uint32_t size, uint8_t digest[20])
{
    HCRYPTPROV provider = 0;
    // Opens the user's default key container. NTE_BAD_KEYSET can mean that it does not exist yet,
    // so one attempt is made to create it; any other error gives up.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, 0)) {
        if (GetLastError() != NTE_BAD_KEYSET ||
            !CryptAcquireContextW(&provider, nullptr, nullptr, PROV_DSS, CRYPT_NEWKEYSET))
            return false;
    }
    bool ok = false;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) {
        const BYTE sizeWord[4] = {static_cast<BYTE>(size >> 24), static_cast<BYTE>(size >> 16),
                                  static_cast<BYTE>(size >> 8), static_cast<BYTE>(size)};
        DWORD valueSize = 0;
        DWORD sizeLength = sizeof valueSize;
        // The hash is finished by the first read of its value, so both pieces of data must go in
        // before that. The size query supplies the buffer length, and fewer than 20 bytes counts
        // as failure.
        if (CryptHashData(hash, static_cast<const BYTE*>(bytes), size, 0) && CryptHashData(hash, sizeWord, 4, 0) &&
            CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&valueSize), &sizeLength, 0) &&
            valueSize >= 20) {
            BYTE* value = static_cast<BYTE*>(ZEMA::alignedMalloc16(valueSize));
            if (value && CryptGetHashParam(hash, HP_HASHVAL, value, &valueSize, 0) && valueSize >= 20) {
                std::memcpy(digest, value, 20);
                ok = true;
            }
            ZEMA::alignedFree(value);
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return ok;
}

bool verifyDataFileDigest(const char* path, const void* bytes, const uint32_t* length)
{
    if (!path || !length || *length == 0)
        return false;
    // The zero test above keeps this from wrapping to 4294967295. A length of 1 is an empty file,
    // which is hashed with size 0.
    const uint32_t size = *length - 1;   // the loader's added zero byte is not the file's
    char key[NAME_CAPACITY];
    if (!dataDigestKey(path, key, sizeof key))
        return false;
    // Tested before the lookup, so an exempt file passes even when the manifest has no record of
    // it.
    if (isDigestExempt(key))
        return true;
    // The digest is copied out under the lock, so the slow hashing runs without holding up other
    // threads and does not depend on the record still being there.
    Digest expected;
    {
        ScopedLock guard(g_manifestLock);
        auto found = manifest().find(key);
        // A file without a record fails just like a mismatch, so with an empty manifest every file
        // that is not exempt fails.
        if (found == manifest().end())
            return false;
        expected = found->second;
    }
    uint8_t actual[20];
    if (!computeDataDigest(bytes, size, actual))
        return false;
    return std::memcmp(actual, expected.data(), 20) == 0;
}
