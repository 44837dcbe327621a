// The matrix's mounts for one run of the suite, as the fixture of its tests:
//   fsmatrix_mounts setup ROOT      mounts every file system below ROOT
//   fsmatrix_mounts teardown ROOT   unmounts them, detaches the images, removes ROOT
// A file system this machine cannot mount is recorded as skipped with the
// reason (each of its tests then reports it); setup fails only when it cannot
// record its state, teardown when something stays mounted or a hidden work
// item was left anywhere on the mounts.
#include "MatrixMounts.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fsmatrix_mounts setup|teardown ROOT\n");
        return 2;
    }
    const std::string verb = argv[1];
    const std::string root = argv[2];
    if (root.empty() || root[0] != '/') {
        std::fprintf(stderr, "fsmatrix_mounts: ROOT must be an absolute path\n");
        return 2;
    }
    if (verb == "setup") return tessaline::test::mountAll(root) ? 0 : 1;
    if (verb == "teardown") {
        // Every case removes its own folders; a work item left anywhere on the
        // mounts afterwards fails the run.
        const auto left = tessaline::test::workItemsBelow(root);
        for (const auto& path : left)
            std::fprintf(stderr, "fsmatrix_mounts: a work item was left behind: %s\n", path.c_str());
        const bool down = tessaline::test::unmountAll(root);
        return down && left.empty() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: fsmatrix_mounts setup|teardown ROOT\n");
    return 2;
}
