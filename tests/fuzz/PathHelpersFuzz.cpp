// The path-text helpers and the target-path rules, on two texts (the input cut
// at its first NUL byte into a path and a name). Text only: nothing touches the
// disk. The properties are the helpers' promises.
#include "FuzzCheck.h"

#include "fileops/TargetPaths.h"
#include "platform/text/PathStrings.h"

#include <cstdint>
#include <string>

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    const std::string_view path = input.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

    const std::string last = platform::lastPathComponent(path);
    FUZZ_CHECK(last == "/" || last.find('/') == std::string::npos);
    const std::string parent = platform::deletingLastPathComponent(path);
    FUZZ_CHECK(path.starts_with(parent));

    const std::string joined = platform::appendingPathComponent(path, name);
    FUZZ_CHECK(joined.size() <= 1 || joined.back() != '/');
    const std::string_view base = withoutTrailingSlashes(path);
    const bool plainName = !name.empty() && name.find('/') == std::string_view::npos;
    if (plainName && !base.empty()) {
        FUZZ_CHECK(platform::lastPathComponent(joined) == name);
        FUZZ_CHECK(platform::deletingLastPathComponent(joined) == base);
    }

    FUZZ_CHECK(fileCopyTarget(path, name) == std::string(path) + "/" + std::string(name));
    const std::string folderCopy = folderCopyTarget(path, name);
    FUZZ_CHECK(folderCopy.ends_with("/" + platform::lastPathComponent(name)));
    (void)fileMoveTarget(path, name);
    (void)folderMoveTarget(path, name);
    (void)renameTarget(path, name);
    (void)creationForm(std::string(path));
    return 0;
}
