// Reading the compression functions' parameters in full: no length limit.
#include "archive/ArchiveParameters.h"

#include "hostlink/HostText.h"

std::optional<std::u16string> readArchiveParameter(const fmx::DataVect& args, uint32_t position) {
    std::u16string text = unitsOf(args.AtAsText(position - 1));
    if (text.empty()) return std::nullopt;
    return text;
}
