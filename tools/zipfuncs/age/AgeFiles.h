// The "encrypt" and "decrypt" verbs: one file to or from the age v1 format
// with a passphrase (scrypt) recipient.
#pragma once

#include "ExitStatus.h"
#include "Request.h"

namespace zipfuncs {

Outcome encryptFile(const Request& request);
// A wrong password gives kWrongPasswordForDecrypt, and only a wrong password does.
Outcome decryptFile(const Request& request);

} // namespace zipfuncs
