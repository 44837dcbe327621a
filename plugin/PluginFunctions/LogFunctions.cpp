// The registered log functions: switching the diagnostic log and clearing it.
// Neither touches the error state, and neither reports whether a line could be
// written.
#include "PluginFunctions/PluginFunctions.h"

#include "errors/ResultHelpers.h"
#include "hostlink/HostText.h"
#include "log/DefaultLogPath.h"
#include "log/PluginLogger.h"
#include "log/TruthValue.h"

#include <memory>
#include <utility>

fmx::errcode ZORV_LogSet(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
    const uint32_t count = args.Size();
    if (count == 0 || count > 2) {
        setErrorTextOnly(result);
        return 0;
    }
    const bool switchOn = boolValue(unitsOf(args.AtAsText(0)));
    if (switchOn && m_pl == nullptr) {
        // The object outlives this call on purpose: it lives until logging is
        // switched off, and the plug-in's shut-down does not end it.
        m_pl =
            std::make_unique<PluginLogger>(std::string(kLoggerName), expandingTildeInPath(kDefaultLogPath)).release();
    } else if (!switchOn && m_pl != nullptr) {
        std::unique_ptr<PluginLogger> ending(std::exchange(m_pl, nullptr)); // writes the end marker
    }
    setTextResult(result, "0");
    return 0;
}

fmx::errcode ZORV_LogClear(fmx::int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data& result) {
    if (m_pl != nullptr) m_pl->ClearLog();
    setTextResult(result, "0");
    return 0;
}
