// Where libcrypto's memory comes from. Its large blocks (the 256 MiB table of
// an age scrypt derivation is the one that matters) are placed on transparent
// huge pages: scrypt reads the table at random, and with 4 KiB pages most of
// those reads miss the TLB (the derivation takes about a fifth less time on
// 2 MiB pages). Their pages are made by a few threads ahead of their use,
// so that the kernel's zeroing of them is not left to the one thread that
// fills the table. Everything else goes to malloc as before. It
// changes no content and no size a caller sees; without huge pages it is
// plain malloc.
#pragma once

namespace zipfuncs {

// Must run before libcrypto allocates anything (libcrypto then refuses the
// change); false when it came too late, which leaves plain malloc.
bool placeLargeCryptoBlocksOnHugePages();

} // namespace zipfuncs
