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

CallReport Session::call(const ScriptCall& call, bool asStep) {
    CallReport report;
    try {
        ElapsedTime elapsed(showElapsed_, call.function);
        report.outcome = asStep ? host_.callStep(call.function, call.args) : host_.call(call.function, call.args);
    } catch (const ArgumentCountError& e) {
        throw UsageError(e.what());
    } catch (const std::out_of_range& e) {
        throw UsageError(e.what());
    }
    const Value& result = report.outcome.result;
    report.failed = result.isText() && result.text == std::u16string_view(u"!!ERROR!!");
    if (report.failed) {
        report.number = host_.call("ZORV_GetLastError", {Value::fromUtf8("NUMBER")}).result.printed();
        report.message = host_.call("ZORV_GetLastError", {}).result.printed();
    }
    return report;
}

JsonObject Session::outcomeJson(const ScriptCall& call, const CallReport& report) {
    JsonObject o;
    if (call.line > 0) o.number("line", call.line);
    o.text("call", call.source).text("function", call.function);
    o.text("kind", report.outcome.result.kindName()).text("result", report.outcome.result.printed());
    if (report.failed) o.raw("error", JsonObject().raw("number", report.number).text("message", report.message).str());
    return o;
}

bool Session::run(const ScriptCall& call, bool asStep, std::ostream& out, std::ostream& err) {
    const CallReport report = this->call(call, asStep);
    if (json_) {
        out << outcomeJson(call, report).str() << '\n';
    } else {
        // A result may be a list of a million names: it is written as it is
        // shown, never copied whole first.
        report.outcome.result.print(out);
        out << '\n';
        out.flush(); // the result before its error, also when both go to one pipe
        if (report.failed) err << "error " << report.number << ": " << report.message << '\n';
    }
    out.flush();
    return report.failed;
}

} // namespace tessaline
