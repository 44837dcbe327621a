// libmount, loaded the first time the mount table is read rather than with the
// plug-in: only the drive list reads it, and every other call would pay for
// mapping libmount and the three libraries it brings at each start. Answers
// the calls the volume list makes; never unloads what it loaded.
#pragma once

#include <libmount.h>

#include <string>

namespace platform {

// The libmount calls the volume list makes, resolved from the loaded library.
struct MountLibrary {
    decltype(&::mnt_new_table) newTable = nullptr;
    decltype(&::mnt_unref_table) unrefTable = nullptr;
    decltype(&::mnt_table_parse_mtab) parseMtab = nullptr;
    decltype(&::mnt_table_parse_file) parseFile = nullptr;
    decltype(&::mnt_new_iter) newIter = nullptr;
    decltype(&::mnt_free_iter) freeIter = nullptr;
    decltype(&::mnt_table_next_fs) nextFs = nullptr;
    decltype(&::mnt_fs_get_target) target = nullptr;
    decltype(&::mnt_fs_get_srcpath) sourcePath = nullptr;
    decltype(&::mnt_fs_get_fstype) fileSystemType = nullptr;
    decltype(&::mnt_fs_is_netfs) isNetwork = nullptr;
    decltype(&::mnt_fs_is_pseudofs) isPseudo = nullptr;
};

// The library, loaded once for the process; nullptr when it cannot be loaded
// or lacks a call, after the reason has gone to the system log once.
const MountLibrary* mountLibrary();

} // namespace platform
