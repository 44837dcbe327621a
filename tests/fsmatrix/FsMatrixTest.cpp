// Every file and folder function, and the archive functions, on every file
// system a user copies to: each case runs twice on the same starting tree, once
// through the real plug-in and once through cp, mv, rm and mkdir, and both
// trees must end the same (names, contents, links; permission bits and owners
// where the file system keeps them), with no hidden work item left. A file
// system this machine cannot mount is reported as skipped, with the reason,
// in every one of its cases. Never touches anything outside the run's mounts
// and its own folders.
#include "FileopsTestSupport.h"
#include "MatrixMounts.h"
#include "TestSupport.h"
#include "TreeSnapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMountsVariable = "TESSALINE_FSMATRIX_MOUNTS";

// The run's mounts: made by the suite's fixture (ctest names them in the
// environment), else, when the program runs alone, made here for this one
// run and taken down at its end.
class MountsForThisRun : public ::testing::Environment {
public:
    void SetUp() override {
        const char* given = std::getenv(kMountsVariable);
        if (given && *given) return;
        root_ = std::string(TESSALINE_TEST_BINARY_DIR) + "/fsmatrix-mounts-" + std::to_string(::getpid());
        mountAll(root_);
        ::setenv(kMountsVariable, root_.c_str(), 1);
    }
    void TearDown() override {
        if (!root_.empty()) unmountAll(root_);
    }

private:
    std::string root_;
};
[[maybe_unused]] ::testing::Environment* const kMounts = ::testing::AddGlobalTestEnvironment(new MountsForThisRun);

std::string mountsRoot() {
    const char* given = std::getenv(kMountsVariable);
    return given ? given : "";
}

// One call of a case: {m} and {o} stand for the case's folder on the file
// system under test and on another file system.
struct Call {
    const char* function;
    std::vector<std::string> args;
};

// One case: its calls (every one before the last answers 0, the last answers
// `number`), the same work done by the system's own tools (a shell text over
// "$M" and "$O"; empty when nothing may change), the paths ("M/..." or
// "O/...") of outputs whose bytes differ by tool (archives: compared as being
// there), items added to the starting tree, and a text the error must name.
struct MatrixCase {
    std::string name;
    std::vector<Call> calls;
    int number;
    std::string peer;
    std::vector<std::string> opaque = {};
    std::vector<Holding> extra = {};
    std::string errorNames = {};
    // What an expansion or a decryption makes takes the modes that the archive
    // rules give (the archive tests prove them), not the ones a copy keeps.
    bool modesByArchiveRules = false;
};

struct MatrixParam {
    FileSystemKind kind;
    MatrixCase c;
    std::string name;
};

// A failing case is named by its name, not by its bytes.
[[maybe_unused]] void PrintTo(const MatrixParam& param, std::ostream* out) { *out << param.name; }

std::vector<MatrixParam> onEvery(const std::vector<MatrixCase>& cases, bool (*wanted)(const FileSystemKind&)) {
    std::vector<MatrixParam> params;
    for (const auto& kind : fileSystemKinds()) {
        if (!wanted(kind)) continue;
        for (const auto& c : cases)
            params.push_back({kind, c, std::string(kind.name) + "_" + c.name});
    }
    return params;
}

constexpr unsigned kOwner = 4321; // an owner and group that is not the tests' own

void makeItem(const std::string& path, const std::string& holds) {
    if (holds == "folder") {
        makeFolders(path);
    } else if (holds.starts_with("link:")) {
        makeSymlink(holds.substr(5), path);
    } else {
        writeFile(path, holds.substr(holds.find(':') + 1));
    }
}

void giveToOwner(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kOwner, kOwner), 0) << path; }

// The starting tree of every case: in M a file and folder of each kind a
// function meets (an item of the same name at the target, file or folder), in
// O the sources that come from another file system.
void buildStart(const std::string& m, const std::string& o, const FileSystemKind& kind,
                const std::vector<Holding>& extra) {
    makeFolders(m + "/folder/sub/empty");
    makeFolders(m + "/dest/b.txt");
    makeFolders(m + "/dest/folder");
    makeFolders(m + "/empty");
    writeFile(m + "/a.txt", "alpha");
    writeFile(m + "/b.txt", "beta");
    writeFile(m + "/folder/inner.txt", "inner");
    writeFile(m + "/folder/sub/deep.txt", "deep");
    writeFile(m + "/dest/a.txt", "old a");
    writeFile(m + "/dest/b.txt/old.txt", "old b");
    writeFile(m + "/dest/folder/old.txt", "old");
    writeFile(m + "/dest/folder/inner.txt", "old inner");
    writeFile(m + "/dest/sub", "a file named sub");

    makeFolders(o + "/xfolder/sub");
    makeFolders(o + "/folder");
    makeFolders(o + "/empty");
    writeFile(o + "/a.txt", "alpha from afar");
    writeFile(o + "/b.txt", "beta from afar");
    writeFile(o + "/x.txt", "x");
    writeFile(o + "/xfolder/inner.txt", "x inner");
    writeFile(o + "/xfolder/sub/deep.txt", "x deep");
    writeFile(o + "/folder/afar.txt", "afar");

    if (kind.keepsLinks) {
        makeSymlink("inner.txt", m + "/folder/link");
        makeSymlink("inner.txt", o + "/xfolder/link");
    }
    if (kind.keepsModes) {
        setMode(m + "/a.txt", 0640);
        setMode(m + "/folder", 0750);
        setMode(m + "/folder/inner.txt", 0600);
        setMode(m + "/dest/a.txt", 0666);
    }
    setMode(o + "/x.txt", 0604);
    setMode(o + "/xfolder", 0751);
    if (kind.keepsOwners) {
        for (const char* path : {"/a.txt", "/folder/inner.txt", "/folder/sub"})
            giveToOwner(m + path);
        for (const char* path : {"/a.txt", "/x.txt", "/xfolder/sub/deep.txt"})
            giveToOwner(o + path);
    }
    for (const auto& [path, holds] : extra) {
        makeItem((path.starts_with("M/") ? m : o) + path.substr(1), holds);
    }
}

// Permission bits and owner, where they are kept.
std::string attributesOf(const std::string& path, bool modes, bool owners) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return "";
    std::ostringstream out;
    if (modes) out << " mode " << std::oct << (st.st_mode & 07777) << std::dec;
    if (owners) out << " owner " << st.st_uid << ":" << st.st_gid;
    return out.str();
}

void addTree(TreeSnapshot& into, const std::string& prefix, const std::string& root, bool modes, bool owners,
             const std::vector<std::string>& opaque) {
    TreeSnapshot tree;
    addToSnapshot(tree, root);
    for (auto& [path, holds] : tree) {
        const std::string named = prefix + path;
        const bool isOpaque = std::find(opaque.begin(), opaque.end(), named) != opaque.end();
        into[named] =
            isOpaque ? holds.substr(0, holds.find(':')) : holds + attributesOf(root + "/" + path, modes, owners);
    }
}

// Both halves of one side of a case. The other file system keeps modes and
// owners; what came from the file system under test carries what it kept.
TreeSnapshot sideSnapshot(const std::string& m, const std::string& o, const FileSystemKind& kind, const MatrixCase& c) {
    TreeSnapshot tree;
    addTree(tree, "M/", m, kind.keepsModes && !c.modesByArchiveRules, kind.keepsOwners, c.opaque);
    addTree(tree, "O/", o, !c.modesByArchiveRules, true, c.opaque);
    return tree;
}

// The hidden work items below the folders.
std::vector<std::string> workItemsIn(const std::vector<std::string>& roots) {
    std::vector<std::string> found;
    for (const auto& root : roots) {
        const auto below = workItemsBelow(root);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

void removeQuietly(const std::string& path) { runProgram({"rm", "-rf", "--one-file-system", "--", path}); }

// The folders of one case on the file system under test (M) and on another (O),
// for our side and the tools' side, built from the starting tree; on overlay
// the whole tree is in the lower layer of a mount of the case's own.
class CaseFolders {
public:
    CaseFolders(const FileSystemKind& kind, const MatrixVolume& volume, const std::string& caseName,
                const std::vector<Holding>& extra)
        : id_(caseName + "-" + std::to_string(::getpid())) {
        const std::string other = mountsRoot() + "/other/" + id_;
        base_ = volume.where + "/" + id_;
        otherBase_ = other;
        const std::string built = kind.mountedPerCase ? base_ + "/lower" : base_;
        for (const char* side : {"ours", "peer"}) {
            makeFolders(built + "/" + side);
            makeFolders(other + "/" + side);
            buildStart(built + "/" + side, other + "/" + side, kind, extra);
        }
        makeFolders(other + "/tmp");
        if (kind.mountedPerCase) {
            makeFolders(base_ + "/upper");
            makeFolders(base_ + "/work");
            makeFolders(base_ + "/mnt");
            mountFailure_ = mountOverlay(base_ + "/lower", base_ + "/upper", base_ + "/work", base_ + "/mnt");
            overlay_ = base_ + "/mnt";
            if (!mountFailure_.empty()) overlay_.clear();
        }
    }
    ~CaseFolders() {
        if (!overlay_.empty()) unmount(overlay_);
        removeQuietly(base_);
        removeQuietly(otherBase_);
    }
    CaseFolders(const CaseFolders&) = delete;
    CaseFolders& operator=(const CaseFolders&) = delete;

    const std::string& mountFailure() const { return mountFailure_; }
    std::string m(const char* side) const { return (overlay_.empty() ? base_ : overlay_) + "/" + side; }
    std::string o(const char* side) const { return otherBase_ + "/" + side; }
    std::string temporary() const { return otherBase_ + "/tmp"; }

private:
    std::string id_;
    std::string base_;
    std::string otherBase_;
    std::string overlay_;
    std::string mountFailure_;
};

std::string withFolders(const std::string& text, const std::string& m, const std::string& o) {
    return replacedAll(replacedAll(text, "{m}", m), "{o}", o);
}

class Matrix : public PluginTest, public ::testing::WithParamInterface<MatrixParam> {};

// A name as an error text keeps it: ASCII letters, digits, "_", ".", "-", "/"
// and spaces only, the rest left out.
std::string inErrorText(const std::string& name) {
    static const std::string kKept = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890_.-/ ";
    std::string shown;
    for (const char c : name)
        if (kKept.find(c) != std::string::npos) shown += c;
    return shown;
}

TEST_P(Matrix, EndsAsTheSystemToolsAndLeavesNoWorkItem) {
    const FileSystemKind& kind = GetParam().kind;
    const MatrixCase& c = GetParam().c;
    const MatrixVolume volume = volumeOf(mountsRoot(), kind.name);
    if (!volume.ready) GTEST_SKIP() << kind.name << " is not mounted on this machine: " << volume.reason;

    CaseFolders folders(kind, volume, c.name, c.extra);
    ASSERT_EQ(folders.mountFailure(), "");
    // The archive helper's own temporary files, if any, go where this case looks.
    ::setenv("TMPDIR", folders.temporary().c_str(), 1);

    const std::string m = folders.m("ours");
    const std::string o = folders.o("ours");
    for (size_t i = 0; i < c.calls.size(); ++i) {
        const Call& step = c.calls[i];
        std::vector<std::string> args;
        for (const auto& arg : step.args)
            args.push_back(withFolders(arg, m, o));
        SCOPED_TRACE(std::string(step.function));
        const Value answer = call(step.function, args);
        const int expected = i + 1 == c.calls.size() ? c.number : 0;
        if (expected == 0) {
            ASSERT_EQ(answer.printed(), "0") << lastError();
        } else {
            EXPECT_ZORV_ERROR(answer, expected);
            if (!c.errorNames.empty()) {
                // As an error text shows it: without the characters it cannot hold.
                const std::string shown = inErrorText(c.errorNames);
                EXPECT_TRUE(lastError().find(shown) != std::string::npos)
                    << "the error does not name " << shown << ": " << lastError();
            }
        }
    }
    if (!c.peer.empty()) {
        const ProcessResult tools =
            runProgram({"sh", "-c", "set -e; " + c.peer}, {"M=" + folders.m("peer"), "O=" + folders.o("peer")});
        ASSERT_EQ(tools.exitCode, 0) << "the system's tools failed here too: " << tools.err;
    }
    EXPECT_EQ(differences(sideSnapshot(folders.m("peer"), folders.o("peer"), kind, c), sideSnapshot(m, o, kind, c)), "")
        << "(what the tools left -> what the plug-in left)";
    EXPECT_EQ(workItemsIn({m, o, folders.temporary()}), std::vector<std::string>{});
}

// Shell texts of the tools' side.
const std::string kCopy = "cp --preserve=mode ";
const std::string kCopyTree = "cp -R --preserve=mode ";

const std::vector<MatrixCase> kFileCases = {
    {"file_copy_within", {{"ZORV_FileCopy", {"{m}/a.txt", "{m}/empty"}}}, 0, kCopy + "\"$M/a.txt\" \"$M/empty/\""},
    {"file_copy_onto_a_file_without_Y", {{"ZORV_FileCopy", {"{m}/a.txt", "{m}/dest"}}}, -8008, ""},
    {"file_copy_onto_a_folder_without_Y", {{"ZORV_FileCopy", {"{m}/b.txt", "{m}/dest"}}}, -8008, ""},
    {"file_copy_Y_onto_a_file",
     {{"ZORV_FileCopy", {"{m}/a.txt", "{m}/dest", "Y"}}},
     0,
     kCopy + "--remove-destination \"$M/a.txt\" \"$M/dest/\""},
    {"file_copy_Y_onto_a_folder",
     {{"ZORV_FileCopy", {"{m}/b.txt", "{m}/dest", "Y"}}},
     0,
     "rm -rf \"$M/dest/b.txt\"; " + kCopy + "\"$M/b.txt\" \"$M/dest/\""},
    {"file_copy_with_a_new_name",
     {{"ZORV_FileCopy", {"{m}/a.txt", "{m}/empty", "", "renamed.txt"}}},
     0,
     kCopy + "\"$M/a.txt\" \"$M/empty/renamed.txt\""},
    {"file_copy_onto_it", {{"ZORV_FileCopy", {"{o}/x.txt", "{m}/empty"}}}, 0, kCopy + "\"$O/x.txt\" \"$M/empty/\""},
    {"file_copy_onto_it_Y_onto_a_file",
     {{"ZORV_FileCopy", {"{o}/a.txt", "{m}/dest", "Y"}}},
     0,
     kCopy + "--remove-destination \"$O/a.txt\" \"$M/dest/\""},
    {"file_copy_onto_it_Y_onto_a_folder",
     {{"ZORV_FileCopy", {"{o}/b.txt", "{m}/dest", "Y"}}},
     0,
     "rm -rf \"$M/dest/b.txt\"; " + kCopy + "\"$O/b.txt\" \"$M/dest/\""},
    {"file_copy_off_it", {{"ZORV_FileCopy", {"{m}/a.txt", "{o}/empty"}}}, 0, kCopy + "\"$M/a.txt\" \"$O/empty/\""},

    {"file_move_within", {{"ZORV_FileMove", {"{m}/a.txt", "{m}/empty"}}}, 0, "mv \"$M/a.txt\" \"$M/empty/\""},
    {"file_move_onto_a_file_without_Y", {{"ZORV_FileMove", {"{m}/a.txt", "{m}/dest"}}}, -8008, ""},
    {"file_move_onto_a_folder_without_Y", {{"ZORV_FileMove", {"{m}/b.txt", "{m}/dest"}}}, -8008, ""},
    {"file_move_Y_onto_a_file",
     {{"ZORV_FileMove", {"{m}/a.txt", "{m}/dest", "Y"}}},
     0,
     "mv -f \"$M/a.txt\" \"$M/dest/\""},
    {"file_move_Y_onto_a_folder",
     {{"ZORV_FileMove", {"{m}/b.txt", "{m}/dest", "Y"}}},
     0,
     "rm -rf \"$M/dest/b.txt\"; mv \"$M/b.txt\" \"$M/dest/\""},
    {"file_move_onto_it", {{"ZORV_FileMove", {"{o}/x.txt", "{m}/empty"}}}, 0, "mv \"$O/x.txt\" \"$M/empty/\""},
    {"file_move_onto_it_Y_onto_a_file",
     {{"ZORV_FileMove", {"{o}/a.txt", "{m}/dest", "Y"}}},
     0,
     "mv -f \"$O/a.txt\" \"$M/dest/\""},
    {"file_move_onto_it_Y_onto_a_folder",
     {{"ZORV_FileMove", {"{o}/b.txt", "{m}/dest", "Y"}}},
     0,
     "rm -rf \"$M/dest/b.txt\"; mv \"$O/b.txt\" \"$M/dest/\""},
    {"file_move_off_it", {{"ZORV_FileMove", {"{m}/a.txt", "{o}/empty"}}}, 0, "mv \"$M/a.txt\" \"$O/empty/\""},

    {"file_rename", {{"ZORV_FileRename", {"{m}/a.txt", "c.txt"}}}, 0, "mv \"$M/a.txt\" \"$M/c.txt\""},
    {"file_rename_onto_a_file", {{"ZORV_FileRename", {"{m}/a.txt", "b.txt"}}}, -8008, ""},
    {"file_rename_onto_a_folder", {{"ZORV_FileRename", {"{m}/b.txt", "folder"}}}, -8008, ""},
    {"file_delete", {{"ZORV_FileDelete", {"{m}/a.txt"}}}, 0, "rm \"$M/a.txt\""},
};

const std::vector<MatrixCase> kFolderCases = {
    {"folder_create", {{"ZORV_FolderCreate", {"{m}/new/deeper"}}}, 0, "mkdir -p \"$M/new/deeper\""},
    {"folder_create_where_a_folder_is", {{"ZORV_FolderCreate", {"{m}/folder"}}}, -8009, ""},

    {"folder_copy_within",
     {{"ZORV_FolderCopy", {"{m}/folder", "{m}/empty"}}},
     0,
     kCopyTree + "\"$M/folder\" \"$M/empty/\""},
    {"folder_copy_onto_a_folder", {{"ZORV_FolderCopy", {"{m}/folder", "{m}/dest"}}}, -8009, ""},
    {"folder_copy_onto_a_file", {{"ZORV_FolderCopy", {"{m}/folder/sub", "{m}/dest"}}}, -8009, ""},
    {"folder_copy_onto_it",
     {{"ZORV_FolderCopy", {"{o}/xfolder", "{m}/empty"}}},
     0,
     kCopyTree + "\"$O/xfolder\" \"$M/empty/\""},
    {"folder_copy_off_it",
     {{"ZORV_FolderCopy", {"{m}/folder", "{o}/empty"}}},
     0,
     kCopyTree + "\"$M/folder\" \"$O/empty/\""},

    {"folder_move_within", {{"ZORV_FolderMove", {"{m}/folder", "{m}/empty"}}}, 0, "mv \"$M/folder\" \"$M/empty/\""},
    {"folder_move_onto_a_folder", {{"ZORV_FolderMove", {"{m}/folder", "{m}/dest"}}}, -8009, ""},
    {"folder_move_onto_it", {{"ZORV_FolderMove", {"{o}/xfolder", "{m}/empty"}}}, 0, "mv \"$O/xfolder\" \"$M/empty/\""},
    {"folder_move_onto_it_onto_a_folder", {{"ZORV_FolderMove", {"{o}/folder", "{m}/dest"}}}, -8009, ""},
    {"folder_move_off_it", {{"ZORV_FolderMove", {"{m}/folder", "{o}/empty"}}}, 0, "mv \"$M/folder\" \"$O/empty/\""},

    {"folder_rename", {{"ZORV_FolderRename", {"{m}/folder", "renamed"}}}, 0, "mv \"$M/folder\" \"$M/renamed\""},
    {"folder_rename_onto_a_file", {{"ZORV_FolderRename", {"{m}/folder", "a.txt"}}}, -8009, ""},
    {"folder_delete", {{"ZORV_FolderDelete", {"{m}/folder"}}}, 0, "rm -rf \"$M/folder\""},
};

const std::vector<MatrixCase> kArchiveCases = {
    {"compress_and_expand_a_folder",
     {{"ZORV_CompressFile", {"{m}/folder", "{m}/folder.zip"}}, {"ZORV_ExpandFile", {"{m}/folder.zip", "{m}/empty/"}}},
     0,
     kCopyTree + "\"$M/folder\" \"$M/empty/\"; : > \"$M/folder.zip\"",
     {"M/folder.zip"},
     {},
     {},
     true},
    {"compress_and_expand_a_file",
     {{"ZORV_CompressFile", {"{m}/a.txt", "{m}/a.zip"}}, {"ZORV_ExpandFile", {"{m}/a.zip", "{m}/empty/"}}},
     0,
     kCopy + "\"$M/a.txt\" \"$M/empty/\"; : > \"$M/a.zip\"",
     {"M/a.zip"},
     {},
     {},
     true},
    {"compress_onto_it_and_expand_off_it",
     {{"ZORV_CompressFile", {"{o}/xfolder", "{m}/xfolder.zip"}},
      {"ZORV_ExpandFile", {"{m}/xfolder.zip", "{o}/empty/"}}},
     0,
     kCopyTree + "\"$O/xfolder\" \"$O/empty/\"; : > \"$M/xfolder.zip\"",
     {"M/xfolder.zip"},
     {},
     {},
     true},
    {"expand_over_existing_items",
     {{"ZORV_CompressFile", {"{m}/folder", "{m}/folder.zip"}}, {"ZORV_ExpandFile", {"{m}/folder.zip", "{m}/dest/"}}},
     0,
     // A folder merges into the folder of its name, which stays as it was.
     "mode=$(stat -c %a \"$M/dest/folder\"); " + kCopyTree +
         "\"$M/folder\" \"$M/dest/\"; chmod \"$mode\" \"$M/dest/folder\"; : > \"$M/folder.zip\"",
     {"M/folder.zip"},
     {},
     {},
     true},
    {"encrypt_and_decrypt_over_a_file",
     {{"ZORV_EncryptFile", {"{m}/a.txt", "{m}/a.txt.age", "pass word"}},
      {"ZORV_DecryptFile", {"{m}/a.txt.age", "{m}/dest/a.txt", "pass word"}}},
     0,
     // The decrypted file is a new file, made as any program makes one.
     "rm \"$M/dest/a.txt\"; cat \"$M/a.txt\" > \"$M/dest/a.txt\"; : > \"$M/a.txt.age\"",
     {"M/a.txt.age"},
     {},
     {},
     true},
    {"compress_and_encrypt_then_decrypt_and_expand",
     {{"ZORV_CompressAndEncrypt", {"{m}/folder", "{m}/folder.zip", "pass word"}},
      {"ZORV_DecryptAndExpand", {"{m}/folder.zip", "{m}/empty/", "pass word"}}},
     0,
     kCopyTree + "\"$M/folder\" \"$M/empty/\"; : > \"$M/folder.zip\"",
     {"M/folder.zip"},
     {},
     {},
     true},
};

bool everyKind(const FileSystemKind&) { return true; }

std::vector<MatrixCase> joined(std::vector<MatrixCase> first, const std::vector<MatrixCase>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(Functions, Matrix,
                         ::testing::ValuesIn(onEvery(joined(joined(kFileCases, kFolderCases), kArchiveCases),
                                                     everyKind)),
                         CaseName());

// Where one item answers to names that differ only in case, a name in another
// case names the item itself: a rename to it changes nothing, a copy or move
// onto it is onto the source and removes nothing.
const std::vector<MatrixCase> kCaseCases = {
    {"file_rename_to_another_case", {{"ZORV_FileRename", {"{m}/a.txt", "A.txt"}}}, -8008, ""},
    {"folder_rename_to_another_case", {{"ZORV_FolderRename", {"{m}/folder", "FOLDER"}}}, -8009, ""},
    {"file_copy_Y_onto_itself_in_another_case", {{"ZORV_FileCopy", {"{m}/a.txt", "{m}", "Y", "A.txt"}}}, -8026, ""},
    {"file_move_Y_onto_itself_in_another_case", {{"ZORV_FileMove", {"{m}/a.txt", "{m}", "Y", "A.TXT"}}}, -8026, ""},
    {"file_copy_Y_into_its_folder_in_another_case",
     {{"ZORV_FileCopy", {"{m}/dest/a.txt", "{m}/DEST", "Y"}}},
     -8026,
     ""},
    {"file_move_Y_into_its_folder_in_another_case",
     {{"ZORV_FileMove", {"{m}/dest/a.txt", "{m}/Dest", "Y"}}},
     -8026,
     ""},
};

bool ignoresCase(const FileSystemKind& kind) { return kind.ignoresCase; }

INSTANTIATE_TEST_SUITE_P(CaseInsensitiveNames, Matrix, ::testing::ValuesIn(onEvery(kCaseCases, ignoresCase)),
                         CaseName());

// Names such a file system cannot hold, each copied and moved onto it from
// another file system: refused with the function's number and a text that
// names the item, the source whole and nothing at the target.
struct UnholdableName {
    const char* word; // for the case's name
    std::string name;
};

std::vector<MatrixCase> unholdableNameCases() {
    const std::vector<UnholdableName> names = {
        {"quote", "say\"hi\".txt"},
        {"star", "star*.txt"},
        {"colon", "a:b.txt"},
        {"less", "less<.txt"},
        {"greater", "more>.txt"},
        {"question", "why?.txt"},
        {"backslash", "back\\slash.txt"},
        {"bar", "bar|.txt"},
        {"control_character", "bell\x07.txt"},
        {"line_feed", "two\nlines.txt"},
    };
    std::vector<MatrixCase> cases;
    for (const auto& unholdable : names) {
        const std::string& name = unholdable.name;
        const std::string word = unholdable.word;
        // A control character may be shown escaped; the printable ones by name.
        const bool printable = std::all_of(name.begin(), name.end(), [](char ch) { return ch >= 0x20; });
        const std::string named = printable ? name : "";
        const std::string file = "{o}/" + name;
        auto caseName = [&](const char* what) { return std::string(what) + "_of_a_name_holding_" + word; };
        cases.push_back({caseName("file_copy"),
                         {{"ZORV_FileCopy", {file, "{m}/empty"}}},
                         -8010,
                         "",
                         {},
                         {{"O/" + name, "file:unholdable"}},
                         named});
        cases.push_back({caseName("file_move"),
                         {{"ZORV_FileMove", {file, "{m}/empty"}}},
                         -8011,
                         "",
                         {},
                         {{"O/" + name, "file:unholdable"}},
                         named});
        cases.push_back({caseName("folder_copy"),
                         {{"ZORV_FolderCopy", {"{o}/tree", "{m}/empty"}}},
                         -8010,
                         "",
                         {},
                         {{"O/tree/sub", "folder"}, {"O/tree/fine.txt", "file:fine"}, {"O/tree/sub/" + name, "file:x"}},
                         named});
        cases.push_back({caseName("folder_move"),
                         {{"ZORV_FolderMove", {"{o}/tree", "{m}/empty"}}},
                         -8011,
                         "",
                         {},
                         {{"O/tree/sub", "folder"}, {"O/tree/fine.txt", "file:fine"}, {"O/tree/sub/" + name, "file:x"}},
                         named});
    }
    return cases;
}

bool refusesWindowsNames(const FileSystemKind& kind) { return kind.refusesWindowsNames; }

INSTANTIATE_TEST_SUITE_P(UnholdableNames, Matrix,
                         ::testing::ValuesIn(onEvery(unholdableNameCases(), refusesWindowsNames)), CaseName());

} // namespace
} // namespace tessaline::test
