// The age payload: STREAM of 64 KiB chunks, each sealed with ChaCha20-Poly1305
// under an 11-byte big-endian counter and a last-chunk flag. Chunks of one
// batch are sealed or opened on several threads and written on another while
// the next batch is read; nothing of a batch is written before every chunk of
// it has been opened.
#pragma once

#include "ExitStatus.h"
#include "age/AgeCrypto.h"
#include "support/InputBuffer.h"

namespace zipfuncs::age {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;
constexpr std::size_t kSealedChunkSize = kChunkSize + kTagSize;
constexpr std::size_t kChunksPerBatch = 128;

// Seals everything read from `inputFd` and writes it to `outputFd`.
// `expectedSize`, the size the input had when opened, only sizes the first
// buffers: whatever the input holds is sealed.
Outcome sealPayload(int inputFd, int outputFd, const Key& payloadKey, std::uint64_t expectedSize);

// Opens the payload that follows the header in `input` (whose capacity must
// be at least openingBufferSize()) and writes the plain text to `outputFd`.
Outcome openPayload(InputBuffer& input, int outputFd, const Key& payloadKey);
constexpr std::size_t openingBufferSize() { return kChunksPerBatch * kSealedChunkSize + 1; }

} // namespace zipfuncs::age
