// The text header of an age v1 file: the version line, the recipient stanzas
// and the MAC line. Writing makes the one scrypt stanza that a passphrase
// file has; reading takes any well-formed header apart and leaves the
// judgement of its stanzas to the caller.
#pragma once

#include "ExitStatus.h"
#include "age/AgeCrypto.h"
#include "support/InputBuffer.h"

#include <string>
#include <vector>

namespace zipfuncs::age {

struct Stanza {
    std::string type;
    std::vector<std::string> arguments;
    std::string body; // decoded
};

struct Header {
    std::vector<Stanza> stanzas;
    std::string macInput; // the header up to and including "---"
    Mac mac{};
};

// The whole header, MAC line included, for one scrypt stanza.
std::string scryptHeader(const FileKey& fileKey, const Salt& salt, int workFactor, const WrappedKey& wrapped);

// Reads the header and leaves the input at the first byte of the payload.
Outcome readHeader(InputBuffer& input, Header& header);

} // namespace zipfuncs::age
