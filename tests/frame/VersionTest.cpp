// ZORV_Version: the long and short release texts and the platform.
#include "TestSupport.h"

namespace tessaline::test {
namespace {

#ifdef TESSALINE_RELEASE_5020
// The tests call ZORV_Version with each accepted form, with near misses and as a script step, and
// compare the answers with the release text chosen here at build time. The long form is built from
// the short one, so a new release changes one string.
const std::string kShort = "5.0.2.0";
#else
const std::string kShort = "5.0.2.1";
#endif
const std::string kLong = "Tessaline " + kShort;

class Version : public PluginTest {};

TEST_F(Version, AnswersEachFormInAnyLetterCase) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, kLong},         {{"long"}, kLong},   {{"Long"}, kLong},       {{"LONG"}, kLong},       {{""}, kLong},
        {{"short"}, kShort}, {{"SHORT"}, kShort}, {{"platform"}, "Linux"}, {{"PlatForm"}, "Linux"},
    };
    for (const auto& [args, answer] : cases) {
        Value v = call("ZORV_Version", args);
        // The case without an argument has no args[0] to print.
        EXPECT_EQ(v.printed(), answer) << (args.empty() ? "(no argument)" : args[0]);
        EXPECT_EQ(v.dataKind, 1);
    }
}

// Spaces are not trimmed and longer words do not match. The refusal shows only in the answer, as
// the error state stays at success.
TEST_F(Version, AnythingElseAnswersTheErrorTextAndRecordsNothing) {
    for (std::string arg : {" LONG", "SHORT ", "1", "2", "LONGER", "Please Select"}) {
        EXPECT_EQ(callPrinted("ZORV_Version", {arg}), "!!ERROR!!") << '"' << arg << '"';
        EXPECT_EQ(lastErrorNumber(), "0");
        EXPECT_EQ(lastError(), "Success");
    }
}

TEST_F(Version, ClearsTheErrorOfTheCallBefore) {
    call("ZORV_FileDelete", {""});
    // This makes sure there is an error to clear.
    ASSERT_NE(lastErrorNumber(), "0");
    call("ZORV_Version");
    EXPECT_EQ(lastErrorNumber(), "0");
}

TEST_F(Version, TheScriptStepAnswersTheSame) {
    EXPECT_EQ(host.callStep("ZORV_Version", {Value::fromUtf8("Short")}).result.printed(), kShort);
}

} // namespace
} // namespace tessaline::test
