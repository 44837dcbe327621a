// libarchive marks a WinZip AES entry AE-1 (plain-text CRC-32 kept in the
// headers) unless it is shorter than 20 bytes. We want AE-2 throughout: the
// HMAC already guards the data, and a CRC of the plain text only tells an
// onlooker something about it. This turns a finished archive's AE-1 entries
// into AE-2 ones in place: vendor version 2 and a zero CRC in the local
// header, the data descriptor and the central directory. It reads only the
// headers and never moves a byte of data.
#pragma once

#include "ExitStatus.h"

namespace zipfuncs {

Outcome markAesEntriesAe2(int archiveFd);

} // namespace zipfuncs
