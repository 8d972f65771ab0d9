// Base types, constants and macros of the Windows API, as the rest of the program uses them.
// Our own Linux stand-in: sizes follow the Windows ABI where a file or a caller depends on them
// (DWORD and LONG are 32 bits), handles are pointers.
#pragma once

#include <cstdint>
#include <cstddef>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define DECLSPEC_IMPORT

// Maps the Windows names for integers, text, handles, error codes and small records onto plain C++
// types, so code written against the Windows API builds on Linux. The 32-bit names rest on
// fixed-width integers because Linux's own long is 64 bits on 64-bit targets. The _PTR names,
// WPARAM, LPARAM and LRESULT follow the pointer width, so a pointer survives a trip through them
// but not through DWORD or LONG. The macros further down split, join and test these values by
// casts alone.
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef intptr_t INT_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef int32_t HRESULT;
typedef float FLOAT;
typedef char CHAR;
// Linux's wchar_t is 32 bits, so L"..." literals don't fit this type; u"..." literals do.
typedef char16_t WCHAR;   // wide text is UTF-16 on every platform of this program
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef volatile LONG* PVLONG;

typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// Each tag names a separate incomplete struct, so passing an HWND where an HDC is expected fails
// to compile. Any of them still converts silently to the untyped HANDLE.
struct HWND__;      typedef HWND__* HWND;
struct HINSTANCE__; typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;     typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HMONITOR__;  typedef HMONITOR__* HMONITOR;
struct HBRUSH__;    typedef HBRUSH__* HBRUSH;
struct HMENU__;     typedef HMENU__* HMENU;
struct HDC__;       typedef HDC__* HDC;
struct HRSRC__;     typedef HRSRC__* HRSRC;
typedef HANDLE HGLOBAL;
struct HKEY__;      typedef HKEY__* HKEY;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INFINITE 0xFFFFFFFFu
// All bits set, not null, so a null test alone doesn't catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

#define WAIT_OBJECT_0  0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT   0x00000102u
#define WAIT_FAILED    0xFFFFFFFFu

#define ERROR_SUCCESS             0u
#define ERROR_FILE_NOT_FOUND      2u
#define ERROR_PATH_NOT_FOUND      3u
#define ERROR_ACCESS_DENIED       5u
#define ERROR_INVALID_HANDLE      6u
#define ERROR_NOT_ENOUGH_MEMORY   8u
#define ERROR_WRITE_PROTECT       19u
#define ERROR_SHARING_VIOLATION   32u
#define ERROR_HANDLE_EOF          38u
#define ERROR_NOT_SUPPORTED       50u
#define ERROR_FILE_EXISTS         80u
#define ERROR_INVALID_PARAMETER   87u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_ALREADY_EXISTS      183u
#define ERROR_MORE_DATA           234u
#define ERROR_NO_MORE_ITEMS       259u
#define ERROR_NOT_FOUND           1168u

#define S_OK          static_cast<HRESULT>(0)
// Not negative, so SUCCEEDED accepts it; compare with S_OK to tell the two apart.
#define S_FALSE       static_cast<HRESULT>(1)
#define E_NOTIMPL     static_cast<HRESULT>(0x80004001u)
#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER     static_cast<HRESULT>(0x80004003u)
#define E_FAIL        static_cast<HRESULT>(0x80004005u)
#define E_OUTOFMEMORY static_cast<HRESULT>(0x8007000Eu)
#define E_INVALIDARG  static_cast<HRESULT>(0x80070057u)
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr)    (static_cast<HRESULT>(hr) < 0)
// MAKE_HRESULT(1, 7, 0x57) gives 0x80070057, the value of E_INVALIDARG. The fields aren't masked,
// so a code above 0xFFFF would spill into the facility.
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code))

// The result is unsigned: a packed -5 comes back as 65531 until it is cast to short.
#define LOWORD(l) static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff)
#define HIWORD(l) static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff)
#define LOBYTE(w) static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff)
// Narrowing to WORD first keeps a negative low half from overwriting the high one: MAKELONG(-1, 2)
// is 0x0002FFFF.
#define MAKELONG(a, b) static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16))
// The first character lands in the lowest byte: 'D','X','T','1' gives 0x31545844, which
// little-endian memory holds in reading order.
#define MAKEFOURCC(a, b, c, d) \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

typedef union _LARGE_INTEGER {
    // The low half comes first to match little-endian storage: QuadPart 0x100000002 reads as
    // LowPart 2, HighPart 1.
    struct { DWORD LowPart; LONG HighPart; } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef struct tagRECT { LONG left, top, right, bottom; } RECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT { LONG x, y; } POINT, *LPPOINT;
typedef struct tagSIZE { LONG cx, cy; } SIZE, *LPSIZE;

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b)
{
    // The fields are compared one by one, cheapest first; the eight tail bytes are read only when
    // these agree.
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// Base of the COM-style interfaces the stand-ins hand out (Direct3D, DirectInput, WMI ...).
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
protected:
    // Protected, so deleting through an IUnknown pointer doesn't compile; holders give up a
    // reference with Release instead.
    virtual ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
