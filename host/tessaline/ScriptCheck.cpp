// Checking calls against the registrations before a script runs.
#include "ScriptCheck.h"

#include <string>

namespace tessaline {

// Walks the calls in script order, looks up each function in the host and compares the argument
// count with its bounds. The first mismatch throws, so later ones are not reported.
void checkCalls(const std::vector<ScriptCall>& calls, const PluginHost& host) {
    for (const auto& call : calls) {
        auto registered = host.findFunction(call.function);
        if (!registered) throw SyntaxError(call.line, call.column, "no function " + call.function + " is registered");
        const long count = static_cast<long>(call.args.size());
        // A negative maximum means no upper limit: with a minimum of 2 and a maximum of -1, five
        // arguments pass, while one is refused as "2 or more".
        if (count < registered->minArgs || (registered->maxArgs >= 0 && count > registered->maxArgs)) {
            const std::string bounds = registered->maxArgs < 0 ? std::to_string(registered->minArgs) + " or more"
                                                               : std::to_string(registered->minArgs) + " to " +
                                                                     std::to_string(registered->maxArgs);
            throw SyntaxError(call.line, call.column,
                              call.function + " takes " + bounds + " arguments, not " + std::to_string(count));
        }
    }
}

} // namespace tessaline
