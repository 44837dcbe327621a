// Where each operation puts its item: the target paths built from a resolved
// destination (or the source's own folder) and a name, and the path that
// ZORV_FolderCreate creates. Text only; never touches the disk.
#pragma once

#include <string>
#include <string_view>

// ZORV_FileCopy: destination "/" name, nothing removed.
std::string fileCopyTarget(std::string_view destination, std::string_view name);
// ZORV_FileMove: destination and "/", then one separator before the name.
std::string fileMoveTarget(std::string_view destination, std::string_view name);
// ZORV_FolderCopy: destination "/" the source's last component.
std::string folderCopyTarget(std::string_view destination, std::string_view source);
// ZORV_FolderMove: destination, one separator, the source's last component.
std::string folderMoveTarget(std::string_view destination, std::string_view source);
// The renames: the folder that holds the source, one separator, the new name.
std::string renameTarget(std::string_view source, std::string_view newName);

// ZORV_FolderCreate's creation form: the path as given when it begins with "/"
// or holds the volume prefix anywhere, otherwise its volume form.
std::string creationForm(const std::string& path);
