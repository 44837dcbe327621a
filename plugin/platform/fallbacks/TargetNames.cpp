// The names check: the file system's rule learnt once, then the names walked.
#include "platform/fallbacks/TargetNames.h"

#include "platform/core/SystemCalls.h"
#include "platform/fallbacks/FileSystemCapabilities.h"
#include "platform/walk/FolderLevels.h"
#include "platform/work/FreshWorkNames.h"

#include <cerrno>
#include <vector>

namespace platform {
namespace {

// The kinds of file system that may refuse those names (statfs's f_type).
constexpr long kFuse = 0x65735546, kMsdos = 0x4d44, kExfat = 0x2011BAB0, kNtfs = 0x5346544e, kSmb2 = 0xFE534D42,
               kCifs = 0xFF534D42;

bool mayRefuseNames(long type) {
    return type == kFuse || type == kMsdos || type == kExfat || type == kNtfs || type == kSmb2 || type == kCifs;
}

bool heldEverywhere(unsigned char c) {
    static constexpr std::string_view kRefused = "\"*:<>?\\|";
    return c >= 0x20 && c != 0x7f && kRefused.find(static_cast<char>(c)) == std::string_view::npos;
}

bool heldEverywhere(std::string_view name) {
    for (const char c : name) {
        if (!heldEverywhere(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Whether the file system of the folder refuses those names: a hidden folder
// with a "?" in its name made and removed once per file system. A probe that
// cannot be made for another reason (no right to write, a full disk) says
// nothing: the copy then meets that reason itself.
bool refusesNames(const Descriptor& folder) {
    struct statfs fs {};
    if (sys::fstatfs(folder.fd(), &fs) != 0 || !mayRefuseNames(static_cast<long>(fs.f_type))) return false;
    const Tried tried = whatWasTried(folder.fd(), Capability::AnyNames);
    if (tried != Tried::Not) return tried == Tried::Refused;
    const std::string probe = hiddenWorkName() + "?";
    if (sys::mkdirat(folder.fd(), probe.c_str(), 0700) == 0) {
        (void)sys::unlinkat(folder.fd(), probe.c_str(), AT_REMOVEDIR); // ours, empty: it goes at once
        noteOffer(folder.fd(), Capability::AnyNames);
        return false;
    }
    if (errno != ENOENT && errno != EINVAL && errno != EILSEQ) return false;
    noteRefusal(folder.fd(), Capability::AnyNames);
    return true;
}

// The first name below the folder (a path relative to it) that not every file
// system holds, or empty.
Result<std::string> firstNameBelow(const ItemPlace& folder) {
    Descriptor top(
        sys::openat(folder.folder.fd(), entryName(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.isOpen()) return lastFailure();
    struct stat st {};
    if (sys::fstat(top.fd(), &st) != 0) return lastFailure();
    FolderLevels levels;
    if (Status entered = levels.enter(std::move(top), st, folder.name, true); !entered.ok()) return entered;
    std::string path;            // of the deepest level below the top, with a "/" after each name
    std::vector<size_t> lengths; // of `path` above each level below the top
    while (true) {
        const ListedEntry* entry = levels.nextEntry();
        if (entry == nullptr) {
            if (levels.depth() == 1) return std::string();
            if (Status left = levels.leave(); !left.ok()) return left;
            path.resize(lengths.back());
            lengths.pop_back();
            continue;
        }
        if (!heldEverywhere(entry->name)) return path + entry->name;
        if (entry->type != DT_DIR && entry->type != DT_UNKNOWN) continue;
        const std::string name = entry->name;
        Descriptor child(sys::openat(levels.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.isOpen()) {
            if (errno == ENOTDIR || errno == ELOOP) continue; // no folder after all
            return lastFailure();
        }
        if (sys::fstat(child.fd(), &st) != 0) return lastFailure();
        if (Status entered = levels.enter(std::move(child), st, name, true); !entered.ok()) return entered;
        lengths.push_back(path.size());
        path += name + "/";
    }
}

} // namespace

Status checkNamesFit(const ItemPlace& source, const std::string& targetName, const Descriptor& targetFolder) {
    if (!refusesNames(targetFolder)) return success();
    if (!heldEverywhere(targetName)) return Status(PlatformError::NameNotHeld).withContext(targetName + " - ");
    struct stat st {};
    if (sys::fstatat(source.folder.fd(), entryName(source).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return success();
    }
    const Result<std::string> refused = firstNameBelow(source);
    if (!refused.ok() || refused->empty()) return success(); // the copy meets a failure to read itself
    return Status(PlatformError::NameNotHeld).withContext(targetName + "/" + *refused + " - ");
}

} // namespace platform
