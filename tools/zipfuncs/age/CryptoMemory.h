// Where libcrypto's memory comes from. Its large blocks (the 256 MiB table of
// an age scrypt derivation is the one that matters) are placed on transparent
// huge pages: scrypt reads the table at random, and with 4 KiB pages most of
// those reads miss the TLB (the derivation takes about a fifth less time on
// 2 MiB pages). Everything else goes to malloc as before. It changes no
// content and no size a caller sees; without huge pages it is plain malloc.
#pragma once

namespace zipfuncs {

// Must run before libcrypto allocates anything (libcrypto then refuses the
// change); false when it came too late, which leaves plain malloc.
bool placeLargeCryptoBlocksOnHugePages();

} // namespace zipfuncs
