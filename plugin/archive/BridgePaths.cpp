// The bridge's path splitting. "/" and "." are found as whole UTF-16 units,
// which no surrogate half can be mistaken for.
#include "archive/BridgePaths.h"

std::optional<std::u16string> getPathOfFilepath(std::u16string_view path, bool dotTest) {
    if (dotTest && path.find(u'.') == std::u16string_view::npos) return std::nullopt;
    const size_t lastSlash = path.rfind(u'/');
    if (lastSlash == std::u16string_view::npos) return std::u16string();
    return std::u16string(path.substr(0, lastSlash + 1));
}

std::u16string namePartOf(std::u16string_view path) {
    const size_t lastSlash = path.rfind(u'/');
    return std::u16string(lastSlash == std::u16string_view::npos ? path : path.substr(lastSlash + 1));
}

std::u16string transformIntoAbsolutePath(std::u16string_view folderPart) {
    if (folderPart.starts_with(u'/')) return std::u16string(folderPart);
    std::u16string absolute;
    size_t slash = folderPart.find(u'/');
    while (slash != std::u16string_view::npos) { // every component after the first (the volume name)
        folderPart.remove_prefix(slash + 1);
        slash = folderPart.find(u'/');
        absolute += u'/';
        absolute += folderPart.substr(0, slash);
    }
    return absolute;
}
