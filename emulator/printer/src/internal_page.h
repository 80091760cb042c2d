// The pages the printer draws itself (`ESC z`): a simple pattern per ink within the page set-up
// that came with the request, so the page shows up in the output like any printed page.
#pragma once

#include "stream/page.h"

namespace tlx::printer {

// Fills the planes and lines of an internal page (a page with `internalPage` set and no raster):
// one band per ink (C, M, Y, K), each with the page type's pattern, as far as the printable
// length allows. A page without a raster line size is left without lines.
void DrawInternalPage(stream::Page& page);

} // namespace tlx::printer
