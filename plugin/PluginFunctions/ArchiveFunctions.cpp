// The registered compression and encryption functions. Each reads its texts,
// makes the few checks it owns, hands the work to ZipFuncs through the bridge
// and turns the low 16 bits of the bridge result into 0 or its error.
#include "PluginFunctions/PluginFunctions.h"

#include "archive/ArchiveBridge.h"
#include "archive/ArchiveParameters.h"
#include "errors/HelperExitStatus.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "hostlink/HostText.h"
#include "hostlink/KeptCallRecord.h"
#include "log/StepLog.h"
#include "platform/items/FileManager.h"

#include <optional>
#include <string>
#include <string_view>

namespace {

// The termination status, in wait-status form, of a script that exited with `status`.
constexpr uint16_t terminationStatusOf(zipfuncs::ExitStatus status) { return static_cast<uint16_t>(status << 8); }

// Termination statuses that mean a wrong password: the helper's statuses for
// one after "decrypt" and after "unzipdecrypt".
constexpr uint16_t kDecryptWrongPassword = terminationStatusOf(zipfuncs::kWrongPasswordForDecrypt);
constexpr uint16_t kUnzipDecryptWrongPassword = terminationStatusOf(zipfuncs::kWrongPasswordForUnzipDecrypt);

constexpr const char* kCompressName = "ZORV_CompressFile";

// A failure answer: the error number and the extended description. Every
// description here is recorded, even an empty one (the message then ends in a space).
struct BridgeFailure {
    ErrorNumber number;
    std::string_view description;
};

// How a function answers the low 16 bits of a bridge result: 0 is success;
// kInvalidPathCode, and for a decrypting function the script's wrong-password
// status, have answers of their own; every other result is `otherwise`.
struct BridgeAnswers {
    BridgeFailure invalidPath;
    BridgeFailure otherwise;
    uint16_t wrongPasswordStatus = 0; // 0: no such status
    BridgeFailure wrongPassword = {};
};

constexpr std::string_view kUnknownExpansionFailure = " - Unable to expand file.\nAn unknown error occurred.";

// The answers of ZORV_ExpandFile and of the four password functions.
constexpr BridgeAnswers kExpandAnswers{
    .invalidPath = {ErrorNumber::ExpansionFailed, " - Failed to expand file.\nSource path must be a valid file."},
    .otherwise = {ErrorNumber::ExpansionFailed, kUnknownExpansionFailure},
};
constexpr BridgeAnswers kEncryptAnswers{
    .invalidPath = {ErrorNumber::EncryptionFailed, " - Failed to encrypt file.\nSource path must be a valid file."},
    .otherwise = {ErrorNumber::EncryptionFailed, ""},
};
constexpr BridgeAnswers kDecryptAnswers{
    .invalidPath = {ErrorNumber::DecryptionFailed, " - Failed to decrypt file.\nSource path must be a valid file."},
    .otherwise = {ErrorNumber::DecryptionFailed, ""},
    .wrongPasswordStatus = kDecryptWrongPassword,
    .wrongPassword = {ErrorNumber::DecryptionFailed, " - Invalid password provided"},
};
constexpr BridgeAnswers kCompressAndEncryptAnswers{
    // The one extended text of the subsystem without a leading " - ".
    .invalidPath = {ErrorNumber::CompressionAndEncryptionFailed,
                    "Failed to compress and encrypt file.\nSource path must be a valid file."},
    .otherwise = {ErrorNumber::CompressionAndEncryptionFailed, ""},
};
constexpr BridgeAnswers kDecryptAndExpandAnswers{
    .invalidPath = {ErrorNumber::ExpansionAndDecryptionFailed,
                    " - Failed to decrypt and expand file.\nSource path must be a valid file."},
    // Every other failure is reported as a failed expansion, not as a failed decryption.
    .otherwise = {ErrorNumber::ExpansionFailed, kUnknownExpansionFailure},
    .wrongPasswordStatus = kUnzipDecryptWrongPassword,
    .wrongPassword = {ErrorNumber::ExpansionAndDecryptionFailed, " - Invalid password provided"},
};

// The failure of a non-zero status.
const BridgeFailure& failureOf(uint16_t status, const BridgeAnswers& answers) {
    if (status == kInvalidPathCode) return answers.invalidPath;
    if (status == answers.wrongPasswordStatus) return answers.wrongPassword;
    return answers.otherwise;
}

// Sets the result to 0, or to the failure that the function's answers give for the bridge result.
fmx::errcode answerBridgeResult(int32_t bridgeResult, const BridgeAnswers& answers, fmx::Data& result) {
    const uint16_t status = lowBitsOf(bridgeResult);
    if (status == 0) {
        setNumberResult(result, 0);
        return 0;
    }
    const BridgeFailure& failure = failureOf(status, answers);
    return setErrorResult(failure.number, result, failure.description);
}

} // namespace

fmx::errcode ZORV_CompressFile(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    const StepLog log;
    log.entering(kCompressName);
    auto fail = [&](std::string_view outcome, ErrorNumber number, std::optional<std::string_view> extended) {
        log.outcome(outcome);
        log.exiting(kCompressName);
        setErrorResult(number, result, extended);
        return fmx::errcode(0);
    };

    if (args.Size() != 2)
        return fail("Error: Invalid number of parameters", ErrorNumber::InvalidNumberOfParameters, std::nullopt);

    log.line("Checking source path");
    const std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) return fail("Error: No source path defined.", ErrorNumber::MissingSource, "");

    log.line("Checking destination path");
    const std::optional<std::u16string> destination = readArchiveParameter(args, 2);
    if (!destination) return fail("Error: No destination path defined.", ErrorNumber::MissingDestination, "");

    log.line("Determining if Source Path is a file or folder");
    const platform::Existence found = platform::fileExistsIsDirectory(testedPathOf(*source));
    if (!found.exists) return fail("Error: Souce path does not exist.", ErrorNumber::SourceNotFound, "");

    int32_t bridgeResult;
    if (found.isFolder) {
        log.line("Source is a folder. Calling ZipAFolder...");
        bridgeResult = ZipAFolder(*source, *destination, pluginBundlePath());
    } else {
        log.line("Source is a file. Calling ZipAFile...");
        bridgeResult = ZipAFile(*source, *destination, pluginBundlePath());
    }
    log.line("Done calling zip function!");

    switch (lowBitsOf(bridgeResult)) {
    case kInvalidPathCode:
        return fail("Error: Failed to compress file, source not found", ErrorNumber::CompressionFailed,
                    " - Failed to compress file.\nSource path must be a valid file.");
    case 0:
        log.line("Zip successful!");
        setNumberResult(result, 0);
        log.outcome("Done with ZORV_CompressFile");
        log.exiting(kCompressName);
        return 0;
    default:
        return fail("Error: Failed to compress file, unknown error", ErrorNumber::CompressionFailed,
                    " - Unable to compress file.\nAn unknown error occurred.");
    }
}

fmx::errcode ZORV_ExpandFile(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    if (args.Size() != 2) return setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);

    const std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) return setErrorResult(ErrorNumber::MissingSource, result, "");
    // Without a destination the archive is expanded into its own folder.
    const std::u16string destination = readArchiveParameter(args, 2).value_or(*source);
    if (!platform::fileExists(testedPathOf(*source))) return setErrorResult(ErrorNumber::SourceNotFound, result, "");

    return answerBridgeResult(UnzipAFile(*source, destination, pluginBundlePath()), kExpandAnswers, result);
}

namespace {

// The three texts of the password functions, read in order. A failing read has
// set the error result when nothing comes back.
struct PasswordCall {
    std::u16string source;
    std::u16string destination; // empty when missing and allowed to be
    std::u16string password;
};

std::optional<PasswordCall> readPasswordCall(const fmx::DataVect& args, fmx::Data& result,
                                             bool destinationDefaultsToSource) {
    if (args.Size() != 3) {
        setErrorResult(ErrorNumber::InvalidNumberOfParameters, result);
        return std::nullopt;
    }
    PasswordCall call;
    std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) {
        setErrorResult(ErrorNumber::MissingSource, result, "");
        return std::nullopt;
    }
    call.source = std::move(*source);
    std::optional<std::u16string> destination = readArchiveParameter(args, 2);
    if (!destination && !destinationDefaultsToSource) {
        setErrorResult(ErrorNumber::MissingDestination, result, "");
        return std::nullopt;
    }
    call.destination = destination ? std::move(*destination) : call.source;
    std::optional<std::u16string> password = readArchiveParameter(args, 3);
    if (!password) {
        setErrorResult(ErrorNumber::MissingPassword, result, "");
        return std::nullopt;
    }
    call.password = std::move(*password);
    return call;
}

} // namespace

fmx::errcode ZORV_EncryptFile(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    return answerBridgeResult(EncryptTheFile(call->source, call->destination, call->password, pluginBundlePath()),
                              kEncryptAnswers, result);
}

fmx::errcode ZORV_DecryptFile(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    return answerBridgeResult(DecryptTheFile(call->source, call->destination, call->password, pluginBundlePath()),
                              kDecryptAnswers, result);
}

fmx::errcode ZORV_CompressAndEncrypt(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    const platform::Existence found = platform::fileExistsIsDirectory(testedPathOf(call->source));
    if (!found.exists) return setErrorResult(ErrorNumber::SourceNotFound, result, "");
    if (platform::fileExists(testedPathOf(call->destination)))
        return setErrorResult(ErrorNumber::FileAlreadyExists, result, "");

    const int32_t bridgeResult =
        found.isFolder ? ZipAndEncryptFolder(call->source, call->destination, call->password, pluginBundlePath())
                       : ZipAndEncrypt(call->source, call->destination, call->password, pluginBundlePath());
    return answerBridgeResult(bridgeResult, kCompressAndEncryptAnswers, result);
}

fmx::errcode ZORV_DecryptAndExpand(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    error.clearError();
    // Without a destination the archive is expanded into its own folder.
    const std::optional<PasswordCall> call = readPasswordCall(args, result, true);
    if (!call) return 0;

    return answerBridgeResult(UnzipAndDecrypt(call->source, call->destination, call->password, pluginBundlePath()),
                              kDecryptAndExpandAnswers, result);
}
