// A whole tree in one value: every item below a folder by its relative path,
// with what it holds (holding()'s form: file content, folder, link text), so
// that a test can tell "exactly as before" from any loss, change or stray
// item, name them, and build the same tree again. Never follows a link.
#pragma once

#include <map>
#include <string>

namespace tessaline::test {

// relative path -> "file:CONTENT", "folder" or "link:TARGET"
using TreeSnapshot = std::map<std::string, std::string>;

// Adds every item below `root` (not the root itself) to `into`.
void addToSnapshot(TreeSnapshot& into, const std::string& root);
TreeSnapshot snapshotOf(const std::string& root);

// The same tree with contents left out: "file", "folder", "link".
TreeSnapshot shapeOf(const TreeSnapshot& tree);

// "missing X (was ...); extra Y (...); changed Z (... -> ...); ", empty when equal.
std::string differences(const TreeSnapshot& expected, const TreeSnapshot& actual);

// Empties `root` and builds the tree in it again.
void restoreSnapshot(const std::string& root, const TreeSnapshot& tree);

} // namespace tessaline::test
