// Reading examples out of Markdown documents.
#include "DocExamples.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace tessaline::test {

namespace {

namespace fs = std::filesystem;

// Turns Markdown text into runnable examples in one pass over a document's lines. readDocExamples
// walks the fences with a single index, adds fixture blocks to a running script, and splits the
// other blocks into commands and their output; a block without a "$ " line is dropped.
// readAllDocExamples joins the results of the documents in sorted order, so the list does not
// depend on how the folder is listed.
std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool isFence(const std::string& line) { return line.rfind("```", 0) == 0; }

std::string nameFor(const std::string& document, int line) {
    std::string name = fs::path(document).filename().string() + "_line_" + std::to_string(line);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// The word that ends a here-document opened on this line, or "".
std::string hereDocumentEnd(const std::string& command) {
    static const std::regex opener(R"(<<-?\s*'?([A-Za-z_]+)'?)");
    std::smatch m;
    return std::regex_search(command, m, opener) ? m[1].str() : "";
}

} // namespace

std::vector<DocExample> readDocExamples(const std::string& root, const std::string& document) {
    const auto lines = linesOf(root + "/" + document);
    std::string fixture;
    std::vector<DocExample> examples;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "<!-- fixture -->" && i + 1 < lines.size() && isFence(lines[i + 1])) {
            // Starts past the marker and the opening fence and stops on the closing one, which the
            // outer ++i then steps over. Several fixture blocks in one document add up.
            for (i += 2; i < lines.size() && !isFence(lines[i]); ++i)
                fixture += lines[i] + "\n";
            continue;
        }
        if (!isFence(lines[i])) continue;
        // A fenced block: gather it, then see whether it holds commands.
        const size_t open = i;
        std::vector<std::string> body;
        for (++i; i < lines.size() && !isFence(lines[i]); ++i)
            body.push_back(lines[i]);
        DocExample example;
        for (size_t b = 0; b < body.size(); ++b) {
            if (body[b].rfind("$ ", 0) == 0) {
                if (example.commands.empty()) example.line = static_cast<int>(open + 2 + b);
                DocCommand command{body[b].substr(2), ""};
                const std::string end = hereDocumentEnd(command.command);
                if (!end.empty()) {
                    // The closing word stays in the command because the shell needs it. b stops on
                    // that line, so the for loop goes on with the one after it, which is output or
                    // the next command.
                    while (++b < body.size()) {
                        command.command += "\n" + body[b];
                        if (body[b] == end) break;
                    }
                }
                example.commands.push_back(command);
            } else if (!example.commands.empty()) {
                // Lines before the first command belong to no command and are left out.
                example.commands.back().output += body[b] + "\n";
            }
        }
        if (example.commands.empty()) continue;
        example.document = document;
        // Holds the fixture blocks met so far; one further down the document does not reach this
        // example.
        example.fixture = fixture;
        example.name = nameFor(document, example.line);
        examples.push_back(example);
    }
    return examples;
}

std::vector<DocExample> readAllDocExamples(const std::string& root) {
    std::vector<std::string> documents{"README.md"};
    for (const auto& entry : fs::directory_iterator(root + "/docs")) {
        if (entry.path().extension() == ".md") documents.push_back("docs/" + entry.path().filename().string());
    }
    std::sort(documents.begin(), documents.end());
    std::vector<DocExample> all;
    for (const auto& document : documents) {
        auto examples = readDocExamples(root, document);
        all.insert(all.end(), examples.begin(), examples.end());
    }
    return all;
}

std::string masked(const std::string& command, std::string output) {
    static const std::regex dateTime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    // Date-times go first: their placeholder holds no digits, so the number mask below leaves it
    // whole. In the other order the digits would be gone and this pattern would no longer match.
    output = std::regex_replace(output, dateTime, "<date-time>");
    if (command.find("ZORV_GetDriveSize") != std::string::npos) {
        static const std::regex number(R"(\d+)");
        output = std::regex_replace(output, number, "<size>");
    }
    return output;
}

} // namespace tessaline::test
