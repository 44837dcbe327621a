// Encrypting and decrypting whole files. The output is made under a temporary
// name and put in place only after the last chunk has been sealed or opened;
// the password and the keys never leave this process's memory. A plain text
// is never readable by anyone who could not read the file it came from.
#include "age/AgeFiles.h"

#include "age/AgeCrypto.h"
#include "age/AgeHeader.h"
#include "age/AgeKeyDerivation.h"
#include "age/AgePayload.h"
#include "support/SystemFiles.h"

#include "platform/core/SystemCalls.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace zipfuncs {
namespace {

Outcome openSourceFile(const std::string& path, FileDescriptor& fd, struct stat& info) {
    // O_NONBLOCK: a named pipe would otherwise hold the open until a writer came.
    fd = FileDescriptor(platform::sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return failure(kSourceUnreadable, "cannot open " + path + ": " + systemMessage(errno));
    if (platform::sys::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return failure(kSourceUnreadable, path + " is not a file");
    (void)platform::sys::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL); // advice only
    return succeeded();
}

// The work factor as age writes it: decimal, no sign, no leading zero.
std::optional<int> workFactorOf(const std::string& text) {
    if (text.empty() || text.size() > 2 || text.front() == '0') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct ScryptRecipient {
    age::Salt salt{};
    int workFactor = 0;
    age::WrappedKey wrapped{};
};

Outcome scryptRecipientOf(const age::Header& header, ScryptRecipient& recipient) {
    const age::Stanza* scrypt = nullptr;
    for (const auto& stanza : header.stanzas)
        if (stanza.type == "scrypt") scrypt = &stanza;
    if (scrypt == nullptr)
        return failure(kUnsupportedInput, "the file is not encrypted with a passphrase (no scrypt recipient)");
    // A passphrase file has that one recipient and no other.
    if (header.stanzas.size() != 1) return failure(kDamagedInput, "the age header mixes scrypt with other recipients");
    if (scrypt->arguments.size() != 2) return failure(kDamagedInput, "the scrypt stanza is malformed");
    const auto salt = age::decodeBase64(scrypt->arguments[0]);
    const auto workFactor = workFactorOf(scrypt->arguments[1]);
    if (!salt || salt->size() != age::kSaltSize || !workFactor || scrypt->body.size() != age::kWrappedKeySize)
        return failure(kDamagedInput, "the scrypt stanza is malformed");
    if (*workFactor > age::kHighestWorkFactor)
        return failure(kUnsupportedInput, "the scrypt work factor " + std::to_string(*workFactor) +
                                              " is above the highest we accept (" +
                                              std::to_string(age::kHighestWorkFactor) + ")");
    std::copy(salt->begin(), salt->end(), recipient.salt.begin());
    recipient.workFactor = *workFactor;
    std::copy(scrypt->body.begin(), scrypt->body.end(), recipient.wrapped.begin());
    return succeeded();
}

// For tests only: ZIPFUNCS_TEST_WORK_FACTOR=N (1 up to the factor written)
// writes the scrypt stanza with work factor N, so that a test that runs the
// helper hundreds of times does not derive 256 MiB keys each time. Unset, or
// any other value: the factor written.
int writeWorkFactor() {
    const char* value = std::getenv("ZIPFUNCS_TEST_WORK_FACTOR");
    if (value == nullptr) return age::kWriteWorkFactor;
    const auto factor = workFactorOf(value);
    return factor && *factor < age::kWriteWorkFactor ? *factor : age::kWriteWorkFactor;
}

} // namespace

Outcome encryptFile(const Request& request) {
    FileDescriptor source;
    struct stat sourceInfo {};
    if (auto outcome = openSourceFile(request.sourcePath(), source, sourceInfo); outcome.failed()) return outcome;
    if (auto outcome = requireOutputFolder(request.destinationFolder); outcome.failed()) return outcome;

    age::Wiped<age::FileKey> fileKey;
    age::randomBytes(fileKey.value.data(), fileKey.value.size());
    age::Salt salt{};
    age::randomBytes(salt.data(), salt.size());
    age::Wiped<age::Key> wrappingKey;
    const int workFactor = writeWorkFactor();
    if (auto outcome = age::derivePassphraseKey(request.password, salt, workFactor, wrappingKey.value);
        outcome.failed())
        return outcome;
    const std::string header =
        age::scryptHeader(fileKey.value, salt, workFactor, age::wrapFileKey(wrappingKey.value, fileKey.value));

    std::array<unsigned char, age::kPayloadNonceSize> nonce{};
    age::randomBytes(nonce.data(), nonce.size());
    age::Wiped<age::Key> payloadKey;
    payloadKey.value = age::hkdf(fileKey.value, {reinterpret_cast<const char*>(nonce.data()), nonce.size()}, "payload");

    TemporaryFile output;
    if (auto outcome = output.create(request.destinationFolder, request.destinationName); outcome.failed())
        return outcome;
    if (!writeFully(output.fd(), header.data(), header.size()) || !writeFully(output.fd(), nonce.data(), nonce.size()))
        return failure(writeFailureStatus(errno), "writing the output failed: " + systemMessage(errno));
    if (auto outcome = age::sealPayload(source.get(), output.fd(), payloadKey.value,
                                        static_cast<std::uint64_t>(sourceInfo.st_size));
        outcome.failed())
        return outcome;
    return output.commit();
}

Outcome decryptFile(const Request& request) {
    FileDescriptor source;
    struct stat sourceInfo {};
    if (auto outcome = openSourceFile(request.sourcePath(), source, sourceInfo); outcome.failed()) return outcome;
    if (auto outcome = requireOutputFolder(request.destinationFolder); outcome.failed()) return outcome;

    InputBuffer input(source.get(), age::openingBufferSize());
    age::Header header;
    if (auto outcome = age::readHeader(input, header); outcome.failed()) return outcome;
    ScryptRecipient recipient;
    if (auto outcome = scryptRecipientOf(header, recipient); outcome.failed()) return outcome;

    age::Wiped<age::Key> wrappingKey;
    if (auto outcome =
            age::derivePassphraseKey(request.password, recipient.salt, recipient.workFactor, wrappingKey.value);
        outcome.failed())
        return outcome;
    const auto unwrapped = age::unwrapFileKey(wrappingKey.value, recipient.wrapped);
    if (!unwrapped) return failure(kWrongPasswordForDecrypt, "wrong password");
    age::Wiped<age::FileKey> fileKey;
    fileKey.value = *unwrapped;
    const age::Mac mac = age::headerMac(fileKey.value, header.macInput);
    if (!age::sameMac(mac, header.mac))
        return failure(kDamagedInput, "the age header fails its MAC: it has been changed");

    if (!input.fill(age::kPayloadNonceSize))
        return failure(kWriteFailed, "reading the encrypted file failed: " + systemMessage(errno));
    if (input.size() < age::kPayloadNonceSize) return failure(kDamagedInput, "the encrypted file is truncated");
    age::Wiped<age::Key> payloadKey;
    payloadKey.value =
        age::hkdf(fileKey.value, {reinterpret_cast<const char*>(input.data()), age::kPayloadNonceSize}, "payload");
    input.consume(age::kPayloadNonceSize);

    TemporaryFile output;
    if (auto outcome = output.create(request.destinationFolder, request.destinationName); outcome.failed())
        return outcome;
    if (auto outcome = age::openPayload(input, output.fd(), payloadKey.value); outcome.failed()) return outcome;
    // The plain text is for those who could read the encrypted file, no one else
    // (the encrypted file itself takes the umask alone: it reveals nothing).
    return output.commit(readersOf(sourceInfo.st_mode));
}

} // namespace zipfuncs
