// libcrypto's allocation functions: large blocks 2 MiB aligned and advised
// onto huge pages, the rest plain malloc.
#include "age/CryptoMemory.h"

#include "platform/core/SystemCalls.h"

#include <openssl/crypto.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>

namespace zipfuncs {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block gains too little from huge pages to pay for the rounding.
constexpr std::size_t kLargeBlock = std::size_t{32} << 20;

void* allocate(std::size_t size, const char*, int) {
    if (size < kLargeBlock || size > SIZE_MAX - kHugePage) return std::malloc(size);
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    // Advice only: without huge pages the block is as good on small ones.
    if (block != nullptr) (void)platform::sys::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// realloc keeps what it can of an aligned block; the alignment is lost, not the data.
void* reallocate(void* block, std::size_t size, const char*, int) { return std::realloc(block, size); }

void release(void* block, const char*, int) { std::free(block); }

} // namespace

bool placeLargeCryptoBlocksOnHugePages() { return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1; }

} // namespace zipfuncs
