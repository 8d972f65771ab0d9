/*
 * Builds the zip and its catalogue from data held in memory: the folder walk fills a list of
 * entries, the writer puts them into the zip in list order, and the catalogue step opens the zip
 * again and reads the entry positions back from its directory. The catalogue therefore has to come
 * after the zip has been closed. A step stops at the first failure it detects, returns false and
 * leaves the reason in the error string, which may be null.
 */
#include "ArchivePacker.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace archivepack {

namespace {

// Returns false so that a caller can report and leave in one return statement.
bool failWith(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

std::string lowerCase(std::string text)
{
    // std::tolower is undefined for negative values, which a plain char above 127 may be, hence
    // the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void putLittleEndian(std::string& out, uint32_t value)
{
    // Shifting keeps the byte order independent of the machine: 260 (0x104) is written as 04 01 00
    // 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

} // namespace

bool collectFolder(const std::string& folder, std::vector<Entry>* entries, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return failWith(error, "not a folder: " + folder);
    // Collected apart, so that a failure leaves the caller's list as it was.
    std::vector<Entry> found;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        Entry entry;
        entry.name = lowerCase(fs::relative(it->path(), folder).generic_string());
        std::ifstream in(it->path(), std::ios::binary);
        entry.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened yields no bytes either and is refused here too.
        if (entry.bytes.empty())
            return failWith(error, "empty file cannot be archived: " + it->path().string());
        found.push_back(std::move(entry));
    }
    if (ec)
        return failWith(error, "cannot read " + folder + ": " + ec.message());
    // Sorting brings equal names together, so comparing neighbours is enough: "A.txt" and "a.txt"
    // both arrive as "a.txt".
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (size_t i = 1; i < found.size(); ++i)
        if (found[i].name == found[i - 1].name)
            return failWith(error, "two files differ only in case: " + found[i].name);
    entries->insert(entries->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return true;
}

bool writeArchive(const std::string& zipPath, const std::vector<Entry>& entries, const std::string& cataloguePath,
                  bool compress, std::string* error)
{
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return failWith(error, "cannot create " + zipPath);
    for (const Entry& entry : entries) {
        zip_fileinfo info = {};
        bool ok = zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      compress ? Z_DEFLATED : 0, compress ? Z_DEFAULT_COMPRESSION : 0) == ZIP_OK;
        ok = ok && (entry.bytes.empty() ||
                    zipWriteInFileInZip(zip, entry.bytes.data(), static_cast<unsigned>(entry.bytes.size())) == ZIP_OK);
        // The close call stands first in the condition so that it runs even after a failed write.
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
        if (!ok) {
            zipClose(zip, nullptr);
            return failWith(error, "cannot write " + entry.name + " into " + zipPath);
        }
    }
    // Closing writes the zip's central directory, without which the entries cannot be found.
    if (zipClose(zip, nullptr) != ZIP_OK)
        return failWith(error, "cannot finish " + zipPath);
    return cataloguePath.empty() || writeCatalogue(zipPath, cataloguePath, error);
}

bool writeCatalogue(const std::string& zipPath, const std::string& cataloguePath, std::string* error)
{
    unzFile zip = unzOpen(zipPath.c_str());
    if (!zip)
        return failWith(error, "cannot open " + zipPath);
    std::string catalogue;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        char name[1024];
        unz_file_info info;
        unz_file_pos position;
        // The 260 limit also keeps the name well inside the buffer, so it is never cut short.
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= 260 || unzGetFilePos(zip, &position) != UNZ_OK) {
            unzClose(zip);
            return failWith(error, "unreadable or too long entry name in " + zipPath);
        }
        const std::string key = lowerCase(std::string(name, info.size_filename));
        putLittleEndian(catalogue, static_cast<uint32_t>(key.size()));
        catalogue += key;
        putLittleEndian(catalogue, static_cast<uint32_t>(position.pos_in_zip_directory));
        putLittleEndian(catalogue, static_cast<uint32_t>(position.num_of_file));
    }
    unzClose(zip);
    std::ofstream out(cataloguePath, std::ios::binary | std::ios::trunc);
    out.write(catalogue.data(), static_cast<std::streamsize>(catalogue.size()));
    if (!out)
        return failWith(error, "cannot write " + cataloguePath);
    return true;
}

} // namespace archivepack
