// How windows of the model are told to the page: the kind of element each one becomes and the
// fields it carries.
#include "model_json.h"

#include "platform/commctrl.h"

#include <gtest/gtest.h>

namespace tlx::browser {
namespace {

// A minimal window with fixed handles 0x2a and 0x10; only the class and style change from case to
// case.
ui::WindowState Window(const char* cls, std::uint32_t style) {
    ui::WindowState w;
    w.hwnd = 0x2a;
    w.parent = 0x10;
    w.className = cls;
    w.style = style;
    return w;
}

// The kind comes from the class name, matched without case as "button" shows, and from style bits;
// a ComboBox with CBS_SIMPLE is a list box, and an unknown class becomes "box".
TEST(ModelJson, EachClassAndStyleBecomesItsKindOfElement) {
    struct Case {
        const char* cls;
        std::uint32_t style;
        const char* kind;
    } cases[] = {
        {"Button", BS_PUSHBUTTON | WS_TABSTOP, "button"},
        {"Button", BS_DEFPUSHBUTTON, "button"},
        {"button", BS_AUTOCHECKBOX, "check"},
        {"Button", BS_CHECKBOX, "check"},
        {"Button", BS_AUTO3STATE, "check"},
        {"Button", BS_AUTORADIOBUTTON | WS_GROUP, "radio"},
        {"Button", BS_RADIOBUTTON, "radio"},
        {"Button", BS_GROUPBOX, "group"},
        {"Button", BS_OWNERDRAW | WS_TABSTOP, "ownerdraw"},
        {"Static", SS_LEFT, "label"},
        {"Static", SS_RIGHT | SS_NOPREFIX, "label"},
        {"Static", SS_ICON, "icon"},
        {"Static", SS_BITMAP, "bitmap"},
        {"Static", SS_OWNERDRAW, "picture"},
        {"Static", SS_BLACKFRAME, "frame"},
        {"Static", SS_ETCHEDHORZ, "etched"},
        {"Edit", ES_NUMBER | WS_BORDER, "edit"},
        {"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, "select"},
        {"ComboBox", CBS_DROPDOWN, "combo"},
        {"ComboBox", CBS_SIMPLE, "listbox"},
        {"ComboBoxEx32", CBS_DROPDOWNLIST, "iconcombo"},
        {"ListBox", LBS_NOTIFY, "listbox"},
        {"SysListView32", LVS_REPORT | LVS_SINGLESEL, "table"},
        {"SysListView32", LVS_ICON, "iconlist"},
        {"SysListView32", LVS_LIST, "iconlist"},
        {"msctls_updown32", UDS_SETBUDDYINT, "spinner"},
        {"msctls_trackbar32", 0, "trackbar"},
        {"ScrollBar", SBS_VERT, "scrollbar"},
        {"msctls_progress32", 0, "progress"},
        {"SysTabControl32", 0, "tabs"},
        {"tooltips_class32", 0, "tooltip"},
        {"#32768", 0, "menu"},
        {"#32770", DS_CONTROL | WS_CHILD, "dialog"},
        {"hh_popup", WS_POPUP, "popup"},
        {"ComboLBox", 0, "droplist"},
        {"SomethingElse", 0, "box"},
    };
    // Streams class and style, so a failing row names itself.
    for (const Case& c : cases) EXPECT_EQ(KindOf(Window(c.cls, c.style)), c.kind) << c.cls << " " << c.style;

    // A message box is a dialog of its own kind; a static that keeps a picture shows it.
    ui::WindowState box = Window("#32770", WS_POPUP);
    box.isMessageBox = true;
    EXPECT_EQ(KindOf(box), "messagebox");
    ui::WindowState drawn = Window("Static", SS_LEFT);
    drawn.hasPicture = true;
    EXPECT_EQ(KindOf(drawn), "picture");
}

// Handles become lowercase hex without a prefix, so 0xDEADBEEF12 is "deadbeef12", and a parent of
// 0 becomes "". The control id is sent as "ctl".
TEST(ModelJson, WindowsCarryHandlesAsHexAndTheirControlState) {
    ui::WindowState w = Window("ComboBoxEx32", CBS_DROPDOWNLIST);
    w.hwnd = 0xDEADBEEF12ull;
    w.parent = 0;
    w.owner = 0xff;
    w.id = 1292;
    w.text = "Favourite";
    w.rect = {10, 28, 276, 22};
    ui::Item standard, off;
    standard.text = "Standard";
    standard.image = 1;
    standard.selected = true;
    off.text = "Off";
    off.enabled = false;
    off.id = 7;
    w.items = {standard, off};
    w.images = {0x501, 0x502};
    w.selection = 0;
    w.properties = {{"droppedHeight", "220"}};
    nlohmann::json j = WindowToJson(w);
    EXPECT_EQ(j["id"], "deadbeef12");
    EXPECT_EQ(j["parent"], "");
    EXPECT_EQ(j["owner"], "ff");
    EXPECT_EQ(j["ctl"], 1292);
    EXPECT_EQ(j["kind"], "iconcombo");
    EXPECT_EQ(j["rect"], nlohmann::json({10, 28, 276, 22}));
    // Item keys appear only when they differ from the default: "selected" only on a selected item,
    // "disabled" only on a disabled one, "id" only when it was set; "image" is always there, -1
    // for an item without an image.
    EXPECT_EQ(j["items"][0], (nlohmann::json{{"text", "Standard"}, {"image", 1}, {"selected", true}}));
    EXPECT_EQ(j["items"][1], (nlohmann::json{{"text", "Off"}, {"image", -1}, {"disabled", true}, {"id", 7}}));
    // Image handles are hex like window handles; properties go under "props".
    EXPECT_EQ(j["images"], nlohmann::json({"501", "502"}));
    EXPECT_EQ(j["props"]["droppedHeight"], "220");
    // Without a picture, "picture" is null, and a window that is not a message box has no "box" at
    // all.
    EXPECT_TRUE(j["picture"].is_null());
    EXPECT_FALSE(j.contains("box"));

    ui::WindowState owner = Window("Button", BS_OWNERDRAW);
    owner.hasPicture = true;
    owner.pictureVersion = 5;
    // With a picture, "picture" carries its version, so the page can tell when to fetch it again.
    EXPECT_EQ(WindowToJson(owner)["picture"], 5);

    ui::WindowState box = Window("#32770", WS_POPUP);
    box.isMessageBox = true;
    box.messageBoxType = MB_YESNO | MB_ICONQUESTION;
    box.buttons = {IDYES, IDNO};
    // A message box carries its type bits and its buttons' ids as numbers.
    EXPECT_EQ(WindowToJson(box)["box"], (nlohmann::json{{"type", MB_YESNO | MB_ICONQUESTION}, {"buttons", {IDYES, IDNO}}}));
}

TEST(ModelJson, ChangesListWhatChangedAndWhatWasDestroyed) {
    ui::ChangeSet changes;
    changes.sequence = 41;
    changes.windows = {Window("Edit", 0)};
    changes.destroyed = {0x77};
    // The DPI is passed in rather than taken from the window model.
    nlohmann::json j = ChangesToJson(changes, 144);
    EXPECT_EQ(j["seq"], 41);
    EXPECT_EQ(j["dpi"], 144);
    // A plain change set is not a reset.
    EXPECT_EQ(j["reset"], false);
    ASSERT_EQ(j["windows"].size(), 1u);
    EXPECT_EQ(j["windows"][0]["kind"], "edit");
    // Destroyed handles are listed in hex under "removed".
    EXPECT_EQ(j["removed"], nlohmann::json({"77"}));
}

} // namespace
} // namespace tlx::browser
