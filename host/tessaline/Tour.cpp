// The guided tour, embedded from examples/tour.tsl. Each call's result and error
// stand under it, a failure the tour means to show is marked so, and the last
// line sums up; a call that did not go as the tour means makes the exit status
// 1. Its scratch folder goes when
// the tour ends, also on Ctrl-C (SIGINT), SIGTERM or SIGHUP: the signal ends the
// tour after the call under way, the folder is removed, and the signal is then
// raised again so that the caller sees the tour end by it.
#include "Tour.h"

#include "CallScript.h"
#include "Json.h"
#include "TourScript.inc"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <unistd.h>

namespace tessaline {

namespace {

namespace fs = std::filesystem;

std::string makeScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaline-tour-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw UsageError("cannot make a scratch folder under " + pattern);
    return pattern;
}

void writeSample(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void putSamples(const fs::path& scratch) {
    writeSample(scratch / "notes.txt", "Notes from the Tessaline tour.\n");
    writeSample(scratch / "report.pdf", "%PDF-1.4\n% a stand-in report for the tour\n");
    writeSample(scratch / "Photos" / "beach.txt", "sand, sea, sky\n");
    writeSample(scratch / "Photos" / "sunset.txt", "orange, then purple\n");
}

// The scratch path as it may stand inside a text literal.
std::string escapedForLiteral(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string substituted(std::string_view line, const std::string& scratch) {
    std::string out(line);
    const std::string marker = "{scratch}";
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + scratch.size())) {
        out.replace(at, marker.size(), scratch);
    }
    return out;
}

bool displayPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

volatile std::sig_atomic_t gStopSignal = 0;

void noteStopSignal(int signal) { gStopSignal = signal; }

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Catches the stop signals for the tour's time; the old handlers come back after.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action = {};
        action.sa_handler = noteStopSignal;
        action.sa_flags = SA_RESTART; // the plug-in's calls go on undisturbed
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &action, &old_[i]);
    }
    ~StopSignals() {
        for (size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &old_[i], nullptr);
    }

private:
    struct sigaction old_[std::size(kStopSignals)];
};

struct TourCount {
    int64_t calls = 0;
    int64_t intendedFailures = 0;
    int64_t notAsIntended = 0;
    int64_t skipped = 0;
};

// What the tour prints: plain, or one JSON object a line.
class TourPrinter {
public:
    TourPrinter(bool json, std::ostream& out) : json_(json), out_(out) {}

    void scratch(const std::string& path) {
        if (json_) return line(JsonObject().text("type", "scratch").text("path", path));
        out_ << "Scratch folder (also the tour's home folder): " << path << '\n';
    }
    void heading(std::string_view text) {
        if (json_) return line(JsonObject().text("type", "heading").text("text", text));
        out_ << '\n' << text << '\n';
    }
    void note(std::string_view text) {
        if (json_) return line(JsonObject().text("type", "note").text("text", text));
        out_ << "  " << text << '\n';
    }
    void skipped(const ScriptCall& call, std::string_view reason) {
        if (json_) {
            return line(JsonObject()
                            .text("type", "skipped")
                            .number("line", call.line)
                            .text("call", call.source)
                            .text("reason", reason));
        }
        out_ << "> " << call.source << "\n  (skipped: " << reason << ")\n";
    }
    void beforeCall(const ScriptCall& call) {
        if (!json_) out_ << "> " << call.source << '\n';
        out_.flush();
    }
    // The result under its call, every line of it indented, and its error under it.
    void outcome(const ScriptCall& call, const CallReport& report, const std::optional<std::string>& meantError) {
        const bool asMeant = meantError ? report.failed && report.number == *meantError : !report.failed;
        if (json_) {
            JsonObject o = Session::outcomeJson(call, report);
            if (meantError) o.raw("intendedError", *meantError);
            return line(o.raw("asIntended", asMeant ? "true" : "false"));
        }
        std::ostringstream result;
        report.outcome.result.print(result);
        indented(result.str());
        if (report.failed) {
            out_ << "  error " << report.number << ": " << report.message;
            if (asMeant) out_ << " (intended: the tour shows this failure)";
            out_ << '\n';
        }
        if (!asMeant) {
            out_ << "  (not as intended: the tour expected "
                 << (meantError ? "error " + *meantError : std::string("success")) << ")\n";
        }
        out_.flush();
    }
    void summary(const TourCount& count) {
        if (json_) {
            return line(JsonObject()
                            .text("type", "summary")
                            .number("calls", count.calls)
                            .number("asIntended", count.calls - count.notAsIntended)
                            .number("intendedFailures", count.intendedFailures)
                            .number("notAsIntended", count.notAsIntended)
                            .number("skipped", count.skipped));
        }
        out_ << "\nTour done: " << count.calls << " calls, " << count.calls - count.notAsIntended << " as intended ("
             << count.intendedFailures << " of them failures it shows on purpose), " << count.notAsIntended
             << " not as intended, " << count.skipped << " skipped.\n";
    }
    void kept(const std::string& path) {
        if (json_) return line(JsonObject().text("type", "kept").text("path", path));
        out_ << "\nThe scratch folder stays at " << path << '\n';
    }

private:
    void line(const JsonObject& o) { out_ << o.str() << '\n'; }
    void indented(const std::string& text) {
        size_t start = 0;
        do {
            const size_t end = text.find('\n', start);
            out_ << "  " << text.substr(start, end == std::string::npos ? end : end - start) << '\n';
            start = end == std::string::npos ? end : end + 1;
        } while (start != std::string::npos);
    }
    bool json_;
    std::ostream& out_;
};

// The scratch folder as the tour shows it, and as it stands inside a text literal.
struct TourScratch {
    std::string folder;
    std::string literal;
};

// A line with its marks taken off: "@display " (the call needs a display) and
// "@fails N " (the call is meant to fail with error N).
struct MarkedLine {
    std::string_view rest;
    bool needsDisplay = false;
    std::optional<std::string> meantError;
};

MarkedLine readMarks(std::string_view line) {
    MarkedLine marked;
    marked.needsDisplay = line.substr(0, 9) == "@display ";
    if (marked.needsDisplay) line.remove_prefix(9);
    if (line.substr(0, 7) == "@fails ") {
        line.remove_prefix(7);
        const size_t space = line.find(' ');
        marked.meantError = std::string(line.substr(0, space));
        line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    }
    marked.rest = line;
    return marked;
}

// A call of the tour, run and shown, or shown as skipped when it cannot run here.
void runTourCall(Session& session, TourPrinter& print, ScriptCall& call, const MarkedLine& marked, TourCount& count) {
    if (marked.needsDisplay && !displayPresent()) {
        print.skipped(call, "no display");
        ++count.skipped;
        return;
    }
    if (!session.host().findFunction(call.function)) {
        // The earlier release has no log functions.
        print.skipped(call, "not in this release");
        ++count.skipped;
        return;
    }
    print.beforeCall(call);
    const CallReport report = session.call(call, false);
    print.outcome(call, report, marked.meantError);
    ++count.calls;
    if (marked.meantError && report.failed && report.number == *marked.meantError) {
        ++count.intendedFailures;
    } else if (marked.meantError || report.failed) {
        ++count.notAsIntended;
    }
}

// One line of the tour: a heading, a note, or a call. False when the line
// cannot be read, which ends the tour.
bool runTourLine(Session& session, TourPrinter& print, std::string_view line, int lineNumber,
                 const TourScratch& scratch, TourCount& count, std::ostream& err) {
    if (line.substr(0, 3) == "## ") {
        print.heading(line.substr(3));
        return true;
    }
    const MarkedLine marked = readMarks(line);
    line = marked.rest;
    if (line.substr(0, 5) == "@say ") {
        // What the user is to do at the next call; said only when that call runs.
        if (!marked.needsDisplay || displayPresent()) print.note(substituted(line.substr(5), scratch.folder));
        return true;
    }
    std::optional<ScriptCall> call;
    try {
        call = parseCallLine(substituted(line, scratch.literal), lineNumber);
    } catch (const SyntaxError& e) {
        err << "tour line " << e.line << ":" << e.column << ": " << e.what() << '\n';
        return false;
    }
    if (!call) return true;
    call->source = substituted(std::string(line.substr(line.find_first_not_of(" \t"))), scratch.folder);
    runTourCall(session, print, *call, marked, count);
    return true;
}

// The summary, the scratch folder kept or removed, and a stop signal that
// came during the tour raised again.
void endTour(TourPrinter& print, const TourCount& count, bool keep, const std::string& scratch, int& exitCode,
             std::ostream& out) {
    if (gStopSignal == 0 && exitCode == kExitOk) {
        print.summary(count);
        if (count.notAsIntended > 0) exitCode = kExitFunctionError;
    }
    if (keep) {
        print.kept(scratch);
    } else {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    if (gStopSignal != 0) {
        out.flush();
        const int signal = gStopSignal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
}

} // namespace

int runTour(Session& session, bool keep, std::ostream& out, std::ostream& err) {
    StopSignals stopSignals;
    gStopSignal = 0;
    TourPrinter print(session.json(), out);
    TourScratch scratch;
    scratch.folder = makeScratchFolder();
    putSamples(scratch.folder);
    // The log's default place is under the home folder: the tour's log goes into
    // the scratch folder, not onto the user's own Desktop.
    ::setenv("HOME", scratch.folder.c_str(), 1);
    print.scratch(scratch.folder);
    scratch.literal = escapedForLiteral(scratch.folder);

    int lineNumber = 0;
    size_t start = 0;
    const std::string_view script = kTourScript;
    int exitCode = kExitOk;
    TourCount count;
    while (start < script.size() && gStopSignal == 0) {
        size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view line = script.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!runTourLine(session, print, line, lineNumber, scratch, count, err)) {
            exitCode = kExitUsage;
            break;
        }
    }
    endTour(print, count, keep, scratch.folder, exitCode, out);
    return exitCode;
}

} // namespace tessaline
