// What the six functions hand to ZipFuncs, verb by verb, and what they refuse
// before running it: through the real host with a recording stand-in script.
#include "StandInBundle.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tessaline::test;

namespace {

// One successful call and the exact request it must produce. Both the arguments and the expected
// request may hold {T}, because the work folder's path is known only at run time.
struct FieldCase {
    const char* name;
    const char* function;
    std::vector<std::string> args; // "{T}" is the work folder
    std::string argument;          // what the script receives
};

// The fixture supplies the bundle, the work folder, the call helper and the record; the parameter
// supplies one row of the table below.
class BridgeFields : public StandInBundleTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(BridgeFields, ScriptReceivesTheVerbAndItsFields) {
    const FieldCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(inWork(a));
    // A successful call prints 0. This is an EXPECT, so the recorded request is still compared
    // when the call fails, and the last error is shown with the failure.
    EXPECT_EQ(call(c.function, args).printed(), "0") << lastError();
    // The whole string is compared, so a missing slash at the end of a folder, a lost field or an
    // extra bar fails the row.
    EXPECT_EQ(recorded(), inWork(c.argument));
}

// Holds quotes, a command substitution, backticks, bars, a line break and UTF-8 letters, which a
// shell or a careless split would alter. The n after \xBC ends that escape; a letter from a to f
// there would be read as another hex digit.
const char* const kOddPassword = "it's a; $(echo x) `id` |pipe| \"q\"\nline \xC3\xBCn\xC3\xAF";

// A request reads verb|source folder|destination folder|source name|destination name, with the
// password last where there is one. Folders keep their closing slash. Expanding uses only the
// folder part of the destination and the fixed name expand: {T}/out/ gives {T}/out/, {T}/out gives
// {T}/, and an empty destination or a lone / gives the source's folder. A path that does not begin
// with a slash loses its first component, so Macintosh HD/Users/user1/notes.txt gives
// /Users/user1/ and ~/Desktop/notes.age gives /Desktop/. Case names become part of the test names
// and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Verbs, BridgeFields,
    ::testing::Values(FieldCase{"CompressAFile",
                                "ZORV_CompressFile",
                                {"{T}/notes.txt", "{T}/out/notes.zip"},
                                "zip|{T}/|{T}/out/|notes.txt|notes.zip"},
                      FieldCase{"CompressAFolder",
                                "ZORV_CompressFile",
                                {"{T}/Photos", "{T}/Photos.zip"},
                                "zip|{T}/|{T}/|Photos|Photos.zip"},
                      FieldCase{"CompressAFolderIntoANameWithoutDot",
                                "ZORV_CompressFile",
                                {"{T}/Photos", "{T}/out/Photos"},
                                "zip|{T}/|{T}/out/|Photos|Photos"},
                      FieldCase{"ExpandIntoAFolder",
                                "ZORV_ExpandFile",
                                {"{T}/archive.zip", "{T}/out/"},
                                "unzip|{T}/|{T}/out/|archive.zip|expand"},
                      FieldCase{"ExpandIntoTheFolderPartOfAPath",
                                "ZORV_ExpandFile",
                                {"{T}/archive.zip", "{T}/out"},
                                "unzip|{T}/|{T}/|archive.zip|expand"},
                      FieldCase{"ExpandWithoutDestination",
                                "ZORV_ExpandFile",
                                {"{T}/archive.zip", ""},
                                "unzip|{T}/|{T}/|archive.zip|expand"},
                      FieldCase{"ExpandIntoTheRootMeansTheSourceFolder",
                                "ZORV_ExpandFile",
                                {"{T}/archive.zip", "/"},
                                "unzip|{T}/|{T}/|archive.zip|expand"},
                      FieldCase{"EncryptAFile",
                                "ZORV_EncryptFile",
                                {"{T}/notes.txt", "{T}/notes.txt.age", "pw"},
                                "encrypt|{T}/|{T}/|notes.txt|notes.txt.age|pw"},
                      FieldCase{"EncryptAMissingFileStillRunsTheScript",
                                "ZORV_EncryptFile",
                                {"{T}/gone.txt", "{T}/gone.age", "pw"},
                                "encrypt|{T}/|{T}/|gone.txt|gone.age|pw"},
                      FieldCase{"EncryptWithVolumeNameAndTildePaths",
                                "ZORV_EncryptFile",
                                {"Macintosh HD/Users/user1/notes.txt", "~/Desktop/notes.age", "pw"},
                                "encrypt|/Users/user1/|/Desktop/|notes.txt|notes.age|pw"},
                      FieldCase{"EncryptOnAVolumeOfOneComponent",
                                "ZORV_EncryptFile",
                                {"Disk/notes.txt", "Disk/n.age", "pw"},
                                "encrypt|/|/|notes.txt|n.age|pw"},
                      FieldCase{"DecryptAFile",
                                "ZORV_DecryptFile",
                                {"{T}/notes.age", "{T}/out/notes.txt", "pw"},
                                "decrypt|{T}/|{T}/out/|notes.age|notes.txt|pw"},
                      FieldCase{"DecryptWhereOnlyAFolderHasADot",
                                "ZORV_DecryptFile",
                                {"/Users/some.user/notes", "/Users/some.user/plain", "pw"},
                                "decrypt|/Users/some.user/|/Users/some.user/|notes|plain|pw"},
                      FieldCase{"CompressAndEncryptAFile",
                                "ZORV_CompressAndEncrypt",
                                {"{T}/notes.txt", "{T}/secret.zip", "pw"},
                                "zipencrypt|{T}/|{T}/|notes.txt|secret.zip|pw"},
                      FieldCase{"CompressAndEncryptAFolder",
                                "ZORV_CompressAndEncrypt",
                                {"{T}/Photos", "{T}/Photos.zip", "pw"},
                                "zipencrypt|{T}/|{T}/|Photos|Photos.zip|pw"},
                      FieldCase{"DecryptAndExpandIntoAFolder",
                                "ZORV_DecryptAndExpand",
                                {"{T}/archive.zip", "{T}/out/", "pw"},
                                "unzipdecrypt|{T}/|{T}/out/|archive.zip|expand|pw"},
                      FieldCase{"DecryptAndExpandIntoAPathWithoutDot",
                                "ZORV_DecryptAndExpand",
                                {"{T}/archive.zip", "{T}/out", "pw"},
                                "unzipdecrypt|{T}/|{T}/|archive.zip|expand|pw"},
                      FieldCase{"DecryptAndExpandWithoutDestination",
                                "ZORV_DecryptAndExpand",
                                {"{T}/archive.zip", "", "pw"},
                                "unzipdecrypt|{T}/|{T}/|archive.zip|expand|pw"},
                      FieldCase{"APasswordReachesTheScriptUnchanged",
                                "ZORV_EncryptFile",
                                {"{T}/notes.txt", "{T}/n.age", kOddPassword},
                                std::string("encrypt|{T}/|{T}/|notes.txt|n.age|") + kOddPassword}),
    [](const ::testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

// One call that must fail before the script starts, with the error number and the text it leaves
// behind.
struct RefusedCase {
    const char* name;
    const char* function;
    std::vector<std::string> args;
    int number;
    // Compared exactly, so the space that ends many of these texts is part of the expectation.
    std::string shown; // what ZORV_GetLastError shows
};

// A class of its own because a parameterized suite has a single parameter type, and these rows
// carry a number and a text instead of a request.
class RefusedBeforeTheScript : public StandInBundleTest, public ::testing::WithParamInterface<RefusedCase> {};

// Checks three things after one call: the error number, the text kept for the last error, and that
// the script left no record.
TEST_P(RefusedBeforeTheScript, FailsWithItsNumberAndText) {
    const RefusedCase& c = GetParam();
    // The "valid file" refusals depend on a path without a dot, and a dot in a folder name counts
    // too, as the /Users/some.user/notes row above shows. With a work folder such as /tmp/a.b,
    // {T}/README would pass the test and not be refused, so these rows are skipped there. Rows
    // that expect other texts still run.
    if (c.shown.find("valid file") != std::string::npos && work.path().find('.') != std::string::npos) {
        GTEST_SKIP() << "the temporary folder's path holds a \".\"";
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(inWork(a));
    EXPECT_ZORV_ERROR(call(c.function, args), c.number);
    EXPECT_EQ(lastError(), c.shown);
    // This value stands for a script that never ran. It separates a refusal by the plug-in from a
    // failure reported after the script was started.
    EXPECT_EQ(recorded(), "(not run)");
}

// The rows also fix the order of the tests. Compressing {T}/gone.txt with no destination gives
// -8001, so an empty parameter is reported before a missing source, which gives -8002. A
// destination without a dot yields the same "Source path" text as a source without one.
// Compressing the folder Photos to a name without a dot is allowed, but compressing and encrypting
// it is refused with -8024. A bar in a folder or file name is refused because it would shift the
// fields after it.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedBeforeTheScript,
    ::testing::Values(
        RefusedCase{
            "CompressWithoutSource", "ZORV_CompressFile", {"", "{T}/a.zip"}, -8000, "Missing source parameter "},
        RefusedCase{"CompressWithoutDestinationBeforeTheSourceIsTested",
                    "ZORV_CompressFile",
                    {"{T}/gone.txt", ""},
                    -8001,
                    "Missing destination parameter "},
        RefusedCase{"CompressAMissingSource",
                    "ZORV_CompressFile",
                    {"{T}/gone.txt", "{T}/a.zip"},
                    -8002,
                    "Source path not found "},
        RefusedCase{"CompressAFileWithoutDot",
                    "ZORV_CompressFile",
                    {"{T}/README", "{T}/a.zip"},
                    -8022,
                    "Compression failed  - Failed to compress file.Source path must be a valid file."},
        RefusedCase{"CompressAFileIntoANameWithoutDot",
                    "ZORV_CompressFile",
                    {"{T}/notes.txt", "{T}/archive"},
                    -8022,
                    "Compression failed  - Failed to compress file.Source path must be a valid file."},
        RefusedCase{"ExpandWithoutSource", "ZORV_ExpandFile", {"", "{T}/out/"}, -8000, "Missing source parameter "},
        RefusedCase{
            "ExpandAMissingSource", "ZORV_ExpandFile", {"{T}/gone.zip", "{T}/out/"}, -8002, "Source path not found "},
        RefusedCase{"ExpandASourceWithoutDot",
                    "ZORV_ExpandFile",
                    {"{T}/README", "{T}/out/"},
                    -8023,
                    "Expansion failed  - Failed to expand file.Source path must be a valid file."},
        RefusedCase{
            "EncryptWithoutSource", "ZORV_EncryptFile", {"", "{T}/a.age", "pw"}, -8000, "Missing source parameter "},
        RefusedCase{"EncryptWithoutDestination",
                    "ZORV_EncryptFile",
                    {"{T}/notes.txt", "", "pw"},
                    -8001,
                    "Missing destination parameter "},
        RefusedCase{"EncryptWithoutPassword",
                    "ZORV_EncryptFile",
                    {"{T}/notes.txt", "{T}/a.age", ""},
                    -8018,
                    "Password parameter not found "},
        RefusedCase{"EncryptIntoANameWithoutDot",
                    "ZORV_EncryptFile",
                    {"/x/notes.txt", "/x/secret", "pw"},
                    -8021,
                    "Encryption failed  - Failed to encrypt file.Source path must be a valid file."},
        RefusedCase{"DecryptASourceWithoutDot",
                    "ZORV_DecryptFile",
                    {"/x/secret", "/x/notes.txt", "pw"},
                    -8020,
                    "Decryption failed  - Failed to decrypt file.Source path must be a valid file."},
        RefusedCase{"DecryptWithoutPassword",
                    "ZORV_DecryptFile",
                    {"{T}/a.age", "{T}/a.txt", ""},
                    -8018,
                    "Password parameter not found "},
        RefusedCase{"CompressAndEncryptAMissingSource",
                    "ZORV_CompressAndEncrypt",
                    {"{T}/gone.txt", "{T}/a.zip", "pw"},
                    -8002,
                    "Source path not found "},
        RefusedCase{"CompressAndEncryptOntoAnExistingFile",
                    "ZORV_CompressAndEncrypt",
                    {"{T}/notes.txt", "{T}/archive.zip", "pw"},
                    -8008,
                    "File already exists "},
        RefusedCase{"CompressAndEncryptOntoAnExistingFolder",
                    "ZORV_CompressAndEncrypt",
                    {"{T}/notes.txt", "{T}/Photos", "pw"},
                    -8008,
                    "File already exists "},
        RefusedCase{
            "CompressAndEncryptAFileIntoANameWithoutDot",
            "ZORV_CompressAndEncrypt",
            {"{T}/notes.txt", "{T}/secret", "pw"},
            -8024,
            "Compression and Encryption failed Failed to compress and encrypt file.Source path must be a valid file."},
        RefusedCase{
            "CompressAndEncryptAFolderIntoANameWithoutDot",
            "ZORV_CompressAndEncrypt",
            {"{T}/Photos", "{T}/secret", "pw"},
            -8024,
            "Compression and Encryption failed Failed to compress and encrypt file.Source path must be a valid file."},
        RefusedCase{"DecryptAndExpandWithoutSource",
                    "ZORV_DecryptAndExpand",
                    {"", "{T}/out/", "pw"},
                    -8000,
                    "Missing source parameter "},
        RefusedCase{"DecryptAndExpandWithoutPassword",
                    "ZORV_DecryptAndExpand",
                    {"{T}/archive.zip", "", ""},
                    -8018,
                    "Password parameter not found "},
        RefusedCase{
            "DecryptAndExpandASourceWithoutDot",
            "ZORV_DecryptAndExpand",
            {"/x/secret", "/x/out/", "pw"},
            -8025,
            "Expansion and Decryption failed  - Failed to decrypt and expand file.Source path must be a valid file."},
        RefusedCase{"AFolderFieldWithABar",
                    "ZORV_EncryptFile",
                    {"/x|y/notes.txt", "/x/n.age", "pw"},
                    -8021,
                    "Encryption failed "},
        RefusedCase{"ANameFieldWithABar",
                    "ZORV_DecryptFile",
                    {"/x/notes.age", "/x/a|b.txt", "pw"},
                    -8020,
                    "Decryption failed "},
        RefusedCase{"AnArchiveNameWithABar",
                    "ZORV_CompressFile",
                    {"{T}/notes.txt", "{T}/a|b.zip"},
                    -8022,
                    "Compression failed  - Unable to compress file.An unknown error occurred."}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

// Covers passwords that cannot be turned into a usable field. The call goes to the host directly
// because the call helper takes byte strings, while these values have to be built from UTF-16.
TEST_F(StandInBundleTest, AFieldThatNoArgumentCanCarryIsRefused) {
    const tessaline::Value source = tessaline::Value::fromUtf8("/x/notes.txt");
    const tessaline::Value destination = tessaline::Value::fromUtf8("/x/n.age");
    for (const std::u16string& password : {std::u16string(u"pw") + char16_t(0xD800), std::u16string(u"p\0w", 3)}) {
        EXPECT_EQ(
            host.call("ZORV_EncryptFile", {source, destination, tessaline::Value::fromText(password)}).result.printed(),
            "!!ERROR!!");
        // Same number as other failed encryptions; the call above checked only the printed result,
        // so the number is read separately.
        EXPECT_EQ(lastErrorNumber(), "-8021");
        EXPECT_EQ(recorded(), "(not run)");
    }
}

// A bar is allowed here because the password is the last field: everything after the fifth bar
// belongs to it. The request ends in expand|a|b|, and the password is a|b| with its closing bar
// kept.
TEST_F(StandInBundleTest, ABarInThePasswordIsPassedAsPartOfTheLastField) {
    EXPECT_EQ(call("ZORV_DecryptAndExpand", {inWork("{T}/archive.zip"), inWork("{T}/out/"), "a|b|"}).printed(), "0");
    EXPECT_EQ(recorded(), inWork("unzipdecrypt|{T}/|{T}/out/|archive.zip|expand|a|b|"));
}

// Checks that a file name full of shell syntax reaches the script byte for byte, line break
// included.
TEST_F(StandInBundleTest, PathsWithShellCharactersArePassedUnchanged) {
    const std::string name = "we ird;$(touch pwned)`id`'q'\n\xC3\xBC.txt";
    // The file has to exist, since compressing a missing source is refused with -8002 before the
    // script runs.
    writeFile(work / name, "x");
    EXPECT_EQ(call("ZORV_CompressFile", {work / name, work / "out.zip"}).printed(), "0") << lastError();
    EXPECT_EQ(recorded(), "zip|" + work.path() + "/|" + work.path() + "/|" + name + "|out.zip");
    // A shell that expanded the name with the work folder as its current directory would have
    // created this file.
    EXPECT_FALSE(pathExists(work / "pwned"));
}

// Shows which number and text each function reports when its arguments are accepted but the script
// cannot be run.
TEST_F(StandInBundleTest, AMissingScriptFailsEveryFunctionWithItsUnknownError) {
    // Removed before the first call, so the rows below get past the argument tests and fail only
    // at the script.
    std::filesystem::remove(standInScriptOf(bundle));
    struct Case {
        const char* function;
        std::vector<std::string> args;
        int number;
        std::string shown;
    };
    // Seven rows for six functions, because compressing is tried with a file and with a folder.
    // Decrypting and expanding reports -8023 with the expansion text here, whereas its dot test in
    // the table above gives -8025.
    const Case cases[] = {
        {"ZORV_CompressFile",
         {"{T}/notes.txt", "{T}/n.zip"},
         -8022,
         "Compression failed  - Unable to compress file.An unknown error occurred."},
        {"ZORV_CompressFile",
         {"{T}/Photos", "{T}/Photos.zip"},
         -8022,
         "Compression failed  - Unable to compress file.An unknown error occurred."},
        {"ZORV_ExpandFile",
         {"{T}/archive.zip", ""},
         -8023,
         "Expansion failed  - Unable to expand file.An unknown error occurred."},
        {"ZORV_EncryptFile", {"{T}/notes.txt", "{T}/n.age", "pw"}, -8021, "Encryption failed "},
        {"ZORV_DecryptFile", {"{T}/n.age", "{T}/n.txt", "pw"}, -8020, "Decryption failed "},
        {"ZORV_CompressAndEncrypt", {"{T}/notes.txt", "{T}/s.zip", "pw"}, -8024, "Compression and Encryption failed "},
        {"ZORV_DecryptAndExpand",
         {"{T}/archive.zip", "", "pw"},
         -8023,
         "Expansion failed  - Unable to expand file.An unknown error occurred."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(inWork(a));
        EXPECT_ZORV_ERROR(call(c.function, args), c.number);
        // The function's name is added to the message because the rows share one test and a
        // failure would not show which row it came from.
        EXPECT_EQ(lastError(), c.shown) << c.function;
    }
    // The "." test comes before the script is looked for.
    EXPECT_ZORV_ERROR(call("ZORV_EncryptFile", {"/x/a.txt", "/x/secret", "pw"}), -8021);
    // The number -8021 is the same for both failures, so only the text proves the order: a missing
    // script would leave just "Encryption failed ".
    EXPECT_EQ(lastError(), "Encryption failed  - Failed to encrypt file.Source path must be a valid file.");
}

// The folder need not exist, because encrypting does not look for its source first; the table
// above has a row for that.
TEST_F(StandInBundleTest, LongPathsAndPasswordsArePassedInFull) {
    std::string folder = "/";
    // Each round adds 24 characters to the leading slash, so the loop stops after 125 rounds at
    // 3001. The closing slash makes the whole string the folder part of both paths.
    while (folder.size() < 3000)
        folder += "folder-with-a-long-name/";
    const std::string password(5000, 'p');
    EXPECT_EQ(call("ZORV_EncryptFile", {folder + "notes.txt", folder + "notes.age", password}).printed(), "0");
    // The request is 11032 characters long: 8 for the verb and its bar, 3002 for each folder, 10
    // for each name and 5000 for the password. A fixed buffer of a few thousand would cut it.
    EXPECT_EQ(recorded(), "encrypt|" + folder + "|" + folder + "|notes.txt|notes.age|" + password);
}

// The request goes into the script's standard input before the script starts:
// one larger than a pipe holds by default still arrives whole.
TEST_F(StandInBundleTest, ARequestLargerThanAPipeHoldsArrivesWhole) {
    // A pipe on Linux holds 65536 bytes by default. With no reader running yet, writing 300000
    // bytes into one would block for good.
    const std::string password(300000, 'q');
    EXPECT_EQ(call("ZORV_EncryptFile", {work / "notes.txt", work / "notes.age", password}).printed(), "0")
        << lastError();
    EXPECT_EQ(recorded(), inWork("encrypt|{T}/|{T}/|notes.txt|notes.age|") + password);
}

TEST_F(StandInBundleTest, AScriptThatWritesMoreThanAPipeHoldsStillSucceeds) {
    ::setenv("ZIPFUNCS_NOISE", "4194304", 1);
    EXPECT_EQ(call("ZORV_CompressFile", {work / "notes.txt", work / "n.zip"}).printed(), "0") << lastError();
    // Repeats the check for expanding, with an empty destination so that the source's folder is
    // used.
    EXPECT_EQ(call("ZORV_ExpandFile", {work / "archive.zip", ""}).printed(), "0") << lastError();
}

TEST_F(StandInBundleTest, ThePasswordIsOnNoOtherCommandLineAndInNoEnvironment) {
    const std::string password = "Sekr3t-Passw0rd";
    const std::string processRecord = bundleDir / "process";
    ::setenv("ZIPFUNCS_PROCESS_RECORD", processRecord.c_str(), 1);
    for (const char* function :
         {"ZORV_EncryptFile", "ZORV_DecryptFile", "ZORV_CompressAndEncrypt", "ZORV_DecryptAndExpand"}) {
        // Compressing and encrypting onto an existing file is refused with -8008, so the
        // destination is cleared before each call. Removing a file that is not there is no error.
        std::filesystem::remove(work / "secret.zip");
        // The same three arguments suit all four functions: both paths hold a dot and the source
        // exists. Decrypting and expanding takes only the folder part of the destination.
        EXPECT_EQ(call(function, {work / "notes.txt", work / "secret.zip", password}).printed(), "0") << function;
        // Proves that the password did arrive. Without this, the two searches below would also
        // succeed if it had been dropped on the way.
        EXPECT_TRUE(recorded().ends_with("|" + password)) << function;
        const std::string parent = readFile(processRecord + ".parent");
        EXPECT_EQ(parent.find(password), std::string::npos) << function << " parent: " << parent;
        EXPECT_EQ(readFile(processRecord + ".environ").find(password), std::string::npos) << function;
    }
}

// The same bridge through the host program, as a user runs it.
TEST_F(StandInBundleTest, TheHostProgramRunsTheStandInToo) {
    // This runs in a process of its own, so the record's path is passed in its environment;
    // recorded() then reads the same file as in the other tests.
    const ProcessResult r =
        runTessaline({"--bundle", bundle, "call", "ZORV_CompressFile", work / "Photos", work / "Photos.zip"},
                     {"ZIPFUNCS_RECORD=" + recordFile});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The program prints the function's result followed by a line break, so success is 0 and a
    // newline.
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(recorded(), inWork("zip|{T}/|{T}/|Photos|Photos.zip"));
}

} // namespace
