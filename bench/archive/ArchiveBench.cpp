// Benchmarks of compression and encryption, run on demand:
//   the bridge overhead: ZORV_CompressFile of a 1-byte file, many calls in one
//     `tessaline run` (goal: under 50 ms a call);
//   a 200 MB mixed tree compressed against `zip -qr` (goal: at most 1.0 x the
//     time, archive at most 1.02 x zip's) and expanded against `unzip -q` (1.0 x);
//   start-up, the median of alternating runs: `tessaline call ZORV_Version`
//     against `/bin/true` (2.7 x), a one-byte ZORV_CompressFile against
//     `zip -q` (2.0 x), a one-entry ZORV_ExpandFile against `unzip -q` (1.5 x);
//   one file of text, 1 MiB to 1 GiB: ZORV_CompressFile against `zip -qr`
//     (0.25 x, archive at most 1.0 x zip's), `pigz -p N -6 -K` (0.7 x) and
//     `7zz a -tzip -mx1 -mmt=N` (1.0 x); ZORV_ExpandFile of its one entry
//     against `unzip -q` (0.6 x);
//   one file of noise, 1 MiB to 1 GiB: ZORV_CompressAndEncrypt against
//     `7zz a -tzip -mx1 -mem=AES256` (at most 1.2 x its one-stream HMAC bound),
//     ZORV_DecryptAndExpand of our archive against `7zz x` (1.0 x);
//   ZORV_EncryptFile and ZORV_DecryptFile against `age` with a passphrase at 0
//     bytes and at 1 GiB, medians of 7 alternating runs (3 below scale 1; 1.0 x);
//   1,000 to 1,000,000 small files: ZORV_CompressFile against `zip -qr` (0.3 x,
//     archive at most 1.0 x zip's) and `7zz a -tzip -mx1 -mmt=N` (0.25 x);
//     ZORV_ExpandFile into a fresh folder against `unzip -q` (0.5 x from
//     100,000 files, peak memory at most 32 MiB at 1,000,000) and over an
//     earlier expansion against `unzip -o` (1.0 x); ZORV_CompressAndEncrypt
//     against `7zz a -tzip -mx1 -mem=AES256` (0.7 x; 1.0 x on 2 cores).
// Every timed row is measured on all cores and pinned to cores 0 and 1 (both
// sides), with the bound of its work beside it (BenchSupport.h), and the rows
// of several sizes end with a line of how their cost grows.
//   TESSALINE_BENCH_SCALE (default 1) scales every workload; 0.1 is a quick check.
// While the plug-in's functions answer "not built yet" the script is timed
// directly (sh ZipFuncs.sh ARGUMENT), which is what the functions run.
// Ours and the peer's runs alternate, outputs are removed and the disk synced
// between runs (untimed); each ratio is the fastest of ours over the fastest of the peer.
//
// bench_archive [--work DIR] [--runs N] [--calls N] [--skip-large] [--goals-only]
//   --skip-large leaves out the largest size of the single files.
#include "BenchSupport.h"

#include <pty.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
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
double timedAge(const std::vector<std::string>& args, bool twoCores) {
    const auto start = Clock::now();
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        if (twoCores) {
            cpu_set_t two;
            CPU_ZERO(&two);
            CPU_SET(0, &two);
            CPU_SET(1, &two);
            if (::sched_setaffinity(0, sizeof two, &two) != 0) ::_exit(125);
        }
        std::vector<std::string> argv{"age"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (auto& a : argv)
            pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execvp("age", pointers.data());
        ::_exit(127);
    }
    std::string seen;
    std::size_t answered = 0;
    char block[1024];
    for (ssize_t got; (got = ::read(terminal, block, sizeof block)) > 0;) {
        seen.append(block, got);
        std::size_t asked = 0;
        for (auto at = seen.find("passphrase"); at != std::string::npos; at = seen.find("passphrase", at + 1))
            ++asked;
        for (; answered < asked; ++answered) {
            const std::string typed = std::string(kPassword) + "\r";
            if (::write(terminal, typed.data(), typed.size()) < 0) break;
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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

void makeLargeFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block)
            word = random();
        const std::size_t part = std::min(block.size() * 8, size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
        written += part;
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
    for (std::size_t written = 0, block = 0; written < size; ++block) {
        const std::string text = bench::textBlock(std::min<std::size_t>(1u << 20, size - written), 11 + block);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        written += text.size();
    }
}

// `count` small text files (200 B to 8 KiB), 100 to a folder, written by
// several threads; answers their bytes.
double makeSmallFiles(const std::string& root, std::size_t count) {
    const std::size_t folders = (count + 99) / 100;
    const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> pool;
    pool.reserve(workers);
    std::vector<double> bytes(workers, 0);
    for (std::size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&, w] {
            for (std::size_t d = w; d < folders; d += workers) {
                const std::string dir = root + "/d" + std::to_string(d);
                fs::create_directories(dir);
                for (std::size_t i = d * 100; i < std::min(count, d * 100 + 100); ++i) {
                    const std::string text = bench::smallFileText(i);
                    std::ofstream(dir + "/f" + std::to_string(i) + ".txt", std::ios::binary) << text;
                    bytes[w] += static_cast<double>(text.size());
                }
            }
        });
    }
    for (auto& t : pool)
        t.join();
    double total = 0;
    for (const double b : bytes)
        total += b;
    return total;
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

// A folder removed by ours, which deletes on several threads (a tree of many
// small files goes in a fraction of the time); what it leaves (should it fail)
// by this program. A file, or nothing, as remove_all.
void removeTree(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec) && !fs::is_empty(path, ec))
        bench::runChild(bench::tessalineCall("ZORV_FolderDelete", {path}));
    fs::remove_all(path, ec);
}

bool installed(const char* tool) {
    return bench::runChild({"sh", "-c", std::string("command -v ") + tool}).status == 0;
}

// age reads its passphrase from a terminal: medians of `runs` alternating
// runs of ours and of age on a pseudo-terminal, on every core and on 2.
bench::Columns ageColumns(int runs, const bench::Command& ours, const std::vector<std::string>& ageArgs,
                          const std::function<void()>& preparePeer) {
    const auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const auto column = [&](bool twoCores) {
        bench::ChildOptions options;
        options.twoCores = twoCores;
        std::vector<double> oursSeconds, peerSeconds;
        for (int i = 0; i < runs; ++i) {
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == (i % 2 == 0)) {
                    ours.prepare();
                    oursSeconds.push_back(bench::timedRun(ours.argv, options).seconds);
                } else {
                    preparePeer();
                    peerSeconds.push_back(timedAge(ageArgs, twoCores));
                }
            }
        }
        return bench::Measured{medianOf(oursSeconds), medianOf(peerSeconds), 0, 0};
    };
    bench::Columns columns{column(false), std::nullopt};
    if (bench::twoCoreColumn()) columns.two = column(true);
    return columns;
}

// The sized rows, each as RESULT lines; answers how many goals were missed.
int runGoals(const Ours& ours, const std::string& work, int runs, bool skipLarge) {
    int missed = 0;
    const std::string password = std::string("-p") + kPassword;
    const bench::ChildOptions inWork{bench::Output::Discarded, {}, work};
    const auto cores = [](unsigned n) { return std::to_string(n); };
    const auto columns = [&](const bench::CommandFor& oursCommand, const bench::CommandFor& peerCommand) {
        return bench::compareColumns(runs, oursCommand, peerCommand, inWork);
    };
    const auto row = [&](const std::string& function, const std::string& workload, const std::string& peerTool,
                         const bench::Columns& measured, const bench::Goal& goal, const bench::Bound* bound) {
        missed += !bench::printColumns(function, workload, peerTool, measured, goal, bound);
        return measured;
    };
    auto checkSize = [&](const char* function, const std::string& workload, const std::string& oursPath,
                         const std::string& peerPath, const std::string& peerTool) {
        const double ratio = sizeRatio(oursPath, peerPath);
        bench::printResult({function, workload + ": archive size", megabytes(oursPath),
                            megabytes(peerPath) + " (" + peerTool + ")", bench::ratioText(ratio),
                            bench::ratioGoal(ratio, 1.0), "-"});
        missed += ratio > 1.0;
    };
    const std::string ourZip = work + "/goal-ours.zip";
    const std::string peerZip = work + "/goal-peer.zip";
    auto removing = [](const std::string& path) { return [path] { fs::remove_all(path); }; };
    auto emptied = [](const std::string& path) {
        return [path] {
            removeTree(path);
            fs::create_directories(path);
        };
    };
    const bool pigz = installed("pigz");

    // Start-up: the medians of many short runs.
    {
        const int startRuns = std::max(21, runs);
        const std::string one = work + "/one-byte.txt";
        std::ofstream(one) << "x";
        const auto startRow = [&](const std::string& function, const std::string& workload, const std::string& tool,
                                  const bench::Command& oursCommand, const bench::Command& peerCommand, double goal) {
            row(function, workload, tool,
                bench::compareMedians(startRuns, bench::onAnyCores(oursCommand), bench::onAnyCores(peerCommand),
                                      inWork),
                {goal}, nullptr);
        };
        startRow("ZORV_Version", "start-up: tessaline call, median", "/bin/true",
                 {bench::tessalineCall("ZORV_Version", {}), {}}, {{"/bin/true"}, {}}, 2.7);
        startRow("ZORV_CompressFile", "start-up: one byte, median", "zip -q",
                 {ours.compress(one, ourZip), removing(ourZip)},
                 {{"zip", "-q", peerZip, "one-byte.txt"}, removing(peerZip)}, 2.0);
        fs::remove(ourZip);
        timed(ours.compress(one, ourZip));
        const std::string ourOut = work + "/start-ours";
        const std::string peerOut = work + "/start-peer";
        startRow("ZORV_ExpandFile", "start-up: one entry, median", "unzip -q",
                 {ours.expand(ourZip, ourOut), emptied(ourOut)},
                 {{"unzip", "-q", ourZip, "-d", peerOut}, emptied(peerOut)}, 1.5);
        fs::remove_all(ourOut);
        fs::remove_all(peerOut);
        fs::remove(one);
        fs::remove(ourZip);
        fs::remove(peerZip);
    }

    std::vector<long long> sizes = bench::fileSizes();
    if (skipLarge) sizes.pop_back();
    const auto sized = [](long long bytes) { return bench::sizeText(bytes); };
    // The writer deflates a file of text in blocks of 1 MiB at libdeflate's
    // level 7: that rate bounds it, and level 6's is named beside it.
    const auto textBound = [](long long bytes) {
        if (bench::boundRate("libdeflate7_text") <= 0)
            return bench::stageBound(bench::bestDeflate("text"), double(bytes), true);
        bench::Bound bound = bench::stageBound("libdeflate7_text", double(bytes), true);
        const bench::Bound six = bench::stageBound("libdeflate6_text", double(bytes), true);
        const double sixSeconds = bench::boundSeconds(six, bench::allowedCores());
        char text[96];
        std::snprintf(text, sizeof text, "; level 6 at %.1f MB/s a core: %.3f s on all cores",
                      bench::boundRate("libdeflate6_text") / 1e6, sixSeconds);
        bound.what += text;
        return bound;
    };

    // One file of text.
    {
        const std::string text = work + "/text.txt";
        const std::string ourOut = work + "/text-ours";
        const std::string peerOut = work + "/text-peer";
        const std::string expandable = work + "/text-expand.zip";
        const std::string peerGz = work + "/goal-peer.gz";
        const std::string peer7z = work + "/goal-peer-7zz.zip";
        // The compressions of a size: ours once a round against every peer
        // (compareAgainst), measured by the first row and printed by each.
        struct Peer {
            std::string tool;
            bench::CommandFor command;
            double goal;
        };
        std::vector<Peer> peers{
            {"zip -qr", bench::onAnyCores({{"zip", "-qr", peerZip, "text.txt"}, removing(peerZip)}), 0.25}};
        if (pigz)
            peers.push_back({"pigz -p N -6 -K",
                             [&](unsigned n) {
                                 return bench::Command{
                                     {"sh", "-c", "exec pigz -p " + cores(n) + " -6 -K -c text.txt >" + peerGz},
                                     removing(peerGz)};
                             },
                             0.7});
        else
            std::printf("pigz is not installed (Debian pigz): ZORV_CompressFile against pigz not measured\n");
        peers.push_back({"7zz a -tzip -mx1 -mmt=N",
                         [&](unsigned n) {
                             return bench::Command{
                                 {"7zz", "a", "-tzip", "-mx1", "-mmt=" + cores(n), peer7z, "text.txt"},
                                 removing(peer7z)};
                         },
                         1.0});
        std::optional<std::pair<long long, std::vector<bench::Columns>>> compressions;
        const bench::CommandFor oursCompress = bench::onAnyCores({ours.compress(text, ourZip), removing(ourZip)});
        std::vector<bench::SweepRow> rows;
        for (std::size_t p = 0; p < peers.size(); ++p) {
            rows.push_back(
                {"ZORV_CompressFile",
                 " of text",
                 peers[p].tool,
                 [&, p](long long bytes) {
                     const bench::Bound bound = textBound(bytes);
                     if (!compressions || compressions->first != bytes) {
                         // The first row measured at this size measures the peers from it on.
                         std::vector<bench::CommandFor> commands;
                         for (std::size_t q = p; q < peers.size(); ++q)
                             commands.push_back(peers[q].command);
                         std::vector<bench::Columns> measured =
                             bench::compareAgainst(runs, oursCompress, commands, inWork);
                         measured.insert(measured.begin(), p, bench::Columns{});
                         compressions.emplace(bytes, std::move(measured));
                     }
                     const bench::Columns& m = compressions->second[p];
                     row("ZORV_CompressFile", sized(bytes) + " of text", peers[p].tool, m, {peers[p].goal}, &bound);
                     if (p == 0) checkSize("ZORV_CompressFile", sized(bytes) + " of text", ourZip, peerZip, "zip -qr");
                     return m;
                 },
                 {},
                 // The first row's rounds run ours and every peer.
                 p == 0 ? static_cast<int>(peers.size()) + 1 : 2});
        }
        rows.push_back(
            {"ZORV_ExpandFile", " of text, one entry", "unzip -q", [&](long long bytes) {
                 const bench::Bound bound = bench::stageBound(bench::bestInflate(), double(bytes), false);
                 return row("ZORV_ExpandFile", sized(bytes) + " of text, one entry", "unzip -q",
                            columns(bench::onAnyCores({ours.expand(expandable, ourOut), emptied(ourOut)}),
                                    bench::onAnyCores({{"unzip", "-q", expandable, "-d", peerOut}, emptied(peerOut)})),
                            {0.6}, &bound);
             }});
        bench::sweep(
            sizes, sized, "one file", "byte",
            [&](long long bytes) {
                makeTextFile(text, static_cast<std::size_t>(bytes));
                fs::remove(expandable);
                timed(ours.compress(text, expandable));
            },
            [&] {
                for (const auto& path : {text, expandable, ourZip, peerZip, peerGz, peer7z, ourOut, peerOut})
                    fs::remove_all(path);
            },
            rows);
    }

    // One file of noise, encrypted.
    {
        const std::string noise = work + "/noise.bin";
        const std::string encrypted = work + "/noise-ours.zip";
        const std::string ourOut = work + "/noise-ours";
        const std::string peerOut = work + "/noise-peer";
        const auto cryptoBound = [](long long bytes) {
            return bench::Bound{"AES-256-CTR " + std::to_string(int(bench::boundRate("aes256_ctr") / 1e6)) +
                                    " MB/s a core beside one stream of HMAC-SHA1 at " +
                                    std::to_string(int(bench::boundRate("hmac_sha1") / 1e6)) + " MB/s",
                                {{"aes256_ctr", double(bytes), true}, {"hmac_sha1", double(bytes), false}}};
        };
        bench::sweep(
            sizes, sized, "one file", "byte",
            [&](long long bytes) {
                makeLargeFile(noise, static_cast<std::size_t>(bytes));
                fs::remove(encrypted);
                timed(ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", noise, encrypted));
            },
            [&] {
                for (const auto& path : {noise, encrypted, ourZip, peerZip, ourOut, peerOut})
                    fs::remove_all(path);
            },
            {{"ZORV_CompressAndEncrypt", " of noise, AES-256", "7zz a -tzip -mx1 -mem=AES256",
              [&](long long bytes) {
                  const bench::Bound bound = cryptoBound(bytes);
                  return row(
                      "ZORV_CompressAndEncrypt", sized(bytes) + " of noise, AES-256",
                      "7zz a -tzip -mx1 -mem=AES256 -mmt=N",
                      columns(bench::onAnyCores({ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", noise, ourZip),
                                                 removing(ourZip)}),
                              [&](unsigned n) {
                                  return bench::Command{{"7zz", "a", "-tzip", "-mx1", "-mem=AES256", "-mmt=" + cores(n),
                                                         password, peerZip, "noise.bin"},
                                                        removing(peerZip)};
                              }),
                      {1.2, -2, true}, &bound);
              }},
             {"ZORV_DecryptAndExpand", " of noise, AES-256", "7zz x", [&](long long bytes) {
                  const bench::Bound bound = cryptoBound(bytes);
                  return row("ZORV_DecryptAndExpand", sized(bytes) + " of noise, AES-256", "7zz x",
                             columns(bench::onAnyCores({ours.unprotect(encrypted, ourOut), emptied(ourOut)}),
                                     bench::onAnyCores(
                                         {{"7zz", "x", "-y", password, "-o" + peerOut, encrypted}, emptied(peerOut)})),
                             {1.0}, &bound);
              }}});
    }

    // age, at 0 bytes and at the largest size.
    {
        const std::string plain = work + "/age-plain.bin";
        const std::string ourAge = work + "/ours.age";
        const std::string peerAge = work + "/peer.age";
        const std::string ourBack = work + "/back-ours.bin";
        const std::string peerBack = work + "/back-age.bin";
        // Each run derives a key of work factor 18 (about a second): the quick
        // check takes 3 runs a side.
        const int ageRuns = bench::workloadScale() < 1 ? std::min(3, runs) : std::max(7, runs);
        for (const long long bytes : {0LL, sizes.back()}) {
            makeLargeFile(plain, static_cast<std::size_t>(bytes));
            const std::string workload = bytes == 0 ? "0 bytes, median" : sized(bytes) + ", median";
            // One key of scrypt, then the data through ChaCha20-Poly1305 on one
            // core: the key's time counted as the cipher's bytes of that time.
            bench::Bound bound = bench::stageBound("scrypt18", 1, false);
            if (bytes > 0 && bench::boundRate("scrypt18") > 0) {
                const double cipher = bench::boundRate("chacha20_poly1305");
                bound = bench::stageBound("chacha20_poly1305", double(bytes) + cipher / bench::boundRate("scrypt18"),
                                          false);
                bound.what = bench::stageBound("scrypt18", 1, false).what + ", then " + bound.what;
            }
            row("ZORV_EncryptFile", workload, "age -p",
                ageColumns(ageRuns, {ours.crypt("encrypt", "ZORV_EncryptFile", plain, ourAge), removing(ourAge)},
                           {"-p", "-o", peerAge, plain}, removing(peerAge)),
                {1.0}, &bound);
            row("ZORV_DecryptFile", workload, "age -d",
                ageColumns(ageRuns, {ours.crypt("decrypt", "ZORV_DecryptFile", ourAge, ourBack), removing(ourBack)},
                           {"-d", "-o", peerBack, peerAge}, removing(peerBack)),
                {1.0}, &bound);
            for (const auto& path : {plain, ourAge, peerAge, ourBack, peerBack})
                fs::remove_all(path);
        }
    }

    // Small files.
    {
        const std::string tree = work + "/small";
        const std::string expandable = work + "/small-expand.zip";
        const std::string ourOut = work + "/small-ours";
        const std::string peerOut = work + "/small-peer";
        const std::string ourOver = work + "/over-ours";
        const std::string peerOver = work + "/over-peer";
        const std::string peer7z = work + "/small-peer-7zz.zip";
        std::optional<std::pair<long long, bench::Columns>> against7zz;
        double bytes = 0;
        const auto count = [](long long files) { return bench::withCommas(files) + " small files"; };
        const auto deflateBound = [&] { return bench::stageBound(bench::bestDeflate("small"), bytes, true); };
        const long long largest = bench::fileCounts().back();
        // The peak memory of an expansion into a fresh folder, against unzip's
        // (none: unzip not run); the goal is at 1,000,000 entries.
        const auto peakRow = [&](long long files, long long peak, long long peerPeak) {
            std::string goal = "-";
            if (files == largest && files >= 1000000) {
                goal = std::string("<= 32 MiB: ") + bench::goalWord(peak <= 32LL * 1024);
                missed += peak > 32LL * 1024;
            }
            bench::printResult(
                {"ZORV_ExpandFile", count(files) + ": peak memory", bench::mebibytes(peak),
                 peerPeak > 0 ? bench::mebibytes(peerPeak) + " (unzip -q)" : "not run (unzip -q: over a minute)",
                 peerPeak > 0 ? bench::ratioText(double(peak) / double(peerPeak)) : "-", goal, "-"});
        };
        // The archive the expansions expand: the compression rows' last one of
        // ours where they left it, else one made now (untimed).
        const auto ensureExpandable = [&] {
            if (fs::exists(expandable)) return;
            if (fs::exists(ourZip))
                fs::rename(ourZip, expandable);
            else
                timed(ours.compress(tree, expandable));
            ::sync();
        };
        bench::sweep(
            bench::fileCounts(), count, "small files", "file",
            [&](long long files) {
                bytes = makeSmallFiles(tree, static_cast<std::size_t>(files));
                fs::remove(expandable); // made by the first row that needs it (ensureExpandable)
                ::sync();
            },
            [&] {
                for (const auto& path : {tree, expandable, ourZip, peerZip, peer7z, ourOut, peerOut, ourOver, peerOver})
                    removeTree(path);
            },
            {{"ZORV_CompressFile",
              "",
              "zip -qr",
              [&](long long files) {
                  const bench::Bound bound = deflateBound();
                  // Ours once a round against both peers; the 7zz row prints its part.
                  std::vector<bench::Columns> measured = bench::compareAgainst(
                      runs, bench::onAnyCores({ours.compress(tree, ourZip), removing(ourZip)}),
                      {bench::onAnyCores({{"zip", "-qr", peerZip, "small"}, removing(peerZip)}),
                       [&](unsigned n) {
                           return bench::Command{{"7zz", "a", "-tzip", "-mx1", "-mmt=" + cores(n), peer7z, "small"},
                                                 removing(peer7z)};
                       }},
                      inWork);
                  const auto m = row("ZORV_CompressFile", count(files), "zip -qr", measured[0], {0.3}, &bound);
                  checkSize("ZORV_CompressFile", count(files), ourZip, peerZip, "zip -qr");
                  against7zz.emplace(files, measured[1]);
                  return m;
              },
              {},
              3},
             {"ZORV_CompressFile", "", "7zz a -tzip -mx1",
              [&](long long files) {
                  const bench::Bound bound = deflateBound();
                  if (against7zz && against7zz->first == files)
                      return row("ZORV_CompressFile", count(files), "7zz a -tzip -mx1 -mmt=N", against7zz->second,
                                 {0.25}, &bound);
                  return row("ZORV_CompressFile", count(files), "7zz a -tzip -mx1 -mmt=N",
                             columns(bench::onAnyCores({ours.compress(tree, ourZip), removing(ourZip)}),
                                     [&](unsigned n) {
                                         return bench::Command{
                                             {"7zz", "a", "-tzip", "-mx1", "-mmt=" + cores(n), peer7z, "small"},
                                             removing(peer7z)};
                                     }),
                             {0.25}, &bound);
              }},
             {"ZORV_ExpandFile", " into a fresh folder", "unzip -q",
              [&](long long files) {
                  ensureExpandable();
                  const auto m =
                      columns(bench::onAnyCores({ours.expand(expandable, ourOut), emptied(ourOut)}),
                              bench::onAnyCores({{"unzip", "-q", expandable, "-d", peerOut}, emptied(peerOut)}));
                  const bench::Bound bound = bench::stageBound(bench::bestInflate(), bytes, true);
                  row("ZORV_ExpandFile", count(files) + " into a fresh folder", "unzip -q", m,
                      {files >= 100000 ? 0.5 : 0.0}, &bound);
                  peakRow(files, std::max(m.all.oursPeakKilobytes, m.two ? m.two->oursPeakKilobytes : 0),
                          std::max(m.all.peerPeakKilobytes, m.two ? m.two->peerPeakKilobytes : 0));
                  return m;
              },
              [&](long long files) {
                  // unzip would take too long here: our peak alone, from one run.
                  ensureExpandable();
                  emptied(ourOut)();
                  peakRow(files, bench::measuredRun(ours.expand(expandable, ourOut)).peakKilobytes, 0);
                  removeTree(ourOut);
              }},
             {"ZORV_ExpandFile", " over an earlier expansion", "unzip -o",
              [&](long long files) {
                  // What the timed runs expand over: the expansions the row before left, or new ones.
                  ensureExpandable();
                  removeTree(ourOver);
                  removeTree(peerOver);
                  if (fs::is_directory(ourOut) && fs::is_directory(peerOut)) {
                      fs::rename(ourOut, ourOver);
                      fs::rename(peerOut, peerOver);
                  } else {
                      fs::create_directories(ourOver);
                      fs::create_directories(peerOver);
                      timed(ours.expand(expandable, ourOver));
                      timed({"unzip", "-o", "-q", expandable, "-d", peerOver});
                  }
                  ::sync();
                  const bench::Bound bound = bench::stageBound(bench::bestInflate(), bytes, true);
                  return row("ZORV_ExpandFile", count(files) + " over an earlier expansion", "unzip -o",
                             columns(bench::onAnyCores({ours.expand(expandable, ourOver), {}}),
                                     bench::onAnyCores({{"unzip", "-o", "-q", expandable, "-d", peerOver}, {}})),
                             {1.0}, &bound);
              }},
             {"ZORV_CompressAndEncrypt", "", "7zz a -tzip -mx1 -mem=AES256", [&](long long files) {
                  ensureExpandable(); // its size bounds the ciphers' work
                  const bench::Bound bound{bench::stageBound(bench::bestDeflate("small"), bytes, true).what +
                                               ", AES-256-CTR and HMAC-SHA1",
                                           {{bench::bestDeflate("small"), bytes, true},
                                            {"aes256_ctr", double(fs::file_size(expandable)), true},
                                            {"hmac_sha1", double(fs::file_size(expandable)), true}}};
                  return row(
                      "ZORV_CompressAndEncrypt", count(files), "7zz a -tzip -mx1 -mem=AES256 -mmt=N",
                      columns(bench::onAnyCores({ours.crypt("zipencrypt", "ZORV_CompressAndEncrypt", tree, ourZip),
                                                 removing(ourZip)}),
                              [&](unsigned n) {
                                  return bench::Command{{"7zz", "a", "-tzip", "-mx1", "-mem=AES256", "-mmt=" + cores(n),
                                                         password, peerZip, "small"},
                                                        removing(peerZip)};
                              }),
                      {0.7, 1.0}, &bound);
              }}});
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
    const auto options = bench::readOptions(
        argc, argv, 3, "usage: bench_archive [--work DIR] [--runs N] [--calls N] [--skip-large] [--goals-only]",
        {{"--calls", true, [&](const char* value) { calls = bench::atLeastOne(value); }},
         {"--skip-large", false, [&](const char*) { skipLarge = true; }},
         {"--goals-only", false, [&](const char*) { goalsOnly = true; }}});
    if (!options) return 2;
    const int runs = options->runs;
    const auto madeWork = bench::makeWorkFolder(options->workBase, "archive");
    if (!madeWork) return 1;
    const std::string& work = *madeWork;
    int failed = 0;
    try {
        const Ours ours{functionsBuilt(work)};
        std::printf("Tessaline archive benchmarks in %s: %u cores, the fastest of %d runs each, %s\n", work.c_str(),
                    bench::allowedCores(), runs,
                    ours.throughHost ? "through tessaline" : "the script directly (functions not built yet)");

        if (goalsOnly) {
            failed += runGoals(ours, work, runs, skipLarge);
            fs::remove_all(work);
            return failed == 0 ? 0 : 1;
        }
        // Bridge overhead: many compress calls of a 1-byte file in one process.
        std::ofstream(work + "/one.txt") << "x";
        {
            std::string lines;
            for (int i = 0; i < calls; ++i)
                lines += "ZORV_CompressFile ( " + quoted(work + "/one.txt") + " ; " +
                         quoted(work + "/one " + std::to_string(i % 10) + ".zip") + " )\n";
            std::ofstream(work + "/calls.tsl") << lines;
            double perCall = 0;
            if (ours.throughHost) {
                perCall = timed(bench::tessalineCommand({"run", work + "/calls.tsl"})) / calls;
            } else {
                const auto start = Clock::now();
                for (int i = 0; i < calls; ++i)
                    timed(ours.compress(work + "/one.txt", work + "/one.zip"));
                perCall = std::chrono::duration<double>(Clock::now() - start).count() / calls;
            }
            std::printf("  %-36s %9.2f ms a call over %d calls  (goal < 50 ms: %s)\n", "compress a 1-byte file",
                        perCall * 1e3, calls, bench::goalWord(perCall < 0.05));
        }

        // The mixed tree.
        const std::string tree = work + "/Documents";
        makeMixedTree(tree);
        ::sync();
        std::printf("  mixed tree: %.1f MB in %zu items\n", static_cast<double>(treeSize(tree)) / 1e6,
                    static_cast<std::size_t>(
                        std::distance(fs::recursive_directory_iterator(tree), fs::recursive_directory_iterator())));
        const std::string ourZip = work + "/ours.zip";
        const std::string peerZip = work + "/zip.zip";
        const bench::Pair compress =
            bench::compare(runs, {[&] { fs::remove(ourZip); }, [&] { return timed(ours.compress(tree, ourZip)); }},
                           {[&] { fs::remove(peerZip); },
                            [&] {
                                return timed({"zip", "-qry", peerZip, "Documents"}, work);
                            }});
        bench::printComparison("compress 200 MB tree vs zip -qr", compress, 1.0);
        const double sizeRatio =
            static_cast<double>(fs::file_size(ourZip)) / static_cast<double>(fs::file_size(peerZip));
        std::printf("  %-36s ours %9.1f MB, zip  %9.1f MB: %.3fx  (goal <= 1.02x: %s)\n", "archive size",
                    static_cast<double>(fs::file_size(ourZip)) / 1e6, static_cast<double>(fs::file_size(peerZip)) / 1e6,
                    sizeRatio, bench::goalWord(sizeRatio <= 1.02));
        failed += compress.ours > compress.peer * 1.0 || sizeRatio > 1.02;

        const std::string ourOut = work + "/expanded-ours";
        const std::string peerOut = work + "/expanded-unzip";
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
        fs::remove_all(ourOut);
        fs::remove_all(peerOut);
        fs::remove_all(tree);

        failed += runGoals(ours, work, runs, skipLarge);
        std::printf("\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_archive: %s\n", e.what());
        failed = 1;
    }
    fs::remove_all(work);
    return failed == 0 ? 0 : 1;
}
