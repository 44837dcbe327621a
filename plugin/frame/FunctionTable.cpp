// The function table, and registering and unregistering its rows with the host.
#include "FunctionTable.h"

#include "PluginFunctions/PluginFunctions.h"
#include "frame/PluginStrings.h"
#include "frame/ScriptStepDefinitions.h"
#include "hostlink/KeptCallRecord.h"

#include <array>

namespace {

// The host's plug-in id for everything this plug-in registers.
fmx::QuadChar pluginId() { return fmx::QuadChar('Z', 'O', 'R', 'V'); }

// The function id comes first and the string id second, as in FunctionRow, while RegisterFunction
// takes the string id first. Both are 16-bit numbers, so a swap would compile without complaint.
// Each handler is a template argument of fmx::adapt, which gives every row its own plain function
// pointer.
#define ROW(id, stringId, min, max, handler)                                                                           \
    FunctionRow { id, stringId, min, max, &fmx::adapt<handler> }

// The array takes its length from the rows, so the conditional pair at the end needs no count to
// be adjusted. A new row needs a function id inside kUnregisterRuns, or shut-down will not ask for
// it. Its description is looked up 200 above its string id: row 2 uses strings 152 and 352. It
// also needs a case in scriptStepDefinition, or its script step is registered with an empty
// definition.
const auto kTable = std::to_array<FunctionRow>({
    ROW(1, 150, 0, 1, ZORV_Version),
    ROW(2, 152, 2, 4, ZORV_FileCopy),
    ROW(3, 153, 2, 4, ZORV_FileMove),
    ROW(4, 154, 2, 2, ZORV_FileRename),
    ROW(5, 155, 1, 1, ZORV_FileDelete),
    ROW(6, 156, 1, 1, ZORV_GetFileSize),
    ROW(7, 157, 1, 1, ZORV_GetFileCreationDate),
    ROW(8, 158, 1, 1, ZORV_GetFileModificationDate),
    ROW(9, 159, 1, 1, ZORV_GetFileAccessDate),
    ROW(10, 160, 1, 1, ZORV_GetFileExists),
    ROW(11, 161, 0, 0, ZORV_GetFileMakerPath),
    ROW(12, 162, 1, 1, ZORV_FolderCreate),
    ROW(13, 163, 2, 2, ZORV_FolderCopy),
    ROW(14, 164, 2, 2, ZORV_FolderMove),
    ROW(15, 165, 2, 2, ZORV_FolderRename),
    ROW(16, 166, 1, 1, ZORV_FolderDelete),
    ROW(17, 167, 1, 1, ZORV_GetFolderSize),
    ROW(18, 168, 1, 1, ZORV_GetFolderCreationDate),
    ROW(19, 169, 1, 1, ZORV_GetFolderModificationDate),
    ROW(20, 170, 1, 1, ZORV_GetFolderAccessDate),
    ROW(21, 171, 1, 1, ZORV_GetFolderExists),
    ROW(22, 172, 0, 0, ZORV_GetDrives),
    ROW(23, 173, 1, 1, ZORV_GetFolders),
    ROW(24, 174, 1, 1, ZORV_GetFiles),
    ROW(25, 175, 1, 1, ZORV_GetNumSubfolders),
    ROW(26, 176, 1, 1, ZORV_GetNumFiles),
    ROW(27, 177, 1, 1, ZORV_GetDriveSize),
    ROW(28, 178, 1, 1, ZORV_GetFilePath),
    ROW(29, 179, 1, 1, ZORV_GetFolderPath),
    ROW(32, 182, 3, 3, ZORV_EncryptFile),
    ROW(33, 183, 3, 3, ZORV_DecryptFile),
    ROW(34, 184, 2, 2, ZORV_CompressFile),
    ROW(35, 185, 2, 2, ZORV_ExpandFile),
    ROW(36, 186, 3, 3, ZORV_CompressAndEncrypt),
    ROW(37, 187, 3, 3, ZORV_DecryptAndExpand),
    ROW(189, 189, 0, 1, ZORV_GetLastError),
    ROW(190, 190, 1, 1, ZORV_GetDriveSizeFree),
    ROW(191, 191, 1, 1, ZORV_GetDriveSizeUsed),
    ROW(194, 194, 1, 1, ZORV_OpenFile),
#ifndef TESSALINE_RELEASE_5020
    ROW(200, 200, 1, 2, ZORV_LogSet),
    ROW(201, 201, 0, 0, ZORV_LogClear),
#endif
});

#undef ROW

// Shut-down asks for every id of these two runs, whether it carries a function or not.
constexpr std::array<std::pair<fmx::int16, fmx::int16>, 2> kUnregisterRuns{{{1, 39}, {150, 201}}};

} // namespace

// The span points into kTable, which has static storage, so it stays valid after the call.
std::span<const FunctionRow> functionTable() { return kTable; }

fmx::errcode RegisterFunction(fmx::int16 stringId, fmx::int16 functionId, fmx::int16 minArgs, fmx::int16 maxArgs,
                              FMX_ExternalFunction handler) {
    fmx::QuadChar id = pluginId();
    fmx::Text name;
    fmx::Text prototype;
    fmx::Text description;
    Do_GetString(stringId, name, true);
    Do_GetString(stringId, prototype, false);

    fmx::errcode code = 0;
    const fmx::int16 version = keptInterfaceVersion();
    if (version > 55) {
        Do_GetString(stringId + 200, description, false);
        code = fmx::ExprEnv::RegisterExternalFunctionEx(id, functionId, name, prototype, description, minArgs, maxArgs,
                                                        kCompatibilityFlags, handler);
    } else {
        code = fmx::ExprEnv::RegisterExternalFunction(id, functionId, name, prototype, minArgs, maxArgs,
                                                      kCompatibilityFlags, handler);
    }
    if (version >= 57) {
        // Every version that registers script steps has read the description above.
        fmx::Text definition;
        GetXMLDefinition(stringId, definition);
        code = fmx::ExprEnv::RegisterScriptStep(id, functionId, name, definition, description, kCompatibilityFlags,
                                                handler);
    }
    return code;
}

// No result is looked at, so an id without a function, such as 38, does not stop the run. One pass
// makes 39 + 52 = 91 calls.
void UnregisterAllFunctions() {
    fmx::QuadChar id = pluginId();
    for (auto [first, last] : kUnregisterRuns) {
        for (fmx::int16 f = first; f <= last; ++f)
            fmx::ExprEnv::UnRegisterExternalFunction(id, f);
    }
    // The version comes from the shut-down call's own record, which the entry point stores before
    // it dispatches. This bound must match the one in RegisterFunction, or registered steps would
    // be left behind.
    if (keptInterfaceVersion() >= 57) {
        for (auto [first, last] : kUnregisterRuns) {
            for (fmx::int16 f = first; f <= last; ++f)
                fmx::ExprEnv::UnRegisterScriptStep(id, f);
        }
    }
}
