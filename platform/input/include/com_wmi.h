// The COM run-time, BSTR and VARIANT calls the WMI device query needs. Our own Linux stand-in:
// COM is counted per thread; the only class it can create is the WMI locator (wbemidl.h).
#pragma once

#include "win32_types.h"

typedef int16_t SHORT;
typedef double DOUBLE;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
// A length-prefixed UTF-16 string; the pointer points at the first character, and the text is
// followed by a terminating 0 as well.
typedef OLECHAR* BSTR;
typedef unsigned short VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef void* RPC_AUTH_IDENTITY_HANDLE;

#define VARIANT_TRUE  static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

#define CO_E_NOTINITIALIZED   static_cast<HRESULT>(0x800401F0u)
#define RPC_E_CHANGED_MODE    static_cast<HRESULT>(0x80010106u)
#define REGDB_E_CLASSNOTREG   static_cast<HRESULT>(0x80040154u)
#define CLASS_E_NOAGGREGATION static_cast<HRESULT>(0x80040110u)

#define COINIT_MULTITHREADED     0x0u
#define COINIT_APARTMENTTHREADED 0x2u

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_LOCAL_SERVER  0x4u
#define CLSCTX_ALL           0x17u

#define RPC_C_AUTHN_NONE  0u
#define RPC_C_AUTHN_WINNT 10u
#define RPC_C_AUTHZ_NONE  0u
#define RPC_C_AUTHN_LEVEL_DEFAULT 0u
#define RPC_C_AUTHN_LEVEL_CALL    3u
#define RPC_C_IMP_LEVEL_IMPERSONATE 3u
#define EOAC_NONE 0u

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_UI4 = 19,
};

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        ULONG ulVal;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
} VARIANT, *LPVARIANT;
typedef VARIANT VARIANTARG;

HRESULT WINAPI CoInitialize(LPVOID reserved);
HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit);
void WINAPI CoUninitialize();
HRESULT WINAPI CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* out);
HRESULT WINAPI CoSetProxyBlanket(IUnknown* proxy, DWORD authnSvc, DWORD authzSvc, OLECHAR* serverPrincipalName,
                                 DWORD authnLevel, DWORD impLevel, RPC_AUTH_IDENTITY_HANDLE authInfo,
                                 DWORD capabilities);

BSTR WINAPI SysAllocString(const OLECHAR* text);
void WINAPI SysFreeString(BSTR text);
UINT WINAPI SysStringLen(BSTR text);

void WINAPI VariantInit(VARIANTARG* value);
HRESULT WINAPI VariantClear(VARIANTARG* value);
