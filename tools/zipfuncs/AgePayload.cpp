// STREAM sealing and opening. The chunk counter never repeats within a file,
// and a file cut at a chunk boundary fails because its new last chunk was not
// sealed as the last.
#include "AgePayload.h"

#include "BackgroundWriter.h"
#include "Signals.h"
#include "SystemFiles.h"

#include <sched.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

namespace zipfuncs::age {
namespace {

using Nonce = std::array<unsigned char, crypto_aead_chacha20poly1305_IETF_NPUBBYTES>;

// The counter fills bytes 3 to 10 with the high byte first, and byte 11 marks the last chunk:
// counter 258 puts 1 in byte 9 and 2 in byte 10.
Nonce chunkNonce(std::uint64_t counter, bool last) {
    Nonce nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[10 - i] = static_cast<unsigned char>(counter >> (8 * i));
    nonce[11] = last ? 1 : 0;
    return nonce;
}

// The cores this process may run on, which under taskset or a container's
// CPU set can be fewer than the machine has.
unsigned workerCount() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
    // worker.
    const int cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? CPU_COUNT(&allowed)
                          : static_cast<int>(std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::clamp(cores, 1, 8));
}

// Runs work(i) for i in [0, count) on a few threads; true when every call did.
bool eachChunk(std::size_t count, const std::function<bool(std::size_t)>& work) {
    const std::size_t threads = std::min<std::size_t>(workerCount(), count);
    if (threads <= 1) {
        bool allDone = true;
        // work(i) stands before allDone in the condition, so a failure does not keep later chunks
        // from being run.
        for (std::size_t i = 0; i < count; ++i)
            allDone = work(i) && allDone;
        return allDone;
    }
    std::atomic<bool> allDone{true};
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // Each thread takes every threads-th index: of 8 threads, number 3 does 3, 11, 19. No
            // index is shared, so work may fill its own slot without a lock.
            for (std::size_t i = t; i < count; i += threads)
                if (!work(i)) allDone = false;
        });
    for (auto& thread : pool)
        thread.join();
    return allDone;
}

Outcome readingFailed() {
    if (errno == EINTR || stopRequested()) return failure(kInterrupted, "stopped");
    return failure(kWriteFailed, "reading the input failed: " + systemMessage(errno));
}

Outcome writingFailed() {
    // Saved first, because the calls below may change errno.
    const int error = errno;
    if (stopRequested()) return failure(kInterrupted, "stopped");
    return failure(writeFailureStatus(error), "writing the output failed: " + systemMessage(error));
}

} // namespace

// Works in batches: read, seal the chunks in parallel, pass them to the writer. Between batches,
// counter is the index in the file of the next chunk, which keeps nonces from repeating under this
// key.
Outcome sealPayload(int inputFd, int outputFd, const Key& payloadKey) {
    std::vector<unsigned char> plain(kChunksPerBatch * kChunkSize);
    std::vector<unsigned char> sealed(kChunksPerBatch * kSealedChunkSize);
    BackgroundWriter writer(outputFd);
    std::uint64_t counter = 0;
    int carried = -1; // a byte read ahead to learn whether the batch was the last
    for (;;) {
        std::size_t filled = 0;
        if (carried >= 0) plain[filled++] = static_cast<unsigned char>(carried);
        const long long got = readFully(inputFd, plain.data() + filled, plain.size() - filled);
        if (got < 0) return readingFailed();
        filled += static_cast<std::size_t>(got);
        bool last = filled < plain.size();
        // A full batch may or may not end the file, so one more byte is read. Without it, input of
        // exactly one batch would have no chunk sealed as the last. The byte read ahead opens the
        // next batch.
        if (!last) {
            unsigned char ahead = 0;
            const long long peeked = readFully(inputFd, &ahead, 1);
            if (peeked < 0) return readingFailed();
            last = peeked == 0;
            carried = last ? -1 : ahead;
        }
        // An empty file still has one chunk, an empty last one.
        const std::size_t chunks = std::max<std::size_t>(1, (filled + kChunkSize - 1) / kChunkSize);
        eachChunk(chunks, [&](std::size_t i) {
            const std::size_t offset = i * kChunkSize;
            // For 2 * kChunkSize + 5 bytes there are three chunks, the third of length 5. For an
            // empty file the single chunk has length 0.
            const std::size_t length = std::min(kChunkSize, filled - std::min(filled, offset));
            const Nonce nonce = chunkNonce(counter + i, last && i + 1 == chunks);
            crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data() + i * kSealedChunkSize, nullptr,
                                                      plain.data() + offset, length, nullptr, 0, nullptr, nonce.data(),
                                                      payloadKey.data());
            return true;
        });
        // Only the final chunk of a batch can be short, so the sealed chunks lie without gaps and
        // go out as one run, with one tag each.
        const std::size_t sealedBytes = filled + chunks * kTagSize;
        if (!writer.write(sealed, sealedBytes)) return writingFailed();
        counter += chunks;
        if (stopRequested()) return failure(kInterrupted, "stopped");
        if (last) break;
    }
    sodium_memzero(plain.data(), plain.size());
    if (!writer.finish()) return writingFailed();
    return succeeded();
}

Outcome openPayload(InputBuffer& input, int outputFd, const Key& payloadKey) {
    constexpr std::size_t kBatchBytes = kChunksPerBatch * kSealedChunkSize;
    std::vector<unsigned char> plain(kChunksPerBatch * kChunkSize);
    BackgroundWriter writer(outputFd);
    std::uint64_t counter = 0;
    for (;;) {
        // Asking for one byte beyond the batch shows whether more follows, and that byte stays in
        // the buffer for the next round.
        if (!input.fill(kBatchBytes + 1)) return readingFailed();
        const bool last = input.size() <= kBatchBytes;
        const std::size_t batchBytes = std::min(input.size(), kBatchBytes);
        // A batch that was not the last left at least one byte behind, so this can happen only in
        // the first round.
        if (batchBytes == 0) return failure(kDamagedInput, "the encrypted file has no payload: it is truncated");
        const std::size_t chunks = (batchBytes + kSealedChunkSize - 1) / kSealedChunkSize;
        const std::size_t lastChunkBytes = batchBytes - (chunks - 1) * kSealedChunkSize;
        if (last && lastChunkBytes < kTagSize)
            return failure(kDamagedInput, "the encrypted file is truncated inside a chunk");
        // An empty chunk is valid only as the sole chunk of an empty file, where counter + chunks
        // is 1.
        if (last && lastChunkBytes == kTagSize && counter + chunks > 1)
            return failure(kDamagedInput, "the encrypted file ends with an empty chunk");

        // Points into the input buffer, so consume must wait until the batch has been opened.
        const unsigned char* sealed = input.data();
        const bool opened = eachChunk(chunks, [&](std::size_t i) {
            const std::size_t length = i + 1 == chunks ? lastChunkBytes : kSealedChunkSize;
            // The nonce comes from the chunk's position and not from the file, so a chunk that was
            // moved, dropped or wrongly last fails its tag.
            const Nonce nonce = chunkNonce(counter + i, last && i + 1 == chunks);
            return crypto_aead_chacha20poly1305_ietf_decrypt(plain.data() + i * kChunkSize, nullptr, nullptr,
                                                             sealed + i * kSealedChunkSize, length, nullptr, 0,
                                                             nonce.data(), payloadKey.data()) == 0;
        });
        // Nothing of a batch is written unless all its chunks pass. Earlier batches have already
        // gone to the writer, so output can exist when this fails.
        if (!opened)
            return failure(kDamagedInput, "the encrypted file fails its integrity check: it is damaged or truncated");
        // Cannot go below zero: the checks above ensure that each chunk holds at least its tag.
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
