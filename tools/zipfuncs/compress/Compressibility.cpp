// The deflate trial, with zlib's fastest level: what level 1 cannot shrink by
// 3 % the default level will not shrink enough to matter.
#include "compress/Compressibility.h"

#include <zlib.h>

#include <vector>

namespace zipfuncs {

bool worthDeflating(const char* start, std::size_t size) {
    if (size < kCompressibilitySample) return true;
    uLongf trialSize = compressBound(kCompressibilitySample);
    std::vector<Bytef> trial(trialSize);
    if (compress2(trial.data(), &trialSize, reinterpret_cast<const Bytef*>(start), kCompressibilitySample, 1) != Z_OK)
        return true;
    return trialSize < kCompressibilitySample * 97 / 100;
}

} // namespace zipfuncs
