// The error object and its code table.
#include "errors/zorv_Errors.h"

#include <array>
#include <utility>

zorv_Errors error;

namespace {

constexpr auto kCodeTable = std::to_array<std::pair<int32_t, std::string_view>>({
    {0, "SUCCESS"},
    {-3, "Invalid Number of Parameters"},
    {-4, "Invalid Parameter value(s)"},
    {-200, "Library failed to load"},
    {-300, "The specified file cannot be found"},
    {-301, "The specified file cannot be found"},
    {-302, "The specified folder cannot be accessed"},
    {-400, "System Error"},
    {-998, "Unknown Exception"},
    {-999, "COM Exception"},
    {-8000, "Missing source parameter"},
    {-8001, "Missing destination parameter"},
    {-8002, "Source path not found"},
    {-8003, "Destination path not found"},
    {-8004, "Source path is not a file"},
    {-8005, "Source path is not a folder"},
    {-8006, "Destination path is not a file"},
    {-8007, "Destination path is not a folder"},
    {-8008, "File already exists"},
    {-8009, "Folder already exists"},
    {-8010, "Unable to copy"},
    {-8011, "Unable to move"},
    {-8012, "Unable to rename"},
    {-8013, "Unable to delete"},
    {-8014, "Unable to complete operation - "},
    {-8015, "Drive name is not a drive"},
    {-8016, "Drive does not exist"},
    {-8017, "Missing Drive Name parameter"},
    {-8018, "Password parameter not found"},
    {-8019, "Unable to get FileMaker path"},
    {-8020, "Decryption failed"},
    {-8021, "Encryption failed"},
    {-8022, "Compression failed"},
    {-8023, "Expansion failed"},
    {-8024, "Compression and Encryption failed"},
    {-8025, "Expansion and Decryption failed"},
    {-8026, "Source Path is the same as the Destination Path."},
    {-8027, "Missing destination name parameter."},
});

constexpr std::string_view kUndefined = "Undefined Error.";

} // namespace

std::string_view zorv_Errors::messageFor(int32_t errorNumber) {
    for (const auto& [number, message] : kCodeTable) {
        if (number == errorNumber) return message;
    }
    return kUndefined;
}

void zorv_Errors::clearError() {
    errorID = 0;
    sysID = 0;
    strError.reset();
    extendedError.reset();
}

void zorv_Errors::setError(int32_t errorNumber, int32_t sysError, std::optional<std::string_view> extDesc) {
    clearError();
    errorID = errorNumber;
    sysID = sysError;
    if (extDesc) extendedError = std::string(*extDesc);
    strError = std::string(messageFor(errorNumber));
}

std::string zorv_Errors::getError() const {
    if (!strError) return "Success";
    if (!extendedError) return *strError;
    return *strError + " " + *extendedError;
}

std::string zorv_Errors::getErrorNumber() const { return std::to_string(errorID); }
