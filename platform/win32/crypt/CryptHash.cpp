// CryptoAPI contexts and SHA-1 hash objects over libcrypto's EVP digests.
#include "windows.h"

#include <openssl/evp.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

// Holds the provider type given to CryptAcquireContextW. The address of this object, cast to an
// integer, is the HCRYPTPROV handed to the caller.
struct Context {
    DWORD type;
};

// State of one SHA-1 computation. The hash owns digest and frees it in CryptDestroyHash, but
// merely borrows context. value and valueSize mean nothing until finish() has set finished.
struct Hash {
    Context* context;
    EVP_MD_CTX* digest;
    bool finished;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int valueSize;
};

// Handles are pointers; only the ones handed out are accepted back, so a stale or made-up handle
// fails with ERROR_INVALID_HANDLE instead of being followed.
std::mutex& handleLock()
{
    static std::mutex lock;
    return lock;
}
// Reached through addHandle, removeHandle and isLive, which take handleLock() first; the set
// itself has no locking.
std::unordered_set<ULONG_PTR>& liveHandles()
{
    static std::unordered_set<ULONG_PTR> handles;
    return handles;
}

void addHandle(ULONG_PTR handle)
{
    std::lock_guard<std::mutex> guard(handleLock());
    liveHandles().insert(handle);
}
// Lookup and removal share one lock, so if two threads release the same handle, one gets true and
// goes on to delete the object while the other gets false.
bool removeHandle(ULONG_PTR handle)
{
    std::lock_guard<std::mutex> guard(handleLock());
    return liveHandles().erase(handle) != 0;
}
bool isLive(ULONG_PTR handle)
{
    std::lock_guard<std::mutex> guard(handleLock());
    return handle != 0 && liveHandles().count(handle) != 0;
}

// Set by a successful CRYPT_NEWKEYSET and cleared by Win32CryptResetKeySets. Releasing a context
// does not change it.
std::atomic<bool> g_defaultKeySetExists{false};

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Ends the digest once and keeps the result in value, because EVP_DigestFinal_ex must not be
// repeated without a new init. Later calls return at once, so the value can be read many times.
bool finish(Hash* hash)
{
    if (hash->finished)
        return true;
    if (EVP_DigestFinal_ex(hash->digest, hash->value, &hash->valueSize) != 1)
        return false;
    hash->finished = true;
    return true;
}

} // namespace

// Contexts acquired earlier stay valid, since the set of live handles is not touched.
void Win32CryptResetKeySets()
{
    g_defaultKeySetExists.store(false);
}

BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD providerType,
                          DWORD flags)
{
    (void)providerName;
    if (!provider)
        return fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    if (providerType != PROV_DSS && providerType != PROV_RSA_FULL)
        return fail(NTE_BAD_TYPE);
    if (flags & ~(CRYPT_NEWKEYSET | CRYPT_VERIFYCONTEXT))
        return fail(NTE_BAD_FLAGS);
    // Named containers are not kept by the stand-in; only the user's default one.
    if (container && container[0])
        return fail(NTE_BAD_KEYSET);
    // With CRYPT_VERIFYCONTEXT the key set is neither required nor created, whatever
    // g_defaultKeySetExists says.
    if (!(flags & CRYPT_VERIFYCONTEXT)) {
        if (flags & CRYPT_NEWKEYSET) {
            // exchange tests and sets in one step: of two threads creating the key set at once,
            // one gets NTE_EXISTS.
            if (g_defaultKeySetExists.exchange(true))
                return fail(NTE_EXISTS);
        } else if (!g_defaultKeySetExists.load()) {
            return fail(NTE_BAD_KEYSET);
        }
    }
    Context* context = new (std::nothrow) Context{providerType};
    if (!context)
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    *provider = reinterpret_cast<HCRYPTPROV>(context);
    addHandle(*provider);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
    if (flags != 0)
        return fail(NTE_BAD_FLAGS);
    // The handle leaves the set before the delete, so isLive stops accepting the address before
    // its memory is freed.
    if (!removeHandle(provider))
        return fail(ERROR_INVALID_HANDLE);
    delete reinterpret_cast<Context*>(provider);
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash)
{
    if (!hash)
        return fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (!isLive(provider))
        return fail(NTE_BAD_UID);
    if (algorithm != CALG_SHA1)
        return fail(NTE_BAD_ALGID);
    if (key != 0 || flags != 0)
        return fail(NTE_BAD_FLAGS);
    Hash* object = new (std::nothrow) Hash{reinterpret_cast<Context*>(provider), EVP_MD_CTX_new(), false, {}, 0};
    // One cleanup path serves a failed allocation, a missing digest context and a failed init.
    // EVP_MD_CTX_free accepts null, so a half-built object needs no further test.
    if (!object || !object->digest || EVP_DigestInit_ex(object->digest, EVP_sha1(), nullptr) != 1) {
        if (object)
            EVP_MD_CTX_free(object->digest);
        delete object;
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *hash = reinterpret_cast<HCRYPTHASH>(object);
    addHandle(*hash);
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags)
{
    if (!isLive(hash))
        return fail(ERROR_INVALID_HANDLE);
    if (flags != 0)
        return fail(NTE_BAD_FLAGS);
    if (!data && length)
        return fail(ERROR_INVALID_PARAMETER);
    Hash* object = reinterpret_cast<Hash*>(hash);
    if (object->finished)
        return fail(NTE_BAD_HASH);   // the value was read: the hash takes no more data
    // An empty block succeeds without calling libcrypto, even with null data. The finished test
    // comes first, so after the value was read even an empty block gets NTE_BAD_HASH.
    if (length && EVP_DigestUpdate(object->digest, data, length) != 1)
        return fail(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags)
{
    if (!isLive(hash))
        return fail(ERROR_INVALID_HANDLE);
    if (!length || flags != 0)
        return fail(ERROR_INVALID_PARAMETER);
    Hash* object = reinterpret_cast<Hash*>(hash);
    DWORD size = 0;
    BYTE word[4];
    const BYTE* source = nullptr;
    switch (parameter) {
    case HP_ALGID:
    case HP_HASHSIZE: {
        const DWORD value = parameter == HP_ALGID ? CALG_SHA1 : static_cast<DWORD>(EVP_MD_size(EVP_sha1()));
        std::memcpy(word, &value, sizeof value);   // a DWORD, read back as one by the caller
        source = word;
        size = 4;
        break;
    }
    case HP_HASHVAL:
        // A size query answers 20 for SHA-1 and returns before finish(), so the hash can still
        // take data afterwards.
        if (!data) {
            *length = static_cast<DWORD>(EVP_MD_size(EVP_sha1()));
            return TRUE;
        }
        if (!finish(object))
            return fail(NTE_BAD_HASH);
        source = object->value;
        size = object->valueSize;
        break;
    default:
        return fail(NTE_BAD_TYPE);
    }
    if (!data) {
        *length = size;
        return TRUE;
    }
    // Nothing is copied into a short buffer. With *length 10 for HP_HASHVAL, the caller gets 20
    // back and ERROR_MORE_DATA. The hash is already finished by then, so a second call with 20
    // bytes reads the stored value.
    if (*length < size) {
        *length = size;
        return fail(ERROR_MORE_DATA);
    }
    for (DWORD i = 0; i < size; ++i)
        data[i] = source[i];
    *length = size;
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH hash)
{
    if (!removeHandle(hash))
        return fail(ERROR_INVALID_HANDLE);
    Hash* object = reinterpret_cast<Hash*>(hash);
    EVP_MD_CTX_free(object->digest);
    delete object;
    return TRUE;
}
