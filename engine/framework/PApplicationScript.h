// How the framework application reaches scripted playback: the playback plugs its proxy in here.
// Until it does, an "@" first argument is dropped and the normal frame step runs.
#pragma once

class PApplication;
class PApplicationScriptProxy;

struct PApplicationScriptHooks {
    // A proxy for the script file (null when none could be made).
    PApplicationScriptProxy* (*create)(PApplication* application, const char* fileName) = nullptr;
    bool (*hasScript)(PApplicationScriptProxy* proxy) = nullptr;
    bool (*runNextCommand)(PApplicationScriptProxy* proxy) = nullptr;
    void (*destroy)(PApplicationScriptProxy* proxy) = nullptr;

    static PApplicationScriptHooks& installed();
};
