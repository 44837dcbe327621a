// What the ZipFuncs tests share: running the real script of the built bundle,
// snapshots of trees to compare, the standard tools (7-Zip, age through a
// pseudo-terminal) and archives with hostile entries made here with libarchive.
#pragma once

#include "TestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::test::zipfuncs {

// Exit statuses of the helper, as docs/archive.md lists them.
enum Status : int {
    kDone = 0,
    kWrongPasswordForDecrypt = 1,
    kBadArgument = 64,
    kSourceUnreadable = 66,
    kOutputUncreatable = 73,
    kWriteFailed = 74,
    kNotOurFormat = 80,
    kPasswordNeeded = 81,
    kWrongPasswordForUnzipDecrypt = 82,
    kEntryOutsideDestination = 83,
    kDamagedInput = 84,
    kUnsupportedInput = 85,
    kDestinationInTheWay = 86,
    kInterrupted = 87,
    kNamesCollide = 88,
    kInternalFailure = 70,
};

std::string scriptPath(); // <bundle>/Contents/Resources/ZipFuncs.sh

// /bin/sh ZipFuncs.sh with ARGUMENT on standard input, optionally under `prlimit --fsize=N`.
ProcessResult runZipFuncs(const std::string& argument, long long fileSizeLimit = -1);

// verb|folder/|folder/|name|name[|password]: the argument as the plug-in builds it.
std::string argumentFor(const std::string& verb, const std::string& source, const std::string& destination,
                        const std::string& password = "");
// unzip / unzipdecrypt: the destination is a folder and the fourth field "expand".
std::string expandArgumentFor(const std::string& verb, const std::string& archive, const std::string& folder,
                              const std::string& password = "");

// Everything about a tree that a round trip must keep, by relative path:
// kind, permission bits, modification second, content or link target.
struct Item {
    char kind = '?'; // f file, d folder, l link
    unsigned mode = 0;
    long long modified = 0;
    std::string content;
    bool operator==(const Item&) const = default;
};
using Tree = std::map<std::string, Item>;
Tree snapshot(const std::string& root);
std::vector<std::string> namesIn(const std::string& folder); // one level, sorted, hidden ones too

// A tree with nested folders, an empty folder, empty, binary and incompressible
// files, links, odd modes, and fixed modification times.
void makeSampleTree(const std::string& root);
void setModified(const std::string& path, long long seconds); // not following links

// The first of these tools found on PATH, or empty.
std::string findTool(const std::vector<std::string>& names);

// age with its passphrase typed on a pseudo-terminal, as a person would.
ProcessResult runAgeWithPassphrase(const std::vector<std::string>& args, const std::string& passphrase);

// A zip archive whose entries are given raw, unchecked.
struct RawEntry {
    std::string name;
    std::string content; // file content, or link target for a link
    bool isLink = false;
};
// `size` bytes of words, numbers and line ends, the same for the same seed:
// they deflate as text does.
std::string text(std::size_t size, unsigned seed);
// `size` bytes that do not compress, the same for the same seed.
std::string noise(std::size_t size, unsigned seed);

// The age file `sealed` with its scrypt stanza naming the work factor `factor`
// (its MAC no longer matches: only what reading the header does is shown).
std::string withWorkFactor(std::string sealed, const std::string& factor);

void writeRawZip(const std::string& path, const std::vector<RawEntry>& entries);

// A zip archive written byte by byte here, for what libarchive's writer will
// not make: devices and pipes, entries from systems without Unix modes,
// chosen extended timestamps and NTFS times, declared sizes that are not the
// real ones.
struct HandmadeEntry {
    HandmadeEntry(std::string storedName, std::string storedContent = {}, unsigned storedMode = 0100644,
                  std::optional<std::int32_t> storedTime = {}, std::optional<std::uint32_t> statedSize = {})
        : name(std::move(storedName)), content(std::move(storedContent)), unixMode(storedMode),
          extendedTime(storedTime), declaredSize(statedSize) {}
    std::string name;                          // stored as these bytes
    std::string content;                       // deflated
    unsigned unixMode;                         // type and permission bits; 0: made on MS-DOS, no Unix mode
    std::optional<std::int32_t> extendedTime;  // an "UT" field with this modification time
    std::optional<std::uint32_t> declaredSize; // instead of the content's size
    bool utf8Flag = true;
    std::optional<std::uint64_t> ntfsTime; // an NTFS field (100 ns steps since 1601), after any "UT" field
};
void writeHandmadeZip(const std::string& path, const std::vector<HandmadeEntry>& entries);

// The helper started as the script starts it, with the argument on its
// standard input, in a process group of its own (as a terminal's Ctrl-C
// reaches the whole group).
struct StartedRun {
    pid_t group = -1; // the helper's own id
};
StartedRun startZipFuncs(const std::string& argument);
// Sends `signal` to the group and waits for the helper: its exit status and
// the seconds from the signal until it had ended.
struct StoppedRun {
    int helperStatus = -1;
    double seconds = 0;
};
StoppedRun stopRun(const StartedRun& run, int signal);
// Waits, checking every few milliseconds, until `ready` holds or 60 s pass.
bool waitUntil(const std::function<bool()>& ready);

} // namespace tessaline::test::zipfuncs
