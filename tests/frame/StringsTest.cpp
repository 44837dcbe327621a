// The plug-in's strings: the get-string message, its capacity rules, the name
// cut, and the localized tables.
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>

namespace tessaline::test {
namespace {

// The tests read the plug-in's texts in two ways: through the get-string request with a chosen
// buffer capacity, and through the names and prototypes the host receives at registration. The
// plain fixture uses the bundle as built. CustomStrings copies the bundle to a temporary folder
// and appends entries to its English table, which must happen before the host loads the copy. The
// language comes from the environment, so tests that depend on it set LANG before loading, and
// runs of the host program get their own values.
class Strings : public ::testing::Test {
protected:
    void SetUp() override {
        host.load(bundlePath());
        ASSERT_EQ(host.initialise(62), 65);
    }
    PluginHost host;
};

TEST_F(Strings, Request131AnswersTheOptionsStringOfId1) {
    EXPECT_EQ(host.getString(131, 1024), u"ZORV1nnYYnn");
    EXPECT_EQ(host.getString(1, 1024), u"ZORV1nnYYnn");
}

TEST_F(Strings, Request128AnswersTheName) { EXPECT_EQ(host.getString(128, 1024), u"Tessaline"); }

TEST_F(Strings, AnUnknownRequestAnswersTheEmptyText) { EXPECT_EQ(host.getString(77, 1024), u""); }

// "Tessaline" is 9 units: it needs a capacity of 11 (one unit to spare beside the terminator).
struct CapacityCase {
    const char* name;
    int32_t capacity;
    std::u16string answer;
};

// Only the parameter interface is added here, because Strings already derives from the test base
// class and TestWithParam would bring in a second one.
class StringCapacity : public Strings, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(StringCapacity, DeliversOnlyWithRoomToSpare) {
    EXPECT_EQ(host.getString(128, GetParam().capacity, u'#'), GetParam().answer);
}

// A text that lacks room is dropped whole and not cut. Capacity 10 would hold the 9 units and the
// terminator, yet the answer is empty, and capacity 5 does not give the first letters.
INSTANTIATE_TEST_SUITE_P(Strings, StringCapacity,
                         ::testing::Values(CapacityCase{"room_for_text_and_one_more", 11, u"Tessaline"},
                                           CapacityCase{"exactly_text_and_terminator", 10, u""},
                                           CapacityCase{"too_small", 5, u""},
                                           CapacityCase{"one_unit_holds_the_empty_text", 1, u""}),
                         CaseName());

TEST_F(Strings, CapacityZeroLeavesTheBufferUntouched) {
    // The host's guard unit stays as it was: nothing at all is written.
    EXPECT_EQ(host.getString(128, 0, u'#'), u"");
}

// LC_ALL and LC_MESSAGES take precedence over LANG by POSIX rules, so they are removed to let the
// German setting count.
TEST(LocalizedStrings, GermanDescriptionsUnderAGermanLanguage) {
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(62), 65);
    auto german = host.findFunction("ZORV_FileCopy");
    ASSERT_TRUE(german);
    ::setenv("LANG", "xx_YY.UTF-8", 1); // no such table: English
    // The English list comes from a separate process, so the bundle already loaded here in German
    // has no part in it.
    auto english = runTessaline({"--json", "list"}, {"LANG=xx_YY.UTF-8", "LC_ALL=", "LC_MESSAGES="});
    ASSERT_EQ(english.exitCode, 0);
    EXPECT_EQ(english.out.find(*german->description), std::string::npos);
    // Without this check, the search for the German text would also pass on an empty list.
    EXPECT_NE(english.out.find("\"name\":\"ZORV_FileCopy\""), std::string::npos);
}

// A bundle of our own with a strings table that tests the registration buffer.
class CustomStrings : public ::testing::Test {
protected:
    // Entry 150 is the prototype of ZORV_Version, the first function registered. The text goes
    // into the table unescaped, so backslash sequences in it are left for the plug-in's table
    // reader.
    void makeBundle(const std::string& prototype) { makeBundleEndingWith("\"ZORV 150\" = \"" + prototype + "\";"); }
    // The bundle's English table with `entries` after its own.
    void makeBundleEndingWith(const std::string& entries) {
        namespace fs = std::filesystem;
        bundle = dir / "Tessaline.fmplugin";
        fs::copy(bundlePath(), bundle, fs::copy_options::recursive);
        const std::string table = bundle + "/Contents/Resources/en.lproj/ZORVTessaline.strings";
        std::string text = readFile(table);
        // The bundle's table already has an entry 150, and the tests rely on the later one of the
        // same key taking effect.
        text += "\n" + entries + "\n";
        writeFile(table, text);
        ::setenv("LANG", "en_GB.UTF-8", 1);
        host.load(bundle);
        ASSERT_EQ(host.initialise(62), 65);
    }
    // Members are destroyed in reverse order, so the host goes before the folder that holds its
    // bundle.
    TempDir dir;
    std::string bundle;
    PluginHost host;
};

TEST_F(CustomStrings, APrototypeOf1022UnitsIsDelivered) {
    // The 14 is "ZORV_Version(" with 13 characters plus the closing parenthesis, which leaves 1008
    // fillers.
    const std::string prototype = "ZORV_Version(" + std::string(1022 - 14, 'x') + ")";
    ASSERT_EQ(prototype.size(), 1022u);
    makeBundle(prototype);
    ASSERT_EQ(host.functions().at(0).id, 1);
    EXPECT_EQ(host.functions().at(0).prototype, prototype);
    EXPECT_EQ(host.functions().at(0).name, "ZORV_Version");
}

// One unit more than the longest prototype delivered empties the prototype, and with it the name,
// which is the part before the parenthesis. The function is still registered under its id.
TEST_F(CustomStrings, APrototypeOf1023UnitsGivesAnEmptyNameAndPrototype) {
    makeBundle("ZORV_Version(" + std::string(1023 - 14, 'x') + ")");
    ASSERT_EQ(host.functions().at(0).id, 1);
    EXPECT_EQ(host.functions().at(0).prototype, "");
    EXPECT_EQ(host.functions().at(0).name, "");
}

TEST_F(CustomStrings, TheNameKeepsSpacesBeforeTheParenthesis) {
    makeBundle("ZORV_Version  ( {type} )");
    EXPECT_EQ(host.functions().at(0).name, "ZORV_Version  ");
    EXPECT_EQ(host.functions().at(0).prototype, "ZORV_Version  ( {type} )");
}

// A malformed entry ends the table quietly: what was read before it stays (here the
// bundle's own prototype of ZORV_Version), the entries after it are not read, and
// the plug-in starts.
struct MalformedCase {
    const char* name;
    const char* entry;
};

class MalformedStrings : public CustomStrings, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedStrings, EndTheTableAndThePlugInStillStarts) {
    // The entry added after the malformed one is valid, so a reader that skipped the bad entry and
    // went on would answer "After" for request 128.
    makeBundleEndingWith(std::string(GetParam().entry) + "\n\"ZORV 128\" = \"After\";");
    EXPECT_EQ(host.functions().at(0).name, "ZORV_Version");
    EXPECT_EQ(host.getString(128, 1024), u"Tessaline");
    const auto listed = runTessaline({"--bundle", bundle, "list"}, {"LANG=en_GB.UTF-8", "LC_ALL=", "LC_MESSAGES="});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
}

// The raw strings hand the backslashes to the table reader unchanged. They need the x delimiter
// because the entries contain a parenthesis followed by a quote, which would end a plain raw
// string.
INSTANTIATE_TEST_SUITE_P(
    Strings, MalformedStrings,
    ::testing::Values(MalformedCase{"escape_without_hex_digits", R"x("ZORV 150" = "ZORV_X(\uZZZZ)";)x"},
                      MalformedCase{"escape_with_a_sign", R"x("ZORV 150" = "ZORV_X(\u+123)";)x"},
                      MalformedCase{"escape_with_spaces", R"x("ZORV 150" = "ZORV_X(\u 12 )";)x"},
                      MalformedCase{"escape_cut_by_the_end", "\"ZORV 150\" = \"ZORV_X(\\u12"},
                      MalformedCase{"unpaired_surrogate_escape", R"x("ZORV 150" = "ZORV_X(\uD800)";)x"},
                      MalformedCase{"escape_in_the_key", R"x("ZORV \uXY50" = "ZORV_X()";)x"},
                      MalformedCase{"missing_semicolon", R"x("ZORV 150" = "ZORV_X()")x"}),
    CaseName());

// The pair D83D and DE00 combines to U+1F600, which is F0 9F 98 80 in UTF-8. The escape letter is
// accepted in both cases.
TEST_F(CustomStrings, EscapesOfAPairGiveOneCharacter) {
    makeBundle(R"x(ZORV_Version(\UD83D\uDE00))x");
    EXPECT_EQ(host.functions().at(0).prototype, "ZORV_Version(\xF0\x9F\x98\x80)");
}

// The byte FF occurs in no valid UTF-8 text, so a strict conversion on the way would lose or
// replace it.
TEST_F(CustomStrings, ABytesThatIsNotUtf8IsCarriedNotReplaced) {
    makeBundle("ZORV_Version(\xFF)");
    EXPECT_EQ(host.functions().at(0).prototype, "ZORV_Version(\xFF)");
}

// A plug-in whose entry point throws: the host program tells what escaped.
TEST(EscapedException, TheHostProgramPrintsItsMessage) {
    const auto r = runTessaline({"--bundle", TESSALINE_THROWING_BUNDLE, "list"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("stoul: no conversion"), std::string::npos) << r.err;
}

} // namespace
} // namespace tessaline::test
