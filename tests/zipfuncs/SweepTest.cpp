// Every system call of the helper failed in turn, with each error number a
// full disk, a bad disk, a denied access or a signal gives: the run answers a
// failure status (never a wrong password), or a whole success where the failed
// call is tried again or does no harm; the old output is whole and nothing is
// left (no ".zipfuncs-" item, no partial output, no half-made expansion). This
// reaches the clean-up and take-back paths that no real disk reaches on demand.
//
// The helper is its own process: its test controls plan the fault
// (ZIPFUNCS_TEST_SYSTEM_CALL_FAULT), choose how the calls answer
// (ZIPFUNCS_TEST_FILE_SYSTEM_PROFILE) and report the calls it made
// (ZIPFUNCS_TEST_CALL_REPORT). The calls are failed name by name (the mth
// openat, the mth renameat2, ...), which covers every call of the run once and
// names the one that failed. As this machine's file systems answer, every call
// is swept; under the profiles of a FUSE file system and of an overlay, the
// calls that their fallbacks make (renames, links, the placeholders made and
// removed), so that every fallback is swept too. Where the profile refuses to
// exchange two files, a file of an expansion is renamed over the old one,
// which cannot be given back: a failure after that may leave some files new,
// each whole, and everything else as it was.
#include "ZipFuncsSupport.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace tessaline::test::zipfuncs {
namespace {

struct NamedError {
    int number;
    const char* name;
};
constexpr NamedError kErrors[] = {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EACCES, "EACCES"}, {EINTR, "EINTR"}};

// The calls that the profiles' fallbacks make.
const std::set<std::string> kFallbackCalls = {"renameat2", "linkat", "openat", "mkdirat", "unlinkat", "fstatat"};

enum class Check { ExpandedTree, Archive, ProtectedArchive, EncryptedFile, PlainFile };

struct SweepCase {
    const char* name;
    const char* verb;
    const char* source;    // below the shared inputs
    const char* output;    // below the run's own folder: the output file, or the expansion's folder
    const char* oldOutput; // what stands there before: "" nothing, "empty" an empty folder, "file" an old file, "tree"
                           // a folder with an old tree
    Check check;
    bool underProfiles = true; // swept under the profiles too
    // The reader of an expansion (ZIPFUNCS_TEST_EXPANSION): our own, which
    // takes these archives, or libarchive's path, which takes the others.
    const char* expansion = "";
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kPassword = "sweep password";

// The tree as a round trip must keep it; folder times are left out (a folder
// changes whenever something is made and removed in it).
Tree contentOf(const std::string& root) {
    Tree tree = snapshot(root);
    for (auto& [path, item] : tree)
        if (item.kind == 'd') item.modified = 0;
    return tree;
}

std::string shown(const Tree& tree) {
    std::ostringstream out;
    for (const auto& [path, item] : tree)
        out << " " << path << "(" << item.kind << " " << std::oct << item.mode << std::dec << " " << item.content.size()
            << "B)";
    return out.str();
}

// Every item old or new, whole, and nothing else: what a failed expansion over
// existing files may leave where the file system cannot exchange two files,
// since a file renamed over an old one cannot give the old one back.
bool eachItemOldOrNew(const Tree& now, const Tree& before, const Tree& after) {
    for (const auto& [path, item] : now) {
        const auto old = before.find(path);
        const auto made = after.find(path);
        if ((old == before.end() || old->second != item) && (made == after.end() || made->second != item)) return false;
    }
    return std::all_of(before.begin(), before.end(), [&](const auto& entry) { return now.contains(entry.first); });
}

// The calling thread, and every program it starts, runs on one processor: the
// helper's worker pools then have one thread each, so that the mth call of a
// name is the same call in every run, and runs side by side do not crowd each
// other out.
// The processors the test may use, as it started.
const cpu_set_t& allowedProcessors() {
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
        return set;
    }();
    return allowed;
}

void keepToOneProcessor(unsigned index) {
    const cpu_set_t& allowed = allowedProcessors();
    const int count = CPU_COUNT(&allowed);
    if (count == 0) return;
    int chosen = -1;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        if (seen++ == static_cast<int>(index % static_cast<unsigned>(count))) chosen = cpu;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(chosen, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
}

// Each entry of a zip archive, by name: its content, or a link's target, as
// libarchive reads them here (no program started); empty when it cannot be read whole.
std::map<std::string, std::string> entriesOf(const std::string& path, const std::string& password) {
    std::map<std::string, std::string> entries;
    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    if (!password.empty()) archive_read_add_passphrase(reader, password.c_str());
    bool whole = archive_read_open_filename(reader, path.c_str(), 1 << 16) == ARCHIVE_OK;
    archive_entry* entry = nullptr;
    while (whole) {
        const int next = archive_read_next_header(reader, &entry);
        if (next == ARCHIVE_EOF) break;
        if (next != ARCHIVE_OK) {
            whole = false;
            break;
        }
        std::string content;
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            content = std::string("-> ") + archive_entry_symlink(entry);
        } else {
            char block[4096];
            la_ssize_t got = 0;
            while ((got = archive_read_data(reader, block, sizeof block)) > 0)
                content.append(block, static_cast<std::size_t>(got));
            whole = got == 0;
        }
        entries[archive_entry_pathname(entry)] = content;
    }
    archive_read_free(reader);
    if (!whole) entries.clear();
    return entries;
}

class HelperSweep : public ::testing::TestWithParam<std::tuple<SweepCase, const char*>> {
protected:
    const SweepCase& theCase() const { return std::get<0>(GetParam()); }
    std::string profile() const { return std::get<1>(GetParam()); }

    // The inputs every run reads and none writes: a tree of a few files, a
    // folder and a link, a file, and an archive, a protected archive and an
    // encrypted file made from them.
    void SetUp() override {
        makeFolders(inputs / "tree/sub");
        writeFile(inputs / "tree/a.txt", "alpha");
        writeFile(inputs / "tree/sub/b.txt", "beta");
        if (::symlink("a.txt", (inputs / "tree/link").c_str()) != 0) FAIL() << "symlink";
        writeFile(inputs / "file.txt", "the source");
        for (const char* path : {"/tree/a.txt", "/tree/sub/b.txt", "/tree/link", "/file.txt"})
            setModified(inputs.path() + path, 1500000000);
        ASSERT_EQ(runPlain(argumentFor("zip", inputs / "tree", inputs / "tree.zip")).exitCode, kDone);
        ASSERT_EQ(runPlain(argumentFor("zipencrypt", inputs / "tree", inputs / "treep.zip", kPassword)).exitCode,
                  kDone);
        ASSERT_EQ(runPlain(argumentFor("encrypt", inputs / "file.txt", inputs / "file.age", kPassword)).exitCode,
                  kDone);
        inputsBefore = contentOf(inputs.path());
        expectedEntries = entriesOf(inputs / "treep.zip", kPassword);
        ASSERT_EQ(expectedEntries.size(), 5u);
    }

    // The helper with no fault planned, as this machine answers.
    static ProcessResult runPlain(const std::string& argument) {
        return runProgram({"/bin/sh", scriptPath()}, {"ZIPFUNCS_TEST_WORK_FACTOR=10"}, argument);
    }

    std::string argumentIn(const std::string& root) const {
        const SweepCase& c = theCase();
        const std::string verb = c.verb;
        const bool expands = verb == "unzip" || verb == "unzipdecrypt";
        const std::string password = verb == "zip" || verb == "unzip" ? "" : kPassword;
        if (expands) return expandArgumentFor(verb, inputs / c.source, root + "/" + c.output, password);
        return argumentFor(verb, inputs / c.source, root + "/" + c.output, password);
    }

    // The run's own folder as the case wants it before the run.
    void build(const std::string& root) const {
        const std::string old = theCase().oldOutput;
        const std::string output = root + "/" + theCase().output;
        if (old == "file") {
            writeFile(output, "the old output, which no failure may touch");
            setModified(output, 1400000000);
        }
        if (old == "tree" || old == "empty") makeFolders(output);
        if (old == "tree") {
            makeFolders(output + "/tree/sub");
            writeFile(output + "/tree/a.txt", "the old alpha");
            writeFile(output + "/tree/sub/b.txt", "the old beta");
            writeFile(output + "/tree/link", "the old link, a file");
            writeFile(output + "/tree/kept.txt", "not in the archive");
            for (const char* path : {"/tree/a.txt", "/tree/sub/b.txt", "/tree/link", "/tree/kept.txt"})
                setModified(output + path, 1400000000);
        }
    }

    // What a whole success leaves, with the output file judged by what it
    // gives back (its bytes differ from run to run: salts, access times).
    Tree judged(const std::string& root) const {
        Tree tree = contentOf(root);
        if (theCase().check == Check::ExpandedTree) return tree;
        const std::string key = std::string("/") + theCase().output;
        const auto output = tree.find(key);
        if (output == tree.end()) return tree;
        output->second.content = givesBack(root + key) ? "(gives back its source)" : "(gives back something else)";
        output->second.modified = 0;
        return tree;
    }

    bool givesBack(const std::string& output) const {
        TempDir scratch;
        switch (theCase().check) {
        case Check::Archive:
        case Check::ProtectedArchive:
            return entriesOf(output, theCase().check == Check::ProtectedArchive ? kPassword : "") == expectedEntries;
        case Check::EncryptedFile: {
            const auto decrypted = runPlain(argumentFor("decrypt", output, scratch / "plain.txt", kPassword));
            return decrypted.exitCode == kDone && readFile(scratch / "plain.txt") == "the source";
        }
        case Check::PlainFile:
            return readFile(output) == "the source";
        case Check::ExpandedTree:
            break;
        }
        return false;
    }

    struct Report {
        int64_t faults = -1;
        std::vector<std::string> calls;
    };

    // One run of the helper in the folder `root`, with the fault planned when
    // one is given. The helper is started straight (the script only hands its
    // input over to it) on the one processor that the calling thread may use.
    ProcessResult runOnce(const std::string& root, const std::string& fault, Report& report) const {
        build(root);
        const std::string reportPath = root + ".calls";
        std::vector<std::string> env = {"ZIPFUNCS_TEST_WORK_FACTOR=10", "ZIPFUNCS_TEST_CALL_REPORT=" + reportPath,
                                        "ZIPFUNCS_TEST_FILE_SYSTEM_PROFILE=" + profile()};
        if (!fault.empty()) env.push_back("ZIPFUNCS_TEST_SYSTEM_CALL_FAULT=" + fault);
        if (*theCase().expansion != '\0') env.push_back(std::string("ZIPFUNCS_TEST_EXPANSION=") + theCase().expansion);
        const ProcessResult run =
            runProgram({bundlePath() + "/Contents/Resources/zipfuncs-helper"}, env, argumentIn(root));
        std::istringstream lines(pathExists(reportPath) ? readFile(reportPath) : "");
        std::string word;
        while (lines >> word) {
            if (word == "faults") {
                lines >> report.faults;
            } else if (word != "calls") {
                report.calls.push_back(word);
            }
        }
        return run;
    }

    TempDir inputs;
    Tree inputsBefore;
    std::map<std::string, std::string> expectedEntries;
};

TEST_P(HelperSweep, EveryFailedCallAnswersAFailureOrAWholeSuccessAndLeavesNothing) {
    const SweepCase& c = theCase();
    TempDir runs;

    // The run with no fault: it succeeds, gives what it should and counts the calls.
    Report baseline;
    const std::string root = runs / "baseline";
    ProcessResult plain;
    makeFolders(root);
    TempDir fresh;
    build(fresh.path());
    const Tree before = contentOf(fresh.path());
    allowedProcessors();
    std::thread([&] {
        keepToOneProcessor(0);
        plain = runOnce(root, "", baseline);
    }).join();
    ASSERT_EQ(plain.exitCode, kDone) << plain.err;
    const Tree success = judged(root);
    ASSERT_NE(success, before);
    for (const auto& [path, item] : success)
        ASSERT_EQ(path.find(".zipfuncs-"), std::string::npos) << "left " << path;
    if (c.check != Check::ExpandedTree) {
        ASSERT_EQ(success.at(std::string("/") + c.output).content, "(gives back its source)");
    }
    ASSERT_FALSE(baseline.calls.empty()) << c.name << " makes no system call through the table";

    // Every call of that run, each failed with every error.
    struct Job {
        std::string call;
        int64_t nth;
        NamedError error;
    };
    std::vector<Job> jobs;
    std::map<std::string, int64_t> counts;
    for (const std::string& call : baseline.calls)
        ++counts[call];
    int64_t swept = 0;
    for (const auto& [call, count] : counts) {
        if (!profile().empty() && !kFallbackCalls.contains(call)) continue;
        swept += count;
        for (int64_t nth = 1; nth <= count; ++nth)
            for (const NamedError& e : kErrors)
                jobs.push_back({call, nth, e});
    }

    std::mutex lock;
    std::vector<std::string> found;
    std::map<std::string, int64_t> outcomes;
    int64_t replacedPartWay = 0; // failures that left some old files replaced by new ones
    std::atomic<size_t> next{0};
    const auto processors = static_cast<unsigned>(std::max(1, CPU_COUNT(&allowedProcessors())));
    auto work = [&](unsigned worker) {
        keepToOneProcessor(worker % processors);
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job& job = jobs[i];
            const std::string what = job.call + " #" + std::to_string(job.nth) + " " + job.error.name + ": ";
            TempDir own(runs.path());
            Report report;
            const ProcessResult run =
                runOnce(own.path(), std::to_string(job.nth) + ":" + job.error.name + ":" + job.call, report);
            std::vector<std::string> wrong;
            std::string outcome;
            if (report.faults != 1) {
                wrong.push_back(report.faults == 0 ? "the call was not reached"
                                                   : std::to_string(report.faults) + " faults injected for one");
            }
            if (run.exitCode == kDone) {
                outcome = "success";
                const Tree now = judged(own.path());
                if (now != success) wrong.push_back("success, but left" + shown(now) + " instead of" + shown(success));
            } else {
                outcome = "status " + std::to_string(run.exitCode);
                if (run.exitCode >= 128 || run.exitCode == kWrongPasswordForDecrypt ||
                    run.exitCode == kWrongPasswordForUnzipDecrypt)
                    wrong.push_back("answered " + std::to_string(run.exitCode) + ": " + run.err);
                const Tree now = contentOf(own.path());
                const bool mayReplacePartWay = !profile().empty() && std::string(c.oldOutput) == "tree";
                if (mayReplacePartWay && now != before && eachItemOldOrNew(now, before, success)) {
                    const std::lock_guard<std::mutex> held(lock);
                    ++replacedPartWay;
                } else if (now != before)
                    wrong.push_back("failed (" + run.err + "), and left" + shown(now) + " instead of" + shown(before));
            }
            const std::lock_guard<std::mutex> held(lock);
            ++outcomes[outcome];
            for (const std::string& line : wrong)
                found.push_back(what + line);
        }
    };
    std::vector<std::thread> workers;
    const unsigned threads = std::clamp(processors, 2u, 16u);
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back(work, t);
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(contentOf(inputs.path()), inputsBefore) << "the inputs are only read";
    std::sort(found.begin(), found.end());
    std::ostringstream report;
    for (size_t i = 0; i < found.size() && i < 40; ++i)
        report << "\n  " << found[i];
    if (found.size() > 40) report << "\n  ... and " << found.size() - 40 << " more";
    EXPECT_TRUE(found.empty()) << c.name << (profile().empty() ? "" : " as " + profile()) << ":" << report.str();
    std::ostringstream tally;
    for (const auto& [outcome, count] : outcomes)
        tally << ", " << outcome << " x" << count;
    std::cout << c.name << (profile().empty() ? "" : " as " + profile()) << ": " << baseline.calls.size() << " calls, "
              << swept << " swept, " << jobs.size() << " faults" << tally.str() << " (" << replacedPartWay
              << " with some files replaced)\n";
}

// clang-format off
const SweepCase kCases[] = {
    {"Compress", "zip", "tree", "tree.zip", "file", Check::Archive},
    {"CompressAndEncrypt", "zipencrypt", "tree", "tree.zip", "file", Check::ProtectedArchive, false},
    {"Expand", "unzip", "tree.zip", "out", "", Check::ExpandedTree, true, "native"},
    {"ExpandOverExistingFiles", "unzip", "tree.zip", "out", "tree", Check::ExpandedTree, true, "native"},
    {"DecryptAndExpand", "unzipdecrypt", "treep.zip", "out", "empty", Check::ExpandedTree, false, "native"},
    {"ExpandByLibarchive", "unzip", "tree.zip", "out", "", Check::ExpandedTree, true, "libarchive"},
    {"ExpandOverExistingFilesByLibarchive", "unzip", "tree.zip", "out", "tree", Check::ExpandedTree, false, "libarchive"},
    {"DecryptAndExpandByLibarchive", "unzipdecrypt", "treep.zip", "out", "empty", Check::ExpandedTree, false, "libarchive"},
    {"Encrypt", "encrypt", "file.txt", "file.age", "file", Check::EncryptedFile},
    {"Decrypt", "decrypt", "file.age", "file.txt", "file", Check::PlainFile}};
// clang-format on

std::string sweepName(const ::testing::TestParamInfo<std::tuple<SweepCase, const char*>>& info) {
    const std::string profile = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) +
           (profile.empty() ? ""
                            : "As" + std::string(1, static_cast<char>(profile[0] - 'a' + 'A')) + profile.substr(1));
}

// Every case as this machine answers; under the profiles only the cases that
// commit their own way (the protected forms commit as Compress and Expand do).
std::vector<std::tuple<SweepCase, const char*>> sweeps() {
    std::vector<std::tuple<SweepCase, const char*>> all;
    for (const SweepCase& c : kCases) {
        all.emplace_back(c, "");
        if (!c.underProfiles) continue;
        all.emplace_back(c, "fuse");
        all.emplace_back(c, "overlay");
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Verbs, HelperSweep, ::testing::ValuesIn(sweeps()), sweepName);

} // namespace
} // namespace tessaline::test::zipfuncs
