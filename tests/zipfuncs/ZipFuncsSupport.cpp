// Support for the ZipFuncs tests. Everything runs the real programs; nothing
// here knows how the helper works inside.
#include "ZipFuncsSupport.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace tessaline::test::zipfuncs {

namespace fs = std::filesystem;

// Runs the ZipFuncs script, its helper and age as separate processes, and makes the files that go
// in and the records that are compared. Paths are joined into one argument string, which reaches
// the program on standard input. Sample trees get fixed content and times, so that snapshots of
// two trees can be compared exactly. Zip archives come from libarchive or are laid out here byte
// by byte. A run begun with startZipFuncs has to go to stopRun, which signals its process group
// and reaps the helper.
std::string scriptPath() { return bundlePath() + "/Contents/Resources/ZipFuncs.sh"; }

ProcessResult runZipFuncs(const std::string& argument, long long fileSizeLimit) {
    std::vector<std::string> argv;
    // Zero is a real limit, so a negative value stands for none. prlimit runs the words after its
    // own, so it must come first.
    if (fileSizeLimit >= 0) argv = {"prlimit", "--fsize=" + std::to_string(fileSizeLimit)};
    argv.insert(argv.end(), {"/bin/sh", scriptPath()});
    return runProgram(argv, {}, argument);
}

namespace {

std::pair<std::string, std::string> folderAndName(const std::string& path) {
    // The slash stays with the folder: "/a/b.txt" gives "/a/" and "b.txt". Without a slash, npos +
    // 1 wraps to 0 and the whole path is the name.
    const auto slash = path.rfind('/');
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace

std::string argumentFor(const std::string& verb, const std::string& source, const std::string& destination,
                        const std::string& password) {
    const auto [sourceFolder, sourceName] = folderAndName(source);
    const auto [destinationFolder, destinationName] = folderAndName(destination);
    std::string argument =
        verb + "|" + sourceFolder + "|" + destinationFolder + "|" + sourceName + "|" + destinationName;
    if (!password.empty()) argument += "|" + password;
    return argument;
}

std::string expandArgumentFor(const std::string& verb, const std::string& archive, const std::string& folder,
                              const std::string& password) {
    const auto [archiveFolder, archiveName] = folderAndName(archive);
    // The slash is added here, so folder comes without one: "/a/x.zip" and "/out" give
    // "unzip|/a/|/out/|x.zip|expand".
    std::string argument = verb + "|" + archiveFolder + "|" + folder + "/|" + archiveName + "|expand";
    if (!password.empty()) argument += "|" + password;
    return argument;
}

// Linked folders are not entered, and the root itself gets no item. A root that cannot be opened
// gives an empty tree, because the iterator reports through ec and then equals the end. Keys begin
// with a slash if root does not end in one.
Tree snapshot(const std::string& root) {
    Tree tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat info {};
        // lstat describes the link itself, so a dangling link is recorded like the others instead
        // of failing.
        if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot lstat " + path);
        Item item;
        item.mode = info.st_mode & 07777;
        item.modified = info.st_mtim.tv_sec;
        if (S_ISDIR(info.st_mode)) {
            item.kind = 'd';
        } else if (S_ISLNK(info.st_mode)) {
            item.kind = 'l';
            item.mode = 0; // link modes mean nothing on Linux
            item.content = fs::read_symlink(path).string();
        } else {
            item.kind = 'f';
            item.content = readFile(path);
        }
        tree[path.substr(root.size())] = std::move(item);
    }
    return tree;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void setModified(const std::string& path, long long seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

void makeSampleTree(const std::string& root) {
    makeFolders(root + "/sub/deeper");
    makeFolders(root + "/empty folder");
    writeFile(root + "/notes.txt", "some notes\n");
    writeFile(root + "/empty", "");
    std::string binary;
    // The low byte of the product repeats every 256 bytes; mixing in i >> 5 stretches the cycle to
    // 8192.
    for (int i = 0; i < 300000; ++i)
        binary += static_cast<char>((static_cast<unsigned>(i) * 7919u) ^ static_cast<unsigned>(i >> 5));
    writeFile(root + "/sub/data.bin", binary);
    std::string noise; // does not compress, so it is stored rather than deflated
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 100000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        noise += static_cast<char>(x);
    }
    writeFile(root + "/sub/photo.jpg", noise);
    writeFile(root + "/sub/deeper/ünïcødé ;'\" $(x) `y`.txt", "odd name\n");
    ::chmod((root + "/sub/data.bin").c_str(), 0600);
    writeFile(root + "/run.sh", "#!/bin/sh\n");
    ::chmod((root + "/run.sh").c_str(), 0755);
    // Targets are resolved from the link's own folder: the first reaches the file written above,
    // the second a name in root that does not exist.
    if (::symlink("sub/data.bin", (root + "/link to data").c_str()) != 0) throw std::runtime_error("symlink");
    if (::symlink("../nowhere", (root + "/sub/dangling").c_str()) != 0) throw std::runtime_error("symlink");
    // Times come last, since making an entry changes its folder's time. Each path is a day and a
    // second later than the one before: 1500086401 for notes.txt, 1500172802 for empty, 1501036812
    // for the root (""). The odd seconds among them do not fit a DOS time's two-second steps.
    long long when = 1500000000;
    for (const char* path :
         {"/notes.txt", "/empty", "/sub/data.bin", "/sub/photo.jpg", "/sub/deeper/ünïcødé ;'\" $(x) `y`.txt", "/run.sh",
          "/link to data", "/sub/dangling", "/sub/deeper", "/empty folder", "/sub", ""})
        setModified(root + path, when += 86401);
}

std::string findTool(const std::vector<std::string>& names) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // The order of names outranks the order of PATH: a later name is tried once the earlier one is
    // in no folder.
    for (const auto& name : names) {
        std::size_t start = 0;
        // In "/usr/bin:/bin" the folders start at 0 and 9; the string's end then acts as a colon
        // at 13, and start = 14 ends the loop.
        while (start <= folders.size()) {
            auto colon = folders.find(':', start);
            if (colon == std::string::npos) colon = folders.size();
            const std::string candidate = folders.substr(start, colon - start) + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = colon + 1;
        }
    }
    return {};
}

// The child has the pseudo-terminal as its controlling terminal and its standard streams, while
// the parent plays the keyboard. Output and error text arrive mixed and both go to err.
ProcessResult runAgeWithPassphrase(const std::vector<std::string>& args, const std::string& passphrase) {
    ProcessResult result;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        std::vector<std::string> argv{"age"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (auto& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        ::execvp("age", pointers.data());
        ::_exit(127);
    }
    // age asks once to decrypt, twice (enter, confirm) to encrypt.
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd wait{terminal, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            result.err += "\n(age did not finish in time)";
            break;
        }
        // A timeout or an interrupted poll returns to the deadline check, so a silent child cannot
        // block the loop for good.
        if (::poll(&wait, 1, 1000) <= 0) continue;
        char block[1024];
        const ssize_t got = ::read(terminal, block, sizeof block);
        if (got <= 0) break; // EIO once the child has closed the terminal
        result.err.append(block, static_cast<std::size_t>(got));
        // Prompts are counted over all output so far, because a read may end in the middle of the
        // word. When encrypting, asked goes from 1 to 2 and answered follows it, so each prompt
        // gets one answer.
        std::size_t asked = 0;
        for (auto at = result.err.find("passphrase"); at != std::string::npos;
             at = result.err.find("passphrase", at + 1))
            ++asked;
        for (; answered < asked; ++answered) {
            const std::string typed = passphrase + "\r";
            if (::write(terminal, typed.data(), typed.size()) < 0) break;
        }
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Killed at the deadline, the child gives 128 + 9 = 137; if age could not be started, it gives
    // 127.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string text(std::size_t size, unsigned seed) {
    static const char* const words[] = {"record", "field", "the", "layout", "of", "script", "value", "table"};
    std::mt19937 random(seed);
    std::string out;
    // A pass adds at most 6 letters, a separator and 4 digits, so one begun at size - 1 ends by
    // size + 10, inside the reserve. The resize cuts the surplus.
    out.reserve(size + 16);
    while (out.size() < size) {
        out += words[random() % 8];
        out += random() % 9 == 0 ? '\n' : ' ';
        if (random() % 5 == 0) out += std::to_string(random() % 10000);
    }
    out.resize(size);
    return out;
}

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(random());
    return out;
}

std::string withWorkFactor(std::string sealed, const std::string& factor) {
    // The last word of the scrypt line is replaced: with "30", "-> scrypt SALT 18" becomes "->
    // scrypt SALT 30". The file must contain such a line; the new factor may differ in length.
    const std::size_t end = sealed.find('\n', sealed.find("-> scrypt "));
    const std::size_t start = sealed.rfind(' ', end) + 1;
    return sealed.replace(start, end - start, factor);
}

void writeRawZip(const std::string& path, const std::vector<RawEntry>& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    if (archive_write_open_filename(writer, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write zip");
    for (const auto& raw : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, raw.name.c_str());
        archive_entry_set_mtime(entry, 1600000000, 0);
        if (raw.isLink) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, raw.content.c_str());
            archive_entry_set_size(entry, 0);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(raw.content.size()));
        }
        archive_write_header(writer, entry);
        if (!raw.isLink) archive_write_data(writer, raw.content.data(), raw.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

namespace {

// Zip numbers are stored low byte first on any machine: 0x5455 goes out as 55 54, the letters
// "UT". Bits above the sixteenth are dropped.
void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream, without the zlib header and checksum, as
    // zip entries need it.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

// Local headers and data go straight into archive while central collects the matching directory
// records; the directory and the end record follow after the last entry. Names, modes, times and
// declared sizes are stored as given, even where they contradict each other.
void writeHandmadeZip(const std::string& path, const std::vector<HandmadeEntry>& entries) {
    constexpr unsigned kDosTime = 12u << 11;                   // 12:00:00
    constexpr unsigned kDosDate = (40u << 9) | (1u << 5) | 1u; // 2020-01-01
    std::string archive;
    std::string central;
    for (const auto& entry : entries) {
        const bool folder = !entry.name.empty() && entry.name.back() == '/';
        // Deflating nothing would still produce a few bytes, so empty content is stored as method
        // 0 with no data at all.
        const std::string data = entry.content.empty() ? std::string() : rawDeflate(entry.content);
        const unsigned method = entry.content.empty() ? 0 : 8;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), static_cast<uInt>(entry.content.size())));
        // A declared size replaces this one field; the CRC and the compressed size still describe
        // the real content.
        const std::uint32_t size = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.content.size()));
        std::string extra;
        if (entry.extendedTime) {
            put16(extra, 0x5455);
            // Five bytes follow: a flag byte whose lowest bit announces a modification time, then
            // the four bytes of that time.
            put16(extra, 5);
            extra += '\1';
            put32(extra, static_cast<std::uint32_t>(*entry.extendedTime));
        }
        if (entry.ntfsTime) {
            put16(extra, 0x000a);
            // The length adds up as 4 reserved bytes, 2 + 2 for tag and size, and three times of 8
            // bytes: 32.
            put16(extra, 32);
            put32(extra, 0); // reserved
            put16(extra, 1); // the times: modification, access, creation
            put16(extra, 24);
            for (int i = 0; i < 3; ++i) {
                put32(extra, static_cast<std::uint32_t>(*entry.ntfsTime));
                put32(extra, static_cast<std::uint32_t>(*entry.ntfsTime >> 32));
            }
        }
        const unsigned flags = entry.utf8Flag ? 0x800 : 0;
        // Taken before the local header is appended, since the directory record must point at that
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // From the version needed to the extra length, local and central headers agree.
        const auto putCommonFields = [&](std::string& header) {
            put16(header, 20);
            put16(header, flags);
            put16(header, method);
            put16(header, kDosTime);
            put16(header, kDosDate);
            put32(header, crc);
            put32(header, static_cast<std::uint32_t>(data.size()));
            put32(header, size);
            put16(header, static_cast<unsigned>(entry.name.size()));
            put16(header, static_cast<unsigned>(extra.size()));
        };

        put32(archive, 0x04034b50);
        putCommonFields(archive);
        archive += entry.name + extra + data;

        put32(central, 0x02014b50);
        put16(central, entry.unixMode != 0 ? (3u << 8) | 30u : 20u); // made on Unix, or on MS-DOS
        putCommonFields(central);
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        // The upper half holds the Unix mode, the lower half the DOS attributes with 0x10 for a
        // folder: 0100644 becomes 0x81a40000.
        put32(central, (static_cast<std::uint32_t>(entry.unixMode) << 16) | (folder ? 0x10u : 0u));
        put32(central, offset);
        central += entry.name + extra;
    }
    // The directory starts where the entries end, so this is read before central is appended.
    const auto centralOffset = static_cast<std::uint32_t>(archive.size());
    archive += central;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<unsigned>(entries.size()));
    put16(archive, static_cast<unsigned>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(central.size()));
    put32(archive, centralOffset);
    put16(archive, 0);
    writeFile(path, archive);
}

StartedRun startZipFuncs(const std::string& argument) {
    const std::string helper = bundlePath() + "/Contents/Resources/zipfuncs-helper";
    int input[2];
    if (::pipe(input) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // Child and parent both set the process group, so it exists before a caller can signal it,
    // whichever runs first. The child must also close its copy of the write end, or its input
    // would never end.
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(input[1]);
        ::execl(helper.c_str(), "zipfuncs-helper", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(input[0]);
    // A partial write counts as a failure. The close that follows is what gives the helper its end
    // of input.
    const bool written = ::write(input[1], argument.data(), argument.size()) == static_cast<ssize_t>(argument.size());
    ::close(input[1]);
    if (!written) throw std::runtime_error("cannot hand the argument over");
    return {pid};
}

StoppedRun stopRun(const StartedRun& run, int signal) {
    StoppedRun stopped;
    const auto start = std::chrono::steady_clock::now();
    ::kill(-run.group, signal);
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(run.group, &status, WNOHANG);
        if (ended == run.group) {
            stopped.helperStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (ended < 0) break;
        // The kill is sent once, and the loop goes on until the helper is reaped, whose status is
        // then 137. If waitpid has nothing to wait for, the status stays -1.
        if (!killed && std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            ::kill(-run.group, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stopped.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stopped;
}

bool waitUntil(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that already holds returns at once.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tessaline::test::zipfuncs
