// Callbacks and call results of the game-platform client.
//
// A callback is a notification record with a numeric id (k_iCallback of its record type); every
// object registered for that id receives it. A call result is the answer to one asynchronous call:
// the call returns a SteamAPICall_t handle, and only the object registered for that handle receives
// the answer. Both are delivered only inside SteamAPI_RunCallbacks, on the thread that calls it.
#pragma once

#include "steam_types.h"

namespace SteamStandIn {
class Client;
struct CallbackAccess;
}

class CCallbackBase {
public:
    CCallbackBase() = default;
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    // A callback record arrives.
    virtual void Run(void* pvParam) = 0;
    // A call result arrives for hSteamAPICall; bIOFailure is set when the call could not complete.
    virtual void Run(void* pvParam, bool bIOFailure, SteamAPICall_t hSteamAPICall) = 0;
    virtual int GetCallbackSizeBytes() = 0;

    int GetICallback() const { return m_iCallback; }
    bool IsRegistered() const { return (m_nCallbackFlags & k_ECallbackFlagsRegistered) != 0; }

protected:
    ~CCallbackBase() = default;

    enum { k_ECallbackFlagsRegistered = 0x01 };
    uint8 m_nCallbackFlags = 0;
    int m_iCallback = 0;

private:
    friend struct SteamStandIn::CallbackAccess;
    SteamStandIn::Client* m_pOwner = nullptr;   // the client the registration went to
};

// Registration goes to the current client (see steam_standin.h); unregistration finds it again.
void SteamAPI_RegisterCallback(CCallbackBase* pCallback, int iCallback);
void SteamAPI_UnregisterCallback(CCallbackBase* pCallback);
void SteamAPI_RegisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall);
void SteamAPI_UnregisterCallResult(CCallbackBase* pCallback, SteamAPICall_t hAPICall);

// A member callback: registers itself for P::k_iCallback on construction and unregisters on
// destruction, calling (pObj->*func)(record).
template <class T, class P>
class CCallback final : public CCallbackBase {
public:
    typedef void (T::*func_t)(P*);

    CCallback() = default;
    CCallback(T* pObj, func_t func) { Register(pObj, func); }
    ~CCallback() { Unregister(); }

    void Register(T* pObj, func_t func)
    {
        if (!pObj || !func) return;
        if (IsRegistered()) Unregister();
        m_pObj = pObj;
        m_Func = func;
        SteamAPI_RegisterCallback(this, P::k_iCallback);
    }
    void Unregister()
    {
        if (IsRegistered()) SteamAPI_UnregisterCallback(this);
    }

    void Run(void* pvParam) override { (m_pObj->*m_Func)(static_cast<P*>(pvParam)); }
    void Run(void* pvParam, bool, SteamAPICall_t) override { Run(pvParam); }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(P)); }

private:
    T* m_pObj = nullptr;
    func_t m_Func = nullptr;
};

// Declares a callback member `var` bound to the member function `func`, which is declared too:
//   STEAM_CALLBACK(MyClass, onLobbyJoin, GameLobbyJoinRequested_t, m_lobbyJoin);
#define STEAM_CALLBACK(thisclass, func, param, var) \
    CCallback<thisclass, param> var{this, &thisclass::func}; \
    void func(param* pParam)

// The answer to one asynchronous call, delivered to (pObj->*func)(record, bIOFailure).
template <class T, class P>
class CCallResult final : public CCallbackBase {
public:
    typedef void (T::*func_t)(P*, bool);

    CCallResult() { m_iCallback = P::k_iCallback; }
    ~CCallResult() { Cancel(); }

    void Set(SteamAPICall_t hAPICall, T* pObj, func_t func)
    {
        Cancel();
        m_hAPICall = hAPICall;
        m_pObj = pObj;
        m_Func = func;
        if (hAPICall != k_uAPICallInvalid) SteamAPI_RegisterCallResult(this, hAPICall);
    }
    bool IsActive() const { return m_hAPICall != k_uAPICallInvalid; }
    void Cancel()
    {
        if (m_hAPICall != k_uAPICallInvalid) {
            SteamAPI_UnregisterCallResult(this, m_hAPICall);
            m_hAPICall = k_uAPICallInvalid;
        }
    }

    void Run(void* pvParam) override { Run(pvParam, false, m_hAPICall); }
    void Run(void* pvParam, bool bIOFailure, SteamAPICall_t hSteamAPICall) override
    {
        if (hSteamAPICall != m_hAPICall) return;
        // Cleared first, so that the handler may issue the next call with the same object.
        m_hAPICall = k_uAPICallInvalid;
        (m_pObj->*m_Func)(static_cast<P*>(pvParam), bIOFailure);
    }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(P)); }

private:
    SteamAPICall_t m_hAPICall = k_uAPICallInvalid;
    T* m_pObj = nullptr;
    func_t m_Func = nullptr;
};
