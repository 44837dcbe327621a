// What the information tests share: setting an item's times, the local wall-clock
// form of an instant, and the item sizes the file system reports.
#pragma once

#include "TestSupport.h"

#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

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

// The tessaline program with these arguments, allowed at most `descriptors` open
// descriptors (prlimit --nofile); with `oneProcessor`, bound to the first
// processor this test may use (taskset), so that the plug-in works alone.
ProcessResult runTessalineWithDescriptorLimit(unsigned descriptors, const std::vector<std::string>& args,
                                              const std::vector<std::string>& extraEnv = {}, bool oneProcessor = false);

// Binds this test process to one processor, or back to all it had, so that the
// plug-in loaded into it works with one thread.
class OneProcessor {
public:
    OneProcessor();
    ~OneProcessor();
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t before_;
};

// A chain of folders below `top` (which must exist): each of its `levels` levels
// holds a file "f.txt" of 10 bytes, last accessed and modified at
// kChainFileSeconds, and "d", the folder of the next level; the last "d" is empty. Built and removed through
// descriptors, so that it may reach past the longest path the system takes (the temporary folder's own removal could
// not). Removed when the object goes.
inline constexpr int64_t kChainFileSeconds = 1721052930; // 2024-07-15 14:15:30 UTC
class DeepChain {
public:
    DeepChain(std::string top, int levels);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    // The folder `level` levels below the top: top + "/d" repeated.
    std::string pathAtLevel(int level) const;
    // The sum of the sizes of every item below that folder, as st_size gives them.
    uint64_t sizeBelowLevel(int level) const;

private:
    std::string top_;
    int levels_;
};

} // namespace tessaline::test
