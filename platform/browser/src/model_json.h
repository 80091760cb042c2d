// Windows of the model as the page reads them (see README.md for the fields).
#pragma once

#include "platform/ui_front.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tlx::browser {

// A handle as the page keeps it: lower-case hex ("" for 0).
std::string HandleText(ui::Handle handle);

// What the page draws for a window: "dialog", "messagebox", "button", "check", "radio", "group",
// "ownerdraw", "label", "icon", "bitmap", "picture", "frame", "etched", "edit", "select",
// "combo", "iconcombo", "listbox", "table", "iconlist", "spinner", "trackbar", "scrollbar",
// "progress", "tabs", "tooltip", "menu", "popup" (a help pop-up), "droplist" (the open list of a
// combo box, which the page draws with the combo box itself) or "box" (anything else).
std::string KindOf(const ui::WindowState& w);

nlohmann::json WindowToJson(const ui::WindowState& w);

// {"seq", "dpi", "reset", "windows": [...], "removed": [...]}
nlohmann::json ChangesToJson(const ui::ChangeSet& changes, int dpi);

} // namespace tlx::browser
