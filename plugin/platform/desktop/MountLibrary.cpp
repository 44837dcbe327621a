// Loading libmount by its run-time name. The reason of a failure goes to the
// system log, where "GetDrives answers nothing" can be traced to a missing
// package; the library is looked for once, whatever the answer.
#include "platform/desktop/MountLibrary.h"

#include "platform/services/SystemLog.h"

#include <dlfcn.h>

#include <mutex>

namespace platform {

namespace {

constexpr const char* kMountLibraryName = "libmount.so.1";

template <typename Function> bool resolve(void* library, const char* name, Function& slot, std::string& missing) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    if (slot == nullptr && missing.empty()) missing = name;
    return slot != nullptr;
}

bool load(MountLibrary& mount) {
    void* library = ::dlopen(kMountLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        writeSystemLog(std::string("the drive list needs ") + kMountLibraryName +
                       " (package libmount1): " + (reason != nullptr ? reason : "it cannot be loaded"));
        return false;
    }
    std::string missing;
    resolve(library, "mnt_new_table", mount.newTable, missing);
    resolve(library, "mnt_unref_table", mount.unrefTable, missing);
    resolve(library, "mnt_table_parse_mtab", mount.parseMtab, missing);
    resolve(library, "mnt_table_parse_file", mount.parseFile, missing);
    resolve(library, "mnt_new_iter", mount.newIter, missing);
    resolve(library, "mnt_free_iter", mount.freeIter, missing);
    resolve(library, "mnt_table_next_fs", mount.nextFs, missing);
    resolve(library, "mnt_fs_get_target", mount.target, missing);
    resolve(library, "mnt_fs_get_srcpath", mount.sourcePath, missing);
    resolve(library, "mnt_fs_get_fstype", mount.fileSystemType, missing);
    resolve(library, "mnt_fs_is_netfs", mount.isNetwork, missing);
    resolve(library, "mnt_fs_is_pseudofs", mount.isPseudo, missing);
    if (missing.empty()) return true;
    // Kept loaded: another part of the process may have it open as well.
    writeSystemLog(std::string(kMountLibraryName) + " has no " + missing + "; the drive list needs it");
    return false;
}

} // namespace

const MountLibrary* mountLibrary() {
    static MountLibrary mount;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(mount); });
    return loaded ? &mount : nullptr;
}

} // namespace platform
