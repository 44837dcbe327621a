// The script-step definitions, byte for byte as the host receives them.
#include "ScriptStepDefinitions.h"

#include <string>

namespace {

// These are macros because only adjacent literals are joined by the compiler; a string_view
// constant could not be placed between them. Raw literals spare the escaping of the quotes inside
// the markup.
#define RESULT_PARAMETER R"(<parameter type="target" label="Results" showinline="true"/>)"
#define SOURCE_PATH R"(<parameter type="calc" showinline="true" label="Source Path" datatype="Text" ID="0"/>)"
#define DESTINATION_PATH R"(<parameter type="calc" showinline="true" label="Destination Path" datatype="Text" ID="1"/>)"

// The ID attributes count the arguments from 0 and should agree with the function table: this one
// has ID 0 alone, and row 150 takes at most one argument. The result parameter carries no ID.
constexpr std::string_view D1 =
    "<pluginstep>" RESULT_PARAMETER
    R"(<parameter type="list" showinline="true" label="Version Type" default="0" ID="0">)"
    R"(<value ID="0">Please Select</value><value ID="1">Short</value><value ID="2">Long</value></parameter>)"
    "</pluginstep>";
// The destination is written out because its datatype is lower-case "text" here, unlike in
// DESTINATION_PATH; using the macro would change the bytes. IDs 0 to 3 match the maximum of four
// arguments in rows 152 and 153.
constexpr std::string_view D2 =
    "<pluginstep>" RESULT_PARAMETER SOURCE_PATH
    R"(<parameter type="calc" showinline="true" label="Destination Path" datatype="text" ID="1"/>)"
    R"(<parameter type="bool" showinline="true" label="Overwrite File" default="false" ID="2"/>)"
    R"(<parameter type="calc" showinline="false" label="Destination File Name" datatype="Text" ID="3"/>)"
    "</pluginstep>";
constexpr std::string_view D3 =
    "<pluginstep>" RESULT_PARAMETER SOURCE_PATH
    R"(<parameter type="calc" showinline="true" label="Destination File Name" datatype="Text" ID="1"/>)"
    "</pluginstep>";
constexpr std::string_view D4 = "<pluginstep>" RESULT_PARAMETER SOURCE_PATH "</pluginstep>";
constexpr std::string_view D5 = "<pluginstep>" RESULT_PARAMETER "</pluginstep>";
constexpr std::string_view D6 = "<pluginstep>" RESULT_PARAMETER SOURCE_PATH DESTINATION_PATH "</pluginstep>";
// Differs from D3 only in its label, which says folder instead of file.
constexpr std::string_view D7 =
    "<pluginstep>" RESULT_PARAMETER SOURCE_PATH
    R"(<parameter type="calc" showinline="true" label="Destination Folder Name" datatype="Text" ID="1"/>)"
    "</pluginstep>";
constexpr std::string_view D8 =
    "<pluginstep>" RESULT_PARAMETER
    R"(<parameter type="calc" showinline="false" label="Optional Starting Path" datatype="Text" ID="0"/>)"
    "</pluginstep>";
// The password follows the two shared paths as ID 2, giving the three arguments that the
// encrypting and decrypting rows require.
constexpr std::string_view D9 = "<pluginstep>" RESULT_PARAMETER SOURCE_PATH DESTINATION_PATH
                                R"(<parameter type="calc" showinline="true" label="Password" datatype="Text" ID="2"/>)"
                                "</pluginstep>";
constexpr std::string_view D10 =
    "<pluginstep>" RESULT_PARAMETER R"(<parameter type="list" showinline="true" label="Error Type" default="0" ID="0">)"
    R"(<value ID="0">Please Select</value><value ID="1">Text</value><value ID="2">Number</value></parameter>)"
    "</pluginstep>";

#undef RESULT_PARAMETER
#undef SOURCE_PATH
#undef DESTINATION_PATH

} // namespace

// Selects by string id, not function id: ZORV_FileCopy is 152 here, not 2. The views refer to
// literals, so they remain valid for as long as the plug-in is loaded.
std::string_view scriptStepDefinition(fmx::int16 stringId) {
    switch (stringId) {
    case 150:
        return D1;
    case 152:
    case 153:
        return D2;
    case 154:
        return D3;
    case 155:
    case 156:
    case 157:
    case 158:
    case 159:
    case 160:
    case 162:
    case 166:
    case 167:
    case 168:
    case 169:
    case 170:
    case 171:
    case 173:
    case 174:
    case 175:
    case 176:
    case 177:
    case 190:
    case 191:
        return D4;
    case 161:
    case 172:
        return D5;
    case 163:
    case 164:
    case 184:
    case 185:
        return D6;
    case 165:
        return D7;
    case 178:
    case 179:
        return D8;
    case 182:
    case 183:
    case 186:
    case 187:
        return D9;
    case 189:
        return D10;
    default:
        // Table rows 194, 200 and 201 end here; RegisterFunction still registers their steps, with
        // the empty definition.
        return {};
    }
}

void GetXMLDefinition(fmx::int16 stringId, fmx::Text& text) {
    // The copy supplies the terminating zero that Assign needs and a view does not promise.
    const std::string definition(scriptStepDefinition(stringId));
    // The empty definition goes in the native encoding, the others as UTF-8.
    text.Assign(definition.c_str(), definition.empty() ? fmx::Text::kEncoding_Native : fmx::Text::kEncoding_UTF8);
}
