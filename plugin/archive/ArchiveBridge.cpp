// The eight bridge operations over one run of steps. The script is run as
// `/bin/sh SCRIPT`, and its argument, the password among its fields, reaches it
// on its standard input alone: it is on no command line, in no environment and
// in no log line. The script's output is dropped and its standard error is
// kept from the host's; the last line it wrote there goes into the diagnostic
// log while logging is on. No call waits longer than the script runs. Before
// the script runs, the work items that a killed run of it (or of the plug-in)
// left in the folder it writes into are taken away, never those of a process
// that still runs.
#include "archive/ArchiveBridge.h"

#include "archive/BridgePaths.h"
#include "archive/CommandLine.h"
#include "log/StepLog.h"
#include "platform/items/FolderDescriptors.h"
#include "platform/process/ChildProcess.h"
#include "platform/services/BundleResources.h"
#include "platform/services/SystemLog.h"
#include "platform/work/AbandonedWork.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Operation {
    std::string_view name;
    std::string_view verb;
    bool dotTestOnSource = true;
    bool dotTestOnDestination = true;
    bool expandsIntoFolder = false;           // fourth field "expand" instead of the destination name
    bool sourceFolderStandsInForRoot = false; // the destination rule of UnzipAFile
    bool writesStepLog = false;
    bool writesCommandToSystemLog = false;
};

// Folder and name fields are split by the script at "|": one that holds it
// would name another path, so it is refused before anything runs.
bool splitsCleanly(const std::string& field) { return field.find('|') == std::string::npos; }

// The script's last word on standard error, with the password masked should a
// script ever echo it.
std::string withoutPassword(std::string line, const std::optional<std::string>& password) {
    if (!password || password->empty()) return line;
    for (size_t at = line.find(*password); at != std::string::npos; at = line.find(*password, at + 3))
        line.replace(at, password->size(), "***");
    return line;
}

int32_t runOperation(const Operation& op, const std::u16string& source, const std::u16string& destination,
                     const std::u16string* password, const std::string& bundle) {
    const StepLog log(op.writesStepLog);
    log.entering(op.name);
    auto finish = [&](int32_t bridgeResult) {
        log.line("Cleaning up all the variables");
        log.exiting(op.name);
        return bridgeResult;
    };

    log.line("Getting path of the source");
    const std::optional<std::u16string> sourceFolder = getPathOfFilepath(source, op.dotTestOnSource);
    if (!sourceFolder) {
        log.line("Got an error when trying to get source file path!");
        return finish(kInvalidPathCode);
    }
    log.line("Getting name of the source");
    const std::u16string sourceName = source.substr(sourceFolder->size());

    log.line("Getting path of the destination");
    std::optional<std::u16string> destinationFolder;
    if (op.sourceFolderStandsInForRoot && (destination.empty() || destination == u"/")) {
        destinationFolder = sourceFolder;
    } else {
        destinationFolder = getPathOfFilepath(destination, op.dotTestOnDestination);
    }
    if (!destinationFolder) {
        log.line("Got an error when trying to get destination file path!");
        return finish(kInvalidPathCode);
    }
    log.line("Getting name of the destination");
    const std::u16string destinationName = namePartOf(destination);

    log.line("Converting paths and names to char* variables");
    std::vector<std::optional<std::string>> converted{fieldUtf8(transformIntoAbsolutePath(*sourceFolder)),
                                                      fieldUtf8(transformIntoAbsolutePath(*destinationFolder)),
                                                      fieldUtf8(sourceName)};
    converted.push_back(op.expandsIntoFolder ? std::optional<std::string>("expand") : fieldUtf8(destinationName));
    bool fieldsPass = true;
    std::vector<std::string> fields;
    for (const std::optional<std::string>& field : converted) {
        fieldsPass = fieldsPass && field && splitsCleanly(*field);
        fields.push_back(field.value_or(""));
    }
    std::optional<std::string> passwordField;
    if (password != nullptr) {
        passwordField = fieldUtf8(*password);
        fieldsPass = fieldsPass && passwordField;
        fields.push_back(passwordField.value_or(""));
    }

    log.line("Getting bundle resource URL");
    const std::optional<std::string> script = platform::resourcePath(bundle, "ZipFuncs", "sh");
    if (!script) {
        log.line("Error - Getting bundle resource URL or file system representation of the bundle");
        return finish(kScriptNotFound);
    }
    log.line(*script);
    if (!fieldsPass) return finish(kFieldOrPipeFailure);

    log.line("No errors so far... Creating shell command");
    // Only the password-free verbs show their command; the others never build it.
    if (password == nullptr && (op.writesStepLog || op.writesCommandToSystemLog)) {
        const std::string commandLine = shellCommandLine(*script, scriptArgument(op.verb, fields));
        log.line(commandLine);
        if (op.writesCommandToSystemLog) platform::writeSystemLog(commandLine);
    }

    // The folder that the output goes into, or the expansion: a folder still
    // to be made holds nothing to take away.
    if (const platform::Descriptor writtenInto = platform::openFolder(fields[1]); writtenInto.isOpen()) {
        platform::removeAbandonedWork(writtenInto);
    }

    platform::ChildRequest request;
    request.program = kShellProgram;
    request.arguments = {*script};
    request.feedInput = true;
    request.input = scriptArgument(op.verb, fields);
    const platform::Result<platform::ChildRun> run = platform::runChild(request);
    if (!run.ok()) {
        log.line("Error - Failed to create the pipe to the shell script.");
        return finish(kFieldOrPipeFailure);
    }
    const std::string lastWord = run->lastDiagnosticLine();
    if (!lastWord.empty()) StepLog().line(withoutPassword(lastWord, passwordField));
    return finish(run->waitStatus);
}

#if defined(TESSALINE_RELEASE_5020)
constexpr bool kZipAFileStepLog = false; // 5.0.2.0 logs the folder command to the system log instead
constexpr bool kZipAFolderSystemLog = true;
#else
constexpr bool kZipAFileStepLog = true;
constexpr bool kZipAFolderSystemLog = false;
#endif

} // namespace

int32_t ZipAFile(const std::u16string& source, const std::u16string& destination, const std::string& bundle) {
    return runOperation({.name = "ZipAFile", .verb = "zip", .writesStepLog = kZipAFileStepLog}, source, destination,
                        nullptr, bundle);
}

int32_t ZipAFolder(const std::u16string& source, const std::u16string& destination, const std::string& bundle) {
    return runOperation({.name = "ZipAFolder",
                         .verb = "zip",
                         .dotTestOnSource = false,
                         .dotTestOnDestination = false,
                         .writesCommandToSystemLog = kZipAFolderSystemLog},
                        source, destination, nullptr, bundle);
}

int32_t UnzipAFile(const std::u16string& source, const std::u16string& destination, const std::string& bundle) {
    return runOperation({.name = "UnzipAFile",
                         .verb = "unzip",
                         .dotTestOnDestination = false,
                         .expandsIntoFolder = true,
                         .sourceFolderStandsInForRoot = true},
                        source, destination, nullptr, bundle);
}

int32_t ZipAndEncrypt(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                      const std::string& bundle) {
    return runOperation({.name = "ZipAndEncrypt", .verb = "zipencrypt"}, source, destination, &password, bundle);
}

int32_t ZipAndEncryptFolder(const std::u16string& source, const std::u16string& destination,
                            const std::u16string& password, const std::string& bundle) {
    return runOperation({.name = "ZipAndEncryptFolder", .verb = "zipencrypt", .dotTestOnSource = false}, source,
                        destination, &password, bundle);
}

int32_t UnzipAndDecrypt(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                        const std::string& bundle) {
    return runOperation(
        {.name = "UnzipAndDecrypt", .verb = "unzipdecrypt", .dotTestOnDestination = false, .expandsIntoFolder = true},
        source, destination, &password, bundle);
}

int32_t EncryptTheFile(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                       const std::string& bundle) {
    return runOperation({.name = "EncryptTheFile", .verb = "encrypt"}, source, destination, &password, bundle);
}

int32_t DecryptTheFile(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                       const std::string& bundle) {
    return runOperation({.name = "DecryptTheFile", .verb = "decrypt"}, source, destination, &password, bundle);
}
