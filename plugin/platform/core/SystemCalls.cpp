// The system-call table and its fault plan. Each function asks the plan first;
// with no fault planned it is the system call and nothing more.
#include "platform/core/SystemCalls.h"

#include "platform/text/WorkNames.h"

#include <linux/fs.h>

#include <pthread.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::sys {
namespace {

// Stands between the platform code and libc. Each call first passes planned(), which counts it,
// records its name if asked, runs a test's hook, and then either lets it go on or gives the error
// number to fail with; after that a few functions also refuse what the chosen profile's file
// system would refuse. The plans are set through the extern "C" functions and shared by all
// threads, so they are held in atomics, while a mutex guards the recorded names. The names here
// come from the same table as the enum, so a Call is the index of its own name.
constexpr const char* kNames[] = {
#define TESSALINE_CALL_NAME(name) #name,
    TESSALINE_SYSTEM_CALLS(TESSALINE_CALL_NAME)
#undef TESSALINE_CALL_NAME
};
// Stops the build if names and enum ever come from different lists, since callName() and the plans
// index one by the other.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(Call::count));

// The enum starts at 0 with open, so a negative number can match no row.
constexpr int kAnyCall = -1;

// Counts what planned() sees, calls refused by a plan or a profile included. What
// lowerLayerFolder() asks of the system for itself is left out.
std::atomic<int64_t> callsMade{0};
std::atomic<int64_t> faultsInjected{0};
// The plan: the countdown to the failing call (0: none), the error, and which call counts.
std::atomic<int64_t> countdown{0};
// This and the next two are written while the countdown is 0 and read after it was seen to be
// something else. The countdown's release store publishes them, so relaxed order is enough here.
std::atomic<int> plannedError{0};
std::atomic<int> plannedCall{kAnyCall};
std::atomic<bool> plannedPersistent{false};

// The file system that the calls answer as, where it refuses what this
// machine's would make (TessalineSetFileSystemProfile).
enum class Profile { Native, Fuse, Overlay };
// Works apart from the fault plan: a profile refuses by the kind of call, without a countdown,
// until another one is chosen, and its refusals do not enter faultsInjected.
std::atomic<Profile> profile{Profile::Native};

bool answersAs(Profile p) { return profile.load(std::memory_order_relaxed) == p; }

// Whether a component of the path is a work name (the plug-in's or the archive helper's).
bool throughWorkName(std::string_view path) {
    // For "a/b" the first turn takes "a" and moves start to 2; the second finds no slash, so min()
    // turns npos into the size 3, "b" is taken, and start becomes 4, which ends the loop. A
    // leading slash gives an empty first component.
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, slash - start);
        if (platform::isHiddenWorkName(component) || platform::workNameMaker(component)) return true;
        start = slash + 1;
    }
    return false;
}

// An overlay's lower layer: every folder that the plug-in or the archive helper
// did not make itself (what stands under a work name, or below one, is new, so
// in the upper layer).
bool lowerLayerFolder(int folder, const char* name) {
    struct stat st {};
    // Asks the system directly, not through the gated functions, so that this check is neither
    // counted nor recorded and sets off no fault or hook. A symbolic link to a folder is not a
    // folder here, as a rename moves just the link.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || throughWorkName(name)) {
        return false;
    }
    // The name alone may be relative, so the folder's own path has to be looked at too.
    // /proc/self/fd gives the path behind a descriptor; AT_FDCWD is no real descriptor and needs
    // the cwd link.
    const std::string link = folder == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(folder);
    char path[4096];
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
    // readlink adds no terminating null, so the length comes from n. If the link cannot be read,
    // the folder counts as lower layer and the rename is refused.
    return n <= 0 || !throughWorkName(std::string_view(path, static_cast<size_t>(n)));
}

// The order of the calls, kept while a test asks for it (TessalineRecordSystemCalls).
std::atomic<bool> recording{false};
// Guards `recorded`. The flag above is atomic so that planned() takes no lock while nothing is
// being recorded.
std::mutex recordLock;
std::string recorded; // the names, each followed by a space

void record(Call call) {
    const std::lock_guard<std::mutex> held(recordLock);
    recorded += kNames[static_cast<size_t>(call)];
    recorded += ' ';
}

// The error number this call must fail with, or 0 to make it.
int planned(Call call) {
    // Counting, recording and the hook come before the decision: a call that is then refused is
    // still counted and recorded, and a fault that the hook plans can already strike the call at
    // which the hook runs.
    callsMade.fetch_add(1, std::memory_order_relaxed);
    if (recording.load(std::memory_order_relaxed)) record(call);
    runPlannedHook(call);
    // With no plan the countdown is read but not changed. The acquire pairs with the release store
    // that ends TessalinePlanSystemCallFault, so the plan's other values are visible from here on.
    if (countdown.load(std::memory_order_acquire) == 0) return 0;
    const int only = plannedCall.load(std::memory_order_relaxed);
    // Calls of another name are no steps and leave the countdown as it is.
    if (only != kAnyCall && only != static_cast<int>(call)) return 0;
    // fetch_sub gives the value before the step. With a plan for the 3rd openat, the first two get
    // 3 and 2 and are made; the third gets 1 and fails, and the countdown is then 0, which means
    // off.
    const int64_t left = countdown.fetch_sub(1, std::memory_order_acq_rel);
    if (left > 1) return 0;
    if (left < 1) { // another thread took the last step meanwhile
        // Two threads can both see 1 and both subtract. One gets 1 and fails its call; the other
        // gets 0, puts its step back (from -1 to 0) and, unless the plan is persistent, makes its
        // call.
        countdown.fetch_add(1, std::memory_order_relaxed);
        if (!plannedPersistent.load(std::memory_order_relaxed)) return 0;
    }
    if (plannedPersistent.load(std::memory_order_relaxed)) {
        // Back to 1, so that the next counted call gets 1 again and fails as well.
        countdown.store(1, std::memory_order_release);
    }
    faultsInjected.fetch_add(1, std::memory_order_relaxed);
    return plannedError.load(std::memory_order_relaxed);
}

// A refused call: errno set, and the value the call answers on failure.
template <typename T> T refused(int error, T value) {
    errno = error;
    return value;
}

} // namespace

// `call` must be a row of the table: Call::count lies one past the end of the array.
const char* callName(Call call) { return kNames[static_cast<size_t>(call)]; }

// Starts from Native, so an empty name picks that. The store comes after the name was matched,
// which leaves the earlier profile in force when the name is unknown.
bool answerAsProfile(const char* name) {
    const std::string_view wanted = name == nullptr ? "" : name;
    Profile chosen = Profile::Native;
    if (wanted == "fuse") {
        chosen = Profile::Fuse;
    } else if (wanted == "overlay") {
        chosen = Profile::Overlay;
    } else if (!wanted.empty()) {
        return false;
    }
    profile.store(chosen, std::memory_order_relaxed);
    return true;
}

// A macro, because it has to return from the function that uses it. `call` must be a row of the
// table, and `failed` must have the function's own return type, since refused() answers the type
// it is given: hence ssize_t{-1} and the cast null pointers. The functions below share their names
// with libc's, so the real call needs its leading ::, without which a function would call itself.
#define TESSALINE_GATE(call, failed)                                                                                   \
    if (const int error_ = planned(Call::call); error_ != 0) return refused(error_, failed)

int open(const char* path, int flags, mode_t mode) {
    TESSALINE_GATE(open, -1);
    return ::open(path, flags, mode);
}
int openat(int folder, const char* path, int flags, mode_t mode) {
    TESSALINE_GATE(openat, -1);
    // O_TMPFILE contains the bit of O_DIRECTORY, so a test for any common bit would also refuse
    // plain opens of folders. Standing after the gate, the profile gives way to a planned fault,
    // whose number is the one answered.
    if ((flags & O_TMPFILE) == O_TMPFILE && answersAs(Profile::Fuse)) return refused(EOPNOTSUPP, -1);
    return ::openat(folder, path, flags, mode);
}
// Linux releases the descriptor whatever close answers, so a planned failure of
// close (or closedir) releases it too and only then reports the error: that is
// the failure a real close can have, and a swept walk leaks nothing.
int close(int fd) {
    // The gate would return before the real close. refused() comes after it, so errno ends as the
    // planned number whatever ::close left there.
    const int error = planned(Call::close);
    const int rc = ::close(fd);
    return error != 0 ? refused(error, -1) : rc;
}
ssize_t read(int fd, void* buffer, size_t size) {
    TESSALINE_GATE(read, ssize_t{-1});
    return ::read(fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, size_t size) {
    TESSALINE_GATE(write, ssize_t{-1});
    return ::write(fd, buffer, size);
}
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    TESSALINE_GATE(pread, ssize_t{-1});
    return ::pread(fd, buffer, size, offset);
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    TESSALINE_GATE(pwrite, ssize_t{-1});
    return ::pwrite(fd, buffer, size, offset);
}
off_t lseek(int fd, off_t offset, int whence) {
    TESSALINE_GATE(lseek, off_t{-1});
    return ::lseek(fd, offset, whence);
}
int fstat(int fd, struct stat* st) {
    TESSALINE_GATE(fstat, -1);
    return ::fstat(fd, st);
}
int fstatat(int folder, const char* path, struct stat* st, int flags) {
    TESSALINE_GATE(fstatat, -1);
    return ::fstatat(folder, path, st, flags);
}
int statx(int folder, const char* path, int flags, unsigned mask, struct statx* st) {
    TESSALINE_GATE(statx, -1);
    return ::statx(folder, path, flags, mask, st);
}
int stat(const char* path, struct stat* st) {
    TESSALINE_GATE(stat, -1);
    return ::stat(path, st);
}
int lstat(const char* path, struct stat* st) {
    TESSALINE_GATE(lstat, -1);
    return ::lstat(path, st);
}
int statvfs(const char* path, struct statvfs* st) {
    TESSALINE_GATE(statvfs, -1);
    return ::statvfs(path, st);
}
int fstatvfs(int fd, struct statvfs* st) {
    TESSALINE_GATE(fstatvfs, -1);
    return ::fstatvfs(fd, st);
}
int faccessat(int folder, const char* path, int mode, int flags) {
    TESSALINE_GATE(faccessat, -1);
    return ::faccessat(folder, path, mode, flags);
}
int fchmod(int fd, mode_t mode) {
    TESSALINE_GATE(fchmod, -1);
    return ::fchmod(fd, mode);
}
int fchmodat(int folder, const char* path, mode_t mode, int flags) {
    TESSALINE_GATE(fchmodat, -1);
    return ::fchmodat(folder, path, mode, flags);
}
int fchown(int fd, uid_t owner, gid_t group) {
    TESSALINE_GATE(fchown, -1);
    return ::fchown(fd, owner, group);
}
int fchownat(int folder, const char* path, uid_t owner, gid_t group, int flags) {
    TESSALINE_GATE(fchownat, -1);
    return ::fchownat(folder, path, owner, group, flags);
}
int futimens(int fd, const struct timespec times[2]) {
    TESSALINE_GATE(futimens, -1);
    return ::futimens(fd, times);
}
int utimensat(int folder, const char* path, const struct timespec times[2], int flags) {
    TESSALINE_GATE(utimensat, -1);
    return ::utimensat(folder, path, times, flags);
}
int mkdir(const char* path, mode_t mode) {
    TESSALINE_GATE(mkdir, -1);
    return ::mkdir(path, mode);
}
int mkdirat(int folder, const char* path, mode_t mode) {
    TESSALINE_GATE(mkdirat, -1);
    return ::mkdirat(folder, path, mode);
}
int mknodat(int folder, const char* path, mode_t mode, dev_t device) {
    TESSALINE_GATE(mknodat, -1);
    return ::mknodat(folder, path, mode, device);
}
int symlinkat(const char* content, int folder, const char* path) {
    TESSALINE_GATE(symlinkat, -1);
    return ::symlinkat(content, folder, path);
}
ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size) {
    TESSALINE_GATE(readlinkat, ssize_t{-1});
    return ::readlinkat(folder, path, buffer, size);
}
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    TESSALINE_GATE(linkat, -1);
    if (answersAs(Profile::Fuse)) return refused(EPERM, -1);
    return ::linkat(fromFolder, from, toFolder, to, flags);
}
int unlinkat(int folder, const char* path, int flags) {
    TESSALINE_GATE(unlinkat, -1);
    return ::unlinkat(folder, path, flags);
}
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    TESSALINE_GATE(renameat2, -1);
    // Just the two flags are refused; a plain rename with flags 0 goes through.
    if (answersAs(Profile::Fuse) && (flags & (RENAME_NOREPLACE | RENAME_EXCHANGE)) != 0) return refused(EINVAL, -1);
    // lowerLayerFolder() costs system calls of its own, so it is asked last: under this profile
    // alone, and not for an exchange, which is refused anyway. Files pass, and so do folders that
    // are, or stand below, a work name.
    if (answersAs(Profile::Overlay) && ((flags & RENAME_EXCHANGE) != 0 || lowerLayerFolder(fromFolder, from))) {
        return refused(EXDEV, -1);
    }
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}
ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned flags) {
    // A planned failure copies nothing and leaves both offsets as they were.
    TESSALINE_GATE(copy_file_range, ssize_t{-1});
    return ::copy_file_range(in, inOffset, out, outOffset, size, flags);
}
int ficlone(int out, int in) {
    TESSALINE_GATE(ficlone, -1);
    return ::ioctl(out, FICLONE, in);
}
int fsync(int fd) {
    TESSALINE_GATE(fsync, -1);
    return ::fsync(fd);
}
int fdatasync(int fd) {
    TESSALINE_GATE(fdatasync, -1);
    return ::fdatasync(fd);
}
int syncfs(int fd) {
    TESSALINE_GATE(syncfs, -1);
    return ::syncfs(fd);
}
int sync() {
    TESSALINE_GATE(sync, -1);
    ::sync();
    // ::sync() returns nothing, so the 0 is supplied here to give this function the same form as
    // the others.
    return 0;
}
int ftruncate(int fd, off_t size) {
    TESSALINE_GATE(ftruncate, -1);
    return ::ftruncate(fd, size);
}
int fallocate(int fd, int mode, off_t offset, off_t size) {
    TESSALINE_GATE(fallocate, -1);
    return ::fallocate(fd, mode, offset, size);
}
ssize_t flistxattr(int fd, char* list, size_t size) {
    TESSALINE_GATE(flistxattr, ssize_t{-1});
    // The same test stands in all six attribute functions, so that listing, reading and writing
    // agree that there are no attributes. A new attribute call needs it too.
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, ssize_t{-1});
    return ::flistxattr(fd, list, size);
}
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    TESSALINE_GATE(fgetxattr, ssize_t{-1});
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, ssize_t{-1});
    return ::fgetxattr(fd, name, value, size);
}
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    TESSALINE_GATE(fsetxattr, -1);
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, -1);
    return ::fsetxattr(fd, name, value, size, flags);
}
ssize_t llistxattr(const char* path, char* list, size_t size) {
    TESSALINE_GATE(llistxattr, ssize_t{-1});
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, ssize_t{-1});
    return ::llistxattr(path, list, size);
}
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
    TESSALINE_GATE(lgetxattr, ssize_t{-1});
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, ssize_t{-1});
    return ::lgetxattr(path, name, value, size);
}
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    TESSALINE_GATE(lsetxattr, -1);
    if (answersAs(Profile::Fuse)) return refused(ENOTSUP, -1);
    return ::lsetxattr(path, name, value, size, flags);
}
DIR* fdopendir(int fd) {
    // A planned failure returns before a stream takes over `fd`, which then stays open and the
    // caller's to close.
    TESSALINE_GATE(fdopendir, static_cast<DIR*>(nullptr));
    return ::fdopendir(fd);
}
struct dirent* readdir(DIR* stream) {
    // libc leaves errno alone at the end of a folder, so a number left by an earlier call would
    // make the end look like a failure.
    errno = 0;
    TESSALINE_GATE(readdir, static_cast<struct dirent*>(nullptr));
    return ::readdir(stream);
}
int closedir(DIR* stream) {
    // As in close(), the stream and its descriptor are gone even when a failure is answered, so
    // the caller must not close either again.
    const int error = planned(Call::closedir);
    const int rc = ::closedir(stream);
    return error != 0 ? refused(error, -1) : rc;
}
int dup(int fd) {
    TESSALINE_GATE(dup, -1);
    return ::dup(fd);
}
// The argument is an int, so commands that take a pointer, such as F_SETLK, do not fit this
// function.
int fcntl(int fd, int command, int argument) {
    TESSALINE_GATE(fcntl, -1);
    return ::fcntl(fd, command, argument);
}
int pipe2(int fds[2], int flags) {
    TESSALINE_GATE(pipe2, -1);
    return ::pipe2(fds, flags);
}
int poll(struct pollfd* fds, unsigned long count, int timeoutMs) {
    TESSALINE_GATE(poll, -1);
    return ::poll(fds, count, timeoutMs);
}
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    // Not the gate with -1, because this call answers the error number itself: a planned EAGAIN
    // comes back as EAGAIN, with no program started and `pid` unwritten.
    if (const int error = planned(Call::posix_spawn); error != 0) return refused(error, error);
    const int error = ::posix_spawn(pid, path, actions, attributes, argv, envp);
    // Copied to errno so that lastFailure() finds the cause here as it does after the other calls.
    if (error != 0) errno = error;
    return error;
}
pid_t waitpid(pid_t pid, int* status, int options) {
    // A planned failure reaps nothing: a child that has ended stays a zombie until a later wait
    // collects it.
    TESSALINE_GATE(waitpid, pid_t{-1});
    return ::waitpid(pid, status, options);
}
int kill(pid_t pid, int signal) {
    TESSALINE_GATE(kill, -1);
    return ::kill(pid, signal);
}
ssize_t getrandom(void* buffer, size_t size, unsigned flags) {
    TESSALINE_GATE(getrandom, ssize_t{-1});
    return ::getrandom(buffer, size, flags);
}
char* realpath(const char* path, char* resolved) {
    TESSALINE_GATE(realpath, static_cast<char*>(nullptr));
    return ::realpath(path, resolved);
}
ssize_t getdents64(int fd, void* buffer, size_t size) {
    // DirectoryStream::next() takes 0 as the end and reads errno for an answer below 0, so a
    // planned fault here shows up in its error().
    TESSALINE_GATE(getdents64, ssize_t{-1});
    return ::getdents64(fd, buffer, size);
}
int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set) {
    TESSALINE_GATE(sched_getaffinity, -1);
    return ::sched_getaffinity(pid, size, set);
}
int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    // Answers the error number, like posix_spawn() above. When a failure is planned, the thread's
    // signal mask stays as it was and `old` is not written.
    if (const int error = planned(Call::pthread_sigmask); error != 0) return refused(error, error);
    const int error = ::pthread_sigmask(how, set, old);
    if (error != 0) errno = error;
    return error;
}
int sigpending(sigset_t* set) {
    TESSALINE_GATE(sigpending, -1);
    return ::sigpending(set);
}
int sigtimedwait(const sigset_t* set, siginfo_t* info, const struct timespec* timeout) {
    TESSALINE_GATE(sigtimedwait, -1);
    return ::sigtimedwait(set, info, timeout);
}
uid_t geteuid() {
    // uid_t is unsigned, so this -1 is its largest value; a test for less than 0 would not find
    // it.
    TESSALINE_GATE(geteuid, static_cast<uid_t>(-1));
    return ::geteuid();
}
gid_t getegid() {
    TESSALINE_GATE(getegid, static_cast<gid_t>(-1));
    return ::getegid();
}
int pidfd_open(pid_t pid, unsigned flags) {
    TESSALINE_GATE(pidfd_open, -1);
    // glibc 2.36's <sys/pidfd.h> declares it without C linkage: the raw call.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
}
int signalfd(int fd, const sigset_t* mask, int flags) {
    TESSALINE_GATE(signalfd, -1);
    return ::signalfd(fd, mask, flags);
}
int sigaction(int signalNumber, const struct sigaction* action, struct sigaction* old) {
    TESSALINE_GATE(sigaction, -1);
    return ::sigaction(signalNumber, action, old);
}
int fstatfs(int fd, struct statfs* st) {
    TESSALINE_GATE(fstatfs, -1);
    return ::fstatfs(fd, st);
}
pid_t getpid() {
    TESSALINE_GATE(getpid, pid_t{-1});
    return ::getpid();
}
int chdir(const char* path) {
    TESSALINE_GATE(chdir, -1);
    return ::chdir(path);
}
int posix_fadvise(int fd, off_t offset, off_t size, int advice) {
    // Another call that answers its error number instead of -1, so it too goes without the gate
    // and copies a real failure to errno.
    if (const int error = planned(Call::posix_fadvise); error != 0) return refused(error, error);
    const int error = ::posix_fadvise(fd, offset, size, advice);
    if (error != 0) errno = error;
    return error;
}
int madvise(void* address, std::size_t size, int advice) {
    TESSALINE_GATE(madvise, -1);
    return ::madvise(address, size, advice);
}

#undef TESSALINE_GATE

} // namespace platform::sys

extern "C" {

void TessalinePlanSystemCallFault(int64_t nth, int error, const char* onlyCall, int persistent) {
    using namespace platform::sys;
    // Switched off first, so that the new values are not written under a running countdown. For an
    // nth of 0 or less it stays off.
    countdown.store(0, std::memory_order_release);
    if (nth <= 0) return;
    int only = kAnyCall;
    if (onlyCall != nullptr) {
        for (size_t i = 0; i < static_cast<size_t>(Call::count); ++i) {
            // A name that is not in the table leaves kAnyCall in place, so a misspelt one makes
            // every call count.
            if (std::strcmp(kNames[i], onlyCall) == 0) only = static_cast<int>(i);
        }
    }
    plannedError.store(error, std::memory_order_relaxed);
    plannedCall.store(only, std::memory_order_relaxed);
    plannedPersistent.store(persistent != 0, std::memory_order_relaxed);
    // Has to come last: its release makes the three values above visible to a thread whose acquire
    // load sees this countdown.
    countdown.store(nth, std::memory_order_release);
}

void TessalineRecordSystemCalls(int on) {
    using namespace platform::sys;
    // Flag and text change under one lock. Starting drops the old names, while stopping keeps
    // them, so a test can stop first and read them afterwards.
    const std::lock_guard<std::mutex> held(recordLock);
    recording.store(on != 0, std::memory_order_relaxed);
    if (on != 0) recorded.clear();
}

const char* TessalineRecordedSystemCalls(void) {
    using namespace platform::sys;
    const std::lock_guard<std::mutex> held(recordLock);
    return recorded.c_str();
}

// The count is not set back by a new plan, so a test works with the difference of two readings,
// for instance to learn how many calls an operation makes before planning a fault at each of them.
int64_t TessalineSystemCallCount(void) { return platform::sys::callsMade.load(std::memory_order_relaxed); }

// Rises with planned faults alone, so an unchanged number tells a test that its nth call was not
// reached.
int64_t TessalineInjectedFaultCount(void) { return platform::sys::faultsInjected.load(std::memory_order_relaxed); }
}

// The planned hook: a countdown as for faults, and the step to run.
namespace platform::sys {
namespace {

// The hook has a countdown and a call name of its own, so a hook and a fault can be planned
// together, at the same call or at different ones.
std::atomic<int64_t> hookCountdown{0};
std::atomic<int> hookCall{kAnyCall};
std::atomic<void (*)(void*)> hookFunction{nullptr};
std::atomic<void*> hookContext{nullptr};

} // namespace

void runPlannedHook(Call call) {
    // As with faults, the acquire pairs with the release store that ends
    // TessalinePlanSystemCallHook and makes call, function and context visible.
    if (hookCountdown.load(std::memory_order_acquire) == 0) return;
    const int only = hookCall.load(std::memory_order_relaxed);
    if (only != kAnyCall && only != static_cast<int>(call)) return;
    const int64_t left = hookCountdown.fetch_sub(1, std::memory_order_acq_rel);
    // Above 1 the chosen call is still to come; at 0 or below another thread had the last step,
    // and this one is given back.
    if (left != 1) {
        if (left < 1) hookCountdown.fetch_add(1, std::memory_order_relaxed); // another thread took it
        return;
    }
    // The function is taken out before it runs, so it runs at most once, and the countdown has
    // reached 0 by then. A hook may therefore plan the next hook from inside itself: nothing after
    // it overwrites that plan.
    void (*const hook)(void*) = hookFunction.exchange(nullptr, std::memory_order_acq_rel);
    if (hook != nullptr) hook(hookContext.load(std::memory_order_relaxed));
}

} // namespace platform::sys

extern "C" {

void TessalinePlanSystemCallHook(int64_t nth, const char* onlyCall, void (*hook)(void*), void* context) {
    using namespace platform::sys;
    // Off while the new plan is written, and it stays off when nth is not positive or there is no
    // hook.
    hookCountdown.store(0, std::memory_order_release);
    hookFunction.store(nullptr, std::memory_order_release);
    if (nth <= 0 || hook == nullptr) return;
    int only = kAnyCall;
    if (onlyCall != nullptr) {
        for (size_t i = 0; i < static_cast<size_t>(Call::count); ++i) {
            // Same rule as for faults: without a match every call is a step.
            if (std::strcmp(kNames[i], onlyCall) == 0) only = static_cast<int>(i);
        }
    }
    hookCall.store(only, std::memory_order_relaxed);
    hookContext.store(context, std::memory_order_relaxed);
    hookFunction.store(hook, std::memory_order_relaxed);
    // Last for the same reason as in the fault plan: from this store on, a call on any thread can
    // run the hook, so its function and context must already be in place.
    hookCountdown.store(nth, std::memory_order_release);
}
}
