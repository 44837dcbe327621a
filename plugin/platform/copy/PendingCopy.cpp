// Copies waiting for their names.
#include "platform/copy/PendingCopy.h"

#include "platform/copy/Durability.h"
#include "platform/copy/EntryCopy.h"
#include "platform/copy/TreeCopy.h"
#include "platform/core/SystemCalls.h"
#include "platform/fallbacks/ItemRenaming.h"
#include "platform/walk/TreeRemoval.h"
#include "platform/work/AbandonedWork.h"
#include "platform/work/FreshWorkNames.h"

#include <cerrno>

namespace platform {
namespace {

// Takes away what stands under the hidden name. What is left after a failure
// stays for the next call into the folder to take away (its maker is gone by
// then): the failure being undone is the one answered.
void removeHidden(const Descriptor& folder, const std::string& name) { (void)removeOwnItemAt(folder, name); }

} // namespace

PendingCopy::~PendingCopy() { discard(); }

Status PendingCopy::make(const ItemPlace& source, const ItemPlace& target, Keeping keeping, CopiedItems* record) {
    discard();
    if (!source.folder.isOpen() || !target.folder.isOpen()) return failure(EINVAL);
    const std::string sourceName = entryName(source);
    folder_ = Descriptor(sys::openat(target.folder.fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.isOpen()) return lastFailure();
    removeAbandonedWork(folder_);

    struct stat st {};
    if (sys::fstatat(source.folder.fd(), sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastFailure();
    if (S_ISREG(st.st_mode)) {
        struct stat folderStatus {};
        if (sys::fstat(folder_.fd(), &folderStatus) != 0) return lastFailure();
        Status written = writeFileCopy(source.folder.fd(), sourceName.c_str(), folder_.fd(), folderStatus.st_dev,
                                       keeping, file_, st);
        if (!written.ok()) return written;
        if (file_.file.isOpen()) {
            hiddenName_ = file_.hiddenName;
            live_ = true;
            return success();
        }
        // No longer a regular file: copied as what it is now, below.
    }
    isFolder_ = S_ISDIR(st.st_mode);
    Status copied = failure(EEXIST);
    for (int attempt = 0; attempt < kWorkNameAttempts; ++attempt) {
        hiddenName_ = hiddenWorkName();
        copied = copyItemInto(source, folder_, hiddenName_, keeping, record);
        if (copied.ok()) {
            live_ = true;
            return copied;
        }
        // What a folder copy made before it failed goes; a name that was taken
        // is someone else's.
        if (!copied.targetExists()) {
            removeHidden(folder_, hiddenName_);
            hiddenName_.clear();
            return copied;
        }
    }
    hiddenName_.clear();
    return copied;
}

Status PendingCopy::makeDurable() {
    if (file_.file.isOpen()) return syncNewFile(file_);
    return syncFileSystemOf(folder_);
}

Status PendingCopy::placeAt(const ItemPlace& target) {
    const std::string name = entryName(target);
    if (file_.file.isOpen()) {
        Status named = nameNewFile(folder_.fd(), file_, name.c_str());
        if (named.ok()) release();
        return named;
    }
    Status named = renameEntry(folder_, hiddenName_, target.folder, name, RenameMode::NoReplace);
    if (named.ok()) release();
    return named;
}

Status PendingCopy::hide() {
    if (file_.file.isOpen()) {
        if (Status hidden = hideNewFile(folder_.fd(), file_); !hidden.ok()) return hidden;
        hiddenName_ = file_.hiddenName;
        file_.hiddenName.clear();
        file_.file.close();
    }
    return success();
}

void PendingCopy::discard() {
    if (!live_) return;
    if (file_.file.isOpen()) {
        discardNewFile(folder_.fd(), file_);
    } else if (!hiddenName_.empty()) {
        removeHidden(folder_, hiddenName_);
    }
    release();
}

void PendingCopy::release() {
    live_ = false;
    file_.file.close();
    file_.hiddenName.clear();
    hiddenName_.clear();
}

} // namespace platform
