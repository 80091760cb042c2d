// Resources of the drawing tests' module (GDITEST.dll).
#pragma once

namespace gdi_test_module {

// RT_BITMAP, 8 bits, 5 x 3. Table: 0 black, 1 red, 2 green, 3 black again, 4 blue. Indices from
// the top row: {1, 1, 2, 2, 3}, {2, 4, 4, 0, 1}, {4, 3, 0, 1, 2}.
inline constexpr int kBitmap8 = 100;
// RT_BITMAP, 24 bits, 3 x 2: red, green, blue / RGB(0x10, 0x20, 0x30), white, black.
inline constexpr int kBitmap24 = 101;
// RT_GROUP_ICON with opaque images 16 red, 24 green, 32 blue, 48 yellow.
inline constexpr int kIconSizes = 200;
// RT_GROUP_ICON, one 16-pixel image of white at half opacity.
inline constexpr int kIconHalfWhite = 201;
inline constexpr int kResourceCount = 4;

} // namespace gdi_test_module
