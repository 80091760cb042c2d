/*
 * Turns window states and change sets from the model into the JSON the page reads, with no state
 * of its own. ChangesToJson maps each changed window through WindowToJson and lists destroyed
 * handles. WindowToJson writes every field, using KindOf to choose what the page draws from the
 * class name, flags and style bits. HandleText writes each handle, so the page sees hex strings,
 * with "" standing for no window.
 */
#include "model_json.h"

#include "platform/commctrl.h"

#include <charconv>

namespace tlx::browser {

std::string HandleText(ui::Handle handle) {
    // Zero gives "" rather than "0", so the page reads an absent parent, owner, buddy or bitmap as
    // empty.
    if (handle == 0) return {};
    char buffer[20];
    // to_chars in base 16 writes lower-case digits, so 0x1A2B gives "1a2b".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, handle, 16);
    return std::string(buffer, end);
}

namespace {

// Compares ASCII letters without regard to case, so "BUTTON" and "button" both match "Button";
// other bytes must be equal.
bool ClassIs(const std::string& name, std::string_view expected) {
    if (name.size() != expected.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(name[i]) != lower(expected[i])) return false;
    }
    return true;
}

std::string ButtonKind(std::uint32_t style) {
    // Only the type bits of the style decide; a type not listed here, such as a push button, falls
    // to "button".
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return "check";
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        return "radio";
    case BS_GROUPBOX:
        return "group";
    case BS_OWNERDRAW:
        return "ownerdraw";
    default:
        return "button";
    }
}

std::string StaticKind(std::uint32_t style) {
    // Only the type bits decide; the three etched styles give "etched", the six rectangle and
    // frame styles give "frame", and text styles fall to "label".
    switch (style & SS_TYPEMASK) {
    case SS_ICON:
        return "icon";
    case SS_BITMAP:
        return "bitmap";
    case SS_OWNERDRAW:
        return "picture";
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME:
        return "frame";
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT:
    case SS_ETCHEDFRAME:
        return "etched";
    default:
        return "label";
    }
}

// Written as the array [x, y, width, height].
nlohmann::json RectJson(const ui::Rect& r) { return nlohmann::json::array({r.x, r.y, r.width, r.height}); }

} // namespace

std::string KindOf(const ui::WindowState& w) {
    const std::string& c = w.className;
    // Order matters: the message-box flag is tested before any class name, and a Static with a
    // picture is "picture" whatever its style bits say.
    if (w.isMessageBox) return "messagebox";
    if (ClassIs(c, "#32770")) return "dialog";
    if (ClassIs(c, "Button")) return ButtonKind(w.style);
    if (ClassIs(c, "Static")) return w.hasPicture ? "picture" : StaticKind(w.style);
    if (ClassIs(c, "Edit")) return "edit";
    if (ClassIs(c, "ComboBox")) {
        // The low two bits of the combo style decide: CBS_DROPDOWNLIST gives "select",
        // CBS_DROPDOWN gives "combo", and any other value gives "listbox".
        switch (w.style & 3) {
        case CBS_DROPDOWNLIST:
            return "select";
        case CBS_DROPDOWN:
            return "combo";
        default:
            return "listbox";
        }
    }
    if (ClassIs(c, "ComboBoxEx32")) return "iconcombo";
    if (ClassIs(c, "ListBox")) return "listbox";
    // Only report view becomes "table"; every other list-view mode is "iconlist".
    if (ClassIs(c, "SysListView32")) return (w.style & LVS_TYPEMASK) == LVS_REPORT ? "table" : "iconlist";
    if (ClassIs(c, "msctls_updown32")) return "spinner";
    if (ClassIs(c, "msctls_trackbar32")) return "trackbar";
    if (ClassIs(c, "ScrollBar")) return "scrollbar";
    if (ClassIs(c, "msctls_progress32")) return "progress";
    if (ClassIs(c, "SysTabControl32")) return "tabs";
    if (ClassIs(c, "tooltips_class32")) return "tooltip";
    if (ClassIs(c, "#32768")) return "menu";
    if (ClassIs(c, "hh_popup")) return "popup";
    if (ClassIs(c, "ComboLBox")) return "droplist";
    // Any class not named above is drawn as a plain "box".
    return "box";
}

nlohmann::json WindowToJson(const ui::WindowState& w) {
    // Every field is written each time, whatever the kind; "picture" holds the picture's version
    // number or null when the window has none.
    nlohmann::json j = {
        {"id", HandleText(w.hwnd)},
        {"parent", HandleText(w.parent)},
        {"owner", HandleText(w.owner)},
        {"cls", w.className},
        {"kind", KindOf(w)},
        {"ctl", w.id},
        {"style", w.style},
        {"exStyle", w.exStyle},
        {"text", w.text},
        {"rect", RectJson(w.rect)},
        {"client", RectJson(w.client)},
        {"z", w.zOrder},
        {"visible", w.visible},
        {"enabled", w.enabled},
        {"focused", w.focused},
        {"active", w.active},
        {"checked", w.checked},
        {"pushed", w.pushed},
        {"def", w.isDefault},
        {"sel", w.selection},
        {"hot", w.highlight},
        {"min", w.rangeMin},
        {"max", w.rangeMax},
        {"pos", w.pos},
        {"page", w.page},
        {"buddy", HandleText(w.buddy)},
        {"selStart", w.selStart},
        {"selEnd", w.selEnd},
        {"limit", w.limit},
        {"readOnly", w.readOnly},
        {"bitmap", HandleText(w.bitmap)},
        {"picture", w.hasPicture ? nlohmann::json(w.pictureVersion) : nlohmann::json(nullptr)},
        {"dropped", w.dropped},
        {"tip", w.tip},
        {"tipVisible", w.tipVisible},
        {"modal", w.modal},
        {"alpha", w.alpha},
        {"minimized", w.minimized},
    };
    nlohmann::json items = nlohmann::json::array();
    for (const ui::Item& item : w.items) {
        // Optional keys appear only when they differ from the default (sub-items, selected,
        // checked, disabled, a non-zero id), so the page must treat a missing key as the default.
        nlohmann::json i = {{"text", item.text}, {"image", item.image}};
        if (!item.subItems.empty()) i["sub"] = item.subItems;
        if (item.selected) i["selected"] = true;
        if (item.checked) i["checked"] = true;
        if (!item.enabled) i["disabled"] = true;
        if (item.id != 0) i["id"] = item.id;
        items.push_back(std::move(i));
    }
    j["items"] = std::move(items);
    nlohmann::json columns = nlohmann::json::array();
    for (const ui::Column& c : w.columns) columns.push_back({{"text", c.text}, {"width", c.width}});
    j["columns"] = std::move(columns);
    nlohmann::json images = nlohmann::json::array();
    for (ui::Handle image : w.images) images.push_back(HandleText(image));
    j["images"] = std::move(images);
    // "box" is present only for message boxes.
    if (w.isMessageBox) j["box"] = {{"type", w.messageBoxType}, {"buttons", w.buttons}};
    nlohmann::json props = nlohmann::json::object();
    // Properties become keys of one object; a repeated name keeps the last value assigned.
    for (const auto& [name, value] : w.properties) props[name] = value;
    j["props"] = std::move(props);
    return j;
}

nlohmann::json ChangesToJson(const ui::ChangeSet& changes, int dpi) {
    nlohmann::json windows = nlohmann::json::array();
    for (const ui::WindowState& w : changes.windows) windows.push_back(WindowToJson(w));
    nlohmann::json removed = nlohmann::json::array();
    for (ui::Handle h : changes.destroyed) removed.push_back(HandleText(h));
    return {{"seq", changes.sequence},
            {"dpi", dpi},
            {"reset", changes.reset},
            {"windows", std::move(windows)},
            {"removed", std::move(removed)}};
}

} // namespace tlx::browser
