// The error object and its code table (checked against docs/errors.md), and
// ZORV_GetLastError's answers and filter.
// The handler is registered from this test's own copy of the plug-in code, so that
// the error object can be set directly.
#include "TestSupport.h"

#include "PluginFunctions/PluginFunctions.h"
#include "errors/ErrorNumbers.h"
#include "errors/zorv_Errors.h"

#include <fmx/FMXClasses.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>

namespace tessaline::test {
namespace {

// The code table as docs/errors.md gives it to solution developers: each row
// "| NUMBER | `"MESSAGE"` ... |" of its "Code table" section, and the message of
// the row "any other number".
struct DocumentedTable {
    // In the order of the document and with repeats kept, which the count of each number below
    // relies on.
    std::vector<std::pair<int32_t, std::string>> rows;
    std::optional<std::string> otherNumbers;
};

DocumentedTable documentedTable() {
    std::istringstream doc(readFile(sourceDir() + "/../docs/errors.md"));
    // The message runs to the last quote and backtick pair of the row, and more text may follow it
    // before the closing bar. A row whose first cell is neither a number nor those three words
    // does not match.
    const std::regex row(R"row(^\| (-?[0-9]+|any other number) \| `"(.*)"`.*\|$)row");
    DocumentedTable table;
    bool inTable = false;
    for (std::string line; std::getline(doc, line);) {
        // Each "## " heading decides anew: the table's own opens the section, the next one closes
        // it, and a "### " heading changes nothing.
        if (line.starts_with("## ")) inTable = line == "## Code table";
        std::smatch m;
        if (!inTable || !std::regex_match(line, m, row)) continue;
        if (m[1] == "any other number") {
            table.otherNumbers = m[2];
        } else {
            table.rows.emplace_back(std::stoi(m[1]), m[2]);
        }
    }
    return table;
}

TEST(CodeTable, EveryDocumentedNumberGivesItsMessage) {
    const DocumentedTable doc = documentedTable();
    ASSERT_FALSE(doc.rows.empty()) << "no code table found in docs/errors.md";
    for (const auto& [number, message] : doc.rows) {
        zorv_Errors e;
        e.setError(number, 0, std::nullopt);
        EXPECT_EQ(e.getError(), message) << number;
        EXPECT_EQ(e.getErrorNumber(), std::to_string(number));
    }
}

TEST(CodeTable, EveryNumberOfThePlugInIsDocumentedOnce) {
    const DocumentedTable doc = documentedTable();
    for (const ErrorRow& row : kErrorTable) {
        const auto documented = std::count_if(doc.rows.begin(), doc.rows.end(),
                                              [&](const auto& r) { return r.first == numberOf(row.number); });
        EXPECT_EQ(documented, 1) << numberOf(row.number);
    }
    // With each number of the plug-in found once above, equal sizes mean that the document has no
    // row for a number the plug-in lacks.
    EXPECT_EQ(doc.rows.size(), std::size(kErrorTable));
}

TEST(CodeTable, NumbersWithoutARowGiveTheDocumentedMessage) {
    const DocumentedTable doc = documentedTable();
    // Stops the test when that row is absent, since the loop reads the optional.
    ASSERT_TRUE(doc.otherNumbers);
    for (int32_t number : {-5, -9, 7}) {
        zorv_Errors e;
        e.setError(number, 0, std::nullopt);
        EXPECT_EQ(e.getError(), *doc.otherNumbers) << number;
        EXPECT_EQ(e.getErrorNumber(), std::to_string(number));
    }
}

TEST(ErrorObject, ClearedSetAndReplaced) {
    zorv_Errors e;
    EXPECT_EQ(e.getError(), "Success");
    EXPECT_EQ(e.getErrorNumber(), "0");
    e.setError(-8014, 0, "Unable to determine file size");
    EXPECT_EQ(e.getError(), "Unable to complete operation -  Unable to determine file size");
    // An empty description is still joined on with its space, so the message ends in one; nullopt
    // below adds nothing.
    e.setError(-8002, 0, "");
    EXPECT_EQ(e.getError(), "Source path not found ");
    e.setError(-8002, 0, std::nullopt); // the description of the first does not survive
    EXPECT_EQ(e.getError(), "Source path not found");
    e.clearError();
    EXPECT_EQ(e.getError(), "Success");
}

// Registers the handler before each test and removes it after, so that a test sets the error
// object directly and reads it back through a call by the host.
class LastError : public ::testing::Test {
protected:
    void SetUp() override {
        fmx::QuadChar id('Z', 'O', 'R', 'V');
        fmx::Text name, prototype;
        name.Assign("ZORV_GetLastError");
        prototype.Assign("ZORV_GetLastError( {kind} )");
        // The 0 and 1 after the prototype let the function be called with no argument or with one.
        ASSERT_EQ(fmx::ExprEnv::RegisterExternalFunction(id, 189, name, prototype, 0, 1, 0xFF01,
                                                         &fmx::adapt<ZORV_GetLastError>),
                  0);
    }
    void TearDown() override {
        {
            // Held in a block of its own so that id is gone before the live objects are counted.
            fmx::QuadChar id('Z', 'O', 'R', 'V');
            fmx::ExprEnv::UnRegisterExternalFunction(id, 189);
        }
        EXPECT_EQ(liveHostObjects(), 0);
    }
    std::string ask(const std::vector<std::string>& args) {
        std::vector<Value> values;
        values.reserve(args.size());
        for (const auto& a : args)
            values.push_back(Value::fromUtf8(a));
        Value v = host.call("ZORV_GetLastError", values).result;
        // The number form must come back with this data kind too, not only the message.
        EXPECT_EQ(v.dataKind, 1);
        return v.printed();
    }
    PluginHost host;
};

TEST_F(LastError, NumberFormOnlyForTheWordNumber) {
    error.setError(-3, 0, std::nullopt);
    for (std::string arg : {"number", "Number", "NUMBER"})
        EXPECT_EQ(ask({arg}), "-3") << arg;
    // The match ignores case and nothing else: a shortened word, a trailing space or an empty
    // argument gives the message, just as no argument does.
    for (std::string arg : {"num", "NUMBER ", "2", "", "Text", "Please Select"}) {
        EXPECT_EQ(ask({arg}), "Invalid Number of Parameters") << '"' << arg << '"';
    }
    EXPECT_EQ(ask({}), "Invalid Number of Parameters");
    EXPECT_EQ(ask({}), "Invalid Number of Parameters") << "asking again answers the same";
}

TEST_F(LastError, KeepsOnlyTheAllowedCharacters) {
    error.setError(-8026, 0, std::nullopt);
    EXPECT_EQ(ask({}), "Source Path is the same as the Destination Path.");
    // The colon, comma, apostrophe, brackets, line break, tab and the two-byte letter are dropped;
    // the slash, underscore, hyphen, dot and spaces stay. The space before the dropped letter is
    // kept, hence "g /h".
    error.setError(-8014, 0, "a:b,c'd(e)\nf\tg \xC3\xBC/h_i-j.");
    EXPECT_EQ(ask({}), "Unable to complete operation -  abcdefg /h_i-j.");
    error.setError(-4, 0, std::nullopt);
    EXPECT_EQ(ask({}), "Invalid Parameter values");
}

} // namespace
} // namespace tessaline::test
