// The backup queue: the only path by which the game writes or reads saved files. Saves and loads
// become requests to the platform save service, at most ten at a time in a ring of request records
// the queue owns; the current request is polled once a frame, and a failed one records the error,
// shows a message and drops every queued request.
//
// A request reaches the service only once every request ahead of it has landed: a save is often a
// slot file and then the progress file that lists it, and the progress file must never be written
// when the slot file it lists was not.
//
// A save takes a copy of the caller's bytes when it is queued, so the file written is the image of
// that moment whatever the game changes meanwhile; a load lands in the caller's buffer only once it
// has succeeded.
#pragma once

#include <cstdint>

namespace Backup {

constexpr int32_t CAPACITY = 10;
constexpr float LONE_SAVE_HOLD_SECONDS = 3.0f;

enum FileType : int32_t { FILE_GAME = 0, FILE_SAVE = 1, FILE_SYSTEM = 2 };
enum PromptState : int32_t { PROMPT_NONE = 0, PROMPT_REQUESTED = 1, PROMPT_SHOWN = 2, PROMPT_CLOSED = 3 };

bool init();
void shutdown();
bool save(int32_t type, int32_t user, int32_t slot, const void* data, int32_t size, const char16_t* description);
// When given, *landed becomes true once the file has been copied into the buffer.
bool load(int32_t type, int32_t user, int32_t slot, void* buffer, int32_t size, bool* landed = nullptr);
void update(float dt);
bool isActive();
bool saveSlotExists(int32_t user, int32_t slot);
bool gameFileExists(int32_t user);
void acknowledgeError();
bool isServiceReady();
void onPromptClosed();
void completeRequest();

// How a save ended: written whole, failed in the service, or dropped from the queue unwritten
// because a request ahead of it failed.
enum SaveOutcome : int32_t { SAVE_LANDED = 0, SAVE_FAILED = 1, SAVE_ABANDONED = 2 };
// Told of every save's end (null: nobody).
void setSaveOutcomeHandler(void (*handler)(int32_t type, int32_t user, int32_t outcome));

// Shared with the save data store.
int32_t getSaveError();
void setSaveError(int32_t error);
int32_t getPromptState();
void setPromptState(int32_t state);
bool getQuickComplete();
void setQuickComplete(bool flag);
int32_t queuedCount();
bool isInitialised();
// The texts of the latest call (UTF-8).
const char* fileName();
const char* title();

}  // namespace Backup
