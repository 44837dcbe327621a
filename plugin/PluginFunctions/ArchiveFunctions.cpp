// The registered compression and encryption functions. Each reads its texts,
// makes the few checks it owns, hands the work to ZipFuncs through the bridge
// and turns the low 16 bits of the bridge result into 0 or its error.
#include "PluginFunctions.h"

#include "archive/ArchiveBridge.h"
#include "archive/ArchiveParameters.h"
#include "errors/ResultHelpers.h"
#include "errors/zorv_Errors.h"
#include "frame/HostText.h"
#include "frame/PluginGlobals.h"
#include "log/StepLog.h"
#include "platform/FileManager.h"

#include <optional>
#include <string>

namespace {

// Termination statuses that mean a wrong password: exit 1 after "decrypt",
// exit 82 after "unzipdecrypt".
constexpr uint16_t kDecryptWrongPassword = 1 * 256;
constexpr uint16_t kUnzipDecryptWrongPassword = 82 * 256;

constexpr const char* kCompressName = "ZORV_CompressFile";

} // namespace

ZORV_FUNCTION(ZORV_CompressFile) {
    (void)functionId;
    (void)env;
    error.clearError();
    const StepLog log;
    log.entering(kCompressName);
    auto fail = [&](std::string_view outcome, int32_t number, std::optional<std::string_view> extended) {
        log.outcome(outcome);
        log.exiting(kCompressName);
        setErrorResult(number, result, extended);
        return fmx::errcode(0);
    };

    if (args.Size() != 2) return fail("Error: Invalid number of parameters", -3, std::nullopt);

    log.line("Checking source path");
    const std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) return fail("Error: No source path defined.", -8000, "");

    log.line("Checking destination path");
    const std::optional<std::u16string> destination = readArchiveParameter(args, 2);
    if (!destination) return fail("Error: No destination path defined.", -8001, "");

    log.line("Determining if Source Path is a file or folder");
    const platform::Existence found = platform::fileExistsIsDirectory(testedPathOf(*source));
    if (!found.exists) return fail("Error: Souce path does not exist.", -8002, "");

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
        return fail("Error: Failed to compress file, source not found", -8022,
                    " - Failed to compress file.\nSource path must be a valid file.");
    case 0:
        log.line("Zip successful!");
        setNumberResult(result, 0);
        log.outcome("Done with ZORV_CompressFile");
        log.exiting(kCompressName);
        return 0;
    default:
        return fail("Error: Failed to compress file, unknown error", -8022,
                    " - Unable to compress file.\nAn unknown error occurred.");
    }
}

ZORV_FUNCTION(ZORV_ExpandFile) {
    (void)functionId;
    (void)env;
    error.clearError();
    if (args.Size() != 2) return setErrorResult(-3, result);

    const std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) return setErrorResult(-8000, result, "");
    // Without a destination the archive is expanded into its own folder.
    const std::u16string destination = readArchiveParameter(args, 2).value_or(*source);
    if (!platform::fileExists(testedPathOf(*source))) return setErrorResult(-8002, result, "");

    switch (lowBitsOf(UnzipAFile(*source, destination, pluginBundlePath()))) {
    case kInvalidPathCode:
        return setErrorResult(-8023, result, " - Failed to expand file.\nSource path must be a valid file.");
    case 0:
        setNumberResult(result, 0);
        return 0;
    default:
        return setErrorResult(-8023, result, " - Unable to expand file.\nAn unknown error occurred.");
    }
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
        setErrorResult(-3, result);
        return std::nullopt;
    }
    PasswordCall call;
    std::optional<std::u16string> source = readArchiveParameter(args, 1);
    if (!source) {
        setErrorResult(-8000, result, "");
        return std::nullopt;
    }
    call.source = std::move(*source);
    std::optional<std::u16string> destination = readArchiveParameter(args, 2);
    if (!destination && !destinationDefaultsToSource) {
        setErrorResult(-8001, result, "");
        return std::nullopt;
    }
    call.destination = destination ? std::move(*destination) : call.source;
    std::optional<std::u16string> password = readArchiveParameter(args, 3);
    if (!password) {
        setErrorResult(-8018, result, "");
        return std::nullopt;
    }
    call.password = std::move(*password);
    return call;
}

} // namespace

ZORV_FUNCTION(ZORV_EncryptFile) {
    (void)functionId;
    (void)env;
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    switch (lowBitsOf(EncryptTheFile(call->source, call->destination, call->password, pluginBundlePath()))) {
    case kInvalidPathCode:
        return setErrorResult(-8021, result, " - Failed to encrypt file.\nSource path must be a valid file.");
    case 0:
        setNumberResult(result, 0);
        return 0;
    default:
        return setErrorResult(-8021, result, "");
    }
}

ZORV_FUNCTION(ZORV_DecryptFile) {
    (void)functionId;
    (void)env;
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    switch (lowBitsOf(DecryptTheFile(call->source, call->destination, call->password, pluginBundlePath()))) {
    case kDecryptWrongPassword:
        return setErrorResult(-8020, result, " - Invalid password provided");
    case kInvalidPathCode:
        return setErrorResult(-8020, result, " - Failed to decrypt file.\nSource path must be a valid file.");
    case 0:
        setNumberResult(result, 0);
        return 0;
    default:
        return setErrorResult(-8020, result, "");
    }
}

ZORV_FUNCTION(ZORV_CompressAndEncrypt) {
    (void)functionId;
    (void)env;
    error.clearError();
    const std::optional<PasswordCall> call = readPasswordCall(args, result, false);
    if (!call) return 0;

    const platform::Existence found = platform::fileExistsIsDirectory(testedPathOf(call->source));
    if (!found.exists) return setErrorResult(-8002, result, "");
    if (platform::fileExists(testedPathOf(call->destination))) return setErrorResult(-8008, result, "");

    const int32_t bridgeResult =
        found.isFolder ? ZipAndEncryptFolder(call->source, call->destination, call->password, pluginBundlePath())
                       : ZipAndEncrypt(call->source, call->destination, call->password, pluginBundlePath());
    switch (lowBitsOf(bridgeResult)) {
    case kInvalidPathCode:
        // The one extended text of the subsystem without a leading " - ".
        return setErrorResult(-8024, result, "Failed to compress and encrypt file.\nSource path must be a valid file.");
    case 0:
        setNumberResult(result, 0);
        return 0;
    default:
        return setErrorResult(-8024, result, "");
    }
}

ZORV_FUNCTION(ZORV_DecryptAndExpand) {
    (void)functionId;
    (void)env;
    error.clearError();
    // Without a destination the archive is expanded into its own folder.
    const std::optional<PasswordCall> call = readPasswordCall(args, result, true);
    if (!call) return 0;

    switch (lowBitsOf(UnzipAndDecrypt(call->source, call->destination, call->password, pluginBundlePath()))) {
    case kUnzipDecryptWrongPassword:
        return setErrorResult(-8025, result, " - Invalid password provided");
    case kInvalidPathCode:
        return setErrorResult(-8025, result,
                              " - Failed to decrypt and expand file.\nSource path must be a valid file.");
    case 0:
        setNumberResult(result, 0);
        return 0;
    default:
        // Every other failure is reported as a failed expansion, not -8025.
        return setErrorResult(-8023, result, " - Unable to expand file.\nAn unknown error occurred.");
    }
}
