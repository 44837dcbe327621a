// The guided tour, embedded from examples/tour.tsl.
#include "Tour.h"

#include "CallScript.h"
#include "TourScript.inc"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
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

} // namespace

int runTour(Session& session, bool keep, std::ostream& out, std::ostream& err) {
    const std::string scratch = makeScratchFolder();
    putSamples(scratch);
    // The log's default place is under the home folder: the tour's log goes into
    // the scratch folder, not onto the user's own Desktop.
    ::setenv("HOME", scratch.c_str(), 1);
    out << "Scratch folder (also the tour's home folder): " << scratch << '\n';
    const std::string literalScratch = escapedForLiteral(scratch);

    int lineNumber = 0;
    size_t start = 0;
    const std::string_view script = kTourScript;
    int exitCode = kExitOk;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view line = script.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.substr(0, 3) == "## ") {
            out << '\n' << line.substr(3) << '\n';
            continue;
        }
        bool needsDisplay = line.substr(0, 9) == "@display ";
        if (needsDisplay) line.remove_prefix(9);
        std::optional<ScriptCall> call;
        try {
            call = parseCallLine(substituted(line, literalScratch), lineNumber);
        } catch (const SyntaxError& e) {
            err << "tour line " << e.line << ":" << e.column << ": " << e.what() << '\n';
            exitCode = kExitUsage;
            break;
        }
        if (!call) continue;
        call->source = substituted(std::string(line.substr(line.find_first_not_of(" \t"))), scratch);
        if (needsDisplay && !displayPresent()) {
            out << "> " << call->source << "\n  (skipped: no display)\n";
            continue;
        }
        if (!session.host().findFunction(call->function)) {
            // The earlier release has no log functions.
            out << "> " << call->source << "\n  (skipped: not in this release)\n";
            continue;
        }
        out << "> " << call->source << "\n  ";
        out.flush();
        session.run(*call, false, out, err);
    }
    if (keep) {
        out << "\nThe scratch folder stays at " << scratch << '\n';
    } else {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return exitCode;
}

} // namespace tessaline
