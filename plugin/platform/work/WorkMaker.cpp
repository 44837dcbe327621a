// The maker of work items, read from /proc.
#include "platform/work/WorkMaker.h"

#include "platform/core/Descriptor.h"
#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>

namespace platform {
namespace {

// The whole of a small file, or nothing.
std::optional<std::string> readSmallFile(const char* path) {
    Descriptor file(sys::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) return std::nullopt;
    std::string text;
    char buffer[1024];
    constexpr size_t kLargest = size_t{64} * 1024; // /proc's small files are far smaller
    // The size is tested before each read, so a longer file comes back cut near the limit, not
    // refused.
    while (text.size() < kLargest) {
        const ssize_t n = sys::read(file.fd(), buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

// The first 8 hex digits of an identifier file (boot id, machine id), or "0".
std::string firstHexDigits(const char* path) {
    const std::optional<std::string> text = readSmallFile(path);
    std::string digits;
    if (text) {
        for (const char c : *text) {
            if (digits.size() == 8) break;
            // Skipping everything else keeps dashes and line ends out of the part, as a dash
            // separates the parts of a spelt maker.
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits += c;
        }
    }
    // A part must never be empty, or parseMaker would refuse the name; workMakerIsGone takes "0"
    // as not known.
    return digits.empty() ? "0" : digits;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

// The inode of this process's PID namespace, "0" when not known.
std::string pidNamespace() {
    char link[64] = {};
    // readlinkat adds no terminating zero, so the length it returns bounds the view below.
    const ssize_t n = sys::readlinkat(AT_FDCWD, "/proc/self/ns/pid", link, sizeof link - 1);
    if (n <= 0) return "0";
    const std::string_view text(link, static_cast<size_t>(n)); // "pid:[4026531836]"
    const size_t open = text.find('['), close = text.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) return "0";
    unsigned long long inode = 0;
    std::from_chars(text.data() + open + 1, text.data() + close, inode);
    // The sample link above gives "effffffc".
    return hex(inode);
}

// Field 22 of /proc/PID/stat (the start time in clock ticks since boot), read
// after the command's closing parenthesis, which may hold spaces of its own.
std::optional<unsigned long long> startTimeOf(long long pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const std::optional<std::string> stat = readSmallFile(path.c_str());
    if (!stat) return std::nullopt;
    // The last parenthesis counts, because a command may hold one itself, as in "(a) b)".
    size_t at = stat->rfind(')');
    if (at == std::string::npos) return std::nullopt;
    // Fields 3 to 22 follow, each after a space.
    for (int field = 3; field <= 22; ++field) {
        // The first pass finds the space before field 3, the last the one before field 22, so the
        // number begins at at + 1.
        at = stat->find(' ', at + 1);
        if (at == std::string::npos) return std::nullopt;
    }
    unsigned long long start = 0;
    const char* from = stat->data() + at + 1;
    if (std::from_chars(from, stat->data() + stat->size(), start).ec != std::errc()) return std::nullopt;
    return start;
}

// The first three parts are only compared, so they stay text; a start of 0 in this process's own
// record means not known.
struct Maker {
    std::string machine, boot, space;
    long long pid = 0;
    unsigned long long start = 0;
};

// Undoes thisWorkMaker: "1a2b3c4d-5e6f7a8b-effffffc-4d2-1e240" gives process 1234 with start time
// 123456. The order of the parts must match there.
std::optional<Maker> parseMaker(std::string_view spelt) {
    Maker maker;
    std::string_view parts[5];
    for (int i = 0; i < 5; ++i) {
        const size_t dash = spelt.find('-');
        // Only the fifth part may lack a dash after it, so a spelling with four or six parts is
        // refused.
        if ((dash == std::string_view::npos) != (i == 4)) return std::nullopt;
        parts[i] = spelt.substr(0, dash);
        if (parts[i].empty()) return std::nullopt;
        spelt.remove_prefix(dash == std::string_view::npos ? spelt.size() : dash + 1);
    }
    maker.machine = parts[0];
    maker.boot = parts[1];
    maker.space = parts[2];
    if (std::from_chars(parts[3].data(), parts[3].data() + parts[3].size(), maker.pid, 16).ec != std::errc() ||
        std::from_chars(parts[4].data(), parts[4].data() + parts[4].size(), maker.start, 16).ec != std::errc()) {
        return std::nullopt;
    }
    return maker;
}

// Read once and kept, so the names this process spells and the comparisons in workMakerIsGone rest
// on the same values.
const Maker& thisMaker() {
    static const Maker maker = [] {
        Maker m;
        m.machine = firstHexDigits("/etc/machine-id");
        m.boot = firstHexDigits("/proc/sys/kernel/random/boot_id");
        m.space = pidNamespace();
        m.pid = sys::getpid();
        m.start = startTimeOf(m.pid).value_or(0);
        return m;
    }();
    return maker;
}

} // namespace

const std::string& thisWorkMaker() {
    static const std::string spelt = [] {
        const Maker& m = thisMaker();
        return m.machine + "-" + m.boot + "-" + m.space + "-" + hex(static_cast<unsigned long long>(m.pid)) + "-" +
               hex(m.start);
    }();
    return spelt;
}

// Each test narrows what the next may assume: same machine, then same boot, then same namespace,
// and only then does a process ID mean anything here. Whatever stays in doubt answers false, so
// the item is kept.
bool workMakerIsGone(std::string_view spelt) {
    const std::optional<Maker> maker = parseMaker(spelt);
    const Maker& self = thisMaker();
    // Two machines without a readable ID would both spell "0", so equal zeros prove nothing.
    if (!maker || maker->machine != self.machine || maker->machine == "0") return false;
    // No process outlives a reboot, so another boot settles it whatever the namespace, provided
    // this boot's ID could be read.
    if (maker->boot != self.boot) return self.boot != "0";
    if (maker->space != self.space || self.space == "0") return false;
    // The same ID with another start time was an earlier process whose ID this one now has; with
    // the same start time it is this process itself.
    if (maker->pid == self.pid) return maker->start != self.start && self.start != 0;
    const std::optional<unsigned long long> start = startTimeOf(maker->pid);
    // The ID is in use, but a start of 987654 against a spelt 123456 shows that another process
    // has taken it.
    if (start) return *start != maker->start;
    // No such process: gone, where /proc can be read at all.
    return startTimeOf(self.pid).has_value();
}

} // namespace platform
