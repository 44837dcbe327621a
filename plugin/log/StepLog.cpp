// Step lines through m_pl. Release 5.0.2.0 writes none, so its logger is never
// taken here.
#include "log/StepLog.h"

#include "log/PluginLogger.h"

#include <string>

// Whether this object writes is settled here once: m_pl is copied and the methods test only that
// copy, so a log object set up later goes unnoticed, and one taken here must outlive this object
// or the calls through it dangle.
StepLog::StepLog([[maybe_unused]] bool wanted) {
#if defined(TESSALINE_RELEASE_5020)
    logger_ = nullptr;
#else
    logger_ = wanted ? m_pl : nullptr;
#endif
}

void StepLog::line(std::string_view text) const {
    if (logger_ != nullptr) logger_->WriteLine(text);
}

void StepLog::entering(std::string_view functionName) const {
    if (logger_ != nullptr) logger_->EnteringFunction(functionName);
}

void StepLog::exiting(std::string_view functionName) const {
    if (logger_ != nullptr) logger_->ExitingFunction(functionName);
}

void StepLog::outcome(std::string_view text) const {
    if (logger_ != nullptr) logger_->WriteLine(std::string("Returning ").append(text));
}
