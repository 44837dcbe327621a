// Helpers of the information tests, over the system calls they check against.
#include "InfoTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace tessaline::test {

void setItemTimes(const std::string& path, int64_t accessSeconds, int64_t accessNanoseconds,
                  int64_t modificationSeconds, int64_t modificationNanoseconds) {
    const struct timespec times[2] = {{static_cast<time_t>(accessSeconds), static_cast<long>(accessNanoseconds)},
                                      {static_cast<time_t>(modificationSeconds),
                                       static_cast<long>(modificationNanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the times of " + path);
}

std::string localStampOf(int64_t secondsSince1970) {
    const time_t instant = static_cast<time_t>(secondsSince1970);
    ::tzset();
    struct tm local {};
    ::localtime_r(&instant, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int64_t birthSecondsOf(const std::string& path) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0) return -1;
    return (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : -1;
}

int64_t modificationSecondsOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot lstat " + path);
    return static_cast<int64_t>(st.st_mtim.tv_sec);
}

uint64_t statSizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    return static_cast<uint64_t>(st.st_size);
}

uint64_t lstatSizeOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot lstat " + path);
    return static_cast<uint64_t>(st.st_size);
}

std::string caseName(const char* description) {
    std::string name = description;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

void useTimeZone(const std::string& tz) {
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
}

} // namespace tessaline::test
