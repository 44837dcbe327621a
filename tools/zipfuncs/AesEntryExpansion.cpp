// One WinZip AES entry, read, authenticated, decrypted and inflated in blocks.
#include "AesEntryExpansion.h"

#include "Signals.h"
#include "WinZipAes.h"
#include "ZipBytes.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zipfuncs {
namespace {

// Expands one AES entry of a zip archive block by block, handing the plain bytes to a callback in
// order with their offsets. The entry is laid out as salt, password verifier, encrypted data and
// authentication code, and is read in that order. readsAesEntry has to accept the entry first,
// because expandAesEntry subtracts sizes without checking them again. The code can be compared
// only after the last block, so bytes have already reached the callback when a late check fails:
// they count only once the outcome is success.
constexpr std::size_t kReadBlock = 1 << 20;

// Strengths 1, 2 and 3 give salts of 8, 12 and 16 bytes; the AES key is twice as long.
std::size_t saltSize(const AesEntryData& data) { return 4u * (data.strength + 1u); }

// inflateEnd needs a stream that inflateInit2 has set up. After a failed start the pointer is
// therefore released and deleted by hand.
struct InflateEnd {
    void operator()(z_stream* stream) const {
        inflateEnd(stream);
        delete stream;
    }
};

} // namespace

bool readsAesEntry(const AesEntryData& data) {
    // The size test keeps the later subtraction from wrapping below zero. Equality is allowed and
    // means that there is no encrypted data between verifier and code.
    return data.strength >= 1 && data.strength <= 3 && (data.method == 0 || data.method == 8) &&
           (data.version == 1 || data.version == 2) && data.storedSize >= saltSize(data) + kAesVerifierSize + kAesCodeSize;
}

Outcome expandAesEntry(int archiveFd, const AesEntryData& data, const std::string& password, int wrongPassword,
                       const std::string& shown,
                       const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write) {
    const std::size_t salt = saltSize(data);
    const Outcome cutShort = failure(kDamagedInput, "cannot expand \"" + shown + "\": the archive is cut short");
    const Outcome damaged = failure(kDamagedInput, "cannot expand \"" + shown + "\": its data is damaged");
    unsigned char head[kAesSaltSize + kAesVerifierSize];
    if (!zipbytes::readAt(archiveFd, head, salt + kAesVerifierSize, data.dataOffset)) return cutShort;
    AesEntryKeys keys;
    if (!deriveAesKeys(password, head, keys, 2 * salt)) return failure(kInternalFailure, "libcrypto cannot derive a key");
    // The verifier follows the actual salt, so its place depends on the strength. It is just two
    // bytes: about one wrong password in 65536 passes here and is caught by the authentication
    // code instead.
    if (CRYPTO_memcmp(keys.verifier.data(), head + salt, kAesVerifierSize) != 0)
        return failure(wrongPassword, "wrong password");
    AesEntryCipher cipher(keys, false);
    if (!cipher.valid()) return failure(kInternalFailure, "libcrypto cannot start AES");

    std::unique_ptr<z_stream, InflateEnd> inflater;
    if (data.method == 8) {
        inflater.reset(new z_stream{});
        if (inflateInit2(inflater.get(), -15) != Z_OK) {
            delete inflater.release();
            return failure(kInternalFailure, "zlib cannot start");
        }
    }
    std::vector<unsigned char> input(kReadBlock);
    std::vector<unsigned char> output(inflater ? kReadBlock : 0);
    std::uint64_t at = data.dataOffset + salt + kAesVerifierSize;
    std::uint64_t left = data.storedSize - salt - kAesVerifierSize - kAesCodeSize;
    std::uint64_t written = 0;
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    // A stored entry has no end of stream to wait for, so it counts as ended from the start.
    bool ended = !inflater;
    auto emit = [&](const unsigned char* bytes, std::size_t size) {
        // Tested before writing, so the callback never gets more than the declared size: with 10
        // declared and 8 written, 3 more are refused.
        if (written + size > data.size) return damaged; // more than the header declares
        crc = static_cast<std::uint32_t>(crc32(crc, bytes, static_cast<uInt>(size)));
        Outcome outcome = write(bytes, size, static_cast<std::int64_t>(written));
        written += size;
        return outcome;
    };
    while (left > 0) {
        if (stopRequested()) return failure(kInterrupted, "stopped");
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
        if (!zipbytes::readAt(archiveFd, input.data(), size, at)) return cutShort;
        at += size;
        left -= size;
        // Decrypts in place. Each block has to pass through here in order, even after the deflate
        // stream has ended, since the code covers all the encrypted data.
        cipher.apply(input.data(), size);
        if (!inflater) {
            if (auto outcome = emit(input.data(), size); outcome.failed()) return outcome;
            continue;
        }
        if (ended) continue; // bytes after the end of the stream are authenticated, not expanded
        inflater->next_in = input.data();
        inflater->avail_in = static_cast<uInt>(size);
        while (inflater->avail_in > 0 && !ended) {
            inflater->next_out = output.data();
            inflater->avail_out = static_cast<uInt>(output.size());
            const int result = inflate(inflater.get(), Z_NO_FLUSH);
            if (result == Z_STREAM_END) ended = true;
            else if (result == Z_MEM_ERROR) return failure(kInternalFailure, "zlib is out of memory");
            else if (result != Z_OK && result != Z_BUF_ERROR) return damaged;
            const std::size_t produced = output.size() - inflater->avail_out;
            if (produced > 0)
                if (auto outcome = emit(output.data(), produced); outcome.failed()) return outcome;
            if (result == Z_BUF_ERROR && produced == 0) break;
        }
        // Output may still be held back with all input taken.
        while (!ended && inflater->avail_in == 0) {
            // A small input can fill the output many times over, so inflate is called without new
            // input until it yields nothing. Z_BUF_ERROR is then the normal sign that it needs
            // more.
            inflater->next_out = output.data();
            inflater->avail_out = static_cast<uInt>(output.size());
            const int result = inflate(inflater.get(), Z_NO_FLUSH);
            if (result == Z_STREAM_END) ended = true;
            else if (result != Z_OK && result != Z_BUF_ERROR) return damaged;
            const std::size_t produced = output.size() - inflater->avail_out;
            if (produced > 0)
                if (auto outcome = emit(output.data(), produced); outcome.failed()) return outcome;
            if (produced == 0) break;
        }
    }
    unsigned char stored[kAesCodeSize];
    if (!zipbytes::readAt(archiveFd, stored, sizeof stored, at)) return cutShort;
    const auto code = cipher.code();
    // Tested before the comparison, so that a libcrypto failure is not reported as a damaged
    // archive.
    if (!cipher.valid()) return failure(kInternalFailure, "libcrypto failed while decrypting");
    if (CRYPTO_memcmp(code.data(), stored, kAesCodeSize) != 0)
        return failure(kDamagedInput, "cannot expand \"" + shown + "\": its authentication code is wrong");
    if (!ended || written != data.size) return damaged;
    // Version 2 entries do not carry a usable CRC and rely on the authentication code alone.
    if (data.version == 1 && crc != data.crc)
        return failure(kDamagedInput, "cannot expand \"" + shown + "\": its CRC is wrong");
    return succeeded();
}

} // namespace zipfuncs
