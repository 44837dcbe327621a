// Benchmarks of compression and encryption, run on demand:
//   the bridge overhead: ZORV_CompressFile of a 1-byte file, many calls in one
//     `tessaline run` (goal: under 50 ms a call);
//   a 200 MB mixed tree compressed against `zip -qr` (goal: at most 1.0 x the
//     time, archive at most 1.02 x zip's) and expanded against `unzip -q` (1.0 x);
//   a 1 GiB file encrypted and decrypted against `age` with a passphrase (1.0 x);
//   the speed goals, each the fastest of alternating runs against its peer,
//   printed as RESULT lines:
//     compress 1 GiB of text vs `zip -qr` (0.25 x, size 1.02 x) and
//     `7zz a -tzip -mx1` (1.0 x); 100,000 small files vs `zip -qr` (0.3 x);
//     decrypt and expand 1 GiB of noise vs `7zz x` (1.0 x); compress and
//     encrypt 1 GiB of text vs `7zz a -tzip -mx1 -mem=AES256` (0.5 x) and
//     100,000 small files vs the same (1.0 x); expand 100,000 files over the
//     output of an earlier expansion vs `unzip -o` (1.0 x).
//   TESSALINE_BENCH_SCALE (default 1) scales the goal workloads: 1 is the
//   full 1 GiB and 100,000 files, about ten minutes; 0.1 takes one.
// While the plug-in's functions answer "not built yet" the script is timed
// directly (sh ZipFuncs.sh ARGUMENT), which is what the functions run.
// Ours and the peer's runs alternate, outputs are removed and the disk synced
// between runs (untimed); each ratio is the fastest of ours over the fastest of the peer.
//
// bench_archive [--work DIR] [--runs N] [--calls N] [--skip-large] [--goals-only]
#include "BenchSupport.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Used when Ours::throughHost is false; the bundle's location is fixed at build time by the
// TESSALINE_BENCH_BUNDLE macro.
const std::string kScript = std::string(TESSALINE_BENCH_BUNDLE) + "/Contents/Resources/ZipFuncs.sh";
// The bar in it is also the separator of the script's argument, so the builders in Ours put the
// password last, after the folders, names and mode.
constexpr const char* kPassword = "bench pass|word";

using Clock = std::chrono::steady_clock;

// Runs the program (standard output captured, standard error discarded) and
// answers the seconds it took.
double timed(const std::vector<std::string>& argv, const std::string& workingFolder = {}) {
    return bench::timedRun(argv, {bench::Output::Captured, {}, workingFolder}).seconds;
}

// age reads its passphrase from a terminal: answer its prompts on a pseudo-terminal.
double timedAge(const std::vector<std::string>& args) {
    // Started before the fork, so that process creation counts towards age's time.
    const auto start = Clock::now();
    int terminal = -1;
    // The child gets the new pseudo-terminal as its controlling terminal and as standard input,
    // output and error, so age's prompts and messages arrive on `terminal` in the parent.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        std::vector<std::string> argv{"age"};
        argv.insert(argv.end(), args.begin(), args.end());
        // execvp wants a null-terminated array of writable char pointers. They point into argv's
        // strings, so argv must not change once this loop has run.
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execvp("age", pointers.data());
        ::_exit(127);
    }
    // Holds the whole output and not just the latest block, because a prompt may be split over two
    // reads: "Enter pass" and then "phrase" is found once both are in.
    std::string seen;
    // Prompts answered so far. The search recounts from the start after each read, and this number
    // keeps an old prompt from being answered twice: with two found and one answered, one more
    // line is typed.
    std::size_t answered = 0;
    char block[1024];
    // Reading ends at zero or an error. On Linux the master side reports an error once the child
    // has closed its end, so that is the normal way out and is not treated as a failure.
    for (ssize_t got; (got = ::read(terminal, block, sizeof block)) > 0;) {
        seen.append(block, got);
        std::size_t asked = 0;
        // The password itself does not contain this word, so a terminal that echoes the typed line
        // does not add a prompt to the count.
        for (auto at = seen.find("passphrase"); at != std::string::npos; at = seen.find("passphrase", at + 1))
            ++asked;
        for (; answered < asked; ++answered) {
            // A carriage return is what the Enter key sends on a terminal.
            const std::string typed = std::string(kPassword) + "\r";
            // Leaves just the answering loop; the outer loop goes on reading, so age's last
            // message still gets into `seen`.
            if (::write(terminal, typed.data(), typed.size()) < 0) break;
        }
    }
    ::close(terminal);
    // The exit status is needed below, and waiting also reaps the child, which would otherwise
    // stay a zombie for the rest of the benchmark.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken after the wait, so the figure runs to age's exit and not merely to its last output.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A failed exec ends here too, as exit status 127. Throwing keeps the time of a failed run out
    // of the comparison.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("age failed: " + seen);
    return seconds;
}

// The folder keeps its trailing slash: "/tmp/w/one.txt" gives "/tmp/w/" and "one.txt". Without a
// slash, rfind answers npos, npos + 1 wraps to 0, and the result is an empty folder and the whole
// text as the name.
std::pair<std::string, std::string> folderAndName(const std::string& path) {
    const auto slash = path.rfind('/');
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Makes a quoted text literal for the calls file that main writes: a quote or backslash gets a
// backslash before it, so a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string q = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
    }
    return q + "\"";
}

// Whether the plug-in's archive functions are in, or still answer "not built yet".
bool functionsBuilt(const std::string& work) {
    // The temporary stream is closed at the end of this statement, so the byte is on file before
    // the call reads it.
    std::ofstream(work + "/probe.txt") << "x";
    try {
        // The returned time is dropped. The call's answer is not looked at either; the archive's
        // existence on the next line is the evidence.
        timed(bench::tessalineCall("ZORV_CompressFile", {work + "/probe.txt", work + "/probe.zip"}));
        return fs::exists(work + "/probe.zip");
    } catch (const std::exception&) {
        // A call that throws counts as not built, so the benchmark falls back to the script
        // instead of stopping.
        return false;
    }
}

// The compress and expand commands of ours: through tessaline when the
// functions are in, the script directly until then.
struct Ours {
    // Set once in main from functionsBuilt. The methods below branch on it and merely build a
    // command line; the caller runs it.
    bool throughHost;

    // The script takes one argument, both folders before both names: /w/text.txt into /w/ours.zip
    // becomes "zip|/w/|/w/|text.txt|ours.zip".
    std::vector<std::string> compress(const std::string& source, const std::string& archive) const {
        if (throughHost) return bench::tessalineCall("ZORV_CompressFile", {source, archive});
        const auto [sf, sn] = folderAndName(source);
        const auto [df, dn] = folderAndName(archive);
        return {"sh", kScript, "zip|" + sf + "|" + df + "|" + sn + "|" + dn};
    }
    // `folder` comes without a trailing slash, which is added here for both routes. Passing one
    // that already has it would double it.
    std::vector<std::string> expand(const std::string& archive, const std::string& folder) const {
        if (throughHost) return bench::tessalineCall("ZORV_ExpandFile", {archive, folder + "/"});
        const auto [af, an] = folderAndName(archive);
        return {"sh", kScript, "unzip|" + af + "|" + folder + "/|" + an + "|expand"};
    }
    // Same layout as expand, with the password as one more field at the end.
    std::vector<std::string> unprotect(const std::string& archive, const std::string& folder) const {
        if (throughHost) return bench::tessalineCall("ZORV_DecryptAndExpand", {archive, folder + "/", kPassword});
        const auto [af, an] = folderAndName(archive);
        return {"sh", kScript, "unzipdecrypt|" + af + "|" + folder + "/|" + an + "|expand|" + kPassword};
    }
    // `verb` is used on the script route and `function` on the host route, so a caller must pass a
    // pair that means the same operation, such as "encrypt" with ZORV_EncryptFile; a mismatch
    // would show on one route alone.
    std::vector<std::string> crypt(const char* verb, const char* function, const std::string& source,
                                   const std::string& target) const {
        if (throughHost) return bench::tessalineCall(function, {source, target, kPassword});
        const auto [sf, sn] = folderAndName(source);
        const auto [tf, tn] = folderAndName(target);
        return {"sh", kScript, std::string(verb) + "|" + sf + "|" + tf + "|" + sn + "|" + tn + "|" + kPassword};
    }
};

// About 200 MB, as a person's documents folder is: many small text files,
// some medium ones of text and of already compressed data, a few large ones.
void makeMixedTree(const std::string& root) {
    // The fixed seed gives the same tree on each run, so figures can be compared. Names, sizes and
    // contents follow from one shared sequence of draws: an extra draw anywhere changes whatever
    // is made after it.
    std::mt19937_64 random(42);
    // Keeps the low byte of each draw, which leaves deflate next to nothing to shrink.
    auto noise = [&](std::size_t size) {
        std::string data(size, '\0');
        for (auto& c : data)
            c = static_cast<char>(random());
        return data;
    };
    const std::vector<std::string> words{"archive",     "folder", "the",    "of",     "plug-in",
                                         "file",        "zip",    "value",  "record", "field",
                                         "calculation", "script", "layout", "table",  "and"};
    auto text = [&](std::size_t size) {
        std::string data;
        data.reserve(size + 16);
        // The last word or number may run past `size`; the resize after the loop cuts the text to
        // exactly that length.
        while (data.size() < size) {
            data += words[random() % words.size()];
            // One separator in twelve on average is a line break, so lines average about twelve
            // words.
            data += random() % 12 == 0 ? "\n" : " ";
            if (random() % 50 == 0) data += std::to_string(random() % 100000) + ";";
        }
        data.resize(size);
        return data;
    };
    // On average a folder holds 100 notes of 8 KB, 3 reports of 400 KB and a photo of 500 KB.
    // Forty of them make about 100 MB, and the two large files after the loop add 90 MB.
    for (int folder = 0; folder < 40; ++folder) {
        // Creating the inner folder also creates the one above it, where the reports, the photo
        // and the link to "sub" go.
        const std::string dir = root + "/folder " + std::to_string(folder) + "/sub";
        fs::create_directories(dir);
        for (int i = 0; i < 100; ++i) // 4,000 small text files, about 30 MB
            std::ofstream(dir + "/note " + std::to_string(i) + ".txt", std::ios::binary)
                << text(1000 + random() % 14000);
        for (int i = 0; i < 3; ++i) // 120 medium files of text and of noise, about 80 MB
            std::ofstream(root + "/folder " + std::to_string(folder) + "/report " + std::to_string(i) + ".csv",
                          std::ios::binary)
                << text(200000 + random() % 400000);
        std::ofstream(root + "/folder " + std::to_string(folder) + "/photo.jpg", std::ios::binary)
            << noise(300000 + random() % 400000);
        ::symlink("sub", (root + "/folder " + std::to_string(folder) + "/shortcut").c_str());
    }
    std::ofstream(root + "/video.mp4", std::ios::binary) << noise(50'000'000);   // large, not compressible
    std::ofstream(root + "/database.log", std::ios::binary) << text(40'000'000); // large, compressible
}

// Writes whole blocks, so the size is rounded up to a full MiB: a request for 1.5 MiB gives 2 MiB,
// and 0 gives an empty file.
void makeLargeFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(7);
    // 131,072 words of 8 bytes, which is 1 MiB. Whole words are used here, unlike the single bytes
    // of makeMixedTree's noise, so a gigabyte takes an eighth of the draws.
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < size; written += block.size() * 8) {
        for (auto& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

std::uintmax_t treeSize(const std::string& root) {
    std::uintmax_t total = 0;
    // The iterator does not descend into linked folders, so the notes behind a "shortcut" count
    // once. The symlink test is needed as well, because is_regular_file looks through a link at
    // its target.
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file() && !item.is_symlink()) total += item.file_size();
    return total;
}

// Text of words and numbers, as a log or an export is; about 3:1 under deflate.
void makeTextFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(11);
    const std::vector<std::string> words{"archive",     "folder", "the",    "of",     "plug-in",
                                         "file",        "zip",    "value",  "record", "field",
                                         "calculation", "script", "layout", "table",  "and"};
    std::string block;
    // `written` advances by what was really written, so the loop ends at exactly `size` bytes.
    for (std::size_t written = 0; written < size;) {
        block.clear();
        while (block.size() < (1u << 20)) {
            // One draw serves the four choices of a round: the word from the whole value, the rest
            // from the value shifted by 8, 16 and 24 bits. That saves draws over a gigabyte of
            // text.
            const auto r = random();
            block += words[r % words.size()];
            block += (r >> 8) % 12 == 0 ? '\n' : ' ';
            if ((r >> 16) % 8 == 0) block += std::to_string((r >> 24) % 100000) + ";";
        }
        // Shortens the last block. A block runs slightly over 1 MiB, so a 1.5 MiB file takes one
        // whole block and part of a second.
        const std::size_t part = std::min(block.size(), size - written);
        out.write(block.data(), static_cast<std::streamsize>(part));
        written += part;
    }
}

// `count` small text files (200 B to 8 KiB), 100 to a folder.
void makeSmallFiles(const std::string& root, std::size_t count) {
    std::mt19937_64 random(5);
    // A pool that the files are cut from, which is cheaper than generating text for each. Its
    // 2,000 records take at least 9 characters apiece, so it has 18,000 or more, well above the
    // largest file.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "record " + std::to_string(random() % 100000) + (i % 9 ? "; " : "\n");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string dir = root + "/d" + std::to_string(i / 100);
        // Made when the first file of a hundred comes up: file 250 goes to d2, which was created
        // at file 200.
        if (i % 100 == 0) fs::create_directories(dir);
        // From 200 to 8,199 bytes. Raising this limit past the pool's length would break the
        // subtraction in the offset below.
        const std::size_t size = 200 + random() % 8000;
        std::ofstream(dir + "/f" + std::to_string(i) + ".txt", std::ios::binary)
            << text.substr(random() % (text.size() - size), size);
    }
}

// Below 1 means that our archive is the smaller. Both files must exist, since file_size throws for
// a missing one.
double sizeRatio(const std::string& ours, const std::string& peer) {
    return static_cast<double>(fs::file_size(ours)) / static_cast<double>(fs::file_size(peer));
}

// Decimal megabytes, unlike the MiB in the workload names: 1,048,576 bytes shows as 1.0 MB.
std::string megabytes(const std::string& path) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(fs::file_size(path)) / 1e6);
    return text;
}

// The goal workloads, each as RESULT lines; answers how many goals were missed.
int runGoals(const Ours& ours, const std::string& work, int runs) {
    const double scale = bench::workloadScale();
    // A scale of 0.1 gives 107,374,182 bytes, which the label below cuts to 102 MiB.
    const auto bytes = static_cast<std::size_t>(scale * static_cast<double>(std::size_t{1} << 30));
    const auto files = static_cast<std::size_t>(bench::scaled(100000, 100));
    const std::string size = bench::withCommas(static_cast<long long>(bytes >> 20)) + " MiB";
    const std::string count = bench::withCommas(static_cast<long long>(files)) + " small files";
    int missed = 0;
    // 7zz takes the password joined to the switch, as one argument.
    const std::string password = std::string("-p") + kPassword;
    // Running in the work folder lets the peers be given bare names such as "text.txt" and
    // "small", so their archives store no leading path.
    const bench::ChildOptions inWork{bench::Output::Discarded, {}, work};
    auto check = [&](const char* function, const std::string& workload, const std::string& peerTool,
                     const bench::Command& oursCommand, const bench::Command& peerCommand, double goal) {
        const auto measured = bench::compareMeasured(runs, oursCommand, peerCommand, inWork);
        bench::printTimedResult(function, workload, peerTool, measured, goal);
        // Adds 1 on a miss; meeting the goal exactly passes. With a goal of 0.25 and a peer time
        // of 20 s, ours may take up to 5 s.
        missed += measured.ours > measured.peer * goal;
    };
    // Measures archives that the preceding check left on disk, so it has to come straight after
    // that check, before another one removes or replaces them.
    auto checkSize = [&](const char* function, const std::string& workload, const std::string& oursPath,
                         const std::string& peerPath, const std::string& peerTool) {
        const double ratio = sizeRatio(oursPath, peerPath);
        bench::printResult({function, workload + ": archive size", megabytes(oursPath),
                            megabytes(peerPath) + " (" + peerTool + ")", bench::ratioText(ratio),
                            bench::ratioGoal(ratio, 1.02), "-"});
        missed += ratio > 1.02;
    };
    const std::string ourZip = work + "/goal-ours.zip";
    const std::string peerZip = work + "/goal-peer.zip";
    // The returned function holds its own copy of the path, so it stays valid after this call. A
    // path that does not exist is no error for remove_all.
    auto removing = [](const std::string& path) { return [path] { fs::remove_all(path); }; };
    // For the expansion targets: the folder exists but is empty, so no run finds files from the
    // one before.
    auto emptied = [](const std::string& path) {
        return [path] {
            fs::remove_all(path);
            fs::create_directories(path);
        };
    };

    {
        const std::string text = work + "/text.txt";
        makeTextFile(text, bytes);
        const std::string workload = size + " of text";
        check("ZORV_CompressFile", workload, "zip -qr", {ours.compress(text, ourZip), removing(ourZip)},
              {{"zip", "-qr", peerZip, "text.txt"}, removing(peerZip)}, 0.25);
        checkSize("ZORV_CompressFile", workload, ourZip, peerZip, "zip -qr");
        // Ours is timed again rather than reusing the figure above, so that it alternates with
        // this peer under the same conditions.
        check("ZORV_CompressFile", workload, "7zz a -tzip -mx1", {ours.compress(text, ourZip), removing(ourZip)},
              {{"7zz", "a", "-tzip", "-mx1", peerZip, "text.txt"}, removing(peerZip)}, 1.0);
        check("ZORV_CompressAndEncrypt", workload, "7zz a -tzip -mx1 -mem=AES256",
              {ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", text, ourZip), removing(ourZip)},
              {{"7zz", "a", "-tzip", "-mx1", "-mem=AES256", password, peerZip, "text.txt"}, removing(peerZip)}, 0.5);
        // Frees the space before the next workload writes a file of the same size.
        fs::remove(text);
    }
    {
        const std::string noise = work + "/noise.bin";
        makeLargeFile(noise, bytes);
        // Still the encrypted archive of the text; removed so that the next call creates its
        // archive afresh.
        fs::remove(ourZip);
        // Preparation, so the time is ignored. Both tools then expand this one archive, which
        // makes their work equal.
        timed(ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", noise, ourZip));
        fs::remove(noise);
        const std::string ourOut = work + "/out-ours";
        const std::string peerOut = work + "/out-peer";
        // In the peer's command the output folder is joined to -o without a space, and -y answers
        // any question so that the run cannot wait for input.
        check("ZORV_DecryptAndExpand", size + " of noise, AES-256", "7zz x",
              {ours.unprotect(ourZip, ourOut), emptied(ourOut)},
              {{"7zz", "x", "-y", password, "-o" + peerOut, ourZip}, emptied(peerOut)}, 1.0);
        fs::remove_all(ourOut);
        fs::remove_all(peerOut);
    }
    {
        // The folder's name must stay in step with the bare "small" given to the peers below.
        const std::string tree = work + "/small";
        makeSmallFiles(tree, files);
        check("ZORV_CompressFile", count, "zip -qr", {ours.compress(tree, ourZip), removing(ourZip)},
              {{"zip", "-qr", peerZip, "small"}, removing(peerZip)}, 0.3);
        checkSize("ZORV_CompressFile", count, ourZip, peerZip, "zip -qr");
        const std::string ourOut = work + "/over-ours";
        const std::string peerOut = work + "/over-peer";
        // These expansions use the plain archive left by the compress check. They must come before
        // the encrypting check, which puts a password-protected archive under the same name.
        fs::create_directories(ourOut);
        fs::create_directories(peerOut);
        timed(ours.expand(ourZip, ourOut)); // what the timed runs expand over
        timed({"unzip", "-o", "-q", ourZip, "-d", peerOut});
        // No preparation on either side: the files of the earlier expansion have to be there. -o
        // makes unzip overwrite without asking.
        check("ZORV_ExpandFile", count + " over an earlier expansion", "unzip -o", {ours.expand(ourZip, ourOut), {}},
              {{"unzip", "-o", "-q", ourZip, "-d", peerOut}, {}}, 1.0);
        fs::remove_all(ourOut);
        fs::remove_all(peerOut);
        check("ZORV_CompressAndEncrypt", count, "7zz a -tzip -mx1 -mem=AES256",
              {ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", tree, ourZip), removing(ourZip)},
              {{"7zz", "a", "-tzip", "-mx1", "-mem=AES256", password, peerZip, "small"}, removing(peerZip)}, 1.0);
        fs::remove_all(tree);
    }
    fs::remove(ourZip);
    fs::remove(peerZip);
    return missed;
}

} // namespace

int main(int argc, char** argv) {
    int calls = 200;
    bool skipLarge = false;
    bool goalsOnly = false;
    // The handlers write straight into the three locals above, so those hold their final values
    // once this call returns.
    const auto options = bench::readOptions(
        argc, argv, 3, "usage: bench_archive [--work DIR] [--runs N] [--calls N] [--skip-large] [--goals-only]",
        {{"--calls", true, [&](const char* value) { calls = bench::atLeastOne(value); }},
         {"--skip-large", false, [&](const char*) { skipLarge = true; }},
         {"--goals-only", false, [&](const char*) { goalsOnly = true; }}});
    // Exit status 2 is for a wrong command line; 1 stands for a missed goal, an error or a work
    // folder that could not be made.
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "archive");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    int failed = 0;
    try {
        // Decides the route once, so the figures of one run are not a mixture of host and script.
        const Ours ours{functionsBuilt(work)};
        std::printf("Tessaline archive benchmarks in %s: %u cores, the fastest of %d runs each, %s\n", work.c_str(),
                    bench::allowedCores(), runs,
                    ours.throughHost ? "through tessaline" : "the script directly (functions not built yet)");

        // Leaves out the bridge, mixed tree and age comparisons. This branch returns early, so it
        // removes the work folder itself; an exception still goes to the handler below.
        if (goalsOnly) {
            failed += runGoals(ours, work, runs);
            fs::remove_all(work);
            return failed == 0 ? 0 : 1;
        }
        // Bridge overhead: many compress calls of a 1-byte file in one process.
        std::ofstream(work + "/one.txt") << "x";
        {
            // One call to a line, all run by a single process. The archive names repeat after ten,
            // so from the eleventh call on an existing archive is the target.
            std::string lines;
            for (int i = 0; i < calls; ++i)
                lines += "ZORV_CompressFile ( " + quoted(work + "/one.txt") + " ; " +
                         quoted(work + "/one " + std::to_string(i % 10) + ".zip") + " )\n";
            std::ofstream(work + "/calls.tsl") << lines;
            double perCall = 0;
            if (ours.throughHost) {
                // The host's start-up is spread over the calls: with 200 of them, a start of 100
                // ms would add 0.5 ms to each.
                perCall = timed(bench::tessalineCommand({"run", work + "/calls.tsl"})) / calls;
            } else {
                // On this route each call starts a shell of its own, so process start-up counts in
                // full.
                const auto start = Clock::now();
                for (int i = 0; i < calls; ++i)
                    timed(ours.compress(work + "/one.txt", work + "/one.zip"));
                perCall = std::chrono::duration<double>(Clock::now() - start).count() / calls;
            }
            // This goal is printed but not added to `failed`, so missing it does not change the
            // exit status.
            std::printf("  %-36s %9.2f ms a call over %d calls  (goal < 50 ms: %s)\n", "compress a 1-byte file",
                        perCall * 1e3, calls, bench::goalWord(perCall < 0.05));
        }

        // The mixed tree.
        const std::string tree = work + "/Documents";
        makeMixedTree(tree);
        ::sync();
        // Items include folders and links but not the top folder: 107 for each of the 40 folders
        // plus the two large files, 4,282 in all.
        std::printf("  mixed tree: %.1f MB in %zu items\n", static_cast<double>(treeSize(tree)) / 1e6,
                    static_cast<std::size_t>(
                        std::distance(fs::recursive_directory_iterator(tree), fs::recursive_directory_iterator())));
        const std::string ourZip = work + "/ours.zip";
        const std::string peerZip = work + "/zip.zip";
        const bench::Pair compress =
            bench::compare(runs, {[&] { fs::remove(ourZip); }, [&] { return timed(ours.compress(tree, ourZip)); }},
                           {[&] { fs::remove(peerZip); },
                            [&] {
                                // -y stores links as links. Without it zip would follow each
                                // "shortcut" and pack the notes of "sub" a second time.
                                return timed({"zip", "-qry", peerZip, "Documents"}, work);
                            }});
        bench::printComparison("compress 200 MB tree vs zip -qr", compress, 1.0);
        // Reads the archives left by the last runs. Ours must stay in place after this too, as
        // both expansions below read it.
        const double sizeRatio =
            static_cast<double>(fs::file_size(ourZip)) / static_cast<double>(fs::file_size(peerZip));
        std::printf("  %-36s ours %9.1f MB, zip  %9.1f MB: %.3fx  (goal <= 1.02x: %s)\n", "archive size",
                    static_cast<double>(fs::file_size(ourZip)) / 1e6, static_cast<double>(fs::file_size(peerZip)) / 1e6,
                    sizeRatio, bench::goalWord(sizeRatio <= 1.02));
        // The time and the size together count as one miss, even when both are over.
        failed += compress.ours > compress.peer * 1.0 || sizeRatio > 1.02;

        const std::string ourOut = work + "/expanded-ours";
        const std::string peerOut = work + "/expanded-unzip";
        // Both sides expand our archive. Ours starts with its target folder gone, the peer's with
        // an empty one made beforehand, untimed.
        const bench::Pair expand =
            bench::compare(runs, {[&] { fs::remove_all(ourOut); }, [&] { return timed(ours.expand(ourZip, ourOut)); }},
                           {[&] {
                                fs::remove_all(peerOut);
                                fs::create_directories(peerOut);
                            },
                            [&] {
                                return timed({"unzip", "-q", ourZip, "-d", peerOut});
                            }});
        bench::printComparison("expand it vs unzip -q", expand, 1.0);
        failed += expand.ours > expand.peer * 1.0;
        // Clears the tree and both expansions before the gigabyte files need the disk.
        fs::remove_all(ourOut);
        fs::remove_all(peerOut);
        fs::remove_all(tree);

        if (!skipLarge) {
            const std::string plain = work + "/large.bin";
            // The full size whatever TESSALINE_BENCH_SCALE says; --skip-large is the way to leave
            // this part out.
            makeLargeFile(plain, std::size_t{1} << 30);
            const std::string ourAge = work + "/ours.age";
            const std::string peerAge = work + "/peer.age";
            const bench::Pair encrypt =
                bench::compare(runs,
                               {[&] { fs::remove(ourAge); },
                                [&] { return timed(ours.crypt("encrypt", "ZORV_EncryptFile", plain, ourAge)); }},
                               {[&] { fs::remove(peerAge); },
                                [&] {
                                    // -p asks for a passphrase on the terminal, so this peer goes
                                    // through timedAge and not timed.
                                    return timedAge({"-p", "-o", peerAge, plain});
                                }});
            bench::printComparison("encrypt 1 GiB vs age -p", encrypt, 1.0);
            const std::string ourBack = work + "/back-ours.bin";
            const std::string peerBack = work + "/back-age.bin";
            // Each side decrypts the file that it encrypted itself, so both .age files must
            // survive the encrypt comparison.
            const bench::Pair decrypt =
                bench::compare(runs,
                               {[&] { fs::remove(ourBack); },
                                [&] { return timed(ours.crypt("decrypt", "ZORV_DecryptFile", ourAge, ourBack)); }},
                               {[&] { fs::remove(peerBack); },
                                [&] {
                                    return timedAge({"-d", "-o", peerBack, peerAge});
                                }});
            bench::printComparison("decrypt 1 GiB vs age -d", decrypt, 1.0);
            // One miss at most for the pair, as with the mixed tree.
            failed += encrypt.ours > encrypt.peer || decrypt.ours > decrypt.peer;
            fs::remove(plain);
            fs::remove(ourAge);
            fs::remove(peerAge);
            fs::remove(ourBack);
            fs::remove(peerBack);
        }
        // Runs with --skip-large too, since that switch covers just the age comparison.
        failed += runGoals(ours, work, runs);
        std::printf("\n");
    } catch (const std::exception& e) {
        // The first exception ends the remaining benchmarks; results already printed stand, and
        // the exit status becomes 1.
        std::fprintf(stderr, "bench_archive: %s\n", e.what());
        failed = 1;
    }
    // Reached after an exception as well, so a failed run does not leave gigabytes behind.
    fs::remove_all(work);
    return failed == 0 ? 0 : 1;
}
