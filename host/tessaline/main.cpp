// tessaline: the host program. Loads the Tessaline bundle into the host runtime
// and calls its functions from the command line, from call scripts, or in the tour.
#include "CallScript.h"
#include "ElapsedTime.h"
#include "FunctionJson.h"
#include "Json.h"
#include "ScriptCheck.h"
#include "Session.h"
#include "Shell.h"
#include "Tour.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tessaline;

namespace {

// Printed for --help without a verb, for "help" alone, for words without a text of their own, and
// on standard error when no verb is given off a terminal. In this and the other raw strings a
// closing parenthesis directly followed by a double quote would end the literal early. Nothing
// ties the numbers quoted here to the code: the default interface version comes from
// SessionOptions, since the parser sets it only when the option is given.
constexpr const char* kProgramHelp = R"(Usage: tessaline [OPTIONS] [VERB [ARGUMENTS]]

The host for the Tessaline plug-in: loads its bundle and calls its functions.
On a terminal, without a verb, it starts an interactive session.

Verbs:
  call NAME [ARG...]    call one function with text arguments
  run [FILE|-]          run calls, one per line, in calculation syntax
  step NAME [ARG...]    call a function through its registered script step
  list                  show every registration (functions and script steps)
  string N              ask the plug-in for its string N (the get-string message)
  tour                  a short guided sequence of calls in a scratch folder
  shell                 an interactive session (line editing, history, completion)
  help [VERB]           this text, or the help of VERB (as "tessaline VERB --help")

Options (before the verb, or after it for run, list, string, tour and shell;
"--option=value" works too, and "--" ends the options):
  --bundle PATH             the plug-in bundle (default: $TESSALINE_BUNDLE, else
                            the Tessaline.fmplugin beside this program, else the
                            installed one)
  --interface-version N     the host interface version to announce (default 62)
  --json                    one JSON object per line on standard output
  -h, --help                this text; "tessaline VERB --help" for a verb
  -V, --version             the program's version

Results go to standard output, errors to standard error. On a terminal a call
that runs longer than a second shows its elapsed time on standard error.

Exit status: 0 success; 1 a function answered "!!ERROR!!" (the error is printed
on standard error as "error N: MESSAGE"); 2 a fault of the request (unknown
function, argument count refused by the host, syntax error, bundle missing or
interface version refused); 3 a host failure inside the plug-in.
)";

// The last sentence is kept by parseCommandLine, which stops reading options once NAME has been
// stored; an option placed between "call" and NAME still counts as one.
constexpr const char* kCallHelp = R"(Usage: tessaline [OPTIONS] call NAME [ARG...]

Calls the function NAME once with the arguments as texts and prints its result:
texts as they are, numbers in plain decimal, timestamps as YYYY-MM-DD HH:MM:SS.
When the result is "!!ERROR!!" the last error follows on standard error as
"error N: MESSAGE" and the exit status is 1. A count of arguments outside the
function's registered bounds is refused with exit status 2.
Everything after NAME is an argument, also when it starts with "-".
)";

// The raw string prints the escapes as they stand, backslashes included. The promise that nothing
// runs after a fault rests on doRun parsing and checking all calls before its loop.
constexpr const char* kRunHelp = R"(Usage: tessaline [OPTIONS] run [FILE|-]

Runs calls from FILE (standard input when FILE is "-" or missing) in one loaded
plug-in, one call a line, in calculation syntax:

  ZORV_FileCopy ( "/a/b.txt" ; "/c" ; "Y" )
  ZORV_GetLastError ( "number" )
  ZORV_GetDrives

Text literals stand in double quotes, with the escapes \" \\ \n \t and the
character ¶ for a line feed; numbers stand bare; ";" separates arguments.
Blank lines and lines starting with "#" or "//" are skipped. The whole script is
read and checked first: a syntax error, an unknown function or an argument
count outside the function's registered bounds names its line and column, and
nothing runs. Each result is printed on its own line; the error state carries
from line to line.
With --json each call prints
  {"line":N,"call":"...","function":"...","kind":"text|number|timestamp","result":"..."}
with an "error" object added when the result is "!!ERROR!!".
Exit status 1 when any call answered "!!ERROR!!".
)";

constexpr const char* kStepHelp = R"(Usage: tessaline [OPTIONS] step NAME [ARG...]

Calls the function NAME through its registered script step (interface version
57 and later register script steps), with the arguments as texts.
)";

// The column order repeats what doList writes, so a change to either belongs in both.
constexpr const char* kListHelp = R"(Usage: tessaline [OPTIONS] list

Shows every registration. Functions, one a line, tab-separated:
  function ID NAME PROTOTYPE DESCRIPTION MIN MAX FLAGS
Script steps:
  step ID NAME DEFINITION
With --json, one object per registration with "type":"function" or "step".
)";

// The range is enforced in doString and the default buffer size is the initial value of
// Request::capacity; both are repeated here by hand.
constexpr const char* kStringHelp = R"(Usage: tessaline [OPTIONS] string N [--capacity C]

Sends the get-string message for request N (0 to 255) with a buffer of C UTF-16
units (default 1024) and prints what the plug-in wrote there.
)";

constexpr const char* kTourHelp = R"(Usage: tessaline [OPTIONS] tour [--keep]

Runs a short guided sequence of calls in a fresh scratch folder, printing each
call and its result. The scratch folder is removed afterwards, also after
Ctrl-C, unless --keep is given. Calls that open a panel or a document are
skipped when no display is present; before each of them the tour says what to
do. With --json every line is a JSON object: "type" is "scratch", "heading",
"note", "skipped" or "kept", or the line is a call's outcome as in "run".
)";

constexpr const char* kShellHelp = R"(Usage: tessaline [OPTIONS] shell

An interactive session: type calls in the syntax of "tessaline run", one a line.
Line editing and history (kept in $XDG_STATE_HOME/tessaline/history, else
~/.local/state/tessaline/history; lines that hold a password are not kept),
Tab completes function names, and file names inside a text in double quotes.
Ctrl-C drops the line being typed; during a call it stops the call's helper
program (compression, encryption, a chooser) and the session goes on; Ctrl-D
ends the session. Type "help" in the session for its commands.
"tessaline" alone on a terminal starts the same session.
)";

// The command line as parsed, before its verb is known to exist or its argument count is checked.
// args holds what follows the verb, so for call and step args[0] is the function name. The parser
// accepts keep only for tour and capacity only for string; otherwise they hold their defaults.
struct Request {
    SessionOptions session;
    std::string verb;
    std::vector<std::string> args;
    bool help = false;
    bool version = false;
    bool keep = false;
    int capacity = 1024;
};

// Reads the whole text as a decimal int or throws UsageError, with `what` naming the faulty value
// in the message. Leading blanks and a sign pass, as strtol takes them; anything after the digits
// does not, so "12" gives 12 and "12x" is refused.
int parseInt(const std::string& text, const std::string& what) {
    char* end = nullptr;
    // strtol reports overflow through errno but leaves it alone on success, so an old value must
    // be cleared first.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol then stops at the terminator, just as after a complete
    // number. The INT32 bounds matter where long has 64 bits: 3000000000 is converted without an
    // error there and would not survive the cast to int.
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        throw UsageError(what + " must be a whole number, not \"" + text + "\"");
    }
    return static_cast<int>(value);
}

// Makes one pass from left to right, so an option is judged by what has been read before it, and a
// repeated option keeps its last value. Faults of the options are thrown as UsageError; whether
// the verb exists is left to dispatch.
Request parseCommandLine(int argc, char** argv) {
    Request r;
    const char* envBundle = std::getenv("TESSALINE_BUNDLE");
    // An empty variable counts as unset. This is only the starting value; a later --bundle
    // replaces it.
    r.session.bundle = envBundle && *envBundle ? envBundle : defaultBundlePath();
    bool takesRawArgs = false; // call and step: everything after NAME is an argument
    bool optionsEnded = false; // after "--"
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Computed anew for each word. In "call --json F --json" the first --json is an option
        // because args is still empty; once F is stored, the second one is passed to the function
        // as text. The same holds for "--", which after NAME is an ordinary argument.
        const bool rawTail = optionsEnded || (takesRawArgs && !r.args.empty());
        if (!rawTail && a == "--") {
            optionsEnded = true;
            continue;
        }
        // Matches the prefix only. A lone "-" therefore falls through to the arguments, which is
        // how "run -" reaches doRun, and so does "-1", which doString then refuses by its range.
        if (!rawTail && a.rfind("--", 0) == 0) {
            // --name VALUE or --name=VALUE
            const size_t equals = a.find('=');
            // Without "=" the position is npos and substr yields the whole word. Only the first
            // "=" splits, so a value may contain more of them: "--bundle=/a=b" gives the path
            // "/a=b".
            const std::string name = a.substr(0, equals);
            const bool inlineValue = equals != std::string::npos;
            // Taking the value from the next word advances the loop's own i, so that word is not
            // parsed again, even when it begins with "--". Call it at most once per option.
            auto value = [&]() -> std::string {
                if (inlineValue) return a.substr(equals + 1);
                if (i + 1 >= argc) throw UsageError(name + " needs a value");
                return argv[++i];
            };
            // Refuses "--json=1" and the like, so that a value is not silently dropped.
            auto flag = [&]() {
                if (inlineValue) throw UsageError(name + " takes no value");
            };
            if (name == "--bundle") {
                r.session.bundle = value();
            } else if (name == "--interface-version") {
                r.session.interfaceVersion = parseInt(value(), name);
            } else if (name == "--json") {
                flag();
                r.session.json = true;
            } else if (name == "--help") {
                flag();
                r.help = true;
            } else if (name == "--version") {
                flag();
                r.version = true;
            } else if (name == "--capacity" && r.verb == "string") {
                // The verb must already have been read: "string 3 --capacity 64" is accepted,
                // while "--capacity 64 string 3" ends as an unknown option. --keep follows the
                // same rule with tour.
                r.capacity = parseInt(value(), name);
            } else if (name == "--keep" && r.verb == "tour") {
                flag();
                r.keep = true;
            } else {
                throw UsageError("unknown option " + name);
            }
        } else if (!rawTail && a == "-h") {
            r.help = true;
        } else if (!rawTail && a == "-V") {
            r.version = true;
        } else if (r.verb.empty()) {
            // The first word that is not an option becomes the verb, also after "--". It is stored
            // unchecked, so "--help" or "--version" beside an unknown verb is still answered.
            r.verb = a;
            takesRawArgs = r.verb == "call" || r.verb == "step";
        } else {
            r.args.push_back(a);
        }
    }
    return r;
}

// Must agree with dispatch and helpFor. A verb absent here is refused before dispatch looks for
// its handler; one added here without a branch in dispatch would fall through to the tour.
bool isVerb(const std::string& word) {
    for (const char* verb : {"call", "run", "step", "list", "string", "tour", "shell", "help"}) {
        if (word == verb) return true;
    }
    return false;
}

// Falls back to the program's text for an empty verb, for "help" and for unknown words. Callers
// that want an unknown verb refused test it with isVerb first, as doHelp does.
const char* helpFor(const std::string& verb) {
    if (verb == "call") return kCallHelp;
    if (verb == "run") return kRunHelp;
    if (verb == "step") return kStepHelp;
    if (verb == "list") return kListHelp;
    if (verb == "string") return kStringHelp;
    if (verb == "tour") return kTourHelp;
    if (verb == "shell") return kShellHelp;
    return kProgramHelp;
}

// "tessaline help VERB" is "tessaline VERB --help"; "tessaline help" the program's own.
int doHelp(const Request& r) {
    if (r.args.size() > 1) throw UsageError("help takes one verb at most; see tessaline --help");
    // Stricter than the option: "help foo" is a fault of the request, whereas "foo --help" prints
    // the program's text and succeeds.
    if (!r.args.empty() && !isVerb(r.args[0])) {
        throw UsageError("unknown verb \"" + r.args[0] + "\"; see tessaline --help");
    }
    std::cout << helpFor(r.args.empty() ? "" : r.args[0]);
    return kExitOk;
}

// Both bounds are inclusive and count the words after the verb, so (0, 1) lets run stand alone or
// with one file.
void expectArgs(const Request& r, size_t min, size_t max) {
    if (r.args.size() < min || r.args.size() > max) {
        throw UsageError(std::string("wrong number of arguments for ") + r.verb + "; see tessaline " + r.verb +
                         " --help");
    }
}

// Serves both call and step; asStep only selects the route inside Session::run. The arguments skip
// the script parser and become text values as typed, so a quote or a semicolon in them has no
// special meaning.
int doCall(Session& s, const Request& r, bool asStep) {
    if (r.args.empty()) throw UsageError(r.verb + " needs a function name");
    ScriptCall call;
    call.function = r.args[0];
    call.source = r.args[0];
    for (size_t i = 1; i < r.args.size(); ++i)
        call.args.push_back(Value::fromUtf8(r.args[i]));
    // run answers true when the call failed, hence the error status on the true branch.
    return s.run(call, asStep, std::cout, std::cerr) ? kExitFunctionError : kExitOk;
}

// The whole of a script file; a folder, or anything that cannot be read to its
// end, is a fault of the request with the system's reason.
std::string readScript(const std::string& path) {
    auto refused = [&](int error) { return UsageError("cannot read " + path + ": " + std::strerror(error)); };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw refused(errno);
    std::string text;
    // Errors are collected here instead of thrown at once, so that the descriptor is closed on
    // these paths and close cannot overwrite the errno to be reported.
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a folder for reading succeeds, so it has to be recognised here; the code gives
        // the same message as a failed read of a folder would.
        error = EISDIR;
    } else {
        char buffer[65536];
        while (true) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal may interrupt a read before any data arrives; that is neither an error nor
            // the end of the file, so the read is repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            text.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    if (error != 0) throw refused(error);
    return text;
}

// Works in two phases, first reading and checking the whole script, then running it in the one
// session. An unreadable file leaves as UsageError for main to report, while a fault in the script
// is printed here because it carries a position.
int doRun(Session& s, const Request& r) {
    expectArgs(r, 0, 1);
    const bool fromStandardInput = r.args.empty() || r.args[0] == "-";
    // Faults in the script are named as compilers name them: FILE:LINE:COLUMN.
    const std::string name = fromStandardInput ? "-" : r.args[0];
    std::string text;
    if (fromStandardInput) {
        // Empty input sets the fail bit on this stream, but str() still answers an empty text, so
        // the state is not tested.
        std::ostringstream in;
        in << std::cin.rdbuf();
        text = in.str();
    } else {
        text = readScript(name);
    }
    std::vector<ScriptCall> calls;
    try {
        calls = parseCallScript(text);
        // Every call is checked against the registrations before the first one runs.
        checkCalls(calls, s.host());
    } catch (const SyntaxError& e) {
        std::cerr << name << ':' << e.line << ':' << e.column << ": " << e.what() << '\n';
        return kExitUsage;
    }
    bool anyFailed = false;
    // run stands left of ||, so it is evaluated even after an earlier failure. With the operands
    // swapped, the first failed call would keep all later ones from running.
    for (const auto& call : calls)
        anyFailed = s.run(call, false, std::cout, std::cerr) || anyFailed;
    return anyFailed ? kExitFunctionError : kExitOk;
}

int doList(Session& s, const Request& r) {
    expectArgs(r, 0, 0);
    for (const auto& f : s.host().functions()) {
        if (s.json()) {
            std::cout << functionJson(f, true) << '\n';
        } else {
            // A function without a description still gets its tab, so MIN, MAX and FLAGS stay in
            // the same columns.
            std::cout << "function\t" << f.id << '\t' << f.name << '\t' << f.prototype << '\t'
                      << f.description.value_or("") << '\t' << f.minArgs << '\t' << f.maxArgs << '\t' << f.flags
                      << '\n';
        }
    }
    for (const auto& st : s.host().steps()) {
        if (s.json()) {
            std::cout << JsonObject()
                             .text("type", "step")
                             .text("pluginId", st.pluginId)
                             .number("id", st.id)
                             .text("name", st.name)
                             .text("definition", st.definition)
                             .text("description", st.description)
                             .number("flags", st.flags)
                             .str()
                      << '\n';
        } else {
            // The plain line is shorter than the JSON object, which also carries the plug-in id,
            // the description and the flags.
            std::cout << "step\t" << st.id << '\t' << st.name << '\t' << st.definition << '\n';
        }
    }
    return kExitOk;
}

int doString(Session& s, const Request& r) {
    expectArgs(r, 1, 1);
    int request = parseInt(r.args[0], "the string number");
    // Must come before the cast to uint8_t, which would turn 256 into 0 and ask for a different
    // string without notice.
    if (request < 0 || request > 255) throw UsageError("the string number must be 0 to 255");
    std::string text = toUtf8(s.host().getString(static_cast<uint8_t>(request), r.capacity, u'\0'));
    if (s.json()) {
        std::cout << JsonObject().number("request", request).number("capacity", r.capacity).text("text", text).str()
                  << '\n';
    } else {
        std::cout << text << '\n';
    }
    return kExitOk;
}

void printVersion(bool json) {
    if (json) {
        std::cout << JsonObject().text("program", "tessaline").text("version", TESSALINE_VERSION).str() << '\n';
    } else {
        std::cout << "tessaline " << TESSALINE_VERSION << '\n';
    }
}

// Takes the request by value because it fills in the verb and the elapsed-time setting. Help is
// answered before a Session is built; each other verb shares the one built here, and its argument
// count is checked only after that.
int dispatch(Request r) {
    if (r.verb.empty()) r.verb = "shell"; // only reached on a terminal
    if (!isVerb(r.verb)) throw UsageError("unknown verb \"" + r.verb + "\"; see tessaline --help");
    if (r.verb == "help") return doHelp(r);
    // Has to be set before the Session is constructed from these options. It looks at standard
    // error, where the elapsed time is shown, so redirecting the results alone does not turn it
    // off.
    r.session.showElapsed = standardErrorIsTerminal();
    Session session(r.session);
    if (r.verb == "call") return doCall(session, r, false);
    if (r.verb == "step") return doCall(session, r, true);
    if (r.verb == "run") return doRun(session, r);
    if (r.verb == "list") return doList(session, r);
    if (r.verb == "string") return doString(session, r);
    // Only shell and tour get this far, and neither takes arguments.
    expectArgs(r, 0, 0);
    if (r.verb == "shell") return runShell(session, std::cout, std::cerr);
    return runTour(session, r.keep, std::cout, std::cerr);
}

} // namespace

// Turns every outcome into an exit status. Help is tested before version, so it wins when both are
// given, and both are answered without building a Session.
int main(int argc, char** argv) {
    try {
        Request r = parseCommandLine(argc, argv);
        if (r.help) {
            std::cout << helpFor(r.verb);
            return kExitOk;
        }
        if (r.version) {
            printVersion(r.session.json);
            return kExitOk;
        }
        // Without a terminal there is nobody to type into a shell, so a bare "tessaline" in a pipe
        // prints the help on standard error and exits as a faulty request.
        if (r.verb.empty() && ::isatty(STDIN_FILENO) != 1) {
            std::cerr << helpFor(r.verb);
            return kExitUsage;
        }
        return dispatch(std::move(r));
    } catch (const UsageError& e) {
        std::cerr << "tessaline: " << e.what() << '\n';
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        std::cerr << "tessaline: the plug-in ran out of host memory\n";
        return kExitHostFailure;
    } catch (const std::exception& e) {
        // The host's own failure is a bare std::exception; anything else that
        // escaped the plug-in says what it was.
        if (typeid(e) == typeid(std::exception)) {
            std::cerr << "tessaline: a host call inside the plug-in failed\n";
        } else {
            std::cerr << "tessaline: the plug-in raised an exception: " << e.what() << '\n';
        }
        return kExitHostFailure;
    }
}
