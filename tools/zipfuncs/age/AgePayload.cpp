// STREAM sealing and opening. The chunk counter never repeats within a file,
// and a file cut at a chunk boundary fails because its new last chunk was not
// sealed as the last.
#include "age/AgePayload.h"

#include "Signals.h"
#include "support/BackgroundWriter.h"
#include "support/SystemFiles.h"
#include "support/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

namespace zipfuncs::age {
namespace {

CipherNonce chunkNonce(std::uint64_t counter, bool last) {
    CipherNonce nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[10 - i] = static_cast<unsigned char>(counter >> (8 * i));
    nonce[11] = last ? 1 : 0;
    return nonce;
}

// The threads that seal or open the chunks of a batch, made once for the whole
// file: as many as the processors this process may run on, at most 8 (more
// outrun what the page cache takes). The caller works one share itself.
class ChunkWorkers {
public:
    ChunkWorkers() : shares_(std::clamp(allowedProcessors(), 1u, 8u)) {}

    // Runs work(i) for i in [0, count); true when every call did.
    bool each(std::size_t count, const std::function<bool(std::size_t)>& work) {
        const std::size_t shares = std::min<std::size_t>(shares_, count);
        // Started for the first batch of more than one chunk: none for a small file.
        if (shares > 1 && !pool_) pool_.emplace(shares_ - 1);
        std::atomic<bool> allDone{true};
        const auto share = [&](std::size_t first) {
            for (std::size_t i = first; i < count; i += shares)
                if (!work(i)) allDone = false;
        };
        try {
            for (std::size_t first = 1; first < shares; ++first)
                pool_->run([&share, first] { share(first); });
            if (shares > 0) share(0);
        } catch (...) {
            // The shares handed over use this frame: they end before it goes.
            if (shares > 1) waitQuietly();
            throw;
        }
        if (shares > 1) pool_->waitUntilIdle();
        return allDone;
    }

private:
    void waitQuietly() noexcept {
        try {
            pool_->waitUntilIdle();
        } catch (...) {
        }
    }

    const unsigned shares_;
    std::optional<WorkerPool> pool_;
};

Outcome readingFailed() {
    if (errno == EINTR || stopRequested()) return failure(kInterrupted, "stopped");
    return failure(kWriteFailed, "reading the input failed: " + systemMessage(errno));
}

Outcome writingFailed() {
    const int error = errno;
    if (stopRequested()) return failure(kInterrupted, "stopped");
    return failure(writeFailureStatus(error), "writing the output failed: " + systemMessage(error));
}

} // namespace

Outcome sealPayload(int inputFd, int outputFd, const Key& payloadKey, std::uint64_t expectedSize) {
    // The first batch as long as the file was (and a chunk more, for a file
    // grown since), the rest whole batches: a small file spends no time on
    // the zeroing and page faults of buffers it does not fill.
    const std::size_t firstChunks =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunksPerBatch, expectedSize / kChunkSize + 1));
    std::vector<unsigned char> plain(firstChunks * kChunkSize);
    std::vector<unsigned char> sealed(firstChunks * kSealedChunkSize);
    std::optional<BackgroundWriter> writer; // for a payload of more than one batch
    ChunkWorkers workers;
    std::uint64_t counter = 0;
    int carried = -1; // a byte read ahead to learn whether the batch was the last
    for (;;) {
        std::size_t filled = 0;
        if (carried >= 0) plain[filled++] = static_cast<unsigned char>(carried);
        const long long got = readFully(inputFd, plain.data() + filled, plain.size() - filled);
        if (got < 0) return readingFailed();
        filled += static_cast<std::size_t>(got);
        bool last = filled < plain.size();
        if (!last) {
            unsigned char ahead = 0;
            const long long peeked = readFully(inputFd, &ahead, 1);
            if (peeked < 0) return readingFailed();
            last = peeked == 0;
            carried = last ? -1 : ahead;
        }
        // An empty file still has one chunk, an empty last one.
        const std::size_t chunks = std::max<std::size_t>(1, (filled + kChunkSize - 1) / kChunkSize);
        workers.each(chunks, [&](std::size_t i) {
            const std::size_t offset = i * kChunkSize;
            const std::size_t length = std::min(kChunkSize, filled - std::min(filled, offset));
            seal(payloadKey, chunkNonce(counter + i, last && i + 1 == chunks), plain.data() + offset, length,
                 sealed.data() + i * kSealedChunkSize);
            return true;
        });
        const std::size_t sealedBytes = filled + chunks * kTagSize;
        if (last && !writer) { // the whole payload in one batch: no thread to hand it to
            wipe(plain.data(), plain.size());
            if (!writeFully(outputFd, sealed.data(), sealedBytes)) return writingFailed();
            return succeeded();
        }
        if (!writer) writer.emplace(outputFd);
        if (!writer->write(sealed, sealedBytes)) return writingFailed();
        counter += chunks;
        if (stopRequested()) return failure(kInterrupted, "stopped");
        if (last) break;
        if (plain.size() < kChunksPerBatch * kChunkSize) { // the file goes on: whole batches from here
            plain.resize(kChunksPerBatch * kChunkSize);
            sealed.resize(kChunksPerBatch * kSealedChunkSize);
        }
    }
    wipe(plain.data(), plain.size());
    if (!writer->finish()) return writingFailed();
    return succeeded();
}

Outcome openPayload(InputBuffer& input, int outputFd, const Key& payloadKey) {
    constexpr std::size_t kBatchBytes = kChunksPerBatch * kSealedChunkSize;
    std::vector<unsigned char> plain(kChunksPerBatch * kChunkSize);
    BackgroundWriter writer(outputFd);
    ChunkWorkers workers;
    std::uint64_t counter = 0;
    for (;;) {
        if (!input.fill(kBatchBytes + 1)) return readingFailed();
        const bool last = input.size() <= kBatchBytes;
        const std::size_t batchBytes = std::min(input.size(), kBatchBytes);
        if (batchBytes == 0) return failure(kDamagedInput, "the encrypted file has no payload: it is truncated");
        const std::size_t chunks = (batchBytes + kSealedChunkSize - 1) / kSealedChunkSize;
        const std::size_t lastChunkBytes = batchBytes - (chunks - 1) * kSealedChunkSize;
        if (last && lastChunkBytes < kTagSize)
            return failure(kDamagedInput, "the encrypted file is truncated inside a chunk");
        if (last && lastChunkBytes == kTagSize && counter + chunks > 1)
            return failure(kDamagedInput, "the encrypted file ends with an empty chunk");

        const unsigned char* sealed = input.data();
        const bool opened = workers.each(chunks, [&](std::size_t i) {
            const std::size_t length = i + 1 == chunks ? lastChunkBytes : kSealedChunkSize;
            return open(payloadKey, chunkNonce(counter + i, last && i + 1 == chunks), sealed + i * kSealedChunkSize,
                        length, plain.data() + i * kChunkSize);
        });
        if (!opened)
            return failure(kDamagedInput, "the encrypted file fails its integrity check: it is damaged or truncated");
        const std::size_t plainBytes = batchBytes - chunks * kTagSize;
        if (!writer.write(plain, plainBytes)) return writingFailed();
        input.consume(batchBytes);
        counter += chunks;
        if (stopRequested()) return failure(kInterrupted, "stopped");
        if (last) break;
    }
    if (!writer.finish()) return writingFailed();
    return succeeded();
}

} // namespace zipfuncs::age
