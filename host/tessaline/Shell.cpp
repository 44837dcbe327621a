// The interactive session over libedit's readline interface, which is loaded
// when the session starts.
#include "Shell.h"

#include "CallScript.h"
#include "EditLine.h"
#include "FunctionJson.h"
#include "Json.h"
#include "PathCompletion.h"
#include "ScriptCheck.h"
#include "ShellKeys.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>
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
Tab completes function names and commands, and file names inside a text in
double quotes. Ctrl-C drops the line being typed; during a call it stops the
helper program of a compression, an encryption or a chooser, and the call
answers its error (other calls run to their end: a second Ctrl-C ends the
session). The history is kept in
)";

// Serves completion only. runShell compares the typed line with its own literals, so a new command
// has to be added in both places.
const std::vector<std::string> kCommands{"describe", "exit", "help", "list", "quit"};

// The words that Tab completes: set for the session, read by the generator.
std::vector<std::string>* gCompletionWords = nullptr;
// The continuations of a file name for one Tab, already fitted to the word.
std::vector<std::string> gPathCandidates;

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

char* pathGenerator(const char* /*text*/, int state) {
    static size_t next;
    if (state == 0) next = 0;
    if (next < gPathCandidates.size()) return ::strdup(gPathCandidates[next++].c_str());
    return nullptr;
}

// The byte where the character `count` of a UTF-8 line begins (libedit counts characters).
size_t byteOfCharacter(std::string_view line, int count) {
    size_t at = 0;
    for (int seen = 0; at < line.size(); ++at) {
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && seen++ == count) break;
    }
    return at;
}

char** complete(const char* text, int start, int end) {
    const EditLine& edit = editLine();
    *edit.attemptedCompletionOver = 1; // never libedit's own file names, which escape as a shell does
    *edit.completionAppendCharacter = ' ';
    const std::string_view line = *edit.lineBuffer != nullptr ? *edit.lineBuffer : "";
    const size_t endByte = byteOfCharacter(line, end);
    const size_t startByte = byteOfCharacter(line, start);
    const auto literal = openLiteralBefore(line.substr(0, endByte));
    if (!literal) return edit.completionMatches(text, completionGenerator);
    // Inside a text: file names. Each candidate stands from the literal's
    // quote; libedit replaces the word from `start`, which lies at the quote
    // or after it.
    if (startByte < literal->quote) return nullptr;
    gPathCandidates.clear();
    for (const std::string& candidate : literalCompletions(*literal))
        gPathCandidates.push_back(candidate.substr(startByte - literal->quote));
    *edit.completionAppendCharacter = '\0';
    return edit.completionMatches(text, pathGenerator);
}

// The session reads and shows UTF-8 whatever the user's locale: libedit's
// characters go through the C library's conversions, which the program's
// plain "C" locale refuses for every letter outside ASCII. Set before libedit
// starts (adding to the history starts it), for the session's time; only the
// character type, so numbers and messages stay as they are.
class Utf8Keys {
public:
    Utf8Keys() {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        if (current != nullptr) previous_ = current;
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) previous_.clear();
    }
    ~Utf8Keys() {
        if (!previous_.empty()) std::setlocale(LC_CTYPE, previous_.c_str());
    }
    Utf8Keys(const Utf8Keys&) = delete;
    Utf8Keys& operator=(const Utf8Keys&) = delete;

private:
    std::string previous_;
};

// For "  list \r" first is 2 and the last kept character is at 5, so 4 characters are taken. The
// early return for a blank string guarantees that the second search finds something.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Loads the last kHistoryKept lines of the history file into libedit.
void loadHistory(const EditLine& edit, const std::string& path) {
    std::ifstream in(path);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > kHistoryKept) lines.pop_front();
    }
    for (const auto& line : lines)
        edit.addHistory(line.c_str());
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

// The words Tab completes outside a text: the commands and every function.
std::vector<std::string> completionWords(Session& session) {
    std::vector<std::string> words = kCommands;
    for (const auto& f : session.host().functions())
        words.push_back(f.name);
    return words;
}

void configureCompletion(const EditLine& edit) {
    *edit.readlineName = "tessaline";
    *edit.attemptedCompletion = complete;
    // Words end at a space, a quote, "(" or ";", so that a function name stands
    // alone; a file name inside a text is completed from the text's quote,
    // whichever of its words libedit takes.
    static char wordBreaks[] = " \t\n\"();";
    *edit.basicWordBreaks = wordBreaks;
    *edit.completerWordBreaks = wordBreaks;
}

struct ShellHistory {
    std::string path; // empty when the session keeps none
    bool keep = false;
};

// libedit's history, with the file's last lines in it when the session is on a
// terminal and the file's folder can be made.
ShellHistory startHistory(const EditLine& edit, bool interactive) {
    edit.usingHistory();
    ShellHistory history;
    history.path = interactive ? historyPath() : "";
    history.keep = !history.path.empty() && prepareHistoryFolder(history.path);
    if (history.keep) loadHistory(edit, history.path);
    return history;
}

// The session's own commands but quit: help, list and describe NAME. False
// when the line is none of them.
bool runCommand(Session& session, const std::string& line, const ShellHistory& history, std::ostream& out,
                std::ostream& err) {
    if (line == "help") {
        const std::string text = kShellHelp + std::string("  ") +
                                 (history.keep ? history.path : "(nowhere: not kept in this session)") + "\n";
        out << (session.json() ? JsonObject().text("type", "help").text("text", text).str() + "\n" : text);
        return true;
    }
    if (line == "list") {
        list(session, out);
        return true;
    }
    if (line == "describe" || line.rfind("describe ", 0) == 0) {
        const std::string name = trimmed(line.substr(8));
        if (name.empty()) {
            err << "describe needs a function name, as in: describe ZORV_FileCopy\n";
        } else {
            describe(session, name, out, err);
        }
        return true;
    }
    return false;
}

// One line that is a call: checked, then run; whatever goes wrong is told and
// the session goes on.
void runCallLine(Session& session, const std::string& line, int lineNumber, SessionInterrupts* interrupts,
                 std::ostream& out, std::ostream& err) {
    try {
        auto call = parseCallLine(line, lineNumber);
        if (!call) return;
        checkCalls({*call}, session.host());
        if (interrupts != nullptr) interrupts->callStarts();
        session.run(*call, false, out, err);
    } catch (const SyntaxError& e) {
        err << "column " << e.column << ": " << e.what() << '\n';
    } catch (const UsageError& e) {
        err << e.what() << '\n';
    } catch (const std::bad_alloc&) {
        err << "the plug-in ran out of host memory\n";
    } catch (const std::exception&) {
        err << "a host call inside the plug-in failed\n";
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
    const EditLine& edit = editLine();
    std::vector<std::string> words = completionWords(session);
    gCompletionWords = &words;
    configureCompletion(edit);

    // Read from a pipe or a file, the session is a script that goes on after a
    // failed line: no greeting, no prompt (libedit shows none), no history.
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    const Utf8Keys keys;
    std::optional<SessionInterrupts> interrupts;
    if (interactive) {
        interrupts.emplace();
        *edit.catchSignals = 0; // Ctrl-C is the session's, never libedit's
        *edit.getcFunction = readKey;
    }
    const ShellHistory history = startHistory(edit, interactive);

    if (interactive && !session.json()) out << "Tessaline session: \"help\" shows what you can type, Ctrl-D ends it.\n";
    int lineNumber = 0;
    while (true) {
        out.flush();
        err.flush();
        if (interrupts) interrupts->beforePrompt();
        char* raw = edit.readline(kPrompt);
        if (raw == nullptr) {
            if (interactive) out << '\n'; // the line after the prompt that Ctrl-D left
            break;
        }
        const std::string line = trimmed(raw);
        std::free(raw);
        if (interrupts && interrupts->lineDropped()) continue;
        ++lineNumber;
        if (line.empty()) continue;
        edit.addHistory(line.c_str());
        if (history.keep && !holdsPassword(line, session.host())) appendHistory(history.path, line);

        if (line == "quit" || line == "exit") break;
        if (runCommand(session, line, history, out, err)) continue;
        runCallLine(session, line, lineNumber, interrupts ? &*interrupts : nullptr, out, err);
    }
    gCompletionWords = nullptr;
    return kExitOk;
}

} // namespace tessaline
