// Types of the tables that the resource compiler writes for a module's dialog templates into
// the generated header <module>_dialogs.h: for template N, kDialogNTexts (control id and text
// item of every control with a text item, then {0, 0}), kDialogNHelp (control id and what's-this
// item, then {0, 0}) and kDialogNLayout (the dialog's rectangle and every control's rectangle and
// icon, in pixels at 96 DPI).
#pragma once

#include <cstddef>

namespace tlx::res {

struct TextEntry {
    int control;
    int item;
};

struct LayoutEntry {
    int control;
    int x;
    int y;
    int width;
    int height;
    int icon; // icon resource shown by the control, 0 = none
};

struct Layout {
    int x;
    int y;
    int width;
    int height;
    const LayoutEntry* entries;
    std::size_t count;
};

} // namespace tlx::res
