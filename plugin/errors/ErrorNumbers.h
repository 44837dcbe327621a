// The one list of the plug-in's error numbers: each row names a number and gives
// its message, quoted exactly (trailing spaces included). The enum and the code
// table are both made from this list; no number or message is written anywhere
// else in the plug-in. Rows are never renumbered: solutions test these numbers.
#pragma once

#include <cstdint>
#include <string_view>

// X(name, number, message)
#define TESSALINE_ERROR_NUMBERS(X)                                                                                     \
    X(Success, 0, "SUCCESS")                                                                                           \
    X(InvalidNumberOfParameters, -3, "Invalid Number of Parameters")                                                   \
    X(InvalidParameterValue, -4, "Invalid Parameter value(s)")                                                         \
    X(LibraryFailedToLoad, -200, "Library failed to load")                                                             \
    X(FileNotFound, -300, "The specified file cannot be found")                                                        \
    X(FileNotFoundAlso, -301, "The specified file cannot be found")                                                    \
    X(FolderCannotBeAccessed, -302, "The specified folder cannot be accessed")                                         \
    X(SystemError, -400, "System Error")                                                                               \
    X(UnknownException, -998, "Unknown Exception")                                                                     \
    X(ComException, -999, "COM Exception")                                                                             \
    X(MissingSource, -8000, "Missing source parameter")                                                                \
    X(MissingDestination, -8001, "Missing destination parameter")                                                      \
    X(SourceNotFound, -8002, "Source path not found")                                                                  \
    X(DestinationNotFound, -8003, "Destination path not found")                                                        \
    X(SourceNotAFile, -8004, "Source path is not a file")                                                              \
    X(SourceNotAFolder, -8005, "Source path is not a folder")                                                          \
    X(DestinationNotAFile, -8006, "Destination path is not a file")                                                    \
    X(DestinationNotAFolder, -8007, "Destination path is not a folder")                                                \
    X(FileAlreadyExists, -8008, "File already exists")                                                                 \
    X(FolderAlreadyExists, -8009, "Folder already exists")                                                             \
    X(UnableToCopy, -8010, "Unable to copy")                                                                           \
    X(UnableToMove, -8011, "Unable to move")                                                                           \
    X(UnableToRename, -8012, "Unable to rename")                                                                       \
    X(UnableToDelete, -8013, "Unable to delete")                                                                       \
    X(UnableToComplete, -8014, "Unable to complete operation - ")                                                      \
    X(NotADrive, -8015, "Drive name is not a drive")                                                                   \
    X(DriveDoesNotExist, -8016, "Drive does not exist")                                                                \
    X(MissingDriveName, -8017, "Missing Drive Name parameter")                                                         \
    X(MissingPassword, -8018, "Password parameter not found")                                                          \
    X(NoHostApplicationPath, -8019, "Unable to get FileMaker path")                                                    \
    X(DecryptionFailed, -8020, "Decryption failed")                                                                    \
    X(EncryptionFailed, -8021, "Encryption failed")                                                                    \
    X(CompressionFailed, -8022, "Compression failed")                                                                  \
    X(ExpansionFailed, -8023, "Expansion failed")                                                                      \
    X(CompressionAndEncryptionFailed, -8024, "Compression and Encryption failed")                                      \
    X(ExpansionAndDecryptionFailed, -8025, "Expansion and Decryption failed")                                          \
    X(SourceIsDestination, -8026, "Source Path is the same as the Destination Path.")                                  \
    X(MissingDestinationName, -8027, "Missing destination name parameter.")

// Expands one row list twice, into enumerators and into table rows, so that a name and its message
// stay tied to the same number. Callers work with the enumerator, and numberOf turns it into the
// int32_t that the error object stores. The way back from a stored integer to its message is a
// walk through kErrorTable in list order, comparing numberOf of each row. An integer that matches
// no row is answered with kUndefinedErrorMessage. Everything here is a compile-time constant, so
// there is no state to set up and no order of calls to keep.
enum class ErrorNumber : int32_t {
// Takes the message too, because the list passes three arguments to whichever macro it is given,
// and drops it. The row for FileNotFound becomes FileNotFound = (-300), with a trailing comma that
// the language also accepts after the last enumerator. Each value is written out, so inserting or
// moving a row shifts no other number. A number used twice would still compile, since enumerators
// may share a value, but a lookup would then give the message of the earlier row for both.
#define TESSALINE_ERROR_ENUMERATOR(name, number, message) name = (number),
    // The row macro has to be defined before this expansion, and it is undefined right after so
    // that it does not reach the files that include this one. A repeated name stops the build,
    // while a repeated message is allowed: FileNotFound (-300) and FileNotFoundAlso (-301) have
    // the same text, so a message cannot be traced back to one number.
    TESSALINE_ERROR_NUMBERS(TESSALINE_ERROR_ENUMERATOR)
#undef TESSALINE_ERROR_ENUMERATOR
};

// The number as the error object records it and ZORV_GetLastError answers it.
constexpr int32_t numberOf(ErrorNumber number) { return static_cast<int32_t>(number); }

// One row of the code table. It is an aggregate: the brace lists in kErrorTable fill its members
// by position, and the lookup's structured binding takes them apart in the same order, so the
// order of the two members matters to both.
struct ErrorRow {
    // Held as the enumerator and not as an integer. A scoped enum does not compare with an int32_t
    // by itself, so a lookup by a recorded number goes through numberOf first.
    ErrorNumber number;
    // A view of a string literal, which lives as long as the program, so it can be handed out
    // without a copy. Spaces at the end count: the text of UnableToComplete ends in "- ", and
    // getError puts one more space before an extended description, so two spaces stand between
    // them.
    std::string_view message;
};

// The code table, in the order of the list.
inline constexpr ErrorRow kErrorTable[] = {
#define TESSALINE_ERROR_ROW(name, number, message) {ErrorNumber::name, message},
    TESSALINE_ERROR_NUMBERS(TESSALINE_ERROR_ROW)
#undef TESSALINE_ERROR_ROW
};

// The message of every number without a row.
inline constexpr std::string_view kUndefinedErrorMessage = "Undefined Error.";

// The archive bridge's own results, answered instead of the script's
// termination status when the script did not run or a path was refused. They
// are never recorded as errors (the archive functions turn them into the rows
// above), so they have no row and no message.
inline constexpr int32_t kInvalidPathCode = 200;    // a path fails its "." test
inline constexpr int32_t kScriptNotFound = -43;     // ZipFuncs.sh is not in the bundle
inline constexpr int32_t kFieldOrPipeFailure = -50; // a field cannot be passed, or the script cannot start
