// Tree snapshots: taken with lstat semantics, restored item by item.
#include "TreeSnapshot.h"

#include "FileopsTestSupport.h"
#include "TestSupport.h"

#include <filesystem>
#include <sstream>

namespace tessaline::test {

namespace fs = std::filesystem;

// Walks a folder into a sorted map from relative path to a text of what is there, compares two
// such maps item by item, and builds a tree again from one. Walks of several roots may share one
// map, where a relative path met again takes the later text. A walk that fails ends there without
// a report, so a root that cannot be opened adds nothing.
void addToSnapshot(TreeSnapshot& into, const std::string& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        into[it->path().lexically_relative(root).string()] = holding(it->path().string());
    }
}

TreeSnapshot snapshotOf(const std::string& root) {
    TreeSnapshot tree;
    addToSnapshot(tree, root);
    return tree;
}

TreeSnapshot shapeOf(const TreeSnapshot& tree) {
    TreeSnapshot shape;
    // Cuts at the first colon only, so "file:a:b" gives "file"; "folder" has no colon, so find
    // gives npos and the whole word stays.
    for (const auto& [path, holds] : tree)
        shape[path] = holds.substr(0, holds.find(':'));
    return shape;
}

std::string differences(const TreeSnapshot& expected, const TreeSnapshot& actual) {
    std::ostringstream out;
    for (const auto& [path, holds] : expected) {
        auto it = actual.find(path);
        if (it == actual.end()) {
            out << "missing " << path << " (" << holds << "); ";
        } else if (it->second != holds) {
            out << "changed " << path << " (" << holds << " -> " << it->second << "); ";
        }
    }
    for (const auto& [path, holds] : actual) {
        if (!expected.contains(path)) out << "extra " << path << " (" << holds << "); ";
    }
    return out.str();
}

void restoreSnapshot(const std::string& root, const TreeSnapshot& tree) {
    for (const auto& entry : fs::directory_iterator(root))
        fs::remove_all(entry.path());
    // A folder sorts before everything in it, so it is always made first.
    for (const auto& [path, holds] : tree) {
        const std::string at = root + "/" + path;
        if (holds == "folder") {
            makeFolders(at);
        } else if (holds.starts_with("link:")) {
            // "link:" and "file:" are both five characters long, so the target or the content
            // starts at 5.
            makeSymlink(holds.substr(5), at);
        } else {
            writeFile(at, holds.substr(5));
        }
    }
}

} // namespace tessaline::test
