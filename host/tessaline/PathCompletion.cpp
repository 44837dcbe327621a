// Listing the one folder that the typed name lies in.
#include "PathCompletion.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace tessaline {

namespace {

std::string escapedForLiteral(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::optional<OpenLiteral> openLiteralBefore(std::string_view line) {
    std::optional<OpenLiteral> open;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!open) {
            if (c == '"') open = OpenLiteral{i, ""};
            continue;
        }
        if (c == '\\' && i + 1 < line.size()) {
            const char escaped = line[++i];
            // \n and \t stand for characters no typed name ends with a Tab for.
            open->typed += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
        } else if (c == '"') {
            open.reset();
        } else {
            open->typed += c;
        }
    }
    return open;
}

std::vector<std::string> literalCompletions(const OpenLiteral& literal) {
    const size_t slash = literal.typed.rfind('/');
    const std::string folderPart = slash == std::string::npos ? "" : literal.typed.substr(0, slash + 1);
    const std::string namePart = slash == std::string::npos ? literal.typed : literal.typed.substr(slash + 1);
    const std::string folder = folderPart.empty() ? "." : folderPart;

    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return {};
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name.front() == '.' && !namePart.starts_with('.')) continue;
        if (name.starts_with(namePart)) names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());

    std::vector<std::string> candidates;
    for (const std::string& name : names) {
        std::string path = folder;
        path += '/';
        path += name;
        const bool folderNamed = isFolder(path);
        std::string candidate = "\"" + escapedForLiteral(folderPart + name);
        if (folderNamed) {
            candidate += '/';
        } else if (names.size() == 1) {
            candidate += '"'; // the one file: the literal is complete
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

} // namespace tessaline
