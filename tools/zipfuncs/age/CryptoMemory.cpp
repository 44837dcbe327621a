// libcrypto's allocation functions: large blocks 2 MiB aligned, advised
// onto huge pages and their pages made by a few threads ahead of their use,
// the rest plain malloc.
#include "age/CryptoMemory.h"

#include "support/WorkerPool.h"

#include "platform/core/SystemCalls.h"

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <thread>

namespace zipfuncs {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block gains too little from huge pages to pay for the rounding.
constexpr std::size_t kLargeBlock = std::size_t{32} << 20;

// At most this many threads make the pages of a large block, in pieces of
// this much: scrypt, writing behind them, seldom meets a piece not yet made.
constexpr unsigned kMostMakers = 4;
constexpr std::size_t kMakingPiece = std::size_t{8} << 20;

// The block whose pages are being made, and the threads still at it. Plain
// atomics, so that nothing of this goes at exit while a maker still runs.
std::atomic<void*> blockBeingMade{nullptr};
std::atomic<unsigned> makersRunning{0};

// scrypt writes its table from the first byte on, on one thread, taking a
// page fault, and waiting for the kernel to zero the page, every few
// microseconds: a fifth to a half of an age key's time goes on that. Here a
// few other threads make the pages ahead of it, from the start, each every
// so many pieces, while the derivation begins. Advice only: a page not made
// yet is made by the write that needs it.
void startMakingPages(unsigned char* block, std::size_t size) noexcept {
    const unsigned others = std::min(allowedProcessors() - 1, kMostMakers);
    void* none = nullptr;
    if (others == 0 || !blockBeingMade.compare_exchange_strong(none, block)) return;
    makersRunning = others;
    for (unsigned first = 0; first < others; ++first) {
        const auto make = [block, size, first, others] {
            for (std::size_t start = first * kMakingPiece; start < size; start += others * kMakingPiece)
                (void)platform::sys::madvise(block + start, std::min(kMakingPiece, size - start), MADV_POPULATE_WRITE);
            if (makersRunning.fetch_sub(1) == 1) makersRunning.notify_all();
        };
        try {
            std::thread(make).detach();
        } catch (const std::exception&) { // no thread to be had: the pages are made as they are written
            if (makersRunning.fetch_sub(others - first) == others - first) makersRunning.notify_all();
            break;
        }
    }
}

// Before a block goes back to the system, its makers end.
void finishMakingPages(void* block) {
    if (block == nullptr || blockBeingMade.load() != block) return;
    for (unsigned running = makersRunning.load(); running != 0; running = makersRunning.load())
        makersRunning.wait(running);
    blockBeingMade = nullptr;
}

void* allocate(std::size_t size, const char*, int) {
    if (size < kLargeBlock || size > SIZE_MAX - kHugePage) return std::malloc(size);
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    // Advice only: without huge pages the block is as good on small ones.
    if (block == nullptr) return nullptr;
    (void)platform::sys::madvise(block, rounded, MADV_HUGEPAGE);
    startMakingPages(static_cast<unsigned char*>(block), rounded);
    return block;
}

// realloc keeps what it can of an aligned block; the alignment is lost, not the data.
void* reallocate(void* block, std::size_t size, const char*, int) {
    finishMakingPages(block);
    return std::realloc(block, size);
}

void release(void* block, const char*, int) {
    finishMakingPages(block);
    std::free(block);
}

} // namespace

bool placeLargeCryptoBlocksOnHugePages() { return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1; }

} // namespace zipfuncs
