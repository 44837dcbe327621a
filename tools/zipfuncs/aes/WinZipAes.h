// WinZip AES-256 (AE-2) for zip entries, on OpenSSL's libcrypto: the key
// derivation (PBKDF2-HMAC-SHA1, 1,000 rounds), AES in WinZip's counter mode
// with the key expanded once per entry, and the HMAC-SHA1 code over the
// encrypted bytes. It never keeps or shows the password beyond the call that
// is given it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zipfuncs {

constexpr std::size_t kAesSaltSize = 16;
constexpr std::size_t kAesVerifierSize = 2;
constexpr std::size_t kAesCodeSize = 10;
// What an AES entry adds to its data: salt and verifier before, code after.
constexpr std::size_t kAesOverhead = kAesSaltSize + kAesVerifierSize + kAesCodeSize;

struct AesEntryKeys {
    std::size_t keySize = 32; // 16, 24 or 32 (AES-128, -192, -256); the salt is half as long
    std::array<unsigned char, kAesSaltSize> salt{};
    std::array<unsigned char, 32> encryption{};
    std::array<unsigned char, 32> authentication{};
    std::array<unsigned char, kAesVerifierSize> verifier{};
};

// Keys of an entry from the password and its salt (keySize / 2 bytes);
// false if libcrypto fails or the key size is none of the three.
bool deriveAesKeys(const std::string& password, const unsigned char* salt, AesEntryKeys& keys,
                   std::size_t keySize = 32);
// The same with a fresh random salt.
bool newAesKeys(const std::string& password, AesEntryKeys& keys);

// The cipher and code of one entry's data, in order, in place.
class AesEntryCipher {
public:
    // `encrypting`: the code is taken over the output (true) or the input (false).
    AesEntryCipher(const AesEntryKeys& keys, bool encrypting);
    ~AesEntryCipher();
    AesEntryCipher(const AesEntryCipher&) = delete;
    AesEntryCipher& operator=(const AesEntryCipher&) = delete;

    bool valid() const { return valid_; }
    // Enciphers (or deciphers) and takes the code, in place.
    void apply(unsigned char* data, std::size_t size);
    // The two halves of apply(), for a caller that runs them side by side
    // on two threads (one each at a time, each in the order of the data):
    // the cipher alone, from `in` to `out` (which may be the same), and the
    // code alone, over encrypted bytes.
    void encipher(const unsigned char* in, unsigned char* out, std::size_t size);
    void authenticate(const unsigned char* encrypted, std::size_t size);
    // Goes on enciphering at `offset` bytes into the data (a multiple of 16),
    // as if as many had been enciphered: blocks of one entry enciphered apart.
    void seek(std::uint64_t offset);
    // The first 10 bytes of the HMAC-SHA1 of all encrypted bytes.
    std::array<unsigned char, kAesCodeSize> code();

private:
    struct Contexts;
    void keystream(std::size_t blocks);

    std::unique_ptr<Contexts> contexts_;
    bool encrypting_;
    std::atomic<bool> valid_{false};
    std::uint64_t counter_ = 0;
    std::array<unsigned char, 16> leftover_{};
    std::size_t leftoverUsed_ = 16;
};

} // namespace zipfuncs
