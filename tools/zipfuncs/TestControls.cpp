// The test controls, over the system-call table's own.
#include "TestControls.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zipfuncs {
namespace {

// An error number by its number or its name; 0 when it is neither.
int errorNumberOf(std::string_view text) {
    struct Named {
        const char* name;
        int number;
    };
    // The names are matched exactly, capitals included. Another error can still be given by its
    // number.
    static constexpr Named kNames[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EINTR", EINTR},
                                       {"EXDEV", EXDEV},   {"EFBIG", EFBIG},   {"ENOMEM", ENOMEM}, {"EPERM", EPERM},
                                       {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EINVAL", EINVAL}};
    for (const Named& named : kNames)
        if (text == named.name) return named.number;
    // strtol needs a terminated string, which a string_view does not promise.
    const std::string digits(text);
    char* end = nullptr;
    const long number = std::strtol(digits.c_str(), &end, 10);
    // The whole text has to be a number from 1 to 4095: "28" gives 28, while "28x" stops short of
    // the end and gives 0, as do "", "-5" and "5000".
    return !digits.empty() && *end == '\0' && number > 0 && number < 4096 ? static_cast<int>(number) : 0;
}

// Splits NTH:ERROR[:CALL] at its first two colons: "2:EIO:openat" has them at 1 and 5, giving "2",
// "EIO" and "openat". A plan that does not parse is dropped without a word, so the run goes on
// with no fault planned.
void planFault(const char* plan) {
    const std::string_view text = plan;
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos) return;
    const std::size_t second = text.find(':', first + 1);
    const std::string nth(text.substr(0, first));
    const int error = errorNumberOf(
        text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    const std::string call(second == std::string_view::npos ? std::string_view() : text.substr(second + 1));
    char* end = nullptr;
    const long long count = std::strtoll(nth.c_str(), &end, 10);
    // A count that is not a positive whole number, or an error that errorNumberOf does not know,
    // drops the plan.
    if (nth.empty() || *end != '\0' || count <= 0 || error == 0) return;
    TessalinePlanSystemCallFault(count, error, call.empty() ? nullptr : call.c_str(), 0);
}

// An empty value counts as unset. Both the start and the finish ask here, so calls are recorded
// exactly when a report will be written.
const char* reportPath() {
    const char* path = std::getenv("ZIPFUNCS_TEST_CALL_REPORT");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

} // namespace

void startTestControls() {
    if (const char* profile = std::getenv("ZIPFUNCS_TEST_FILE_SYSTEM_PROFILE"); profile != nullptr)
        TessalineSetFileSystemProfile(profile);
    if (reportPath() != nullptr) TessalineRecordSystemCalls(1);
    // Planned last, once the profile and the recording are in place.
    if (const char* plan = std::getenv("ZIPFUNCS_TEST_SYSTEM_CALL_FAULT"); plan != nullptr) planFault(plan);
}

void finishTestControls() {
    const char* path = reportPath();
    if (path == nullptr) return;
    TessalinePlanSystemCallFault(0, 0, nullptr, 0);
    // Copied into a string before recording is switched off, so the report does not lean on the
    // recorder's own state.
    const std::string calls = TessalineRecordedSystemCalls();
    TessalineRecordSystemCalls(0);
    // Written with the standard library, outside the table: the report is no part of the run.
    std::FILE* report = std::fopen(path, "we");
    // A report that cannot be opened is given up silently; the function has no result to pass on.
    if (report == nullptr) return;
    std::fprintf(report, "faults %lld\ncalls %s\n", static_cast<long long>(TessalineInjectedFaultCount()),
                 calls.c_str());
    std::fclose(report);
}

} // namespace zipfuncs
