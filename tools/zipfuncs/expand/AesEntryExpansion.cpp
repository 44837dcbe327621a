// One WinZip AES entry, read, authenticated, decrypted and inflated in blocks.
#include "expand/AesEntryExpansion.h"

#include "Signals.h"
#include "aes/WinZipAes.h"
#include "expand/Inflation.h"
#include "support/SystemFiles.h"
#include "support/WorkerPool.h"

#include <libdeflate.h>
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

constexpr std::size_t kReadBlock = 1 << 20;

std::size_t saltSize(const AesEntryData& data) { return std::size_t{4} * (data.strength + 1u); }

struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};

} // namespace

bool readsAesEntry(const AesEntryData& data) {
    return data.strength >= 1 && data.strength <= 3 && (data.method == 0 || data.method == 8) &&
           (data.version == 1 || data.version == 2) &&
           data.storedSize >= saltSize(data) + kAesVerifierSize + kAesCodeSize;
}

Outcome deriveEntryKeys(int archiveFd, const ZipDirectory& directory, const std::string& password,
                        std::unordered_map<std::uint64_t, AesEntryKeys>& keys) {
    std::vector<const AesEntryData*> entries;
    for (const auto& [name, entry] : directory.entries)
        if (entry.aes && readsAesEntry(*entry.aes)) entries.push_back(&*entry.aes);
    if (entries.empty()) return succeeded();
    std::vector<AesEntryKeys> derived(entries.size());
    std::vector<char> made(entries.size(), 0);
    constexpr std::size_t kPerTask = 64;
    {
        WorkerPool pool(std::min(allowedProcessors(), 32u));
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
    if (stopRequested()) return failure(kInterrupted, "stopped");
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (made[i]) keys.emplace(entries[i]->dataOffset, derived[i]);
    return succeeded();
}

namespace {

// A deflated entry whose data comes in one block, and whose declared size is
// at most this, is inflated whole by libdeflate, which takes the stream and
// the output at once and runs about twice as fast as zlib. Larger ones are
// streamed through zlib block by block: their output is never held whole.
constexpr std::uint64_t kLargestWholeInflate = 16 << 20;
// The reading of one entry, in its steps: the keys checked against the
// verifier, the blocks read, authenticated and deciphered (and inflated), and
// the code, size and CRC checked at the end.
class AesEntryReader {
public:
    AesEntryReader(int archiveFd, const AesEntryData& data, int wrongPassword, const std::string& shown,
                   const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write)
        : archiveFd_(archiveFd), data_(data), salt_(saltSize(data)), wrongPassword_(wrongPassword), shown_(shown),
          write_(write), at_(data.dataOffset + salt_ + kAesVerifierSize),
          left_(data.storedSize - salt_ - kAesVerifierSize - kAesCodeSize), sideBySide_(left_ > kReadBlock),
          ended_(data.method != 8) {}

    Outcome openKeys(const std::string& password, const AesEntryKeys* derived);
    Outcome startInflater();
    Outcome readBlocks();
    Outcome checkEnd();

private:
    // Each block has a slot that is used again once the hashing thread and
    // the writing thread are done with it.
    struct Slot {
        std::vector<unsigned char> encrypted;
        std::vector<unsigned char> plain;
        std::future<void> hashed;
        std::future<Outcome> written;
    };

    Outcome cutShort() const {
        return failure(kDamagedInput, "cannot expand \"" + shown_ + "\": the archive is cut short");
    }
    Outcome damaged() const { return failure(kDamagedInput, "cannot expand \"" + shown_ + "\": its data is damaged"); }
    bool inflatesWhole() const {
        return data_.method == 8 && !sideBySide_ && data_.size <= kLargestWholeInflate &&
               data_.size <= left_ * kMostInflation;
    }
    // Counts output bytes in; false when they are more than the header declares.
    bool account(const unsigned char* bytes, std::size_t size);
    Outcome emit(const unsigned char* bytes, std::size_t size);
    static Outcome settle(Slot& slot);
    Outcome takeBlock(Slot& slot, std::size_t size);
    Outcome passStored(Slot& slot, std::size_t size);
    Outcome inflateWhole(const unsigned char* plain, std::size_t size);
    Outcome inflateStreamed(const unsigned char* plain, std::size_t size);

    const int archiveFd_;
    const AesEntryData& data_;
    const std::size_t salt_;
    const int wrongPassword_;
    const std::string& shown_;
    const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write_;
    std::uint64_t at_;   // in the archive, of the next encrypted byte
    std::uint64_t left_; // encrypted bytes still to read
    const bool sideBySide_;
    bool ended_; // the deflate stream is complete (a stored entry has none)
    std::optional<AesEntryCipher> cipher_;
    std::unique_ptr<z_stream, InflateEnd> inflater_;
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor_;
    std::vector<unsigned char> output_;      // of zlib, a block at a time
    std::unique_ptr<unsigned char[]> whole_; // of libdeflate, the whole entry
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::array<Slot, 4> slots_;
    std::optional<WorkerPool> hasher_;
    std::optional<WorkerPool> writer_; // last: its tasks end before the slots go
};

Outcome AesEntryReader::openKeys(const std::string& password, const AesEntryKeys* derived) {
    unsigned char head[kAesSaltSize + kAesVerifierSize];
    if (!readFullyAt(archiveFd_, head, salt_ + kAesVerifierSize, data_.dataOffset)) return cutShort();
    AesEntryKeys keys;
    // Keys derived beforehand are used only for the salt they were derived from.
    if (derived != nullptr && derived->keySize == 2 * salt_ && std::equal(head, head + salt_, derived->salt.begin()))
        keys = *derived;
    else if (!deriveAesKeys(password, head, keys, 2 * salt_))
        return failure(kInternalFailure, "libcrypto cannot derive a key");
    if (CRYPTO_memcmp(keys.verifier.data(), head + salt_, kAesVerifierSize) != 0)
        return failure(wrongPassword_, "wrong password");
    cipher_.emplace(keys, false);
    if (!cipher_->valid()) return failure(kInternalFailure, "libcrypto cannot start AES");
    return succeeded();
}

Outcome AesEntryReader::startInflater() {
    if (data_.method != 8) return succeeded();
    if (inflatesWhole()) {
        decompressor_.reset(libdeflate_alloc_decompressor());
        if (!decompressor_) return failure(kInternalFailure, "libdeflate is out of memory");
        // Left unset: libdeflate writes every byte it reports.
        whole_ = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(data_.size));
        return succeeded();
    }
    inflater_.reset(new z_stream{});
    if (inflateInit2(inflater_.get(), -15) != Z_OK) {
        delete inflater_.release();
        return failure(kInternalFailure, "zlib cannot start");
    }
    output_.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(data_.size, 4096, kReadBlock)));
    return succeeded();
}

bool AesEntryReader::account(const unsigned char* bytes, std::size_t size) {
    if (written_ + size > data_.size) return false;
    if (data_.version == 1) crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes, static_cast<uInt>(size)));
    written_ += size;
    return true;
}

Outcome AesEntryReader::emit(const unsigned char* bytes, std::size_t size) {
    const auto offset = static_cast<std::int64_t>(written_);
    return account(bytes, size) ? write_(bytes, size, offset) : damaged();
}

Outcome AesEntryReader::settle(Slot& slot) {
    if (slot.hashed.valid()) slot.hashed.get();
    return slot.written.valid() ? slot.written.get() : succeeded();
}

// Reads one block into its slot, hands its code to the hashing thread (or
// takes it here) and deciphers it.
Outcome AesEntryReader::takeBlock(Slot& slot, std::size_t size) {
    if (!readFullyAt(archiveFd_, slot.encrypted.data(), size, at_)) return cutShort();
    at_ += size;
    left_ -= size;
    AesEntryCipher& cipher = *cipher_;
    if (sideBySide_) {
        const unsigned char* encrypted = slot.encrypted.data();
        slot.hashed = hasher_->submit([&cipher, encrypted, size] { cipher.authenticate(encrypted, size); });
    } else {
        cipher.authenticate(slot.encrypted.data(), size);
    }
    cipher.encipher(slot.encrypted.data(), slot.plain.data(), size);
    return succeeded();
}

// Stored data goes out as it is, on the writing thread when there is one.
Outcome AesEntryReader::passStored(Slot& slot, std::size_t size) {
    const unsigned char* plain = slot.plain.data();
    if (!sideBySide_) return emit(plain, size);
    const auto offset = static_cast<std::int64_t>(written_);
    if (!account(plain, size)) return damaged();
    slot.written = writer_->submit([this, plain, size, offset] { return write_(plain, size, offset); });
    return succeeded();
}

// The whole stream at once; bytes after its end are authenticated, not expanded.
Outcome AesEntryReader::inflateWhole(const unsigned char* plain, std::size_t size) {
    std::size_t taken = 0;
    std::size_t produced = 0;
    const auto expected = static_cast<std::size_t>(data_.size);
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor_.get(), plain, size, whole_.get(), expected, &taken, &produced);
    if (result != LIBDEFLATE_SUCCESS || produced != expected) return damaged();
    ended_ = true;
    return produced > 0 ? emit(whole_.get(), produced) : succeeded();
}

Outcome AesEntryReader::inflateStreamed(const unsigned char* plain, std::size_t size) {
    inflater_->next_in = const_cast<unsigned char*>(plain);
    inflater_->avail_in = static_cast<uInt>(size);
    for (;;) {
        inflater_->next_out = output_.data();
        inflater_->avail_out = static_cast<uInt>(output_.size());
        const int result = inflate(inflater_.get(), Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            ended_ = true;
        else if (result == Z_MEM_ERROR)
            return failure(kInternalFailure, "zlib is out of memory");
        else if (result != Z_OK && result != Z_BUF_ERROR)
            return damaged();
        const std::size_t produced = output_.size() - inflater_->avail_out;
        if (produced > 0)
            if (auto outcome = emit(output_.data(), produced); outcome.failed()) return outcome;
        // Done with this block once all of it is taken and nothing more comes out.
        if (ended_ || (inflater_->avail_in == 0 && produced < output_.size())) return succeeded();
        if (result == Z_BUF_ERROR && produced == 0) return succeeded();
    }
}

// Three stages side by side: this thread reads and deciphers (and inflates)
// block after block, one thread takes the code over the encrypted blocks, one
// writes stored data out. An entry of one block is done here alone: threads
// would cost more than they save.
Outcome AesEntryReader::readBlocks() {
    const auto blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kReadBlock));
    for (Slot& slot : slots_) {
        slot.encrypted.resize(blockSize);
        slot.plain.resize(blockSize);
        if (!sideBySide_) break;
    }
    if (sideBySide_) {
        hasher_.emplace(1);
        writer_.emplace(1);
    }
    for (std::size_t block = 0; left_ > 0; ++block) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        Slot& slot = slots_[sideBySide_ ? block % slots_.size() : 0];
        if (auto outcome = settle(slot); outcome.failed()) return outcome;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left_, blockSize));
        if (auto outcome = takeBlock(slot, size); outcome.failed()) return outcome;
        Outcome passed = succeeded();
        if (data_.method != 8)
            passed = passStored(slot, size);
        else if (ended_)
            continue; // bytes after the end of the stream are authenticated, not expanded
        else if (decompressor_)
            passed = inflateWhole(slot.plain.data(), size);
        else
            passed = inflateStreamed(slot.plain.data(), size);
        if (passed.failed()) return passed;
    }
    for (Slot& slot : slots_)
        if (auto outcome = settle(slot); outcome.failed()) return outcome;
    return succeeded();
}

Outcome AesEntryReader::checkEnd() {
    unsigned char stored[kAesCodeSize];
    if (!readFullyAt(archiveFd_, stored, sizeof stored, at_)) return cutShort();
    const auto code = cipher_->code();
    if (!cipher_->valid()) return failure(kInternalFailure, "libcrypto failed while decrypting");
    if (CRYPTO_memcmp(code.data(), stored, kAesCodeSize) != 0)
        return failure(kDamagedInput, "cannot expand \"" + shown_ + "\": its authentication code is wrong");
    if (!ended_ || written_ != data_.size) return damaged();
    if (data_.version == 1 && crc_ != data_.crc)
        return failure(kDamagedInput, "cannot expand \"" + shown_ + "\": its CRC is wrong");
    return succeeded();
}

} // namespace

Outcome expandAesEntry(int archiveFd, const AesEntryData& data, const std::string& password,
                       const AesEntryKeys* derived, int wrongPassword, const std::string& shown,
                       const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write) {
    AesEntryReader reader(archiveFd, data, wrongPassword, shown, write);
    if (auto outcome = reader.openKeys(password, derived); outcome.failed()) return outcome;
    if (auto outcome = reader.startInflater(); outcome.failed()) return outcome;
    if (auto outcome = reader.readBlocks(); outcome.failed()) return outcome;
    return reader.checkEnd();
}

} // namespace zipfuncs
