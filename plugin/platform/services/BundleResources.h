// The plug-in bundle's resources: the localized strings table and the lookup of
// resource files by name and type.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of `key` in the table `tableName`.strings for the user's language
// (LC_ALL, LC_MESSAGES, LANG), falling back to English; nothing when the key
// has no entry.
std::optional<std::u16string> localizedString(const std::string& bundlePath, const std::string& tableName,
                                              const std::string& key);

// The path of Contents/Resources/<name>.<type> when that file exists.
std::optional<std::string> resourcePath(const std::string& bundlePath, const std::string& name,
                                        const std::string& type);

} // namespace platform
