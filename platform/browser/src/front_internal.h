// Pieces of the browser front shared between its sources.
#pragma once

#include "source.h"

#include <memory>

namespace tlx::browser {

// The source over this process's window model (platform/ui_front.h).
std::unique_ptr<Source> MakeModelSource();

} // namespace tlx::browser
