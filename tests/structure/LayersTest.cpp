// The layers of plugin/, of the folders of plugin/platform/ and of the archive
// helper tools/zipfuncs/ as docs/architecture.md gives them, checked on the
// source tree: every include between folders points down, only platform/
// includes a header of the system, and its text/ none. Reads the tree; builds
// and runs nothing.
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace tessaline::test {
namespace {

namespace fs = std::filesystem;

// The folders from the top down; folders of one layer share a rank and do not
// include each other.
const std::map<std::string, int> kLayerOf{
    {"frame", 1}, {"PluginFunctions", 2}, {"archive", 3},  {"fileops", 3},  {"info", 3},
    {"log", 4},   {"errors", 5},          {"hostlink", 6}, {"platform", 6},
};

// The folders of platform/ in the same manner; "" is platform/ itself (the one
// header that names the file operations' headers).
const std::map<std::string, int> kPlatformLayerOf{
    {"", 1},     {"copy", 2},  {"desktop", 2}, {"services", 3}, {"fallbacks", 3}, {"work", 4},
    {"walk", 5}, {"items", 6}, {"process", 7}, {"core", 8},     {"text", 9},
};

struct Include {
    std::string file;   // relative to plugin/
    std::string folder; // the including file's folder
    std::string inner;  // its folder inside that folder ("" for none)
    std::string target; // what it names
    bool angled;        // <...> rather than "..."
};

std::vector<Include> pluginIncludes() {
    const fs::path root = fs::path(sourceDir()) / ".." / "plugin";
    const std::regex include(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const fs::path relative = fs::relative(entry.path(), root);
        const std::string folder = relative.has_parent_path() ? relative.begin()->string() : "";
        const fs::path inside = relative.has_parent_path() ? fs::relative(relative, folder) : fs::path();
        const std::string inner = inside.has_parent_path() ? inside.begin()->string() : "";
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include))
                found.push_back({relative.string(), folder, inner, m[2], m[1] == "<"});
        }
    }
    return found;
}

TEST(Layers, EveryFolderHasItsLayer) {
    const fs::path root = fs::path(sourceDir()) / ".." / "plugin";
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(kLayerOf.contains(entry.path().filename().string())) << entry.path() << " has no layer";
    }
    for (const auto& entry : fs::directory_iterator(root / "platform")) {
        if (!entry.is_directory()) continue;
        EXPECT_TRUE(kPlatformLayerOf.contains(entry.path().filename().string())) << entry.path() << " has no layer";
    }
}

TEST(Layers, IncludesBetweenFoldersPointDown) {
    const std::vector<Include> includes = pluginIncludes();
    ASSERT_FALSE(includes.empty());
    for (const Include& i : includes) {
        if (i.angled || i.target.find('/') == std::string::npos) continue;
        const std::string targetFolder = i.target.substr(0, i.target.find('/'));
        if (targetFolder == i.folder || !kLayerOf.contains(targetFolder)) continue; // the SDK's own folders
        ASSERT_TRUE(kLayerOf.contains(i.folder)) << i.file;
        EXPECT_LT(kLayerOf.at(i.folder), kLayerOf.at(targetFolder)) << i.file << " includes " << i.target;
    }
}

TEST(Layers, IncludesBetweenPlatformFoldersPointDown) {
    const std::vector<Include> includes = pluginIncludes();
    for (const Include& i : includes) {
        if (i.angled || i.folder != "platform" || !i.target.starts_with("platform/")) continue;
        const fs::path target(i.target.substr(i.target.find('/') + 1));
        const std::string targetFolder = target.has_parent_path() ? target.begin()->string() : "";
        if (targetFolder == i.inner) continue;
        ASSERT_TRUE(kPlatformLayerOf.contains(i.inner)) << i.file;
        ASSERT_TRUE(kPlatformLayerOf.contains(targetFolder)) << i.file << " includes " << i.target;
        EXPECT_LT(kPlatformLayerOf.at(i.inner), kPlatformLayerOf.at(targetFolder))
            << i.file << " includes " << i.target;
    }
}

TEST(Layers, OnlyThePlatformIncludesSystemHeaders) {
    for (const Include& i : pluginIncludes()) {
        if (!i.angled || i.folder == "platform") continue;
        // The C++ library's headers, and the host plug-in interface.
        const bool standard = i.target.find('.') == std::string::npos && i.target.find('/') == std::string::npos;
        EXPECT_TRUE(standard || i.target.starts_with("fmx/")) << i.file << " includes <" << i.target << ">";
    }
}

TEST(Layers, ThePlatformsTextIncludesNoSystemHeaders) {
    for (const Include& i : pluginIncludes()) {
        if (!i.angled || i.folder != "platform" || i.inner != "text") continue;
        // The C++ library's headers only.
        EXPECT_EQ(i.target.find_first_of("./"), std::string::npos) << i.file << " includes <" << i.target << ">";
    }
}

// The layers of tools/zipfuncs, the archive helper, as docs/architecture.md
// gives them. A file in a folder belongs to its folder; a file at the top to
// its own name, as the top holds two kinds: main runs the process and may
// include any folder (the test controls beside the verbs' folders are its
// start-up); the request, the signals and the exit statuses are what every
// folder is handed and answers, below them all.
const std::map<std::string, int> kHelperLayerOf{
    {"main", 1}, {"compress", 2}, {"expand", 2},  {"age", 2},     {"TestControls", 2}, {"zip", 3},
    {"aes", 3},  {"support", 4},  {"Request", 5}, {"Signals", 5}, {"ExitStatus", 6},
};

const fs::path& helperRoot() {
    static const fs::path root = fs::path(sourceDir()) / ".." / "tools" / "zipfuncs";
    return root;
}

// What a helper file belongs to: its folder, or at the top its name without the extension.
std::string helperPart(const fs::path& relative) {
    return relative.has_parent_path() ? relative.begin()->string() : relative.stem().string();
}

// Every "..." include of the helper's sources (the library headers in <...>
// are not its own).
std::vector<Include> helperIncludes() {
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(helperRoot())) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const fs::path relative = fs::relative(entry.path(), helperRoot());
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, include))
                found.push_back({relative.string(), helperPart(relative), "", m[1], false});
        }
    }
    return found;
}

TEST(HelperLayers, EveryFolderAndTopFileHasItsLayer) {
    for (const auto& entry : fs::directory_iterator(helperRoot())) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_directory() && extension != ".h" && extension != ".cpp") continue;
        const std::string part = entry.is_directory() ? entry.path().filename().string() : entry.path().stem().string();
        EXPECT_TRUE(kHelperLayerOf.contains(part)) << entry.path() << " has no layer";
    }
}

// Includes name the helper's files from its top ("compress/ZipWriter.h", "Request.h"),
// so that a name without a folder is always one of the top's files.
TEST(HelperLayers, IncludesNameTheirFolder) {
    const std::vector<Include> includes = helperIncludes();
    ASSERT_FALSE(includes.empty());
    for (const Include& i : includes) {
        if (i.target.find('/') != std::string::npos) continue;
        EXPECT_TRUE(fs::is_regular_file(helperRoot() / i.target)) << i.file << " includes " << i.target;
    }
}

TEST(HelperLayers, IncludesBetweenPartsPointDown) {
    for (const Include& i : helperIncludes()) {
        const bool inFolder = i.target.find('/') != std::string::npos;
        const std::string target =
            inFolder ? i.target.substr(0, i.target.find('/')) : fs::path(i.target).stem().string();
        // Same part, or the plug-in's platform layer, or a test's own header.
        if (target == i.folder || !kHelperLayerOf.contains(target)) continue;
        ASSERT_TRUE(kHelperLayerOf.contains(i.folder)) << i.file;
        EXPECT_LT(kHelperLayerOf.at(i.folder), kHelperLayerOf.at(target)) << i.file << " includes " << i.target;
    }
}

// Only the folders that write and read zip archives link libarchive, zlib and libdeflate.
TEST(HelperLayers, OnlyTheZipFoldersIncludeTheArchiveLibraries) {
    const std::regex include(R"re(^\s*#\s*include\s*<(archive\.h|archive_entry\.h|zlib\.h|libdeflate\.h)>)re");
    for (const auto& entry : fs::recursive_directory_iterator(helperRoot())) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), helperRoot());
        const std::string part = helperPart(relative);
        if (part == "compress" || part == "expand" || part == "zip") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            EXPECT_FALSE(std::regex_search(line, include)) << relative << ": " << line;
    }
}

// Of the plug-in the helper, a program of its own, includes only what it links
// (the platform layer's platform_files) and the exit statuses it shares with
// the plug-in, which include nothing.
TEST(HelperLayers, OfThePluginOnlyThePlatformAndTheExitStatuses) {
    const fs::path plugin = fs::path(sourceDir()) / ".." / "plugin";
    const std::string shared = "errors/HelperExitStatus.h";
    for (const Include& i : helperIncludes()) {
        const auto slash = i.target.find('/');
        if (slash == std::string::npos || !fs::is_directory(plugin / i.target.substr(0, slash))) continue;
        EXPECT_TRUE(i.target.starts_with("platform/") || i.target == shared) << i.file << " includes " << i.target;
    }
    std::ifstream in(plugin / shared);
    ASSERT_TRUE(in.is_open());
    for (std::string line; std::getline(in, line);)
        EXPECT_FALSE(std::regex_search(line, std::regex(R"(^\s*#\s*include)"))) << shared << ": " << line;
}

} // namespace
} // namespace tessaline::test
