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

// Where the operation reads and writes: the two folders and the two names.
struct OperationPaths {
    std::u16string sourceFolder;
    std::u16string sourceName;
    std::u16string destinationFolder;
    std::u16string destinationName;
};

// The folders and names of the source and the destination, each step logged;
// nothing when a path fails its test (the failure logged too).
std::optional<OperationPaths> resolvePaths(const Operation& op, const std::u16string& source,
                                           const std::u16string& destination, const StepLog& log) {
    log.line("Getting path of the source");
    const std::optional<std::u16string> sourceFolder = getPathOfFilepath(source, op.dotTestOnSource);
    if (!sourceFolder) {
        log.line("Got an error when trying to get source file path!");
        return std::nullopt;
    }
    log.line("Getting name of the source");
    OperationPaths paths;
    paths.sourceFolder = *sourceFolder;
    paths.sourceName = source.substr(sourceFolder->size());

    log.line("Getting path of the destination");
    std::optional<std::u16string> destinationFolder;
    if (op.sourceFolderStandsInForRoot && (destination.empty() || destination == u"/")) {
        destinationFolder = sourceFolder;
    } else {
        destinationFolder = getPathOfFilepath(destination, op.dotTestOnDestination);
    }
    if (!destinationFolder) {
        log.line("Got an error when trying to get destination file path!");
        return std::nullopt;
    }
    log.line("Getting name of the destination");
    paths.destinationFolder = *destinationFolder;
    paths.destinationName = namePartOf(destination);
    return paths;
}

// The script's fields in their order (source folder, destination folder,
// source name, destination name or "expand", then the password when there is
// one), and whether every one of them can be passed.
struct ScriptFields {
    std::vector<std::string> fields;
    std::optional<std::string> password;
    bool pass = true;
};

ScriptFields scriptFields(const Operation& op, const OperationPaths& paths, const std::u16string* password) {
    std::vector<std::optional<std::string>> converted{fieldUtf8(transformIntoAbsolutePath(paths.sourceFolder)),
                                                      fieldUtf8(transformIntoAbsolutePath(paths.destinationFolder)),
                                                      fieldUtf8(paths.sourceName)};
    converted.push_back(op.expandsIntoFolder ? std::optional<std::string>("expand") : fieldUtf8(paths.destinationName));
    ScriptFields out;
    for (const std::optional<std::string>& field : converted) {
        out.pass = out.pass && field && splitsCleanly(*field);
        out.fields.push_back(field.value_or(""));
    }
    if (password != nullptr) {
        out.password = fieldUtf8(*password);
        out.pass = out.pass && out.password;
        out.fields.push_back(out.password.value_or(""));
    }
    return out;
}

// Runs the script with its argument on standard input, after taking away the
// work items a killed run left where the output goes; the bridge result.
int32_t runScript(const std::string& script, const Operation& op, const ScriptFields& fields, const StepLog& log) {
    // The folder that the output goes into, or the expansion: a folder still
    // to be made holds nothing to take away.
    if (const platform::Descriptor writtenInto = platform::openFolder(fields.fields[1]); writtenInto.isOpen()) {
        platform::removeAbandonedWork(writtenInto);
    }

    platform::ChildRequest request;
    request.program = kShellProgram;
    request.arguments = {script};
    request.feedInput = true;
    request.input = scriptArgument(op.verb, fields.fields);
    const platform::Result<platform::ChildRun> run = platform::runChild(request);
    if (!run.ok()) {
        log.line("Error - Failed to create the pipe to the shell script.");
        return kFieldOrPipeFailure;
    }
    const std::string lastWord = run->lastDiagnosticLine();
    if (!lastWord.empty()) StepLog().line(withoutPassword(lastWord, fields.password));
    return run->waitStatus;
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

    const std::optional<OperationPaths> paths = resolvePaths(op, source, destination, log);
    if (!paths) return finish(kInvalidPathCode);
    log.line("Converting paths and names to char* variables");
    const ScriptFields fields = scriptFields(op, *paths, password);

    log.line("Getting bundle resource URL");
    const std::optional<std::string> script = platform::resourcePath(bundle, "ZipFuncs", "sh");
    if (!script) {
        log.line("Error - Getting bundle resource URL or file system representation of the bundle");
        return finish(kScriptNotFound);
    }
    log.line(*script);
    if (!fields.pass) return finish(kFieldOrPipeFailure);

    log.line("No errors so far... Creating shell command");
    // Only the password-free verbs show their command; the others never build it.
    if (password == nullptr && (op.writesStepLog || op.writesCommandToSystemLog)) {
        const std::string commandLine = shellCommandLine(*script, scriptArgument(op.verb, fields.fields));
        log.line(commandLine);
        if (op.writesCommandToSystemLog) platform::writeSystemLog(commandLine);
    }
    return finish(runScript(*script, op, fields, log));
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
