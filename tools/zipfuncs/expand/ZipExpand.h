// The "unzip" and "unzipdecrypt" verbs: expand a zip archive into the
// destination folder (made when missing). Every entry is judged first (its
// name, a second entry of the same name, the room the declared sizes need);
// the entries are then written into a staging folder inside the destination
// with libarchive's secure extraction flags, and only a complete, verified
// expansion is moved into place. Devices, pipes and sockets are never made.
#pragma once

#include "ExitStatus.h"
#include "Request.h"

namespace zipfuncs {

// A wrong password gives kWrongPasswordForUnzipDecrypt after "unzipdecrypt"
// (and only then), kPasswordNeeded after "unzip".
Outcome expandZip(const Request& request);

} // namespace zipfuncs
