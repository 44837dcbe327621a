// The registered functions of the plug-in, each of the host's external-function
// type (each is defined with that signature written out). The frame registers
// them; the files under PluginFunctions/ define them, one file per subsystem,
// each over the helpers of its own folder.
#pragma once

#include <fmx/FMXClasses.h>

// Frame and errors
fmx::ExternalFunctionType ZORV_Version;
fmx::ExternalFunctionType ZORV_GetLastError;

// File and folder operations
fmx::ExternalFunctionType ZORV_FileCopy;
fmx::ExternalFunctionType ZORV_FileMove;
fmx::ExternalFunctionType ZORV_FileRename;
fmx::ExternalFunctionType ZORV_FileDelete;
fmx::ExternalFunctionType ZORV_FolderCreate;
fmx::ExternalFunctionType ZORV_FolderCopy;
fmx::ExternalFunctionType ZORV_FolderMove;
fmx::ExternalFunctionType ZORV_FolderRename;
fmx::ExternalFunctionType ZORV_FolderDelete;

// Information and listings
fmx::ExternalFunctionType ZORV_GetFileSize;
fmx::ExternalFunctionType ZORV_GetFileCreationDate;
fmx::ExternalFunctionType ZORV_GetFileModificationDate;
fmx::ExternalFunctionType ZORV_GetFileAccessDate;
fmx::ExternalFunctionType ZORV_GetFileExists;
fmx::ExternalFunctionType ZORV_GetFolderSize;
fmx::ExternalFunctionType ZORV_GetFolderCreationDate;
fmx::ExternalFunctionType ZORV_GetFolderModificationDate;
fmx::ExternalFunctionType ZORV_GetFolderAccessDate;
fmx::ExternalFunctionType ZORV_GetFolderExists;
fmx::ExternalFunctionType ZORV_GetFolders;
fmx::ExternalFunctionType ZORV_GetFiles;
fmx::ExternalFunctionType ZORV_GetNumSubfolders;
fmx::ExternalFunctionType ZORV_GetNumFiles;
fmx::ExternalFunctionType ZORV_GetDrives;
fmx::ExternalFunctionType ZORV_GetDriveSize;
fmx::ExternalFunctionType ZORV_GetDriveSizeFree;
fmx::ExternalFunctionType ZORV_GetDriveSizeUsed;

// Choosing, opening and locating
fmx::ExternalFunctionType ZORV_GetFilePath;
fmx::ExternalFunctionType ZORV_GetFolderPath;
fmx::ExternalFunctionType ZORV_OpenFile;
fmx::ExternalFunctionType ZORV_GetFileMakerPath;

// Compression and encryption
fmx::ExternalFunctionType ZORV_CompressFile;
fmx::ExternalFunctionType ZORV_ExpandFile;
fmx::ExternalFunctionType ZORV_EncryptFile;
fmx::ExternalFunctionType ZORV_DecryptFile;
fmx::ExternalFunctionType ZORV_CompressAndEncrypt;
fmx::ExternalFunctionType ZORV_DecryptAndExpand;

// Diagnostic log
fmx::ExternalFunctionType ZORV_LogSet;
fmx::ExternalFunctionType ZORV_LogClear;
