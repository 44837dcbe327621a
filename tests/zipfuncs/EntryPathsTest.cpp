// The entry-name judgement of the helper, where its edges are easiest to see.
#include "expand/EntryPaths.h"

#include <gtest/gtest.h>

namespace zipfuncs {
namespace {

// Checks two judgements on names alone, with no archive: one cleans a single name or refuses it
// with nullopt, the other looks through a whole list for an entry that passes through a link.
struct NameCase {
    const char* name;
    std::optional<std::string> path;
};

TEST(RelativeEntryPath, KeepsPlainNamesAndRefusesEscapes) {
    // "./" is kept as an empty path while "" is refused, and "a/.." is refused although it never
    // climbs above its start.
    const std::vector<NameCase> cases{
        {"a.txt", "a.txt"},     {"folder/", "folder"},
        {"a/./b//c", "a/b/c"},  {"./", ""},
        {"..a/b..", "..a/b.."}, {"/etc/passwd", std::nullopt},
        {"../x", std::nullopt}, {"a/../../x", std::nullopt},
        {"a/..", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relativeEntryPath(c.name), c.path) << "name \"" << c.name << "\"";
}

TEST(EntryThroughLink, FindsEntriesBelowALinkWhateverTheOrder) {
    EXPECT_EQ(entryThroughLink({{"a/b", false, {}}, {"a", true, {}}}), "a/b");
    EXPECT_EQ(entryThroughLink({{"l", true, {}}, {"h", false, "l/x"}}), "h") << "a hard link through a link";
    EXPECT_EQ(entryThroughLink({{"a", true, {}}, {"ab/c", false, {}}}), std::nullopt)
        << "a prefix that is not a folder";
}

} // namespace
} // namespace zipfuncs
