// The error object; its code table is the list of ErrorNumbers.h.
#include "errors/zorv_Errors.h"

#include "errors/ErrorNumbers.h"

// Keeps the latest outcome in one global object: setError replaces the whole record and looks up
// the message, and the getters read it until the next setError or clearError.
zorv_Errors error;

std::string_view zorv_Errors::messageFor(int32_t errorNumber) {
    for (const auto& [number, message] : kErrorTable) {
        if (numberOf(number) == errorNumber) return message;
    }
    return kUndefinedErrorMessage;
}

void zorv_Errors::clearError() {
    errorID = 0;
    sysID = 0;
    strError.reset();
    extendedError.reset();
}

void zorv_Errors::setError(int32_t errorNumber, int32_t sysError, std::optional<std::string_view> extDesc) {
    // extDesc is stored only when given, so without this an earlier call's description would be
    // appended to the new message.
    clearError();
    errorID = errorNumber;
    sysID = sysError;
    if (extDesc) extendedError = std::string(*extDesc);
    strError = std::string(messageFor(errorNumber));
}

std::string zorv_Errors::getError() const {
    // No text is recorded before the first setError or after clearError; a recorded 0 answers
    // "SUCCESS" from the table instead.
    if (!strError) return "Success";
    if (!extendedError) return *strError;
    return *strError + " " + *extendedError;
}

std::string zorv_Errors::getErrorNumber() const { return std::to_string(errorID); }
