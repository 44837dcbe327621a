// How each function reads the script's termination status: 0 is success, the
// wrong-password statuses (exit 1 after "decrypt", 82 after "unzipdecrypt") have
// their own text, and everything else, a signal included, is that function's
// unknown failure.
#include "StandInBundle.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tessaline::test;

namespace {

// Runs the archive functions against a script that ends in a chosen way, then checks the answer
// and the error text left behind. A case travels from the table at the end into the parameterised
// test, which arranges the ending, fills in the paths, makes the call and reads the last error.
// The ending has to be arranged before the call, and the error text read after it. A separate test
// repeats two such calls while the pidfd system call is made to fail.
struct StatusCase {
    const char* name;
    const char* function;
    std::vector<std::string> args;
    int exitStatus;    // -9: killed by SIGKILL
    int number;        // 0: success
    std::string shown; // what ZORV_GetLastError shows on failure
};

class StatusMapping : public StandInBundleTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusMapping, GivesTheFunctionsNumberAndText) {
    const StatusCase& c = GetParam();
    // A negative status is handed on as a positive signal number: -9 becomes "9" and -15 becomes
    // "15".
    if (c.exitStatus < 0) {
        ::setenv("ZIPFUNCS_SIGNAL", std::to_string(-c.exitStatus).c_str(), 1);
    } else {
        exitWith(c.exitStatus);
    }
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(inWork(a));
    const tessaline::Value answer = call(c.function, args);
    // Shows that the script was reached. Without it, a refusal before the run that happened to
    // give the same number would pass.
    EXPECT_NE(recorded(), "(not run)");
    if (c.number == 0) {
        EXPECT_EQ(answer.printed(), "0");
        // A text "0" would print the same, so the kind is checked as well.
        EXPECT_EQ(answer.kind, tessaline::Value::Kind::Number);
        EXPECT_EQ(lastError(), "Success");
        return;
    }
    EXPECT_ZORV_ERROR(answer, c.number);
    // The number alone cannot tell the cases apart: ZORV_DecryptFile gives -8020 for status 1 and
    // for status 2, and the text is what separates a wrong password from a plain failure.
    EXPECT_EQ(lastError(), c.shown);
}

// {T} stands for the test's work folder, whose path is not known when these constants are built;
// inWork fills it in at run time.
const std::vector<std::string> kCompress{"{T}/notes.txt", "{T}/n.zip"};
const std::vector<std::string> kExpand{"{T}/archive.zip", "{T}/out/"};
const std::vector<std::string> kEncrypt{"{T}/notes.txt", "{T}/n.age", "pw"};
const std::vector<std::string> kDecrypt{"{T}/n.age", "{T}/n.txt", "pw"};
const std::vector<std::string> kCompressEncrypt{"{T}/Photos", "{T}/p.zip", "pw"};
const std::vector<std::string> kDecryptExpand{"{T}/archive.zip", "{T}/out/", "pw"};

// Compared whole, so the spacing and punctuation count, as does the space that ends shorter texts
// such as "Encryption failed ".
const std::string kCompressUnknown = "Compression failed  - Unable to compress file.An unknown error occurred.";
const std::string kExpandUnknown = "Expansion failed  - Unable to expand file.An unknown error occurred.";

// Status 82 is also tried on functions for which it has no special meaning: ZORV_DecryptFile must
// then give its plain text, while ZORV_DecryptAndExpand turns 82 into -8025 and statuses 1 and 2
// into -8023.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusMapping,
    ::testing::Values(
        StatusCase{"CompressSucceeds", "ZORV_CompressFile", kCompress, 0, 0, ""},
        StatusCase{"CompressFailsWithStatus1", "ZORV_CompressFile", kCompress, 1, -8022, kCompressUnknown},
        StatusCase{"CompressFailsWithStatus82", "ZORV_CompressFile", kCompress, 82, -8022, kCompressUnknown},
        StatusCase{"ExpandSucceeds", "ZORV_ExpandFile", kExpand, 0, 0, ""},
        StatusCase{"ExpandFailsWithStatus1", "ZORV_ExpandFile", kExpand, 1, -8023, kExpandUnknown},
        StatusCase{"EncryptSucceeds", "ZORV_EncryptFile", kEncrypt, 0, 0, ""},
        StatusCase{"EncryptFailsWithStatus1", "ZORV_EncryptFile", kEncrypt, 1, -8021, "Encryption failed "},
        StatusCase{"DecryptSucceeds", "ZORV_DecryptFile", kDecrypt, 0, 0, ""},
        StatusCase{"DecryptReadsStatus1AsAWrongPassword", "ZORV_DecryptFile", kDecrypt, 1, -8020,
                   "Decryption failed  - Invalid password provided"},
        StatusCase{"DecryptFailsPlainlyWithStatus2", "ZORV_DecryptFile", kDecrypt, 2, -8020, "Decryption failed "},
        StatusCase{"DecryptFailsPlainlyWithStatus82", "ZORV_DecryptFile", kDecrypt, 82, -8020, "Decryption failed "},
        StatusCase{"DecryptFailsPlainlyWhenTheScriptIsKilled", "ZORV_DecryptFile", kDecrypt, -9, -8020,
                   "Decryption failed "},
        StatusCase{"CompressAndEncryptSucceeds", "ZORV_CompressAndEncrypt", kCompressEncrypt, 0, 0, ""},
        StatusCase{"CompressAndEncryptFailsWithStatus1", "ZORV_CompressAndEncrypt", kCompressEncrypt, 1, -8024,
                   "Compression and Encryption failed "},
        StatusCase{"DecryptAndExpandSucceeds", "ZORV_DecryptAndExpand", kDecryptExpand, 0, 0, ""},
        StatusCase{"DecryptAndExpandReadsStatus82AsAWrongPassword", "ZORV_DecryptAndExpand", kDecryptExpand, 82, -8025,
                   "Expansion and Decryption failed  - Invalid password provided"},
        StatusCase{"DecryptAndExpandReportsStatus1AsAFailedExpansion", "ZORV_DecryptAndExpand", kDecryptExpand, 1,
                   -8023, kExpandUnknown},
        StatusCase{"DecryptAndExpandReportsStatus2AsAFailedExpansion", "ZORV_DecryptAndExpand", kDecryptExpand, 2,
                   -8023, kExpandUnknown},
        StatusCase{"CompressFailsWhenTheScriptIsKilled", "ZORV_CompressFile", kCompress, -15, -8022, kCompressUnknown}),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

} // namespace

namespace {

// On a kernel without pidfds (before Linux 5.3) the end of the script is
// looked for instead of waited on; the status comes back the same.
TEST_F(StandInBundleTest, WithoutAPidfdTheStatusComesBackTheSame) {
    // ENOSYS is what a kernel answers for a system call it does not have. This one plan has to
    // serve both calls below.
    planSystemCallFault(bundle, 1, ENOSYS, "pidfd_open", true);
    exitWith(82);
    EXPECT_ZORV_ERROR(call("ZORV_DecryptAndExpand", {inWork("{T}/archive.zip"), inWork("{T}/out/"), "pw"}), -8025);
    exitWith(0);
    EXPECT_EQ(call("ZORV_CompressFile", {inWork("{T}/notes.txt"), inWork("{T}/n.zip")}).printed(), "0");
    planSystemCallFault(bundle, 0, 0, nullptr);
    // One fault for each of the two calls. A smaller count would mean that a call got its pidfd
    // after all and the test proved nothing about the other path.
    EXPECT_EQ(injectedSystemCallFaults(bundle), 2);
    // The record holds the later call alone, with folders and names as separate fields.
    EXPECT_EQ(recorded(), inWork("zip|{T}/|{T}/|notes.txt|n.zip"));
}

} // namespace
