// The diagnostic log: one timestamped, tab-indented line per event in a file
// named "LogFile.txt". Every line opens and closes the file, so others may read,
// move or delete it at any time. Every failure is silent, and the log never
// changes the working directory of the host.
#pragma once

#include "platform/items/FolderDescriptors.h"

#include <cstdint>
#include <string>
#include <string_view>

class PluginLogger {
public:
    // Takes `logPath`, or the default path under the Desktop when it is empty,
    // then writes the start marker.
    PluginLogger(std::string loggerName, std::string logPath);
    // Writes the end marker when the log file can be opened.
    ~PluginLogger();
    PluginLogger(const PluginLogger&) = delete;
    PluginLogger& operator=(const PluginLogger&) = delete;

    void WriteLine(std::string_view text);
    // The entered line at the current depth, then one level deeper.
    void EnteringFunction(std::string_view functionName);
    // One level shallower, then the left line.
    void ExitingFunction(std::string_view functionName);
    // The parameter line one level shallower than the current depth.
    void WriteParameter(std::string_view parameterName, std::string_view value);
    // Empties the log file and writes the cleared marker.
    void ClearLog();

    // Walks to the log folder and holds "LogFile.txt" open; whether it is held.
    bool OpenLogFile();
    void CloseLogFile();
    void SetLogPath(std::string path);

    // The folder walk: the deepest folder of the log path that could be entered
    // or created, walked from the root.
    platform::Descriptor GetIntoLogDirectory() const;
    // "<Desktop>/BRAKKEN/<loggerName>/LogFile.txt", creating its two folders;
    // "" when either can be neither found nor created.
    static std::string CreateDefaultPath(const std::string& loggerName);

    const std::string& logPath() const { return logPath_; }

private:
    void writeLineAtDepth(int64_t depth, std::string_view text);

    int64_t depth_ = 0;
    std::string logPath_;
    std::string loggerName_;
    platform::Descriptor fileHandle_;
};

// The one log object; null while logging is off.
extern PluginLogger* m_pl;

// The file name that ends every log path and stops the folder walk.
inline constexpr std::string_view kLogFileName = "LogFile.txt";
