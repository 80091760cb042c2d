// The files of the page, built into the library (see cmake/embed.cmake).
#pragma once

#include <cstddef>

namespace tlx::browser {

struct PageFile {
    const char* name;           // "front.html", "front.css", "front.js"
    const unsigned char* bytes; // followed by one 0 byte that `size` does not count
    std::size_t size;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

} // namespace tlx::browser
