// The data-file digest test: every data file the game loads with the test on must match the
// SHA-1 digest that the program's manifest (its resource 104) lists for it. Textures, archives,
// catalogues and videos are exempt.
#pragma once

#include <cstdint>

// The program leaves the test on. Tests of other subsystems, which load files that no manifest
// lists, switch it off for their process.
void setDataDigestTestEnabled(bool enabled);
bool isDataDigestTestEnabled();

// Adds the manifest's records (32-bit big-endian name length, name, 32-bit big-endian digest
// length 20, digest) to the process-wide manifest. Reading stops at the first damaged record; the
// records before it stay.
void loadDataDigestManifest(const uint8_t* bytes, const uint32_t* length);
// Reads the manifest that the program carries as its resource 104 (RCDATA); false when it has none.
bool loadDataDigestManifestFromProgram();
// Forgets every record (tests).
void clearDataDigestManifest();
uint32_t dataDigestManifestSize();

// True once a manifest is loaded: the program then runs on the game's own data, in which a file the
// game cannot do without (the string table, the GUI scheme, a screen layout) missing stops the game.
// Test fixtures, which build only the files their test needs, load none.
bool isShippedDataRequired();

// True when the file passes: its path is exempt, or its manifest digest matches. `length` is the
// loader's length, which counts the zero byte the loader adds after the file's bytes.
bool verifyDataFileDigest(const char* path, const void* bytes, const uint32_t* length);

// The manifest key of a requested path: normalised as the loader does it, then lower case. False
// when the path does not fit a path buffer.
bool dataDigestKey(const char* path, char* key, uint32_t capacity);

// True when a manifest key (see dataDigestKey) names a file that the test lets through unchecked:
// textures, archives, catalogues and videos.
bool isDigestExempt(const char* key);

// The digest the test expects of a file: SHA-1 over its bytes followed by their count as a 32-bit
// big-endian word. The manifest tool computes the same.
bool computeDataDigest(const void* bytes, uint32_t size, uint8_t digest[20]);
