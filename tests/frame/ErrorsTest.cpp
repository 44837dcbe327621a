// The error object and its code table, and ZORV_GetLastError's answers and filter.
// The handler is registered from this test's own copy of the plug-in code, so that
// the error object can be set directly.
#include "TestSupport.h"

#include "PluginFunctions.h"
#include "errors/zorv_Errors.h"

#include <fmx/FMXClasses.h>

namespace tessaline::test {
namespace {

TEST(CodeTable, EveryNumberWithItsMessage) {
    const std::pair<int32_t, std::string> table[] = {
        {0, "SUCCESS"},
        {-3, "Invalid Number of Parameters"},
        {-4, "Invalid Parameter value(s)"},
        {-200, "Library failed to load"},
        {-300, "The specified file cannot be found"},
        {-301, "The specified file cannot be found"},
        {-302, "The specified folder cannot be accessed"},
        {-400, "System Error"},
        {-998, "Unknown Exception"},
        {-999, "COM Exception"},
        {-8000, "Missing source parameter"},
        {-8001, "Missing destination parameter"},
        {-8002, "Source path not found"},
        {-8003, "Destination path not found"},
        {-8004, "Source path is not a file"},
        {-8005, "Source path is not a folder"},
        {-8006, "Destination path is not a file"},
        {-8007, "Destination path is not a folder"},
        {-8008, "File already exists"},
        {-8009, "Folder already exists"},
        {-8010, "Unable to copy"},
        {-8011, "Unable to move"},
        {-8012, "Unable to rename"},
        {-8013, "Unable to delete"},
        {-8014, "Unable to complete operation - "},
        {-8015, "Drive name is not a drive"},
        {-8016, "Drive does not exist"},
        {-8017, "Missing Drive Name parameter"},
        {-8018, "Password parameter not found"},
        {-8019, "Unable to get FileMaker path"},
        {-8020, "Decryption failed"},
        {-8021, "Encryption failed"},
        {-8022, "Compression failed"},
        {-8023, "Expansion failed"},
        {-8024, "Compression and Encryption failed"},
        {-8025, "Expansion and Decryption failed"},
        {-8026, "Source Path is the same as the Destination Path."},
        {-8027, "Missing destination name parameter."},
        {-5, "Undefined Error."},
        {-9, "Undefined Error."},
        {7, "Undefined Error."},
    };
    for (const auto& [number, message] : table) {
        zorv_Errors e;
        e.setError(number, 0, std::nullopt);
        EXPECT_EQ(e.getError(), message) << number;
        EXPECT_EQ(e.getErrorNumber(), std::to_string(number));
    }
}

TEST(ErrorObject, ClearedSetAndReplaced) {
    zorv_Errors e;
    EXPECT_EQ(e.getError(), "Success");
    EXPECT_EQ(e.getErrorNumber(), "0");
    e.setError(-8014, 0, "Unable to determine file size");
    EXPECT_EQ(e.getError(), "Unable to complete operation -  Unable to determine file size");
    e.setError(-8002, 0, "");
    EXPECT_EQ(e.getError(), "Source path not found ");
    e.setError(-8002, 0, std::nullopt); // the description of the first does not survive
    EXPECT_EQ(e.getError(), "Source path not found");
    e.clearError();
    EXPECT_EQ(e.getError(), "Success");
}

class LastError : public ::testing::Test {
protected:
    void SetUp() override {
        fmx::QuadChar id('Z', 'O', 'R', 'V');
        fmx::Text name, prototype;
        name.Assign("ZORV_GetLastError");
        prototype.Assign("ZORV_GetLastError( {kind} )");
        ASSERT_EQ(fmx::ExprEnv::RegisterExternalFunction(id, 189, name, prototype, 0, 1, 0xFF01,
                                                         &fmx::adapt<ZORV_GetLastError>),
                  0);
    }
    void TearDown() override {
        {
            fmx::QuadChar id('Z', 'O', 'R', 'V');
            fmx::ExprEnv::UnRegisterExternalFunction(id, 189);
        }
        EXPECT_EQ(liveHostObjects(), 0);
    }
    std::string ask(const std::vector<std::string>& args) {
        std::vector<Value> values;
        for (const auto& a : args) values.push_back(Value::fromUtf8(a));
        Value v = host.call("ZORV_GetLastError", values).result;
        EXPECT_EQ(v.dataKind, 1);
        return v.printed();
    }
    PluginHost host;
};

TEST_F(LastError, NumberFormOnlyForTheWordNumber) {
    error.setError(-3, 0, std::nullopt);
    for (std::string arg : {"number", "Number", "NUMBER"}) EXPECT_EQ(ask({arg}), "-3") << arg;
    for (std::string arg : {"num", "NUMBER ", "2", "", "Text", "Please Select"}) {
        EXPECT_EQ(ask({arg}), "Invalid Number of Parameters") << '"' << arg << '"';
    }
    EXPECT_EQ(ask({}), "Invalid Number of Parameters");
    EXPECT_EQ(ask({}), "Invalid Number of Parameters") << "asking again answers the same";
}

TEST_F(LastError, KeepsOnlyTheAllowedCharacters) {
    error.setError(-8026, 0, std::nullopt);
    EXPECT_EQ(ask({}), "Source Path is the same as the Destination Path.");
    error.setError(-8014, 0, "a:b,c'd(e)\nf\tg \xC3\xBC/h_i-j.");
    EXPECT_EQ(ask({}), "Unable to complete operation -  abcdefg /h_i-j.");
    error.setError(-4, 0, std::nullopt);
    EXPECT_EQ(ask({}), "Invalid Parameter values");
}

} // namespace
} // namespace tessaline::test
