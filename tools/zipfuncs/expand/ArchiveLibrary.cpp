// Loading libarchive by its run-time name. The name is the library's soname,
// never a path: the loader finds it on the library path and where the system
// keeps it, never in the current folder or beside an archive.
#include "expand/ArchiveLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zipfuncs {
namespace {

// Fills a table of libarchive function pointers at run time and hands it out. loadArchiveLibrary
// runs load once for the process; load opens the library, looks up each call through resolve, and
// copies the finished table into gLibrary only when nothing is missing. The same step sets
// gLoaded, which libarchive() checks before it returns the table. So loadArchiveLibrary must have
// succeeded before the first use of libarchive().
constexpr const char* kArchiveLibraryName = "libarchive.so.13";
constexpr const char* kArchivePackage = "libarchive13";

ArchiveLibrary gLibrary;
bool gLoaded = false;

// The pointer type is deduced from the slot, which the header declares from libarchive's own
// prototype, so the untyped address from dlsym is cast to the signature of that call. A slot
// paired with the wrong name would still compile, so each name must match its slot.
template <typename Function> void resolve(void* library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    // Only the first absent name is kept, while the lookups after it still run: when archive_errno
    // and archive_set_error are both absent, the message names archive_errno, which is looked up
    // first.
    if (slot == nullptr && missing.empty()) missing = name;
}

Outcome load(ArchiveLibrary& calls) {
    // RTLD_NOW binds the library's own undefined functions here, so a library that cannot be
    // completed fails now and not in the middle of an expansion. RTLD_LOCAL keeps its symbols out
    // of later lookups by other libraries; they are reached through this handle.
    void* library = ::dlopen(kArchiveLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept. It may
        // return null, which must not be added to a string.
        const char* reason = ::dlerror();
        return failure(kInternalFailure, std::string("expansion needs ") + kArchiveLibraryName + " (package " +
                                             kArchivePackage +
                                             "): " + (reason != nullptr ? reason : "it cannot be loaded"));
    }
    // Filled apart from the caller's table, so that a library lacking a call leaves that table as
    // it was, not half filled.
    ArchiveLibrary loaded;
    std::string missing;
    resolve(library, "archive_read_new", loaded.readNew, missing);
    resolve(library, "archive_read_free", loaded.readFree, missing);
    resolve(library, "archive_read_support_format_zip_seekable", loaded.readSupportFormatZipSeekable, missing);
    resolve(library, "archive_read_add_passphrase", loaded.readAddPassphrase, missing);
    resolve(library, "archive_read_set_callback_data", loaded.readSetCallbackData, missing);
    resolve(library, "archive_read_set_read_callback", loaded.readSetReadCallback, missing);
    resolve(library, "archive_read_set_seek_callback", loaded.readSetSeekCallback, missing);
    resolve(library, "archive_read_set_skip_callback", loaded.readSetSkipCallback, missing);
    resolve(library, "archive_read_open1", loaded.readOpen1, missing);
    resolve(library, "archive_read_next_header", loaded.readNextHeader, missing);
    resolve(library, "archive_read_data_block", loaded.readDataBlock, missing);
    resolve(library, "archive_write_disk_new", loaded.writeDiskNew, missing);
    resolve(library, "archive_write_disk_set_options", loaded.writeDiskSetOptions, missing);
    resolve(library, "archive_write_header", loaded.writeHeader, missing);
    resolve(library, "archive_write_data_block", loaded.writeDataBlock, missing);
    resolve(library, "archive_write_finish_entry", loaded.writeFinishEntry, missing);
    resolve(library, "archive_write_close", loaded.writeClose, missing);
    resolve(library, "archive_write_free", loaded.writeFree, missing);
    resolve(library, "archive_error_string", loaded.errorString, missing);
    resolve(library, "archive_errno", loaded.errorNumber, missing);
    resolve(library, "archive_set_error", loaded.setError, missing);
    resolve(library, "archive_entry_pathname", loaded.entryPathname, missing);
    resolve(library, "archive_entry_copy_pathname", loaded.entryCopyPathname, missing);
    resolve(library, "archive_entry_hardlink", loaded.entryHardlink, missing);
    resolve(library, "archive_entry_copy_hardlink", loaded.entryCopyHardlink, missing);
    resolve(library, "archive_entry_filetype", loaded.entryFiletype, missing);
    resolve(library, "archive_entry_set_filetype", loaded.entrySetFiletype, missing);
    resolve(library, "archive_entry_perm", loaded.entryPerm, missing);
    resolve(library, "archive_entry_set_perm", loaded.entrySetPerm, missing);
    resolve(library, "archive_entry_size", loaded.entrySize, missing);
    resolve(library, "archive_entry_size_is_set", loaded.entrySizeIsSet, missing);
    resolve(library, "archive_entry_is_encrypted", loaded.entryIsEncrypted, missing);
    resolve(library, "archive_entry_set_mtime", loaded.entrySetMtime, missing);
    resolve(library, "archive_entry_set_atime", loaded.entrySetAtime, missing);
    resolve(library, "archive_entry_unset_birthtime", loaded.entryUnsetBirthtime, missing);
    resolve(library, "archive_entry_unset_ctime", loaded.entryUnsetCtime, missing);
    // Kept loaded either way: a library once mapped may have started something of its own.
    if (!missing.empty())
        return failure(kInternalFailure, std::string(kArchiveLibraryName) + " has no " + missing +
                                             "; expansion needs " + kArchivePackage + " 3.2.1 or later");
    calls = loaded;
    return succeeded();
}

} // namespace

Outcome loadArchiveLibrary() {
    // Kept for the life of the process: each later call returns this first result, so a failed
    // load is not tried again.
    static Outcome outcome;
    static std::once_flag once;
    std::call_once(once, [] {
        outcome = load(gLibrary);
        // Set inside call_once, so a thread that has returned from loadArchiveLibrary sees both
        // this flag and the table written before it.
        gLoaded = !outcome.failed();
    });
    return outcome;
}

const ArchiveLibrary& libarchive() {
    // A call before a successful load would jump through a null pointer: end
    // the run plainly instead.
    if (!gLoaded) {
        std::fputs("zipfuncs: libarchive was used before it was loaded\n", stderr);
        std::abort();
    }
    return gLibrary;
}

} // namespace zipfuncs
