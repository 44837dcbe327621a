// What the ZipFuncs tests share: running the real script of the built bundle,
// snapshots of trees to compare, the standard tools (7-Zip, age through a
// pseudo-terminal) and archives with hostile entries made here with libarchive.
#pragma once

#include "TestSupport.h"

#include <map>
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
    std::string content;   // file content, or link target for a link
    bool isLink = false;
};
void writeRawZip(const std::string& path, const std::vector<RawEntry>& entries);

} // namespace tessaline::test::zipfuncs
