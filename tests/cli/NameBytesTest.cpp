// Any name, any byte: the codec of host texts, and names that are not UTF-8 going
// through the host program and the plug-in to the very item they name, and back
// out of the listings unchanged. Texts that no name can give are refused.
#include "TestSupport.h"

#include "TextUnits.h"
#include "hosttext/HostTextCodec.h"

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace tessaline::test {
namespace {

// ---- the codec itself ----

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::u16string text;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Checks both directions, since a name is only usable if the text a caller gets for it leads back
// to the same bytes.
TEST_P(Decode, GivesTheTextAndEncodesBackToTheSameBytes) {
    EXPECT_EQ(hosttext::decode(GetParam().bytes), GetParam().text);
    const hosttext::Encoding back = hosttext::encode(GetParam().text);
    ASSERT_TRUE(back.ok()) << hosttext::describe(back);
    EXPECT_EQ(back.bytes, GetParam().bytes);
}

// A byte b that is not part of valid UTF-8 is expected as the single unit 0xDC00 + b, so FF gives
// DCFF and the three bytes ED A0 80 give DCED DCA0 DC80. Valid sequences decode as usual. The last
// case passes its length, 4, because a plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Codec, Decode,
    ::testing::Values(DecodeCase{"ascii", "a/b.txt", u"a/b.txt"}, DecodeCase{"e_acute", "\xC3\xA9", u"\u00E9"},
                      DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      DecodeCase{"stray_ff", "\xFF.txt", u"\xDCFF.txt"},
                      DecodeCase{"lead_byte_alone", "\xC3", u"\xDCC3"},
                      DecodeCase{"lead_byte_before_ascii", "\xC3x", u"\xDCC3x"},
                      DecodeCase{"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
                      DecodeCase{"overlong_three_bytes", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
                      DecodeCase{"encoded_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
                      DecodeCase{"above_10ffff", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
                      DecodeCase{"cut_sequence", "\xE2\x82", u"\xDCE2\xDC82"},
                      DecodeCase{"nul_and_line_feed", std::string("a\0\nb", 4), std::u16string(u"a\0\nb", 4)}),
    CaseName());

struct RefusedTextCase {
    const char* name;
    std::u16string text;
    hosttext::Fault fault;
    // Counted from zero in UTF-16 units: in "ab" followed by D800 the fault is at 2.
    size_t at;
};

class Refused : public ::testing::TestWithParam<RefusedTextCase> {};

TEST_P(Refused, WithTheFaultAndWhereItIs) {
    const hosttext::Encoding e = hosttext::encode(GetParam().text);
    EXPECT_EQ(e.fault, GetParam().fault);
    EXPECT_EQ(e.at, GetParam().at);
    // A refusal hands out no partial bytes, so a caller cannot go on with the part before the
    // fault.
    EXPECT_EQ(e.bytes, "");
    // The message counts from one, so a fault at 2 is described as "at character 3".
    EXPECT_NE(hosttext::describe(e).find("at character " + std::to_string(GetParam().at + 1)), std::string::npos)
        << hosttext::describe(e);
}

// Escapes are refused when their bytes together form a valid character: E2 82 AC is the euro sign,
// so decoding would never give those three units. The cut E2 82 among the Decode cases forms no
// character, and its two escapes encode without a fault.
INSTANTIATE_TEST_SUITE_P(
    Codec, Refused,
    ::testing::Values(
        RefusedTextCase{"unpaired_high", u"ab\xD800", hosttext::Fault::UnpairedHighSurrogate, 2},
        RefusedTextCase{"high_before_ascii", u"\xD83Dx", hosttext::Fault::UnpairedHighSurrogate, 0},
        RefusedTextCase{"low_below_dc80", u"x\xDC41", hosttext::Fault::LoneLowSurrogate, 1},
        // C3 A9 reads back as "é": this text would name the file "é".
        RefusedTextCase{"escapes_spelling_e_acute", u"x\xDCC3\xDCA9", hosttext::Fault::SpelledCharacter, 1},
        RefusedTextCase{"escape_then_continuation", u"\xDCE2\xDC82\xDCAC", hosttext::Fault::SpelledCharacter, 0}),
    CaseName());

TEST(Codec, DisplayFormReplacesOnlyWhatNoByteGives) {
    // The literals are split because b is a hex digit and would otherwise be read as part of the
    // escape before it. D800 becomes U+FFFD, whose UTF-8 is EF BF BD, while DCFF still gives its
    // byte FF.
    EXPECT_EQ(hosttext::encodeForDisplay(u"a\xD800"
                                         u"b\xDCFF"),
              "a\xEF\xBF\xBD"
              "b\xFF");
}

// ---- the host's text units: one byte a unit where they fit, two otherwise ----

struct HostTextCase {
    const char* name;
    std::u16string text;
};

class HostTextUnits : public ::testing::TestWithParam<HostTextCase> {};

// Long texts are shown in pieces of 65,536 units; the cases put a pair, escaped
// bytes and a wide unit right at a piece's edge.
TEST_P(HostTextUnits, ReadAndShowAsTheirUtf16) {
    const std::u16string& text = GetParam().text;
    const TextUnits units(text);
    EXPECT_EQ(units.size(), text.size());
    EXPECT_TRUE(units.wide() == text);
    EXPECT_TRUE(units == text);
    // The second number is a length, and a range running past the end is cut as substr cuts it:
    // the "wide" case has 7 units, so only 4 come back. A new case needs at least 3 units, or
    // substr throws.
    EXPECT_EQ(units.wide(3, 5), text.substr(3, 5));
    const std::string shown = hosttext::encodeForDisplay(text);
    EXPECT_EQ(units.forDisplay(), shown);
    std::ostringstream written;
    units.writeForDisplay(written);
    EXPECT_EQ(written.str(), shown);
    const hosttext::Encoding bytes = hosttext::encode(text);
    // Not every case has bytes: the lone high surrogate and the escapes spelling C3 A9 are refused
    // by encode, so for these only the display form is compared.
    if (bytes.ok()) {
        EXPECT_TRUE(TextUnits::decoded(bytes.bytes) == units);
    }
    // find gives the first match and rfind the last, so this holds only while the last two units
    // of a case occur nowhere earlier in it.
    EXPECT_EQ(units.find(TextUnits(text.substr(text.size() - 2)), 0), text.rfind(text.substr(text.size() - 2)));
}

// The tail starts at index `at`. With 65535 its first unit is the last of the first piece and its
// second unit opens the next piece, which splits a surrogate pair or two escapes between them.
std::u16string withTailAt(size_t at, std::u16string_view tail) {
    return std::u16string(at, u'a') + std::u16string(tail);
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, HostTextUnits,
    ::testing::Values(HostTextCase{"ascii", u"a/b.txt and more"}, HostTextCase{"latin1", u"caf\u00E9 \u00FF\u00A0x"},
                      HostTextCase{"wide", u"\u65E5\u672C\u8A9E.txt"},
                      HostTextCase{"escaped_bytes", u"\xDCFF.txt\xDCC3x"},
                      HostTextCase{"long_latin1", withTailAt(65535, u"\u00E9\u00E9tail")},
                      HostTextCase{"pair_across_a_piece", withTailAt(65535, u"\U0001F600 tail")},
                      HostTextCase{"escapes_across_a_piece", withTailAt(65535, u"\xDCC3\xDCA9 tail")},
                      HostTextCase{"lone_high_at_a_piece", withTailAt(65535, u"\xD800x tail")}),
    CaseName());

// ---- through the host program ----

const std::string kFF = "\xFF.txt";
const std::string kReplacement = "\xEF\xBF\xBD.txt"; // what a lossy decoding makes of kFF

struct VerbCase {
    const char* name; // call, step or run
};

class NameBytesCli : public ::testing::TestWithParam<VerbCase> {
protected:
    // Both names exist, with different sizes, so a call that decodes lossily hits the second file
    // and is noticed, instead of merely failing to find one.
    void SetUp() override {
        writeFile(dir / kFF, "12345");
        writeFile(dir / kReplacement, "other file");
    }
    // The same call takes two routes: "run" carries the path inside a script given as text, while
    // "call" and "step" carry it as a program argument.
    ProcessResult callVia(const std::string& function, const std::string& path) {
        const std::string verb = GetParam().name;
        if (verb == "run") return runTessaline({"run", "-"}, {}, function + " ( \"" + path + "\" )\n");
        return runTessaline({verb, function, path});
    }
    TempDir dir;
};

TEST_P(NameBytesCli, FileDeleteRemovesThatFileOnly) {
    const auto r = callVia("ZORV_FileDelete", dir / kFF);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(pathExists(dir / kFF));
    // The neighbour must survive too: a lossy path would have deleted this file and still reported
    // success.
    EXPECT_EQ(readFile(dir / kReplacement), "other file");
}

TEST_P(NameBytesCli, GetFileSizeMeasuresThatFile) {
    const auto r = callVia("ZORV_GetFileSize", dir / kFF);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The named file has 5 bytes and its neighbour 10, so the number tells which of them was
    // measured.
    EXPECT_EQ(r.out, "5\n");
}

INSTANTIATE_TEST_SUITE_P(NameBytes, NameBytesCli,
                         ::testing::Values(VerbCase{"call"}, VerbCase{"step"}, VerbCase{"run"}), CaseName());

// ---- listed names passed back ----

struct ListedCase {
    const char* name;
    std::string entry;
};

// Takes WithParamInterface rather than TestWithParam, because PluginTest already brings in
// ::testing::Test and a second copy of that base would make the fixture ambiguous.
class ListedName : public PluginTest, public ::testing::WithParamInterface<ListedCase> {
protected:
    TempDir dir;
};

// One entry a folder: a line feed in a name would otherwise be read as two names.
TEST_P(ListedName, AFileNamePassedBackReachesTheSameFile) {
    writeFile(dir / GetParam().entry, "1234567");
    const Value listed = call("ZORV_GetFiles", {dir.path()});
    ASSERT_TRUE(listed.isText());
    ASSERT_EQ(listed.printed(), GetParam().entry);
    // Built from the units of the listing itself, not from the entry's bytes, so the test follows
    // what a caller does with a returned name.
    const std::u16string path = toUtf16(dir.path() + "/") + listed.text.wide();
    EXPECT_EQ(host.call("ZORV_GetFileSize", {Value::fromText(path)}).result.printed(), "7");
    EXPECT_EQ(host.call("ZORV_FileDelete", {Value::fromText(path)}).result.printed(), "0");
    EXPECT_FALSE(pathExists(dir / GetParam().entry));
}

TEST_P(ListedName, AFolderNamePassedBackReachesTheSameFolder) {
    makeFolders(dir / GetParam().entry);
    // The file inside proves which folder was reached: its name can only be listed if the path led
    // into this one.
    writeFile(dir / GetParam().entry + "/inside.txt", "abc");
    const Value listed = call("ZORV_GetFolders", {dir.path()});
    ASSERT_EQ(listed.printed(), GetParam().entry);
    const std::u16string path = toUtf16(dir.path() + "/") + listed.text.wide();
    EXPECT_EQ(host.call("ZORV_GetFiles", {Value::fromText(path)}).result.printed(), "inside.txt");
}

TEST_P(ListedName, TheHostProgramPrintsTheNameAsItsBytes) {
    writeFile(dir / GetParam().entry, "1234567");
    const auto listed = runTessaline({"call", "ZORV_GetFiles", dir.path()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_EQ(listed.out, GetParam().entry + "\n");
    // Takes off just the final line feed that the program adds, so the one inside "two\nlines"
    // stays part of the name.
    const auto size = runTessaline({"call", "ZORV_GetFileSize", dir / listed.out.substr(0, listed.out.size() - 1)});
    EXPECT_EQ(size.out, "7\n");
}

INSTANTIATE_TEST_SUITE_P(NameBytes, ListedName,
                         ::testing::Values(ListedCase{"stray_ff", "\xFF.txt"}, ListedCase{"lead_byte_alone", "a\xC3"},
                                           ListedCase{"overlong_slash", "\xC0\xAF"},
                                           ListedCase{"encoded_surrogate", "\xED\xA0\x80"},
                                           ListedCase{"e_acute", "caf\xC3\xA9"}, ListedCase{"line_feed", "two\nlines"}),
                         CaseName());

class ListedArchive : public PluginTest {
protected:
    TempDir dir;
};

// The archive bridge takes the listed name's bytes too.
TEST_F(ListedArchive, AListedNameIsCompressedAsThatFile) {
    writeFile(dir / "\xFF.txt", "abc");
    const Value listed = call("ZORV_GetFiles", {dir.path()});
    ASSERT_EQ(listed.printed(), "\xFF.txt");
    const Value source = Value::fromText(toUtf16(dir.path() + "/") + listed.text.wide());
    const Value done = host.call("ZORV_CompressFile", {source, Value::fromUtf8(dir / "out.zip")}).result;
    EXPECT_EQ(done.printed(), "0") << lastError();
    EXPECT_TRUE(pathExists(dir / "out.zip"));
}

TEST(NameBytesJson, AByteThatIsNotUtf8StandsAsItsEscape) {
    TempDir dir;
    writeFile(dir / "\xFF", "");
    const auto r = runTessaline({"--json", "call", "ZORV_GetFiles", dir.path()});
    // The output holds six ASCII characters, a backslash and udcff, so the JSON stays valid UTF-8
    // though the name is the lone byte FF.
    EXPECT_NE(r.out.find("\"result\":\"\\udcff\""), std::string::npos) << r.out;
}

// ---- texts that no name gives ----

struct UncarriedCase {
    const char* name;
    std::u16string tail;
};

class UncarriedPath : public PluginTest, public ::testing::WithParamInterface<UncarriedCase> {
protected:
    void SetUp() override {
        // The base fixture is set up first, as overriding SetUp replaces its own.
        PluginTest::SetUp();
        // These are the files a wrong reading would reach: replacing D800 gives the EF BF BD name,
        // joining DCC3 DCA9 gives the C3 A9 name, and stopping at the NUL gives x.txt. The same
        // list stands in expectEverythingKept() and must change with this one.
        for (const char* n : {"\xEF\xBF\xBD.txt", "x.txt", "x", "\xC3\xA9.txt"})
            writeFile(dir / n, "keep");
    }
    void expectEverythingKept() {
        for (const char* n : {"\xEF\xBF\xBD.txt", "x.txt", "x", "\xC3\xA9.txt"})
            EXPECT_EQ(readFile(dir / n), "keep");
    }
    // The tail goes in as UTF-16, since some of these texts have no byte form to start from.
    Value path() const { return Value::fromText(toUtf16(dir.path() + "/") + GetParam().tail); }
    TempDir dir;
};

TEST_P(UncarriedPath, FileDeleteRefusesItAndTouchesNothing) {
    EXPECT_ZORV_ERROR(host.call("ZORV_FileDelete", {path()}).result, -4);
    expectEverythingKept();
}

TEST_P(UncarriedPath, GetFileExistsRefusesIt) {
    EXPECT_ZORV_ERROR(host.call("ZORV_GetFileExists", {path()}).result, -4);
}

TEST_P(UncarriedPath, AsANewNameFileCopyRefusesIt) {
    TempDir out;
    const Value name = Value::fromText(u"n" + GetParam().tail);
    // The source exists and the target folder is empty, which leaves the new name as the reason
    // for the refusal.
    EXPECT_ZORV_ERROR(host.call("ZORV_FileCopy", {Value::fromUtf8(dir / "x.txt"), Value::fromUtf8(out.path()),
                                                  Value::fromUtf8("Y"), name})
                          .result,
                      -4);
    // Catches a copy made under a shortened or altered name, such as nx.txt for the text with the
    // NUL.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    expectEverythingKept();
}

// The length 10 keeps the NUL and what follows it: 5 units for x.txt, 1 for the NUL and 4 for
// .bak.
INSTANTIATE_TEST_SUITE_P(NameBytes, UncarriedPath,
                         ::testing::Values(UncarriedCase{"unpaired_high", u"\xD800.txt"},
                                           UncarriedCase{"low_below_dc80", u"\xDC41.txt"},
                                           UncarriedCase{"escapes_spelling_e_acute", u"\xDCC3\xDCA9.txt"},
                                           UncarriedCase{"nul_cuts_the_name", std::u16string(u"x.txt\0.bak", 10)}),
                         CaseName());

} // namespace
} // namespace tessaline::test
