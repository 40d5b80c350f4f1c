// Registration of the bitmap operator types with the operator registry.
#pragma once

namespace valcor {

// Types 1, 2, 4, 24, 6, 9, 12, 10, 13, 11, 7, 8, 21, 23 with their catalogue names.
void registerBitmapOperators();

}  // namespace valcor
