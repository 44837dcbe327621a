// The interactive session over libedit's readline interface.
#include "Shell.h"

#include "CallScript.h"
#include "FunctionJson.h"
#include "Json.h"
#include "ScriptCheck.h"

#include <editline/readline.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tessaline {

namespace {

namespace fs = std::filesystem;

// Reads lines from libedit, answers the session's own commands and hands everything else to the
// plug-in as a call. Each line passes through a fixed order: trimmed, recorded in the history,
// compared with the commands, then parsed, checked against the registrations and run. Errors are
// printed and the loop goes on, so a bad line does not end the session. Tab completion reaches its
// word list through a file-level pointer, because the readline callbacks carry no user data.
constexpr size_t kHistoryKept = 1000;
constexpr const char* kPrompt = "tessaline> ";

// Ends in the middle of a sentence on purpose: runShell appends the history path, or a note that
// none is kept, as the last line.
constexpr const char* kShellHelp = R"(Type a call in the syntax of "tessaline run", for example
  ZORV_Version ( "long" )
  ZORV_FileCopy ( "/tmp/a.txt" ; "/tmp/out" ; "Y" )
  ZORV_GetDrives
Each call is checked before it runs; after a failed call its error is shown.
Commands:
  list            the functions and their prototypes
  describe NAME   a function's prototype, description and argument count
  help            this text
  quit            end the session (also exit, or Ctrl-D)
Tab completes function names and commands. The history is kept in
)";

// Serves completion only. runShell compares the typed line with its own literals, so a new command
// has to be added in both places.
const std::vector<std::string> kCommands{"describe", "exit", "help", "list", "quit"};

// The words that Tab completes: set for the session, read by the generator.
std::vector<std::string>* gCompletionWords = nullptr;

// Called repeatedly for one Tab press: state 0 starts a new search, later calls resume at the
// static index until nullptr ends the list. With "de" the first call answers "describe"; an empty
// text matches every word.
char* completionGenerator(const char* text, int state) {
    static size_t next;
    if (state == 0) next = 0;
    const size_t length = std::strlen(text);
    while (gCompletionWords && next < gCompletionWords->size()) {
        const std::string& word = (*gCompletionWords)[next++];
        // The library frees each match with free(), hence a strdup copy rather than a pointer into
        // the word list.
        if (word.compare(0, length, text) == 0) return ::strdup(word.c_str());
    }
    return nullptr;
}

char** complete(const char* text, int /*start*/, int /*end*/) {
    rl_attempted_completion_over = 1; // names only, never file names
    return rl_completion_matches(text, completionGenerator);
}

// For "  list \r" first is 2 and the last kept character is at 5, so 4 characters are taken. The
// early return for a blank string guarantees that the second search finds something.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Loads the last kHistoryKept lines of the history file into libedit.
void loadHistory(const std::string& path) {
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        // Keeps a sliding window while reading: of 1200 lines, the first 200 are dropped and the
        // rest stay in order, oldest first. A file that cannot be opened simply yields no lines.
        if (lines.size() > kHistoryKept) lines.pop_front();
    }
    for (const auto& line : lines)
        add_history(line.c_str());
}

bool prepareHistoryFolder(const std::string& path) {
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    fs::create_directories(folder, ec);
    // The error code decides, not the return value of create_directories, which is also false when
    // the folder already exists.
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
    return true;
}

void appendHistory(const std::string& path, const std::string& line) {
    // A newly created history file gets no group or other permissions. The temporary stream is
    // closed at the end of its statement, so the file exists before the old mask returns.
    const mode_t old = ::umask(077);
    std::ofstream(path, std::ios::app) << line << '\n';
    ::umask(old);
}

// Whether the line calls a function one of whose parameters is a password.
bool holdsPassword(const std::string& line, const PluginHost& host) {
    try {
        // The line number is arbitrary here, since a syntax error is caught below and its position
        // is not used.
        auto call = parseCallLine(line, 1);
        if (!call) return false;
        auto registered = host.findFunction(call->function);
        return registered && registered->prototype.find("password") != std::string::npos;
    } catch (const SyntaxError&) {
        // Not a call: kept out as well when it names any such function.
        for (const auto& f : host.functions()) {
            // A plain substring search, because a line that failed to parse has no function name
            // to look up. A call with a missing quote is therefore still recognised by the name in
            // it.
            if (f.prototype.find("password") != std::string::npos && line.find(f.name) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
}

void list(Session& session, std::ostream& out) {
    for (const auto& f : session.host().functions())
        out << (session.json() ? functionJson(f, false) : f.prototype) << '\n';
}

void describe(Session& session, const std::string& name, std::ostream& out, std::ostream& err) {
    auto f = session.host().findFunction(name);
    if (!f) {
        err << "no function " << name << " is registered; \"list\" shows them\n";
        return;
    }
    if (session.json()) {
        out << functionJson(*f, false) << '\n';
        return;
    }
    out << f->prototype << '\n';
    if (f->description && !f->description->empty()) out << *f->description << '\n';
    out << "function id " << f->id << ", ";
    // A negative maximum means no upper bound. Bounds 1 and -1 print "1 or more arguments", 1 and
    // 1 "1 argument", 1 and 3 "1 to 3 arguments".
    if (f->maxArgs < 0) {
        out << f->minArgs << " or more arguments\n";
    } else if (f->minArgs == f->maxArgs) {
        out << f->minArgs << (f->minArgs == 1 ? " argument\n" : " arguments\n");
    } else {
        out << f->minArgs << " to " << f->maxArgs << " arguments\n";
    }
}

} // namespace

std::string historyPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts; a relative or empty value falls through to HOME.
    if (state && *state == '/') return std::string(state) + "/tessaline/history";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.local/state/tessaline/history";
    return "";
}

int runShell(Session& session, std::ostream& out, std::ostream& err) {
    std::vector<std::string> words = kCommands;
    for (const auto& f : session.host().functions())
        words.push_back(f.name);
    // Points at a local vector, so it must be reset before this function returns.
    gCompletionWords = &words;
    rl_readline_name = "tessaline";
    rl_attempted_completion_function = complete;

    // Read from a pipe or a file, the session is a script that goes on after a
    // failed line: no greeting, no prompt (libedit shows none), no history.
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    using_history();
    const std::string history = interactive ? historyPath() : "";
    // A folder that cannot be made only turns the history file off; the session still runs.
    const bool keepHistory = !history.empty() && prepareHistoryFolder(history);
    if (keepHistory) loadHistory(history);

    if (interactive && !session.json()) out << "Tessaline session: \"help\" shows what you can type, Ctrl-D ends it.\n";
    int lineNumber = 0;
    while (true) {
        // readline writes the prompt itself, so buffered results must go out first to appear above
        // it.
        out.flush();
        err.flush();
        char* raw = readline(kPrompt);
        if (raw == nullptr) {
            if (interactive) out << '\n'; // the line after the prompt that Ctrl-D left
            break;
        }
        const std::string line = trimmed(raw);
        std::free(raw);
        // Counted before the blank test, so the number given to the parser matches the line's
        // place in the input.
        ++lineNumber;
        if (line.empty()) continue;
        add_history(line.c_str());
        // Written before the line is acted on, so "quit" and calls that fail are recorded too.
        if (keepHistory && !holdsPassword(line, session.host())) appendHistory(history, line);

        if (line == "quit" || line == "exit") break;
        if (line == "help") {
            const std::string text =
                kShellHelp + std::string("  ") + (keepHistory ? history : "(nowhere: not kept in this session)") + "\n";
            out << (session.json() ? JsonObject().text("type", "help").text("text", text).str() + "\n" : text);
            continue;
        }
        if (line == "list") {
            list(session, out);
            continue;
        }
        if (line == "describe" || line.rfind("describe ", 0) == 0) {
            // Skips the 8 letters of "describe"; the bare command leaves an empty name, which is
            // reported below.
            const std::string name = trimmed(line.substr(8));
            if (name.empty()) {
                err << "describe needs a function name, as in: describe ZORV_FileCopy\n";
            } else {
                describe(session, name, out, err);
            }
            continue;
        }
        try {
            auto call = parseCallLine(line, lineNumber);
            if (!call) continue;
            checkCalls({*call}, session.host());
            session.run(*call, false, out, err);
        } catch (const SyntaxError& e) {
            err << "column " << e.column << ": " << e.what() << '\n';
        } catch (const UsageError& e) {
            // The specific handlers must stand before the one for std::exception, their base, or
            // it would take their errors and hide the message.
            err << e.what() << '\n';
        } catch (const std::bad_alloc&) {
            err << "the plug-in ran out of host memory\n";
        } catch (const std::exception&) {
            err << "a host call inside the plug-in failed\n";
        }
    }
    gCompletionWords = nullptr;
    // Failed calls do not change the exit status of a session; their errors have already been
    // printed.
    return kExitOk;
}

} // namespace tessaline
