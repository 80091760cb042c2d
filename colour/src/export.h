// Marks the library's exports: C names, visible from the shared object.
#pragma once

#define MCC4_EXPORT extern "C" __attribute__((visibility("default")))
