// The matrix's mounts: sparse images on loop devices, FUSE mounts, a tmpfs
// for the overlay layers, all below one root, and their teardown.
#include "MatrixMounts.h"

#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessaline::test {

namespace fs = std::filesystem;

// Sets up real file systems below one root folder for tests to use, and takes them down again.
// mountAll walks the table of kinds, hands each name to mountKind, and turns a missing tool,
// device or privilege into a recorded reason rather than an error. The results go into a
// tab-separated state file under the root, which volumeOf reads back, so a test can run in another
// process than the one that mounted. unmountAll does not use that file: it works from the kernel's
// mount table and the image names. Helpers that run tools return an error text, where empty means
// success.
const std::vector<FileSystemKind>& fileSystemKinds() {
    // name, modes, owners, links, ignores case, refuses Windows names, mounted per case
    static const std::vector<FileSystemKind> kinds = {
        {"ext4", true, true, true, false, false, false},   {"xfs", true, true, true, false, false, false},
        {"btrfs", true, true, true, false, false, false},  {"exfat", false, false, false, true, true, false},
        {"ntfs", false, false, true, false, false, false}, {"bindfs", true, true, true, false, false, false},
        {"overlay", true, true, true, false, false, true}, {"tmpfs", true, true, true, false, false, false},
    };
    return kinds;
}

namespace {

std::string statePath(const std::string& root) { return root + "/state"; }

// The full path of a program on PATH or in the system folders (mount helpers
// live in /usr/sbin, which an unprivileged PATH may lack); empty when missing.
std::string toolPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string search = path ? path : "";
    // The fixed folders come last, so a tool found on PATH wins. With PATH unset the search text
    // starts with a colon, which yields an empty first folder that the loop skips.
    search += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream folders(search);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// The first line of a text, for a reason that fits on one line.
std::string firstLine(const std::string& text) {
    // Without a newline, find gives npos and substr keeps the whole text. "bad disk \r\nmore"
    // becomes "bad disk".
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Runs the tool (looked up with toolPath); the error text, empty on success.
std::string runTool(std::vector<std::string> argv, std::string* out = nullptr) {
    const std::string tool = argv[0];
    argv[0] = toolPath(tool);
    if (argv[0].empty()) return tool + " is not installed";
    const ProcessResult r = runProgram(argv);
    if (out) *out = r.out;
    if (r.exitCode == 0) return "";
    // Some tools report errors on standard output, so that is used when standard error is empty.
    const std::string said = firstLine(r.err.empty() ? r.out : r.err);
    return tool + " failed (exit status " + std::to_string(r.exitCode) + ")" + (said.empty() ? "" : ": " + said);
}

MatrixVolume skipped(const std::string& reason) { return {false, "", reason}; }
MatrixVolume ready(const std::string& where) { return {true, where, ""}; }

// What every mount needs: root, and the tools named.
std::string missingBasics(const std::vector<std::string>& tools, bool needsLoop, bool needsFuse) {
    // The first check that fails supplies the reason. Each kind's mount passes through here before
    // it touches the disk, so without root all of them are skipped with this reason, whichever
    // tools are installed.
    if (::geteuid() != 0) return "mounting needs root, and the tests run as user " + std::to_string(::geteuid());
    if (needsLoop && ::access("/dev/loop-control", F_OK) != 0) return "no /dev/loop-control (no loop devices here)";
    if (needsFuse && ::access("/dev/fuse", F_OK) != 0) return "no /dev/fuse (no FUSE here)";
    for (const auto& tool : tools) {
        if (toolPath(tool).empty()) return tool + " is not installed";
    }
    return "";
}

// A file can be written and removed at the mount point.
std::string probeWrite(const std::string& at) {
    const std::string probe = at + "/.probe";
    std::ofstream out(probe);
    out << "probe";
    // Closing flushes the buffered bytes, so an error such as a full or read-only file system
    // shows in the stream state only after this.
    out.close();
    if (!out) return "cannot write at " + at;
    fs::remove(probe);
    return "";
}

// The loop devices attached to an image (losetup -j).
std::vector<std::string> loopDevicesOf(const std::string& image) {
    std::string out;
    if (!runTool({"losetup", "-j", image}, &out).empty()) return {};
    std::vector<std::string> devices;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // A line looks like "/dev/loop0: [2049]:1234 (/path/ext4.img)"; the text before the first
        // colon is the device.
        const size_t colon = line.find(':');
        if (colon != std::string::npos) devices.push_back(line.substr(0, colon));
    }
    return devices;
}

// Does nothing when no device is attached to the image, so it can be called for kinds that have no
// image at all. Errors from losetup are not passed on.
void detachImage(const std::string& image) {
    for (const auto& device : loopDevicesOf(image))
        runTool({"losetup", "-d", device});
}

// A sparse image of `mebibytes` made by `mkfs` ({img} stands for its path),
// attached to a loop device and mounted at ROOT/NAME by `mountWith` ({dev},
// {mnt}).
MatrixVolume mountImage(const std::string& root, const std::string& name, int mebibytes,
                        const std::vector<std::string>& mkfs, const std::vector<std::string>& mountWith,
                        bool needsFuse) {
    if (auto missing = missingBasics({mkfs[0], mountWith[0], "losetup"}, true, needsFuse); !missing.empty())
        return skipped(missing);
    const std::string image = root + "/" + name + ".img";
    const std::string at = root + "/" + name;
    std::error_code ec;
    fs::create_directories(at, ec);
    { std::ofstream(image).close(); }
    // Growing the empty file leaves a hole, so blocks are used only as the file system writes
    // them. The shift turns mebibytes into bytes: 64 << 20 is 67108864. The cast comes first so
    // that the shift is done in the wide type.
    fs::resize_file(image, static_cast<uintmax_t>(mebibytes) << 20, ec);
    if (ec) return skipped("cannot make the image " + image + ": " + ec.message());
    std::vector<std::string> make;
    for (const auto& word : mkfs)
        make.push_back(replacedAll(word, "{img}", image));
    if (auto failed = runTool(make); !failed.empty()) return skipped(failed);
    std::string device;
    // With --show, losetup prints the device it picked, followed by a newline that firstLine then
    // removes; otherwise the newline would end up in the mount command.
    if (auto failed = runTool({"losetup", "-f", "--show", image}, &device); !failed.empty()) return skipped(failed);
    device = firstLine(device);
    std::vector<std::string> mount;
    for (const auto& word : mountWith)
        mount.push_back(replacedAll(replacedAll(word, "{dev}", device), "{mnt}", at));
    if (auto failed = runTool(mount); !failed.empty()) {
        // The device is already attached here but nothing is mounted on it, so it is released at
        // once.
        detachImage(image);
        return skipped(failed);
    }
    if (auto failed = probeWrite(at); !failed.empty()) return skipped(failed);
    return ready(at);
}

MatrixVolume mountBindfs(const std::string& root) {
    if (auto missing = missingBasics({"bindfs"}, false, true); !missing.empty()) return skipped(missing);
    const std::string backing = root + "/bindfs-backing";
    const std::string at = root + "/bindfs";
    // The backing folder lies outside the mount point, on the file system that holds the root;
    // bindfs shows its content at the second folder.
    fs::create_directories(backing);
    fs::create_directories(at);
    if (auto failed = runTool({"bindfs", backing, at}); !failed.empty()) return skipped(failed);
    if (auto failed = probeWrite(at); !failed.empty()) return skipped(failed);
    return ready(at);
}

MatrixVolume mountTmpfs(const std::string& at) {
    if (auto missing = missingBasics({"mount"}, false, false); !missing.empty()) return skipped(missing);
    fs::create_directories(at);
    if (auto failed = runTool({"mount", "-t", "tmpfs", "-o", "size=64m,mode=0755", "tmpfs", at}); !failed.empty())
        return skipped(failed);
    return ready(at);
}

// A tmpfs for the layers of the cases' overlays, and one overlay mounted and
// taken down on it to see that this kernel makes them.
MatrixVolume prepareOverlay(const std::string& root) {
    const std::string layers = root + "/overlay";
    // Overlayfs needs its upper and work folders on one file system, which this tmpfs provides.
    // The returned volume names the layers folder, not an overlay mount, because each case mounts
    // its own.
    MatrixVolume volume = mountTmpfs(layers);
    if (!volume.ready) return volume;
    const std::string probe = layers + "/probe";
    for (const char* part : {"/lower", "/upper", "/work", "/mnt"})
        fs::create_directories(probe + part);
    if (auto failed = mountOverlay(probe + "/lower", probe + "/upper", probe + "/work", probe + "/mnt");
        !failed.empty())
        return skipped(failed);
    // The trial overlay has to go before its folders are removed, since a mount point cannot be
    // deleted while in use.
    unmount(probe + "/mnt");
    std::error_code ec;
    fs::remove_all(probe, ec);
    return volume;
}

// The names must match those in fileSystemKinds: a kind added there without a branch here is
// recorded as skipped. The force flags of mkfs.ext4 and mkfs.ntfs let them format a regular file
// where they expect a block device.
MatrixVolume mountKind(const std::string& root, const std::string& name) {
    if (name == "ext4")
        return mountImage(root, name, 64, {"mkfs.ext4", "-q", "-F", "{img}"}, {"mount", "{dev}", "{mnt}"}, false);
    // xfsprogs refuses file systems smaller than 300 MB.
    if (name == "xfs")
        return mountImage(root, name, 300, {"mkfs.xfs", "-q", "-f", "{img}"}, {"mount", "{dev}", "{mnt}"}, false);
    if (name == "btrfs")
        return mountImage(root, name, 128, {"mkfs.btrfs", "-q", "-f", "{img}"}, {"mount", "{dev}", "{mnt}"}, false);
    // exfat-fuse reads a block device, not an image file.
    if (name == "exfat")
        return mountImage(root, name, 64, {"mkfs.exfat", "{img}"}, {"mount.exfat-fuse", "{dev}", "{mnt}"}, true);
    // The quick format (-Q) does not zero the whole volume, which keeps the image sparse.
    if (name == "ntfs")
        return mountImage(root, name, 64, {"mkfs.ntfs", "-Q", "-F", "{img}"}, {"ntfs-3g", "{dev}", "{mnt}"}, true);
    if (name == "bindfs") return mountBindfs(root);
    if (name == "overlay") return prepareOverlay(root);
    if (name == "tmpfs") return mountTmpfs(root + "/tmpfs");
    return skipped("unknown file system " + name);
}

// /proc/self/mountinfo writes a space in a path as \040.
std::string unescapedMountPath(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs three characters after the backslash; a shorter tail is copied as it stands. For
        // "/a\040b" the digits 040 are read as octal, giving 32, a space, so the result is "/a b".
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::vector<std::string> mountsBelow(const std::string& root) {
    std::vector<std::string> found;
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, inside, point;
        // The mount point is the fifth field. Splitting on blanks is sound because blanks inside
        // paths are escaped, so unescaping must wait until after the split.
        fields >> id >> parent >> device >> inside >> point;
        point = unescapedMountPath(point);
        // The added slash keeps out the root itself and siblings: for root "/tmp/m", "/tmp/m/ext4"
        // matches but "/tmp/m2/ext4" does not. The root must be written as the kernel reports it:
        // absolute, links resolved, no trailing slash.
        if (point.starts_with(root + "/")) found.push_back(point);
    }
    // A nested mount point is always longer than the one that contains it, so sorting by length
    // puts children before parents, the order unmounting needs. Equal lengths fall back to text
    // order, which brings duplicates together for unique.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a > b;
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string mountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                         const std::string& at) {
    // The paths go into one option string, so they must hold no comma, which separates options,
    // and no colon, which separates lower layers.
    return runTool({"mount", "-t", "overlay", "overlay", "-o",
                    "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work, at});
}

std::string unmount(const std::string& at) {
    const std::string failed = runTool({"umount", at});
    if (failed.empty()) return "";
    // Busy (a FUSE daemon still flushing, a stray reader): detach it now, the
    // kernel finishes when the last user goes.
    if (runTool({"umount", "-l", at}).empty()) return "";
    // When the lazy attempt fails too, the error of the plain umount is returned.
    return failed;
}

bool mountAll(const std::string& root) {
    std::error_code ec;
    // Remains of an earlier run are taken down first; if that fails, nothing new is mounted on top
    // of them.
    if (fs::exists(root, ec) && !unmountAll(root)) return false;
    fs::create_directories(root, ec);
    // Collected in memory and written after the last kind, so an existing state file covers the
    // whole table. A line reads like "tmpfs", "ready" and the path, separated by tabs.
    std::ostringstream state;
    for (const auto& kind : fileSystemKinds()) {
        const MatrixVolume volume = mountKind(root, kind.name);
        if (volume.ready) {
            state << kind.name << "\tready\t" << volume.where << "\n";
            std::printf("%s: mounted at %s\n", kind.name, volume.where.c_str());
        } else {
            state << kind.name << "\tskipped\t" << volume.reason << "\n";
            std::printf("%s: skipped: %s\n", kind.name, volume.reason.c_str());
        }
    }
    // A plain folder, not a mount, so it lies on the file system that holds the root.
    fs::create_directories(root + "/other", ec);
    std::ofstream out(statePath(root));
    out << state.str();
    out.close();
    return static_cast<bool>(out);
}

// The order matters: unmount first, because a loop device in use cannot be freed; then detach the
// images; then delete. A failed unmount does not stop the loop, so the rest is still taken down
// and each failure is printed.
bool unmountAll(const std::string& root) {
    bool clean = true;
    for (const auto& at : mountsBelow(root)) {
        if (auto failed = unmount(at); !failed.empty()) {
            std::fprintf(stderr, "cannot unmount %s: %s\n", at.c_str(), failed.c_str());
            clean = false;
        }
    }
    for (const auto& kind : fileSystemKinds())
        detachImage(root + "/" + kind.name + ".img");
    // Reads the mount table afresh, which also catches a second mount stacked on a point that the
    // list named only once.
    if (!mountsBelow(root).empty()) clean = false;
    if (!clean) return false;
    // Nothing is mounted below the root any more; --one-file-system all the same.
    const std::string failed = runTool({"rm", "-rf", "--one-file-system", "--", root});
    if (!failed.empty()) std::fprintf(stderr, "cannot remove %s: %s\n", root.c_str(), failed.c_str());
    return failed.empty();
}

std::vector<std::string> workItemsBelow(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    // Errors go to ec instead of being thrown. A missing root gives an empty list, and an error
    // while advancing ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Matches the marker anywhere in the name, so "a.txt.tessaline-1" counts as well; files
        // and folders are both reported.
        if (name.find(".tessaline-") != std::string::npos || name.find(".zipfuncs-") != std::string::npos)
            found.push_back(it->path().string());
    }
    return found;
}

MatrixVolume volumeOf(const std::string& root, const std::string& name) {
    std::ifstream in(statePath(root));
    if (!in) return skipped("no mounts were made for this run (no " + statePath(root) + ")");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, status, rest;
        std::getline(fields, kind, '\t');
        std::getline(fields, status, '\t');
        // Reads to the end of the line without a tab as delimiter, so a tab inside a reason or
        // path survives.
        std::getline(fields, rest);
        if (kind != name) continue;
        return status == "ready" ? ready(rest) : skipped(rest);
    }
    return skipped("the run's state names no " + name);
}

} // namespace tessaline::test
