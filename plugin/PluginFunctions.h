// The registered functions of the plug-in, each in the host's external-function
// form. The frame registers them; the files under PluginFunctions/ define them,
// one file per subsystem, each over the helpers of its own folder.
#pragma once

#include <fmx/FMXClasses.h>

#define ZORV_FUNCTION(name) \
    fmx::errcode name(fmx::int16 functionId, const fmx::ExprEnv& env, const fmx::DataVect& args, fmx::Data& result)

// Frame and errors
ZORV_FUNCTION(ZORV_Version);
ZORV_FUNCTION(ZORV_GetLastError);

// File and folder operations
ZORV_FUNCTION(ZORV_FileCopy);
ZORV_FUNCTION(ZORV_FileMove);
ZORV_FUNCTION(ZORV_FileRename);
ZORV_FUNCTION(ZORV_FileDelete);
ZORV_FUNCTION(ZORV_FolderCreate);
ZORV_FUNCTION(ZORV_FolderCopy);
ZORV_FUNCTION(ZORV_FolderMove);
ZORV_FUNCTION(ZORV_FolderRename);
ZORV_FUNCTION(ZORV_FolderDelete);

// Information and listings
ZORV_FUNCTION(ZORV_GetFileSize);
ZORV_FUNCTION(ZORV_GetFileCreationDate);
ZORV_FUNCTION(ZORV_GetFileModificationDate);
ZORV_FUNCTION(ZORV_GetFileAccessDate);
ZORV_FUNCTION(ZORV_GetFileExists);
ZORV_FUNCTION(ZORV_GetFolderSize);
ZORV_FUNCTION(ZORV_GetFolderCreationDate);
ZORV_FUNCTION(ZORV_GetFolderModificationDate);
ZORV_FUNCTION(ZORV_GetFolderAccessDate);
ZORV_FUNCTION(ZORV_GetFolderExists);
ZORV_FUNCTION(ZORV_GetFolders);
ZORV_FUNCTION(ZORV_GetFiles);
ZORV_FUNCTION(ZORV_GetNumSubfolders);
ZORV_FUNCTION(ZORV_GetNumFiles);
ZORV_FUNCTION(ZORV_GetDrives);
ZORV_FUNCTION(ZORV_GetDriveSize);
ZORV_FUNCTION(ZORV_GetDriveSizeFree);
ZORV_FUNCTION(ZORV_GetDriveSizeUsed);

// Choosing, opening and locating
ZORV_FUNCTION(ZORV_GetFilePath);
ZORV_FUNCTION(ZORV_GetFolderPath);
ZORV_FUNCTION(ZORV_OpenFile);
ZORV_FUNCTION(ZORV_GetFileMakerPath);

// Compression and encryption
ZORV_FUNCTION(ZORV_CompressFile);
ZORV_FUNCTION(ZORV_ExpandFile);
ZORV_FUNCTION(ZORV_EncryptFile);
ZORV_FUNCTION(ZORV_DecryptFile);
ZORV_FUNCTION(ZORV_CompressAndEncrypt);
ZORV_FUNCTION(ZORV_DecryptAndExpand);

// Diagnostic log
ZORV_FUNCTION(ZORV_LogSet);
ZORV_FUNCTION(ZORV_LogClear);
