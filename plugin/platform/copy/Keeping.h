// What a new item keeps of the one it was made from (see CopiedAttributes.h):
// a copy's attributes, or a moved item's, owner included.
#pragma once

namespace platform {

enum class Keeping { Copy, Move };

} // namespace platform
