// One WinZip AES entry, read, authenticated, decrypted and inflated in blocks.
#include "zip/AesEntryExpansion.h"

#include "Signals.h"
#include "aes/WinZipAes.h"
#include "support/SystemFiles.h"
#include "support/WorkerPool.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace zipfuncs {
namespace {

// Derives the keys of a directory's AES entries in parallel, and expands one such entry block by
// block into a caller's write function. An entry's data is laid out as salt, password verifier,
// encrypted bytes and authentication code, and is read in that order. The verifier is checked
// before anything is decrypted, but the code only after the last block, so output has been handed
// over by then and counts only if the whole expansion succeeds.
constexpr std::size_t kReadBlock = 1 << 20;

// Strength 1, 2 or 3 gives a salt of 8, 12 or 16 bytes. The AES key is twice as long (16, 24 or 32
// bytes), hence the `2 * salt` passed to the derivation.
std::size_t saltSize(const AesEntryData& data) { return std::size_t{4} * (data.strength + 1u); }

struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};

} // namespace

// Expansion relies on these checks: the strength bounds the salt read into a fixed buffer, and the
// least stored size keeps the subtraction of salt, verifier and code from wrapping below zero. The
// strength is tested first because saltSize() uses it.
bool readsAesEntry(const AesEntryData& data) {
    return data.strength >= 1 && data.strength <= 3 && (data.method == 0 || data.method == 8) &&
           (data.version == 1 || data.version == 2) &&
           data.storedSize >= saltSize(data) + kAesVerifierSize + kAesCodeSize;
}

// An entry whose salt cannot be read or whose key cannot be derived is left out of `keys` without
// an error; expandAesEntry() derives the key itself when it is given none. The password is not
// checked here.
Outcome deriveEntryKeys(int archiveFd, const ZipDirectory& directory, const std::string& password,
                        std::unordered_map<std::uint64_t, AesEntryKeys>& keys) {
    std::vector<const AesEntryData*> entries;
    for (const auto& [name, entry] : directory.entries)
        if (entry.aes && readsAesEntry(*entry.aes)) entries.push_back(&*entry.aes);
    if (entries.empty()) return succeeded();
    std::vector<AesEntryKeys> derived(entries.size());
    // One char per entry, not vector<bool>, whose packed bits could not be set from several
    // threads at once.
    std::vector<char> made(entries.size(), 0);
    constexpr std::size_t kPerTask = 64;
    {
        WorkerPool pool(std::min(allowedProcessors(), 32u));
        // With 130 entries the tasks cover 0 to 63, 64 to 127 and 128 to 129. `first` is captured
        // by value since the loop moves on while tasks run; each task writes only its own range of
        // `derived` and `made`.
        for (std::size_t first = 0; first < entries.size(); first += kPerTask)
            pool.run([&, first] {
                for (std::size_t i = first; i < std::min(first + kPerTask, entries.size()); ++i) {
                    if (stopRequested()) return;
                    unsigned char salt[kAesSaltSize];
                    const std::size_t size = saltSize(*entries[i]);
                    if (readFullyAt(archiveFd, salt, size, entries[i]->dataOffset) &&
                        deriveAesKeys(password, salt, derived[i], 2 * size))
                        made[i] = 1;
                }
            });
        pool.waitUntilIdle();
    }
    // Tasks return early on a stop, so the results may be incomplete and none are handed out.
    if (stopRequested()) return failure(kInterrupted, "stopped");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (made[i]) keys.emplace(entries[i]->dataOffset, derived[i]);
    return succeeded();
}

// The entry must have passed readsAesEntry(). `write` runs on a second thread for stored entries
// longer than one block and on the caller's thread otherwise, one call at a time, with the offset
// of its bytes in the output.
Outcome expandAesEntry(int archiveFd, const AesEntryData& data, const std::string& password,
                       const AesEntryKeys* derived, int wrongPassword, const std::string& shown,
                       const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write) {
    const std::size_t salt = saltSize(data);
    const auto cutShort = [&] {
        return failure(kDamagedInput, "cannot expand \"" + shown + "\": the archive is cut short");
    };
    const auto damaged = [&] { return failure(kDamagedInput, "cannot expand \"" + shown + "\": its data is damaged"); };
    unsigned char head[kAesSaltSize + kAesVerifierSize];
    if (!readFullyAt(archiveFd, head, salt + kAesVerifierSize, data.dataOffset)) return cutShort();
    AesEntryKeys keys;
    // Keys derived beforehand are used only for the salt they were derived from.
    if (derived != nullptr && derived->keySize == 2 * salt && std::equal(head, head + salt, derived->salt.begin()))
        keys = *derived;
    else if (!deriveAesKeys(password, head, keys, 2 * salt))
        return failure(kInternalFailure, "libcrypto cannot derive a key");
    // The verifier is short, so a wrong password can pass by chance; the authentication code then
    // catches it at the end.
    if (CRYPTO_memcmp(keys.verifier.data(), head + salt, kAesVerifierSize) != 0)
        return failure(wrongPassword, "wrong password");
    AesEntryCipher cipher(keys, false);
    if (!cipher.valid()) return failure(kInternalFailure, "libcrypto cannot start AES");

    std::unique_ptr<z_stream, InflateEnd> inflater;
    if (data.method == 8) {
        inflater.reset(new z_stream{});
        // Negative window bits mean raw deflate data without a zlib header, as ZIP stores it.
        if (inflateInit2(inflater.get(), -15) != Z_OK) {
            // Released first so that the deleter does not call inflateEnd() on a stream that never
            // started.
            delete inflater.release();
            return failure(kInternalFailure, "zlib cannot start");
        }
    }
    // Three stages side by side: this thread reads and deciphers (and
    // inflates) block after block, one thread takes the code over the
    // encrypted blocks, one writes stored data out. Each block has a slot
    // that is used again once both threads are done with it.
    std::uint64_t at = data.dataOffset + salt + kAesVerifierSize;
    std::uint64_t left = data.storedSize - salt - kAesVerifierSize - kAesCodeSize;
    // An entry of one block is done here alone: threads would cost more than they save.
    const bool sideBySide = left > kReadBlock;
    const auto blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBlock));
    struct Slot {
        std::vector<unsigned char> encrypted;
        std::vector<unsigned char> plain;
        std::future<void> hashed;
        std::future<Outcome> written;
    };
    // Four slots of two 1 MiB buffers bound the memory to about 8 MiB, whatever the entry's size.
    std::array<Slot, 4> slots;
    for (Slot& slot : slots) {
        slot.encrypted.resize(blockSize);
        slot.plain.resize(blockSize);
        if (!sideBySide) break;
    }
    // A declared size of 100 gives a buffer of 4096 bytes and one of 5 MiB gives 1 MiB, so the
    // declared size never decides the allocation alone.
    std::vector<unsigned char> output(
        inflater ? static_cast<std::size_t>(std::clamp<std::uint64_t>(data.size, 4096, kReadBlock)) : 0);
    std::uint64_t written = 0;
    const bool checksCrc = data.version == 1;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    bool ended = !inflater;
    std::optional<WorkerPool> hasher;
    std::optional<WorkerPool> writer; // last: its tasks end before the slots go
    if (sideBySide) {
        // One thread each: the authentication code depends on the order of the blocks, and a
        // single worker takes them in the order submitted.
        hasher.emplace(1);
        writer.emplace(1);
    }
    // Counts output bytes in; false when they are more than the header declares.
    auto account = [&](const unsigned char* bytes, std::size_t size) {
        if (written + size > data.size) return false;
        if (checksCrc) crc = static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(size)));
        written += size;
        return true;
    };
    // The offset is taken before account() moves `written` past these bytes.
    auto emit = [&](const unsigned char* bytes, std::size_t size) {
        const auto offset = static_cast<std::int64_t>(written);
        return account(bytes, size) ? write(bytes, size, offset) : damaged();
    };
    // get() waits for the task, rethrows what it threw and leaves the future invalid, so a slot
    // can be settled again without harm.
    auto settle = [](Slot& slot) {
        if (slot.hashed.valid()) slot.hashed.get();
        return slot.written.valid() ? slot.written.get() : succeeded();
    };
    for (std::size_t block = 0; left > 0; ++block) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        // Block 5 reuses slot 1, so block 1 must be hashed and written before its buffers are
        // overwritten.
        Slot& slot = slots[sideBySide ? block % slots.size() : 0];
        if (auto outcome = settle(slot); outcome.failed()) return outcome;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, blockSize));
        if (!readFullyAt(archiveFd, slot.encrypted.data(), size, at)) return cutShort();
        at += size;
        left -= size;
        if (sideBySide) {
            const unsigned char* encrypted = slot.encrypted.data();
            slot.hashed = hasher->submit([&cipher, encrypted, size] { cipher.authenticate(encrypted, size); });
        } else {
            cipher.authenticate(slot.encrypted.data(), size);
        }
        cipher.encipher(slot.encrypted.data(), slot.plain.data(), size);
        if (!inflater) {
            const unsigned char* plain = slot.plain.data();
            if (!sideBySide) {
                if (auto outcome = emit(plain, size); outcome.failed()) return outcome;
                continue;
            }
            // Offset, size and CRC are settled on this thread, so the writer shares none of these
            // counters. Its failure shows when the slot is next settled.
            const auto offset = static_cast<std::int64_t>(written);
            if (!account(plain, size)) return damaged();
            slot.written = writer->submit([&write, plain, size, offset] { return write(plain, size, offset); });
            continue;
        }
        if (ended) continue; // bytes after the end of the stream are authenticated, not expanded
        inflater->next_in = slot.plain.data();
        inflater->avail_in = static_cast<uInt>(size);
        // A full output buffer may mean that more is pending inside zlib, so inflate() is called
        // again even when the input is used up.
        for (;;) {
            inflater->next_out = output.data();
            inflater->avail_out = static_cast<uInt>(output.size());
            const int result = inflate(inflater.get(), Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                ended = true;
            else if (result == Z_MEM_ERROR)
                return failure(kInternalFailure, "zlib is out of memory");
            else if (result != Z_OK && result != Z_BUF_ERROR)
                return damaged();
            const std::size_t produced = output.size() - inflater->avail_out;
            if (produced > 0)
                if (auto outcome = emit(output.data(), produced); outcome.failed()) return outcome;
            // Done with this block once all of it is taken and nothing more comes out.
            if (ended || (inflater->avail_in == 0 && produced < output.size())) break;
            // No progress was made, and the same call would repeat forever.
            if (result == Z_BUF_ERROR && produced == 0) break;
        }
    }
    // All hashing must be finished before the code is computed, and late write failures are
    // collected here.
    for (Slot& slot : slots)
        if (auto outcome = settle(slot); outcome.failed()) return outcome;
    unsigned char stored[kAesCodeSize];
    if (!readFullyAt(archiveFd, stored, sizeof stored, at)) return cutShort();
    const auto code = cipher.code();
    // Checked before the comparison, so a libcrypto failure is not reported as a wrong code.
    if (!cipher.valid()) return failure(kInternalFailure, "libcrypto failed while decrypting");
    if (CRYPTO_memcmp(code.data(), stored, kAesCodeSize) != 0)
        return failure(kDamagedInput, "cannot expand \"" + shown + "\": its authentication code is wrong");
    // Catches a deflate stream that never reached its end and output shorter than declared;
    // account() has already refused longer output.
    if (!ended || written != data.size) return damaged();
    if (data.version == 1 && crc != data.crc)
        return failure(kDamagedInput, "cannot expand \"" + shown + "\": its CRC is wrong");
    return succeeded();
}

} // namespace zipfuncs
