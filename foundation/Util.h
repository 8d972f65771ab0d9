// Small utilities every game subsystem uses: integer text, text comparison, assertion reports,
// the fatal check and the one process-wide random-number generator.
#pragma once

#include <cstdint>

// Decimal text of `value` into `destination` (at least 12 bytes), zero-terminated; returns the
// number of characters written (the terminator not counted).
int intToString(int32_t value, char* destination);

// 0 when both zero-terminated texts are equal byte for byte, -1 or 1 otherwise.
int compareStrings(const char* a, const char* b);

// Prints an assertion report to standard output and returns; the caller carries on.
void logAssert(const char* expression, const char* file, const char* function, int line,
               const char* format, ...) __attribute__((format(printf, 5, 6)));
// The same report without a message.
void printAssert(const char* expression, const char* file, const char* function, int line);
// Does nothing when `condition` holds; otherwise the program stops with a diagnostic.
void fatalCheck(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The process-wide generator. Online play depends on its exact sequence: both machines seed it
// alike, and battle rules draw from it in action order only.
void seedRandom(uint32_t seed);
uint32_t randomNext();
// randomNext() modulo n, or 0 without drawing when n is 0.
uint32_t randomBelow(uint32_t n);

// Cosmetic variation only (never battle rules): a cheap sequence that starts at 1337.
int32_t cheapRandomStep();
// Restarts the cosmetic sequence (a seed of 0 becomes 1337); the battle generator is untouched.
void seedCheapRandom(uint32_t seed);

// Whole generator state, so that tests and the battle's replay checks can compare and restore it.
struct RandomState {
    uint32_t mt[624];
    uint32_t index;
};
RandomState getRandomState();
void setRandomState(const RandomState& state);
