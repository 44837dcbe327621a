// What the file-operation tests share: "{d}" placeholders for the case's
// folder, the description of what a path holds, and the search for hidden
// work-in-progress items that an operation must never leave behind.
#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace tessaline::test {

// Every "{d}" in the text replaced by the folder.
std::string inFolder(const std::string& text, const std::string& folder);
std::vector<std::string> inFolder(const std::vector<std::string>& texts, const std::string& folder);

// A call through the function's script step, which the host makes with any
// number of parameters (the calculation form refuses a count outside its bounds).
Value callThroughStep(PluginHost& host, const std::string& name, const std::vector<std::string>& args);

// What stands at the path: "file:CONTENT", "folder", "link:TARGET" or "none".
std::string holding(const std::string& path);

// A path below a root and what it must hold afterwards (in holding's form).
struct Holding {
    std::string path;
    std::string holds;
};
void expectHoldings(const std::string& root, const std::vector<Holding>& expected);

// One case of a table of calls on a small tree: the function (a ZORV_ name, or a
// word that the table's test reads as several), its arguments ("{d}" stands for
// the case's folder), the error number (0: success), what the tree holds after,
// and whether the call goes through the function's script step (which takes a
// count of parameters that the calculation form refuses).
enum class CallPath { Calculation, ScriptStep };
struct TreeCase {
    const char* name;
    const char* function;
    std::vector<std::string> args;
    int number;
    std::vector<Holding> afterwards;
    CallPath path = CallPath::Calculation;
};

// The tests of such tables, through the real host and bundle.
class TreeCaseTest : public PluginTest {
protected:
    // Makes the case's call of `function` (its own, or one that its word
    // stands for) on the tree in `folder`, and checks the answer (the number 0,
    // or the case's error), what the tree holds after, and that no work item
    // is left. The answer, for what else a table checks.
    Value runTreeCase(const TreeCase& c, const std::string& function, const std::string& folder);
};

// The paths below `root` of items named like the operations' hidden work items.
std::vector<std::string> leftovers(const std::string& root);

// A hard link, a symbolic link, permissions and times (whole seconds) of an item.
void makeHardLink(const std::string& existing, const std::string& link);
void makeSymlink(const std::string& target, const std::string& link);
void setMode(const std::string& path, unsigned mode);
unsigned modeOf(const std::string& path);                             // the permission bits, links not followed
void setModificationTime(const std::string& path, long long seconds); // links not followed
long long modificationTimeOf(const std::string& path);                // links not followed

// The identity of the file system that holds the path.
unsigned long long deviceOf(const std::string& path);

// A folder on another file system than the temporary folder, for moves across
// file systems; empty when the machine has none that can be written.
std::string otherFileSystemRoot();

// The tessaline program run as `prlimit --fsize=BYTES tessaline ARGS`, with the
// file-size signal at its default action (ending the program): the plug-in must
// hold it off so that writing past the limit fails with "File too large".
ProcessResult runTessalineWithFileSizeLimit(unsigned long long bytes, const std::vector<std::string>& args,
                                            const std::vector<std::string>& extraEnv = {});

// A chain of `levels` folders named "d" below `root` (deeper than any path may
// be long), with a file "leaf" holding `leaf` in the deepest; built through
// descriptors. deepTreeLevels counts the chain and reads the leaf back.
void makeDeepTree(const std::string& root, int levels, const std::string& leaf);
struct DeepTree {
    int levels = 0;
    std::string leaf; // "none" when the deepest folder holds no file "leaf"
};
DeepTree deepTreeLevels(const std::string& root);
// Removes a tree of any depth (rm -rf, which walks by descriptors too).
void removeAnyDepth(const std::string& path);

// The tessaline program started with these arguments, not waited for; its
// standard streams go nowhere. waitForProgram answers its exit status, or
// 128 + the signal that ended it.
int startTessaline(const std::vector<std::string>& args);
int waitForProgram(int pid);

} // namespace tessaline::test
