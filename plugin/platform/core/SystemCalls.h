// Every system call of the platform layer, named in one table. Code in
// platform/ calls the system only through the functions below, never directly,
// so that a test can see what the plug-in asks of the system and make any one
// call fail with the error number it chooses: that is how the roll-back paths
// (a full disk half-way through a copy, a rename refused after the old item was
// set aside) are reached at all. With no fault planned each function is the
// system call itself, errno and all.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>

namespace platform::sys {

// The rows and functions carry the system calls' own names.
// NOLINTBEGIN(readability-identifier-naming)

// The table: one row a call, in the order of the enum. X(name)
// clang-format off
#define TESSALINE_SYSTEM_CALLS(X)                                                                                     \
    X(open) X(openat) X(close) X(read) X(write) X(pread) X(pwrite) X(lseek) X(fstat) X(fstatat) X(statx) X(stat)      \
    X(lstat) X(statvfs) X(fstatvfs) X(faccessat) X(fchmod) X(fchmodat) X(fchown) X(fchownat) X(futimens)              \
    X(utimensat) X(mkdir) X(mkdirat) X(mknodat) X(symlinkat) X(readlinkat) X(linkat) X(unlinkat) X(renameat2)         \
    X(copy_file_range) X(ficlone) X(fsync) X(fdatasync) X(syncfs) X(sync) X(ftruncate) X(fallocate)                   \
    X(flistxattr) X(fgetxattr) X(fsetxattr) X(llistxattr) X(lgetxattr) X(lsetxattr) X(fdopendir) X(readdir)           \
    X(closedir) X(dup) X(fcntl) X(pipe2) X(poll) X(posix_spawn) X(waitpid) X(kill) X(getrandom) X(realpath)           \
    X(getdents64) X(sched_getaffinity) X(pthread_sigmask) X(sigpending) X(sigtimedwait) X(geteuid) X(getegid)        \
    X(pidfd_open) X(signalfd) X(sigaction) X(fstatfs) X(getpid) X(chdir) X(posix_fadvise)                            \
    X(madvise)
// clang-format on

enum class Call {
#define TESSALINE_CALL_ENUM(name) name,
    TESSALINE_SYSTEM_CALLS(TESSALINE_CALL_ENUM)
#undef TESSALINE_CALL_ENUM
        count
};

// The call's name as the table writes it ("openat", "ficlone", ...).
const char* callName(Call call);

// From now on the calls answer as the named profile's file system does (see
// TessalineSetFileSystemProfile); false, and nothing changed, for an unknown name.
bool answerAsProfile(const char* name);

int open(const char* path, int flags, mode_t mode = 0);
int openat(int folder, const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t read(int fd, void* buffer, size_t size);
ssize_t write(int fd, const void* buffer, size_t size);
ssize_t pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset);
off_t lseek(int fd, off_t offset, int whence);
int fstat(int fd, struct stat* st);
int fstatat(int folder, const char* path, struct stat* st, int flags);
int statx(int folder, const char* path, int flags, unsigned mask, struct statx* st);
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);
int statvfs(const char* path, struct statvfs* st);
int fstatvfs(int fd, struct statvfs* st);
int faccessat(int folder, const char* path, int mode, int flags);
int fchmod(int fd, mode_t mode);
int fchmodat(int folder, const char* path, mode_t mode, int flags);
int fchown(int fd, uid_t owner, gid_t group);
int fchownat(int folder, const char* path, uid_t owner, gid_t group, int flags);
int futimens(int fd, const struct timespec times[2]);
int utimensat(int folder, const char* path, const struct timespec times[2], int flags);
int mkdir(const char* path, mode_t mode);
int mkdirat(int folder, const char* path, mode_t mode);
int mknodat(int folder, const char* path, mode_t mode, dev_t device);
int symlinkat(const char* content, int folder, const char* path);
ssize_t readlinkat(int folder, const char* path, char* buffer, size_t size);
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int unlinkat(int folder, const char* path, int flags);
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size, unsigned flags);
int ficlone(int out, int in); // ioctl(out, FICLONE, in): share the extents of `in`
int fsync(int fd);
int fdatasync(int fd);
int syncfs(int fd);
int sync(); // answers 0: sync(2) cannot fail, but a planned fault can
int ftruncate(int fd, off_t size);
int fallocate(int fd, int mode, off_t offset, off_t size);
ssize_t flistxattr(int fd, char* list, size_t size);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size);
int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags);
ssize_t llistxattr(const char* path, char* list, size_t size);
ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size);
int lsetxattr(const char* path, const char* name, const void* value, size_t size, int flags);
DIR* fdopendir(int fd);
struct dirent* readdir(DIR* stream); // errno is cleared first: nullptr with errno 0 is the end
int closedir(DIR* stream);
int dup(int fd);
int fcntl(int fd, int command, int argument = 0);
int pipe2(int fds[2], int flags);
int poll(struct pollfd* fds, unsigned long count, int timeoutMs);
// Answers 0 or the error number, as posix_spawn does (errno is set too).
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
pid_t waitpid(pid_t pid, int* status, int options);
int kill(pid_t pid, int signal);
ssize_t getrandom(void* buffer, size_t size, unsigned flags);
char* realpath(const char* path, char* resolved);
// Fills the buffer with the folder's next entries (struct dirent64 records);
// 0 at the end.
ssize_t getdents64(int fd, void* buffer, size_t size);
int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* set);
// Answers 0 or the error number, as pthread_sigmask does (errno is set too).
int pthread_sigmask(int how, const sigset_t* set, sigset_t* old);
int sigpending(sigset_t* set);
int sigtimedwait(const sigset_t* set, siginfo_t* info, const struct timespec* timeout);
// These cannot fail; a planned fault answers -1 (no one's identity) with errno set.
uid_t geteuid();
gid_t getegid();
// A descriptor that becomes readable when the process ends (Linux 5.3).
int pidfd_open(pid_t pid, unsigned flags);
// With fd -1 a new descriptor, else the mask of fd replaced.
int signalfd(int fd, const sigset_t* mask, int flags);
int sigaction(int signalNumber, const struct sigaction* action, struct sigaction* old);
int fstatfs(int fd, struct statfs* st);
pid_t getpid(); // cannot fail; a planned fault answers -1 with errno set
int chdir(const char* path);
// Answers 0 or the error number, as posix_fadvise does (errno is set too).
int posix_fadvise(int fd, off_t offset, off_t size, int advice);
int madvise(void* address, std::size_t size, int advice);

// NOLINTEND(readability-identifier-naming)

} // namespace platform::sys

// The controls for tests, exported from the bundle so that a test that loaded
// it can reach them with dlsym. Counting is always on; a fault is planned only
// by a test.
extern "C" {

// From now on, the `nth` system call of the platform layer (1 = the next one)
// fails with `error` instead of being made; when `onlyCall` names a call of the
// table, only calls of that name are counted. With `persistent`, every later
// counted call fails too. `nth` 0 switches faults off.
__attribute__((visibility("default"))) void TessalinePlanSystemCallFault(int64_t nth, int error, const char* onlyCall,
                                                                         int persistent);

// From now on the calls answer as a file system of the profile does where it
// refuses what this machine's makes: "fuse" (a FUSE or network file system:
// RENAME_NOREPLACE and RENAME_EXCHANGE EINVAL, O_TMPFILE EOPNOTSUPP, linkat
// EPERM, extended attributes ENOTSUP), "overlay" (RENAME_EXCHANGE and the rename
// of a folder the plug-in did not make EXDEV), or "" (as they are). What the
// plug-in learnt of file systems is forgotten (so this one is defined beside
// what is learnt, in FileSystemCapabilities.cpp). Answers 0, or -1 for an
// unknown name.
__attribute__((visibility("default"))) int TessalineSetFileSystemProfile(const char* name);

// With `on`, the names of the calls made from now on are kept in their order
// (what was kept before is dropped); without, no more are kept.
__attribute__((visibility("default"))) void TessalineRecordSystemCalls(int on);

// The names kept, each followed by a space ("openat fstat fsync renameat2 ").
// Valid until the next call of either function.
__attribute__((visibility("default"))) const char* TessalineRecordedSystemCalls(void);

// System calls made through the table since the bundle was loaded.
__attribute__((visibility("default"))) int64_t TessalineSystemCallCount(void);

// Calls that failed by a planned fault since the bundle was loaded.
__attribute__((visibility("default"))) int64_t TessalineInjectedFaultCount(void);
}

// A test's own step at a chosen call: a race with another program (a file
// saved over the one being read, a folder made anew) staged at an exact point
// of an operation rather than by timing.
extern "C" {

// At the `nth` call from now on (1 = the next) of `onlyCall` (every call
// counts when it names none of the table), `hook(context)` runs once, on the
// thread that makes the call, before the call is made. `nth` 0 or no hook
// switches it off. The hook may use the system freely: its own calls do not go
// through the table.
__attribute__((visibility("default"))) void TessalinePlanSystemCallHook(int64_t nth, const char* onlyCall,
                                                                        void (*hook)(void*), void* context);
}

namespace platform::sys {

// Runs the planned hook when this call is the one it waits for; the table's gate asks it first.
void runPlannedHook(Call call);

} // namespace platform::sys
