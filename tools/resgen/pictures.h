// The icons and bitmaps of the driver, drawn by code.
#pragma once

#include "canvas.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace resgen {

// An icon: drawn at any square size on a transparent canvas.
struct IconDesign {
    int id;
    std::string name;
    std::string description;
    std::function<void(cairo_t*, int size)> draw;
};

// A bitmap of a fixed size, stored with a colour table (or 24 bits where said).
enum class Storage { Palette8, Grey8, Dib24Data };
struct BitmapDesign {
    int id;
    std::string type; // "" = RT_BITMAP, else the name of a data type ("BIN")
    std::string name;
    std::string description;
    Storage storage;
    std::function<std::unique_ptr<Canvas>()> draw;
};

// The resource library's pictures (page icons, favourites icons, preview and button bitmaps, the
// colour sample made from `photo`) and the interface driver's settings list icons.
std::vector<IconDesign> LibraryIcons();
std::vector<IconDesign> InterfaceIcons();
std::vector<BitmapDesign> LibraryBitmaps(const std::string& photo);

// Output picture insets: what a picture shows, for the table in the README and the tests.
struct InsetLook {
    int id;
    bool web;        // continuous web (paper kinds below 128) or output tray
    bool borderless; // tray sheets printed to the edges
    int shape;       // 0 tall, 1 wide, 2 square
    bool landscape;
    bool rotated;
};
std::vector<InsetLook> OutputInsets();

} // namespace resgen
