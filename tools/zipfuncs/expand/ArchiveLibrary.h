// libarchive, loaded the first time an archive is expanded rather than with
// the helper: compression and encryption never read through it, and every run
// would otherwise pay for mapping libarchive and the ten libraries it brings
// (ICU, libxml2, nettle, the compressors) before any work. Answers the calls
// the expansion makes; never unloads what it loaded.
#pragma once

#include "ExitStatus.h"

#include <archive.h>
#include <archive_entry.h>

namespace zipfuncs {

// The libarchive calls of the expansion, resolved from the loaded library.
struct ArchiveLibrary {
    decltype(&::archive_read_new) readNew = nullptr;
    decltype(&::archive_read_free) readFree = nullptr;
    decltype(&::archive_read_support_format_zip_seekable) readSupportFormatZipSeekable = nullptr;
    decltype(&::archive_read_add_passphrase) readAddPassphrase = nullptr;
    decltype(&::archive_read_set_callback_data) readSetCallbackData = nullptr;
    decltype(&::archive_read_set_read_callback) readSetReadCallback = nullptr;
    decltype(&::archive_read_set_seek_callback) readSetSeekCallback = nullptr;
    decltype(&::archive_read_set_skip_callback) readSetSkipCallback = nullptr;
    decltype(&::archive_read_open1) readOpen1 = nullptr;
    decltype(&::archive_read_next_header) readNextHeader = nullptr;
    decltype(&::archive_read_data_block) readDataBlock = nullptr;
    decltype(&::archive_write_disk_new) writeDiskNew = nullptr;
    decltype(&::archive_write_disk_set_options) writeDiskSetOptions = nullptr;
    decltype(&::archive_write_header) writeHeader = nullptr;
    decltype(&::archive_write_data_block) writeDataBlock = nullptr;
    decltype(&::archive_write_finish_entry) writeFinishEntry = nullptr;
    decltype(&::archive_write_close) writeClose = nullptr;
    decltype(&::archive_write_free) writeFree = nullptr;
    decltype(&::archive_error_string) errorString = nullptr;
    decltype(&::archive_errno) errorNumber = nullptr;
    decltype(&::archive_set_error) setError = nullptr;
    decltype(&::archive_entry_pathname) entryPathname = nullptr;
    decltype(&::archive_entry_copy_pathname) entryCopyPathname = nullptr;
    decltype(&::archive_entry_hardlink) entryHardlink = nullptr;
    decltype(&::archive_entry_copy_hardlink) entryCopyHardlink = nullptr;
    decltype(&::archive_entry_filetype) entryFiletype = nullptr;
    decltype(&::archive_entry_set_filetype) entrySetFiletype = nullptr;
    decltype(&::archive_entry_perm) entryPerm = nullptr;
    decltype(&::archive_entry_set_perm) entrySetPerm = nullptr;
    decltype(&::archive_entry_size) entrySize = nullptr;
    decltype(&::archive_entry_size_is_set) entrySizeIsSet = nullptr;
    decltype(&::archive_entry_is_encrypted) entryIsEncrypted = nullptr;
    decltype(&::archive_entry_set_mtime) entrySetMtime = nullptr;
    decltype(&::archive_entry_set_atime) entrySetAtime = nullptr;
    decltype(&::archive_entry_unset_birthtime) entryUnsetBirthtime = nullptr;
    decltype(&::archive_entry_unset_ctime) entryUnsetCtime = nullptr;
};

// Loads the library the first time (once for the process, whichever thread
// asks); the failure to end the run with when it cannot be loaded or lacks a
// call, with the package that brings it.
Outcome loadArchiveLibrary();

// The calls of the loaded library; only after loadArchiveLibrary() succeeded.
const ArchiveLibrary& libarchive();

} // namespace zipfuncs
