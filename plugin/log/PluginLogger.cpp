// The diagnostic log file. Lines are appended through descriptors opened for
// each line; the folder walk goes down from the root by descriptor, creating
// what is missing, and leaves the process's working directory alone. What
// stands at the log's name is taken only when it is the caller's own regular
// file: anything else there (a link, a folder, a fifo, another user's file)
// makes every line and every clearing silently not happen, as a log that cannot
// be opened does.
#include "log/PluginLogger.h"

#include "platform/desktop/UserFolders.h"

#include <algorithm>
#include <ctime>
#include <utility>
#include <vector>

// Appends timestamped, indented lines to a log file and brackets a session with start and end
// markers. Every message ends in writeLineAtDepth, which walks to the log folder and opens the
// file anew, so a changed path applies from the next line. The shared depth_ sets the indent, so
// EnteringFunction and ExitingFunction must be called in pairs. An empty path turns writing off.
PluginLogger* m_pl = nullptr;

namespace {

constexpr std::string_view kStartMarker = "************* SESSION STARTED *************";
constexpr std::string_view kEndMarker = "************* SESSION ENDED *************";
constexpr std::string_view kClearedMarker = "************* CONTENT CLEARED *************";

std::string localTimestamp() {
    const std::time_t now = std::time(nullptr);
    char stamp[64] = {};
    // If the local time cannot be had, the zero-filled buffer gives an empty stamp and the line is
    // still written.
    if (const std::tm* local = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", local);
    return stamp;
}

// The components of the walk, in order: empty ones skipped, nothing from
// "LogFile.txt" on.
std::vector<std::string> walkComponents(std::string_view path) {
    // "/a//b/LogFile.txt" gives "a" and "b": the leading and doubled slashes produce empty
    // components, and the file name ends the loop.
    std::vector<std::string> components;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (component == kLogFileName) break;
        if (!component.empty()) components.emplace_back(component);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return components;
}

} // namespace

PluginLogger::PluginLogger(std::string loggerName, std::string logPath) : loggerName_(std::move(loggerName)) {
    // Reads the member, because the parameter has already been moved from. The path must be set
    // before the start marker is written.
    logPath_ = logPath.empty() ? CreateDefaultPath(loggerName_) : std::move(logPath);
    WriteLine(kStartMarker);
}

PluginLogger::~PluginLogger() {
    // The open only tests that the log can be reached; WriteLine uses descriptors of its own, not
    // fileHandle_.
    if (OpenLogFile()) WriteLine(kEndMarker);
    CloseLogFile();
}

platform::Descriptor PluginLogger::GetIntoLogDirectory() const {
    platform::Descriptor folder = platform::openRootFolder();
    for (const std::string& component : walkComponents(logPath_)) {
        platform::Descriptor next = platform::enterOrCreateFolder(folder, component);
        if (!next.isOpen()) break; // the walk stops where a folder can be neither entered nor made
        folder = std::move(next);
    }
    return folder;
}

void PluginLogger::writeLineAtDepth(int64_t depth, std::string_view text) {
    if (logPath_.empty()) return;
    const platform::Descriptor folder = GetIntoLogDirectory();
    // Opened through the walked folder, this descriptor decides whether to go on; the text itself
    // goes through the one opened by the full path.
    const platform::Descriptor inFolder =
        platform::openFileIn(folder, std::string(kLogFileName), platform::FileOpening::ReadAppend);
    if (!inFolder.isOpen()) return;
    const platform::Descriptor logFile = platform::openPathFromRootForAppend(logPath_);

    std::string line = localTimestamp();
    // Depth 0 gives one tab and depth 2 gives three. The lower limit of 1 keeps a negative depth
    // from becoming a huge count in the cast.
    line.append(static_cast<size_t>(std::max<int64_t>(depth + 1, 1)), '\t');
    line.append(text);
    line.push_back('\n');
    platform::writeAll(logFile, line); // a line that cannot be written is simply missing
}

void PluginLogger::WriteLine(std::string_view text) { writeLineAtDepth(depth_, text); }

void PluginLogger::EnteringFunction(std::string_view functionName) {
    WriteLine(std::string("FUNCTION ENTER: ").append(functionName));
    // Raised after the enter line and lowered before the exit line, so the two stand at the same
    // indent with the body one tab deeper.
    ++depth_;
}

void PluginLogger::ExitingFunction(std::string_view functionName) {
    --depth_;
    WriteLine(std::string("FUNCTION EXIT: ").append(functionName));
}

void PluginLogger::WriteParameter(std::string_view parameterName, std::string_view value) {
    // One level up, so parameters line up with the enter line of their function.
    writeLineAtDepth(depth_ - 1, std::string("PARAM: ").append(parameterName).append(" VAL: ").append(value));
}

void PluginLogger::ClearLog() {
    if (logPath_.empty()) return;
    platform::Descriptor emptied =
        platform::openFileIn(GetIntoLogDirectory(), std::string(kLogFileName), platform::FileOpening::Truncate);
    if (!emptied.isOpen()) return;
    // Closed before the marker is appended, so the marker becomes the first line of the emptied
    // file.
    emptied.close();
    WriteLine(kClearedMarker);
}

bool PluginLogger::OpenLogFile() {
    if (logPath_.empty()) return fileHandle_.isOpen();
    fileHandle_ =
        platform::openFileIn(GetIntoLogDirectory(), std::string(kLogFileName), platform::FileOpening::ReadAppend);
    return fileHandle_.isOpen();
}

void PluginLogger::CloseLogFile() { fileHandle_.close(); }

// Only stores the path: nothing is moved, and no marker is written to either file.
void PluginLogger::SetLogPath(std::string path) { logPath_ = std::move(path); }

std::string PluginLogger::CreateDefaultPath(const std::string& loggerName) {
    const std::string desktop = platform::desktopFolder();
    if (desktop.empty()) return {};
    const platform::Descriptor brakken = platform::enterOrCreateFolder(platform::openFolder(desktop), "BRAKKEN");
    const platform::Descriptor named = platform::enterOrCreateFolder(brakken, loggerName);
    // The folders must exist before the path is handed out; the file itself is not created here.
    // An empty answer leaves the logger silent.
    if (!named.isOpen()) return {};
    return desktop + "/BRAKKEN/" + loggerName + "/" + std::string(kLogFileName);
}
