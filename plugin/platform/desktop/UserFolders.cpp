// The user's home and Desktop folders. The user-dirs.dirs file is read the way
// xdg-user-dirs itself reads it: only "$HOME/..." and absolute values count, a
// backslash escapes the next character, and the last matching line wins.
#include "platform/desktop/UserFolders.h"

#include "platform/core/SystemCalls.h"
#include "platform/text/PathStrings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The home folder (or the name) of the password database entry of `user`; ""
// when there is no entry.
enum class EntryField { Home, Name };
std::string passwordDatabaseEntry(uid_t user, EntryField field) {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) return {};
    const char* value = field == EntryField::Home ? found->pw_dir : found->pw_name;
    return value == nullptr ? "" : value;
}

std::string passwordDatabaseHome() { return passwordDatabaseEntry(getuid(), EntryField::Home); }

// A user name is one path component: USER=../x must not lead out of /media.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The folder one line of user-dirs.dirs gives for the key, if it gives one.
std::optional<std::string> userDirValue(std::string_view line, std::string_view key, const std::string& home) {
    line = skipBlanks(line);
    if (!line.starts_with(key)) return std::nullopt;
    line = skipBlanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skipBlanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    if (line.starts_with("$HOME/")) {
        value = home + "/";
        line.remove_prefix(6);
    } else if (line.starts_with("$HOME\"")) {
        value = home;
        line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    while (!line.empty() && line.front() != '"') {
        if (line.front() == '\\' && line.size() > 1) line.remove_prefix(1);
        value += line.front();
        line.remove_prefix(1);
    }
    return value;
}

std::string userDirsFile(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] != '\0') return std::string(configHome) + "/user-dirs.dirs";
    return home + "/.config/user-dirs.dirs";
}

} // namespace

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(withoutTrailingSeparators(home));
    return std::string(withoutTrailingSeparators(passwordDatabaseHome()));
}

std::string userName() {
    const char* user = std::getenv("USER");
    if (user != nullptr && isPlainName(user)) return user;
    const uid_t effective = sys::geteuid();
    if (effective == static_cast<uid_t>(-1)) return {};
    std::string name = passwordDatabaseEntry(effective, EntryField::Name);
    return isPlainName(name) ? name : "";
}

std::string desktopFolder() {
    const std::string home = homeFolder();
    if (home.empty()) return {};

    std::optional<std::string> desktop;
    std::ifstream settings(userDirsFile(home));
    for (std::string line; std::getline(settings, line);) {
        if (auto value = userDirValue(line, "XDG_DESKTOP_DIR", home)) desktop = std::move(value);
    }
    if (desktop && !desktop->empty()) return std::string(withoutTrailingSeparators(*desktop));
    return (home == "/" ? "" : home) + "/Desktop";
}

} // namespace platform
