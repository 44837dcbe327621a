// The examples of a Markdown document: each fenced block that holds lines
// starting "$ " is one example, a list of commands each followed by the output
// the document shows for it. A command whose line opens a here-document
// (<<'END') takes the lines up to END with it. A document may state a fixture:
// the ```sh block right after a line "<!-- fixture -->", run before each of its
// examples in a fresh folder. Reading only: running them is the test's part.
#pragma once

#include <string>
#include <vector>

namespace tessaline::test {

struct DocCommand {
    std::string command; // without the "$ ", here-document lines included
    std::string output;  // the lines shown after it, each ending in a line feed
};

struct DocExample {
    std::string name;     // document and line, for instance "functions_md_line_23"
    std::string document; // its path relative to the top of the tree
    int line = 0;         // of the block's first "$ " line
    std::string fixture;  // the document's fixture script, empty when it states none
    std::vector<DocCommand> commands;
};

// The examples of one document (its path relative to `root`).
std::vector<DocExample> readDocExamples(const std::string& root, const std::string& document);

// The examples of README.md and of every docs/*.md, in name order.
std::vector<DocExample> readAllDocExamples(const std::string& root);

// What may differ from machine to machine, masked the same way in the shown and
// the actual output: date-times, and every number in the output of a command
// that measures a drive.
std::string masked(const std::string& command, std::string output);

} // namespace tessaline::test
