// Expanding the archives that hold only what our own reader knows, without
// libarchive: entries stored or deflated, plain or WinZip AES around either,
// files, folders and symbolic links, in one archive of one part. Everything
// else (other methods, traditional encryption, devices and pipes, an end
// record that could be read two ways, entries that overlap the directory, a
// name that holds a NUL or a backslash, ...) is left to libarchive: the choice
// is made for the whole archive before anything is judged or written.
//
// The names are judged as libarchive's path judges them (EntryPaths), in
// memory that does not grow with the names (NameHashes). Entries are written
// below the staging folder's descriptor only, one name at a time, never
// following a link and never over an item (O_EXCL); folders first, then the
// files and links on the worker pool, then the folders' modes and times. Each
// entry's size is checked against the declared one as it is inflated (a bomb
// stops there) and its CRC at the end: either failing fails the expansion.
#pragma once

#include "ExitStatus.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zipfuncs {

struct NativeSettings {
    int archiveFd = -1;
    std::uint64_t archiveSize = 0;
    bool withPassword = false;    // "unzipdecrypt": WinZip AES entries are read
    const std::string* password;  // of the request, when withPassword
    int wrongPasswordStatus = 0;  // what a wrong password gives
    mode_t umask = 022;           // of the process
    unsigned long long block = 1; // the destination's unit of room
};

class NativeExpansion {
public:
    explicit NativeExpansion(const NativeSettings& settings);
    ~NativeExpansion();
    NativeExpansion(const NativeExpansion&) = delete;
    NativeExpansion& operator=(const NativeExpansion&) = delete;

    // Reads the directory and judges every entry. False: the archive holds
    // something left to libarchive, and `judged` is untouched. True: `judged`
    // says whether the archive may be expanded (a refusal is the status and
    // message libarchive's path gives).
    bool judge(Outcome& judged);
    // The room the declared sizes take, in whole blocks (after judge()).
    unsigned long long neededBytes() const;
    // Writes every entry below the staging folder open at `stagingFd`.
    Outcome write(int stagingFd);

    struct State; // what the readings and the workers share

private:
    std::unique_ptr<State> state_;
};

} // namespace zipfuncs
