// One mounted zip archive: its entry index (from its ".cat" catalogue, else from the zip's own
// directory) and whole-entry reads through the zip reader, which reads the archive through engine
// streams (the archive file on disk, or a copy of it held in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <minizip/unzip.h>

#include "engine/core/PMemory.h"

class ZipArchive : public ZEMA::PMemoryBase {
public:
    static constexpr uint32_t PATH_CAPACITY = 260;

    // Copies the paths (the catalogue path may be null); nothing is opened yet.
    ZipArchive(const char* cataloguePath, const char* archivePath, const char* mountPrefix, bool useIndex,
               bool inMemory);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the zip and fills the index: from the catalogue when it reads without damage, else
    // from the zip's directory. False when the zip is already open or cannot be opened.
    bool buildIndex();
    // The whole entry followed by one zero byte (counted in *outLength): in the caller's buffer
    // when given (its capacity must be the entry's size + 1), else in a new engine block. Null
    // when the entry is missing, empty, cut short or fails its check, never with partial data.
    void* readFile(const char* entryName, uint32_t* outLength, void* buffer, uint32_t capacity);
    bool exists(const char* entryName);
    // True when the zip reader closed the archive; the index is emptied either way.
    bool closeZip();
    // Closes the zip when open and frees the catalogue path and the index.
    void close();

    const char* mountPrefix() const { return m_mountPrefix; }
    const char* archivePath() const { return m_archivePath; }
    const char* cataloguePath() const { return m_cataloguePath; }
    bool isOpen() const { return m_zip != nullptr; }
    bool usesIndex() const { return m_useIndex; }
    bool inMemory() const { return m_inMemory; }
    // True when the last buildIndex filled the index from the catalogue.
    bool indexFromCatalogue() const { return m_indexFromCatalogue; }
    size_t indexSize() const { return m_index.size(); }

private:
    bool readCatalogue();
    void scanDirectory();
    // Positions the zip reader on the entry; false when the archive does not hold it.
    bool locate(const char* entryName);
    // Whether the entry's sizes fit the archive and its method, for the data starting at dataStart.
    bool sizesPlausible(const unz_file_info& info, uint64_t dataStart) const;

    char m_mountPrefix[PATH_CAPACITY];
    char m_archivePath[PATH_CAPACITY];
    unzFile m_zip = nullptr;
    void* m_stream = nullptr;   // the zip reader's stream handle while the zip is open
    zlib_filefunc_def m_fileFunctions;
    std::map<std::string, unz_file_pos> m_index;
    char* m_cataloguePath = nullptr;
    bool m_useIndex;
    bool m_inMemory;
    bool m_indexFromCatalogue = false;
};

// The zip reader's file callbacks over engine streams. The stream handle they pass around is a
// small record of ours that keeps the logical read position, which the engine's buffered streams
// do not report.
voidpf zipOpenFileStream(voidpf opaque, const char* fileName, int mode);
voidpf zipOpenMemoryStream(voidpf opaque, const char* fileName, int mode);
uLong zipRead(voidpf opaque, voidpf stream, void* buffer, uLong size);
uLong zipWrite(voidpf opaque, voidpf stream, const void* buffer, uLong size);
long zipTell(voidpf opaque, voidpf stream);
long zipSeek(voidpf opaque, voidpf stream, uLong offset, int origin);
int zipClose(voidpf opaque, voidpf stream);
int zipError(voidpf opaque, voidpf stream);

// Where the zip layer's own records are allocated. The system's zip reader allocates from the C
// heap and offers no hooks; the archive layer's own records for the zip reader use these.
using ZipAllocFunction = void* (*)(size_t);
using ZipFreeFunction = void* (*)(void*);
void setZipAllocHook(ZipAllocFunction allocate);
void setZipFreeHook(ZipFreeFunction release);
void* zipAlloc(size_t size);
void zipFree(void* block);
