// Registration by interface version, the function table, and the script-step
// definitions byte for byte.
#include "TestSupport.h"

#include <map>

namespace tessaline::test {
namespace {

// The tests initialise the plug-in at chosen interface versions and compare what reached the host
// with tables of expected values written out here. kTable gives the functions in registration
// order, and kDefinitionOf leads from a function's id to a key of kDefinitions, which holds the
// XML of its script step. Functions and steps are matched by index, so a change to the order of
// registration shows up as well as a change to the contents. A new function needs a row in kTable
// and an entry in kDefinitionOf.
struct Row {
    int16_t id;
    const char* name;
    int16_t min, max;
};

// The function table: ids, names and argument bounds.
const Row kTable[] = {
    {1, "ZORV_Version", 0, 1},
    {2, "ZORV_FileCopy", 2, 4},
    {3, "ZORV_FileMove", 2, 4},
    {4, "ZORV_FileRename", 2, 2},
    {5, "ZORV_FileDelete", 1, 1},
    {6, "ZORV_GetFileSize", 1, 1},
    {7, "ZORV_GetFileCreationDate", 1, 1},
    {8, "ZORV_GetFileModificationDate", 1, 1},
    {9, "ZORV_GetFileAccessDate", 1, 1},
    {10, "ZORV_GetFileExists", 1, 1},
    {11, "ZORV_GetFileMakerPath", 0, 0},
    {12, "ZORV_FolderCreate", 1, 1},
    {13, "ZORV_FolderCopy", 2, 2},
    {14, "ZORV_FolderMove", 2, 2},
    {15, "ZORV_FolderRename", 2, 2},
    {16, "ZORV_FolderDelete", 1, 1},
    {17, "ZORV_GetFolderSize", 1, 1},
    {18, "ZORV_GetFolderCreationDate", 1, 1},
    {19, "ZORV_GetFolderModificationDate", 1, 1},
    {20, "ZORV_GetFolderAccessDate", 1, 1},
    {21, "ZORV_GetFolderExists", 1, 1},
    {22, "ZORV_GetDrives", 0, 0},
    {23, "ZORV_GetFolders", 1, 1},
    {24, "ZORV_GetFiles", 1, 1},
    {25, "ZORV_GetNumSubfolders", 1, 1},
    {26, "ZORV_GetNumFiles", 1, 1},
    {27, "ZORV_GetDriveSize", 1, 1},
    {28, "ZORV_GetFilePath", 1, 1},
    {29, "ZORV_GetFolderPath", 1, 1},
    {32, "ZORV_EncryptFile", 3, 3},
    {33, "ZORV_DecryptFile", 3, 3},
    {34, "ZORV_CompressFile", 2, 2},
    {35, "ZORV_ExpandFile", 2, 2},
    {36, "ZORV_CompressAndEncrypt", 3, 3},
    {37, "ZORV_DecryptAndExpand", 3, 3},
    {189, "ZORV_GetLastError", 0, 1},
    {190, "ZORV_GetDriveSizeFree", 1, 1},
    {191, "ZORV_GetDriveSizeUsed", 1, 1},
    {194, "ZORV_OpenFile", 1, 1},
    {200, "ZORV_LogSet", 1, 2},
    {201, "ZORV_LogClear", 0, 0},
};

// The loop over kTable runs to this count, so the table must hold a row for each of the
// kFunctionCount functions. With fewer rows the loop would read past its end.
constexpr size_t kRows = kFunctionCount;

TEST(Registration, EveryRowInTableOrderWithItsBoundsAndFlags) {
    PluginHost host;
    host.load(bundlePath());
    // Descriptions are registered from version 56 on, and this test requires one for each row, so
    // a lower version would not do.
    ASSERT_EQ(host.initialise(57), 65);
    auto functions = host.functions();
    // A wrong count stops the test here, because the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(functions.size(), kRows);
    for (size_t i = 0; i < kRows; ++i) {
        SCOPED_TRACE(kTable[i].name);
        EXPECT_EQ(functions[i].pluginId, "ZORV");
        EXPECT_EQ(functions[i].id, kTable[i].id);
        EXPECT_EQ(functions[i].name, kTable[i].name);
        // A search backwards from position 0 can match only at the very start. The result is
        // therefore 0 when the prototype begins with the name and its parenthesis, such as
        // "ZORV_FileCopy(", and npos otherwise.
        EXPECT_EQ(functions[i].prototype.rfind(std::string(kTable[i].name) + "(", 0), 0u) << functions[i].prototype;
        EXPECT_EQ(functions[i].minArgs, kTable[i].min);
        EXPECT_EQ(functions[i].maxArgs, kTable[i].max);
        // The flags are the same for each row, which is why kTable has no column for them.
        EXPECT_EQ(functions[i].flags, 0xFF01u);
        // This must stop the test when the description is absent, since the next line dereferences
        // it.
        ASSERT_TRUE(functions[i].description.has_value());
        EXPECT_FALSE(functions[i].description->empty());
    }
}

// The two flags say whether functions carry a description and whether script steps are registered
// at this version. The functions themselves are expected in full at each version listed.
struct VersionCase {
    const char* name;
    int16_t version;
    bool descriptions;
    bool steps;
};

class RegistrationByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RegistrationByVersion, DescriptionsFrom56AndStepsFrom57) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(GetParam().version), 65);
    auto functions = host.functions();
    ASSERT_EQ(functions.size(), kRows);
    for (const auto& f : functions)
        EXPECT_EQ(f.description.has_value(), GetParam().descriptions) << f.name;
    auto steps = host.steps();
    EXPECT_EQ(steps.size(), GetParam().steps ? kRows : 0u);
    // The bound is the number of steps, so the loop does nothing for versions 55 and 56. For 57
    // and 62, step i must mirror function i, which holds only if both are registered in the same
    // order.
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].id, functions[i].id);
        EXPECT_EQ(steps[i].name, functions[i].name);
        // An absent description is compared as an empty text, so a missing one is reported as a
        // difference and not read through an empty optional.
        EXPECT_EQ(steps[i].description, functions[i].description.value_or(""));
        EXPECT_EQ(steps[i].flags, 0xFF01u);
    }
}

// 55 gives bare functions, 56 adds the descriptions and 57 adds the steps, so each threshold is
// tested from both sides. 62 shows that a later version keeps both.
INSTANTIATE_TEST_SUITE_P(Registration, RegistrationByVersion,
                         ::testing::Values(VersionCase{"v55_functions_only", 55, false, false},
                                           VersionCase{"v56_with_descriptions", 56, true, false},
                                           VersionCase{"v57_with_script_steps", 57, true, true},
                                           VersionCase{"v62_with_script_steps", 62, true, true}),
                         CaseName());

// The definitions are compared as plain strings, so attribute order, letter case and spacing all
// count, even where an XML reader would see no difference. These three pieces must also stay above
// kDefinitions: objects in one source file are initialised in the order of their definition, and
// the map is built from them.
const std::string kResult = R"(<parameter type="target" label="Results" showinline="true"/>)";
const std::string kSource = R"(<parameter type="calc" showinline="true" label="Source Path" datatype="Text" ID="0"/>)";
// D2 cannot use this piece, because its destination parameter spells the datatype "text" in lower
// case.
const std::string kDest =
    R"(<parameter type="calc" showinline="true" label="Destination Path" datatype="Text" ID="1"/>)";

// Each definition except D0 opens with the result parameter, followed by the inputs, whose IDs
// count from 0. D0 is the empty text, expected for the functions 194, 200 and 201, whose steps
// carry no definition.
const std::map<std::string, std::string> kDefinitions = {
    {"D1",
     "<pluginstep>" + kResult +
         R"(<parameter type="list" showinline="true" label="Version Type" default="0" ID="0"><value ID="0">Please Select</value><value ID="1">Short</value><value ID="2">Long</value></parameter></pluginstep>)"},
    {"D2",
     "<pluginstep>" + kResult + kSource +
         R"(<parameter type="calc" showinline="true" label="Destination Path" datatype="text" ID="1"/><parameter type="bool" showinline="true" label="Overwrite File" default="false" ID="2"/><parameter type="calc" showinline="false" label="Destination File Name" datatype="Text" ID="3"/></pluginstep>)"},
    {"D3",
     "<pluginstep>" + kResult + kSource +
         R"(<parameter type="calc" showinline="true" label="Destination File Name" datatype="Text" ID="1"/></pluginstep>)"},
    {"D4", "<pluginstep>" + kResult + kSource + "</pluginstep>"},
    {"D5", "<pluginstep>" + kResult + "</pluginstep>"},
    {"D6", "<pluginstep>" + kResult + kSource + kDest + "</pluginstep>"},
    {"D7",
     "<pluginstep>" + kResult + kSource +
         R"(<parameter type="calc" showinline="true" label="Destination Folder Name" datatype="Text" ID="1"/></pluginstep>)"},
    {"D8",
     "<pluginstep>" + kResult +
         R"(<parameter type="calc" showinline="false" label="Optional Starting Path" datatype="Text" ID="0"/></pluginstep>)"},
    {"D9", "<pluginstep>" + kResult + kSource + kDest +
               R"(<parameter type="calc" showinline="true" label="Password" datatype="Text" ID="2"/></pluginstep>)"},
    {"D10",
     "<pluginstep>" + kResult +
         R"(<parameter type="list" showinline="true" label="Error Type" default="0" ID="0"><value ID="0">Please Select</value><value ID="1">Text</value><value ID="2">Number</value></parameter></pluginstep>)"},
    {"D0", ""},
};

// Which definition each function's step carries.
const std::map<int16_t, std::string> kDefinitionOf = {
    {1, "D1"},   {2, "D2"},   {3, "D2"},   {4, "D3"},   {5, "D4"},   {6, "D4"},  {7, "D4"},  {8, "D4"},  {9, "D4"},
    {10, "D4"},  {11, "D5"},  {12, "D4"},  {13, "D6"},  {14, "D6"},  {15, "D7"}, {16, "D4"}, {17, "D4"}, {18, "D4"},
    {19, "D4"},  {20, "D4"},  {21, "D4"},  {22, "D5"},  {23, "D4"},  {24, "D4"}, {25, "D4"}, {26, "D4"}, {27, "D4"},
    {28, "D8"},  {29, "D8"},  {32, "D9"},  {33, "D9"},  {34, "D6"},  {35, "D6"}, {36, "D9"}, {37, "D9"}, {189, "D10"},
    {190, "D4"}, {191, "D4"}, {194, "D0"}, {200, "D0"}, {201, "D0"},
};

TEST(Registration, ScriptStepDefinitionsByteForByte) {
    PluginHost host;
    host.load(bundlePath());
    // Steps are registered only from version 57 on, so a lower version would leave nothing to
    // compare.
    ASSERT_EQ(host.initialise(57), 65);
    auto steps = host.steps();
    ASSERT_EQ(steps.size(), kRows);
    for (const auto& s : steps) {
        // For example, id 4 leads to D3: result, source path and destination file name. An id
        // without an entry makes at() throw, which fails the test instead of letting an unknown
        // step pass.
        const std::string& which = kDefinitionOf.at(s.id);
        EXPECT_EQ(s.definition, kDefinitions.at(which)) << s.name << " should carry " << which;
    }
}

} // namespace
} // namespace tessaline::test
