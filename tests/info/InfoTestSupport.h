// What the information tests share: setting an item's times, the local wall-clock
// form of an instant, and the item sizes the file system reports.
#pragma once

#include <cstdint>
#include <string>

namespace tessaline::test {

// Sets the access and modification times (seconds since 1970 UTC and nanoseconds)
// of the item itself, links not followed.
void setItemTimes(const std::string& path, int64_t accessSeconds, int64_t accessNanoseconds,
                  int64_t modificationSeconds, int64_t modificationNanoseconds);

// "YYYY-MM-DD HH:MM:SS" of the whole second in the time zone in force now.
std::string localStampOf(int64_t secondsSince1970);

// The birth time of the item in whole seconds; -1 when the file system keeps none.
int64_t birthSecondsOf(const std::string& path);

// The modification time of the item in whole seconds, links not followed.
int64_t modificationSecondsOf(const std::string& path);

// st_size of the item, links followed (lstatSizeOf: links not followed).
uint64_t statSizeOf(const std::string& path);
uint64_t lstatSizeOf(const std::string& path);

// A case's description as a test name: "a file of 0 bytes" gives "a_file_of_0_bytes".
std::string caseName(const char* description);

// Sets TZ for this test process; every case runs as its own process.
void useTimeZone(const std::string& tz);

} // namespace tessaline::test
