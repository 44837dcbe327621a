// Loading the plug-in for the program and printing call outcomes.
#include "Session.h"

#include "ElapsedTime.h"
#include "Json.h"

#include <climits>
#include <filesystem>
#include <ostream>
#include <unistd.h>

namespace tessaline {

std::string defaultBundlePath() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "Tessaline.fmplugin";
    // In the build tree the bundle lies beside the program; an installed program
    // finds the installed bundle at the same place relative to its own folder.
    auto beside = self.parent_path() / "Tessaline.fmplugin";
    if (std::filesystem::exists(beside, ec)) return beside.string();
    return (self.parent_path() / TESSALINE_INSTALLED_BUNDLE).lexically_normal().string();
}

Session::Session(const SessionOptions& options) : json_(options.json), showElapsed_(options.showElapsed) {
    try {
        host_.load(options.bundle);
    } catch (const std::exception& e) {
        throw UsageError(e.what());
    }
    if (options.interfaceVersion < INT16_MIN || options.interfaceVersion > INT16_MAX) {
        throw UsageError("interface version " + std::to_string(options.interfaceVersion) + " is out of range");
    }
    if (host_.initialise(static_cast<int16_t>(options.interfaceVersion)) != 65) {
        throw UsageError("the plug-in refused interface version " + std::to_string(options.interfaceVersion));
    }
}

bool Session::run(const ScriptCall& call, bool asStep, std::ostream& out, std::ostream& err) {
    CallOutcome outcome;
    try {
        ElapsedTime elapsed(showElapsed_, call.function);
        outcome = asStep ? host_.callStep(call.function, call.args) : host_.call(call.function, call.args);
    } catch (const ArgumentCountError& e) {
        throw UsageError(e.what());
    } catch (const std::out_of_range& e) {
        throw UsageError(e.what());
    }
    const bool failed = outcome.result.isText() && outcome.result.text == std::u16string_view(u"!!ERROR!!");
    std::string number, message;
    if (failed) {
        number = host_.call("ZORV_GetLastError", {Value::fromUtf8("NUMBER")}).result.printed();
        message = host_.call("ZORV_GetLastError", {}).result.printed();
    }
    if (json_) {
        JsonObject o;
        if (call.line > 0) o.number("line", call.line);
        o.text("call", call.source).text("function", call.function);
        o.text("kind", outcome.result.kindName()).text("result", outcome.result.printed());
        if (failed) o.raw("error", JsonObject().raw("number", number).text("message", message).str());
        out << o.str() << '\n';
    } else {
        // A result may be a list of a million names: it is written as it is
        // shown, never copied whole first.
        outcome.result.print(out);
        out << '\n';
        out.flush(); // the result before its error, also when both go to one pipe
        if (failed) err << "error " << number << ": " << message << '\n';
    }
    out.flush();
    return failed;
}

} // namespace tessaline
