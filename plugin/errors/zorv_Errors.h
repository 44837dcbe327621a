// The plug-in's error object: the outcome of the most recent function call, with
// the fixed code table that gives each error number its message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class zorv_Errors {
public:
    void clearError();
    void setError(int32_t errorNumber, int32_t sysError, std::optional<std::string_view> extDesc);
    // The message of the recorded error, with its extended description when there is one.
    std::string getError() const;
    // The recorded error number in decimal.
    std::string getErrorNumber() const;

    // The code table: the message of an error number.
    static std::string_view messageFor(int32_t errorNumber);

private:
    int32_t errorID = 0;
    int32_t sysID = 0;
    std::optional<std::string> strError;
    std::optional<std::string> extendedError;
};

// The one error object, shared by every function.
extern zorv_Errors error;
