// CryptoAPI: a provider context and SHA-1 hash objects, as the data-file digest test uses them.
#pragma once

#include "win32_types.h"

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTHASH;
typedef ULONG_PTR HCRYPTKEY;
typedef unsigned int ALG_ID;

#define PROV_RSA_FULL      1u
#define PROV_DSS           3u
#define CRYPT_NEWKEYSET    0x00000008u
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CALG_SHA1          0x00008004u
#define HP_ALGID           0x0001u
#define HP_HASHVAL         0x0002u
#define HP_HASHSIZE        0x0004u

#define NTE_BAD_ALGID      0x80090008u
#define NTE_BAD_TYPE       0x8009000Au
#define NTE_BAD_KEYSET     0x80090016u
#define NTE_EXISTS         0x8009000Fu
#define NTE_BAD_HASH       0x80090002u
#define NTE_BAD_FLAGS      0x80090009u
#define NTE_BAD_UID        0x80090001u

// The user's default key set does not exist until a context is acquired with CRYPT_NEWKEYSET
// (or CRYPT_VERIFYCONTEXT, which needs none); it then lasts for the life of the process. Failures
// set the last error (GetLastError). PROV_RSA_FULL and PROV_DSS are known; both hash SHA-1.
BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD providerType,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHSIZE gives the value's size as a DWORD; HP_HASHVAL the value, after which the hash takes
// no more data. A null `data` asks only for the size; too small a buffer fails with ERROR_MORE_DATA.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// Stand-in extension (no Windows counterpart): forgets the default key set, so that tests can
// watch the first acquisition fail with NTE_BAD_KEYSET.
void Win32CryptResetKeySets();
