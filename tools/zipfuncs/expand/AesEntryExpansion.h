// Reading the data of one WinZip AES entry (AE-1 or AE-2, AES-128 to -256,
// stored or deflated) straight from the archive with libcrypto, instead of
// libarchive's AES, whose key is expanded again for every block. The data
// is checked as it is read: the password verifier first, the authentication
// code (and for AE-1 the CRC) at the end. What it hands on before that check
// is only ever written to the staging folder, which a failure removes.
#pragma once

#include "ExitStatus.h"
#include "expand/ZipDirectory.h"

#include "aes/WinZipAes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace zipfuncs {

// Whether this entry is one that expandAesEntry reads.
bool readsAesEntry(const AesEntryData& data);

// The keys of every entry that expandAesEntry reads, derived on all
// processors (1,000 rounds of PBKDF2 each), by the entry's data offset. An
// entry whose salt cannot be read is left out; it is judged when expanded.
Outcome deriveEntryKeys(int archiveFd, const ZipDirectory& directory, const std::string& password,
                        std::unordered_map<std::uint64_t, AesEntryKeys>& keys);

// Writes the expanded bytes through `write` (data, size, offset in the file).
// `wrongPassword` is the status a wrong password gives. `derived`: the
// entry's keys from deriveEntryKeys, or null to derive them here.
Outcome expandAesEntry(int archiveFd, const AesEntryData& data, const std::string& password,
                       const AesEntryKeys* derived, int wrongPassword, const std::string& shown,
                       const std::function<Outcome(const void*, std::size_t, std::int64_t)>& write);

} // namespace zipfuncs
