// Whether deflating a file is worth its time: already compressed data (photos,
// video, archives) only grows a little under deflate and costs as much as
// text to push through it. A fast trial on the file's first 64 KiB decides,
// as zip stores what does not shrink.
#pragma once

#include <cstddef>

namespace zipfuncs {

// Files shorter than this are always deflated: the trial would cost more than it saves.
constexpr std::size_t kCompressibilitySample = std::size_t{64} * 1024;

bool worthDeflating(const char* start, std::size_t size);

} // namespace zipfuncs
