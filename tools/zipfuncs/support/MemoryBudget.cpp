// Reading the memory limits from /proc, /sys/fs/cgroup and getrlimit. A
// limit that cannot be read counts as no limit; what can be read binds.
#include "support/MemoryBudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace zipfuncs {
namespace {

// Gathers up to four ceilings on memory as optional byte counts and holds a wanted size against
// each. currentMemoryRoom() reads the kernel's text files, picks figures out of them with
// kilobyteField() and number(), and subtracts what is in use from the limits. An empty optional
// stands for unknown or unlimited and is skipped by memoryCanBeHad(). Nothing is cached, so a room
// is only as fresh as its call.
constexpr std::uint64_t kMargin = 64ull << 20;

// A file that cannot be opened gives an empty string, which number() and kilobyteField() turn into
// no value.
std::string fileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Text after the digits is ignored, so " 123 kB" gives 123; no leading digit, or a value past 64
// bits, gives none.
std::optional<std::uint64_t> number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> roomUnder(int resource, std::optional<std::uint64_t> used) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const std::uint64_t inUse = used.value_or(0);
    // Use can exceed a limit lowered later; unsigned subtraction would then wrap to a huge room.
    return limit.rlim_cur > inUse ? limit.rlim_cur - inUse : 0;
}

// cgroup v2: the line "0::/path" of /proc/self/cgroup names the group; the
// group and every group above it may set a limit.
std::optional<std::uint64_t> groupRoom() {
    // The added line feed lets the first line match too: in "\n0::/a/b\n" the match is at 0 and
    // the end at 8, leaving the four characters "/a/b".
    const std::string groups = "\n" + fileText("/proc/self/cgroup");
    const auto line = groups.find("\n0::");
    if (line == std::string::npos) return std::nullopt;
    const auto end = groups.find('\n', line + 1);
    std::string path = groups.substr(line + 4, end == std::string::npos ? std::string::npos : end - line - 4);
    std::optional<std::uint64_t> room;
    for (;;) {
        const std::string folder = "/sys/fs/cgroup" + path;
        if (const auto limit = number(fileText(folder + "/memory.max"))) { // "max" reads as no number
            const std::uint64_t current = number(fileText(folder + "/memory.current")).value_or(0);
            const std::uint64_t left = *limit > current ? *limit - current : 0;
            // The tightest group on the way up decides.
            room = room ? std::min(*room, left) : left;
        }
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || path.size() <= 1) break;
        // "/a/b" becomes "/a", then "/", which ends the loop.
        path = slash == 0 ? "/" : path.substr(0, slash);
        if (path == "/") break; // the root group has no limit files
    }
    return room;
}

} // namespace

std::optional<std::uint64_t> kilobyteField(std::string_view text, std::string_view name) {
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // The colon must follow at once, so a longer name that merely begins with `name` does not
        // match.
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
            const auto value = number(line.substr(name.size() + 1));
            if (!value) return std::nullopt;
            return *value * 1024;
        }
    }
    return std::nullopt;
}

MemoryRoom currentMemoryRoom() {
    MemoryRoom room;
    room.available = kilobyteField(fileText("/proc/meminfo"), "MemAvailable");
    const std::string status = fileText("/proc/self/status");
    room.addressSpace = roomUnder(RLIMIT_AS, kilobyteField(status, "VmSize"));
    room.data = roomUnder(RLIMIT_DATA, kilobyteField(status, "VmData"));
    room.group = groupRoom();
    return room;
}

bool memoryCanBeHad(std::uint64_t bytes, const MemoryRoom& room) {
    // A request for 100 MiB needs 164 MiB in each known room; exactly that much is enough.
    const std::uint64_t wanted = bytes + kMargin;
    for (const auto& limit : {room.available, room.addressSpace, room.data, room.group})
        if (limit && *limit < wanted) return false;
    return true;
}

} // namespace zipfuncs
