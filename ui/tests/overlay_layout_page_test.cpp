// The form-overlay check, the form overlay page and the layout page, used through the sheet by
// the scripted user.
#include "../src/form_check.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "page_test_util.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/winuser.h"
#include "ui_fixture.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

using namespace tlx;
using namespace tlxtest;
namespace dm = tlx::devmode;
namespace fs = std::filesystem;
using Record = std::vector<std::uint8_t>;

// Drives the form-overlay check, the form overlay page and the layout page, both directly and
// through the printer sheet as a scripted user would. The small helpers read and write
// little-endian fields and fixed-size UTF-16 fields of a device-mode record. The FormFiles fixture
// gives each test its own temporary folder holding a valid form file, the same bytes under a
// capitalised name, and a plain text file. It also builds overlay records from a mode, a sub value
// and a path. Table tests call CheckOverlay and ReadFormFileFacts directly. Sheet tests type and
// click, finish with OK or Cancel, then inspect run.output and the recorded message boxes.
DWORD U32(const Record& r, std::size_t at) { return LoadLE32(&r[at]); }
// Reads at most `units` code units from byte offset `at` and stops at the first zero unit, so a
// 260-unit path field yields only the stored text and none of the trailing zeros.
std::u16string Wide(const Record& r, std::size_t at, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(LoadLE16(&r[at + 2 * i]));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}
// The whole field is zeroed first and at most units - 1 characters are copied, so the last unit
// always stays zero as the terminator; a 300-character text put into 260 units keeps only 259.
void SetWide(Record& r, std::size_t at, std::size_t units, const std::u16string& text) {
    std::memset(&r[at], 0, 2 * units);
    for (std::size_t i = 0; i < text.size() && i + 1 < units; ++i) StoreLE16(&r[at + 2 * i], text[i]);
}
// Goes through the path's narrow string and a UTF-8 to UTF-16 conversion, which is the form the
// record fields and the typed controls take.
std::u16string U16(const fs::path& p) { return platform::ToUtf16(p.string()); }

// A folder of its own with a form file, the same file under a name in capitals, and a file that
// is no form.
class FormFiles : public InstalledPrinter {
protected:
    // The folder name carries the process id and the current test's name, so two tests never share
    // form files. "shop.ofe" and "SHOP.OFE" are written as separate files, which needs a
    // case-sensitive file system.
    void SetUp() override {
        InstalledPrinter::SetUp();
        folder = fs::temp_directory_path() / ("tlx-forms-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        WriteFile(folder / "shop.ofe", SmallFormFile(u"Shop form"));
        WriteFile(folder / "SHOP.OFE", SmallFormFile(u"Shop form"));
        WriteFile(folder / "notes.ofe", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    }
    // The folder is removed before the printer fixture tears down, and the screen DPI is put back
    // to 96 so that a changed value cannot reach the next test.
    void TearDown() override {
        fs::remove_all(folder);
        tlx::ui::SetScreenDpi(96);
        InstalledPrinter::TearDown();
    }
    // Starts from a zeroed record completed by MakeDefaultDevMode, then overwrites only the
    // overlay mode, the sub value and the 260-unit form file path.
    Record Overlay(DWORD mode, DWORD sub, const std::u16string& path) {
        Record r(dm::kSize, 0);
        MakeDefaultDevMode(r.data());
        StoreLE32(&r[dm::kOverlayMode], mode);
        StoreLE32(&r[dm::kOverlaySub], sub);
        SetWide(r, dm::kFormFilePath, 260, path);
        return r;
    }
    fs::path folder;
};

// Each row pairs an input with the exact code CheckOverlay returns and with whether
// OverlayCheckFails counts that code as a failure. Note that `dir` ends in "/": the "use a folder"
// row passes the folder without it. The rows show that a capitalised extension is refused for both
// use and record, and that a path with backslashes is refused as well.
TEST_F(FormFiles, TheCheckTellsStateModePlacementAndFileProblems) {
    const std::u16string dir = U16(folder) + u"/";
    struct Case {
        const char* what;
        DWORD mode, sub;
        std::u16string path;
        DWORD result;
        bool fails;
    } cases[] = {
        {"off, use mode, empty path", 0x00000002, 1, u"", 0x02210004, false},
        {"use an existing form", 0x80000002, 2, dir + u"shop.ofe", 0x11220000, false},
        {"extension in capitals", 0x80000002, 1, dir + u"SHOP.OFE", 0x01210004, true},
        {"use a missing file", 0x80000002, 1, dir + u"gone.ofe", 0x01210004, true},
        {"use a folder", 0x80000002, 1, U16(folder), 0x01210004, true},
        {"record: folder without a name", 0x80000001, 1, dir, 0x01110004, true},
        {"record: new file in a folder", 0x80000001, 1, dir + u"new.ofe", 0x11110000, false},
        {"record: folder missing", 0x80000003, 2, dir + u"no/such/new.ofe", 0x01320004, true},
        {"record: other extension", 0x80000001, 1, dir + u"new.OFE", 0x01110004, true},
        {"record: backslashes", 0x80000001, 1, platform::ToUtf16(folder.string() + "/") + u"a\\..\\new.ofe", 0x01110004, true},
        {"unknown mode and placement", 0x80000005, 7, u"", 0x01000005, true},
        {"unknown mode alone", 0x80000000, 1, u"", 0x01010002, false},
    };
    // Every row gets a fresh record, and the code is printed in hex on a mismatch.
    for (const auto& c : cases) {
        Record r = Overlay(c.mode, c.sub, c.path);
        DWORD result = vkr57ui::CheckOverlay(r.data());
        EXPECT_EQ(result, c.result) << c.what << std::hex << " got 0x" << result;
        EXPECT_EQ(vkr57ui::OverlayCheckFails(result), c.fails) << c.what;
    }
}

// SmallFormFile describes a 64 x 64-dot page at 600 dpi. 64 / 600 inch is 2.709 mm, which prints
// as "2.7 mm", and the margins are zero. A text file, a missing file and a folder all give facts
// that are not valid.
TEST_F(FormFiles, AFormFileIsDescribedFromItsPageSetUp) {
    vkr57ui::FormFileFacts facts = vkr57ui::ReadFormFileFacts(U16(folder / "shop.ofe"));
    ASSERT_TRUE(facts.valid);
    EXPECT_EQ(facts.formName, u"Shop form");
    EXPECT_EQ(facts.resolution, 600);
    EXPECT_EQ(vkr57ui::DescribeFormFile(facts, 0),
              u"Paper kind: 0\r\nResolution: 600 dpi\r\nPaper: 2.7 mm x 2.7 mm\r\nMargins: top 0.0 mm, left 0.0 mm");
    EXPECT_FALSE(vkr57ui::ReadFormFileFacts(U16(folder / "notes.ofe")).valid);
    EXPECT_FALSE(vkr57ui::ReadFormFileFacts(U16(folder / "gone.ofe")).valid);
    EXPECT_FALSE(vkr57ui::ReadFormFileFacts(U16(folder)).valid);
}

// Control ids looked up with PageControl on the overlay page, which is tab index 2 of the sheet.
constexpr int kOverlayOn = 1263, kRecord = 1228, kUse = 1229, kRecordPath = 1257, kUsePath = 1275,
              kInformation = 1271, kFormName = 1274, kShowPreview = 1296, kPreview = 1298, kMixed = 1269;
constexpr int kOverlayPage = 2;

// As soon as the path is typed, the page fills in the form name and the information text from the
// file. The record path field stays hidden while Use is chosen. OK must write the use mode and the
// path into the output without showing any message box.
TEST_F(FormFiles, PrintingOnAFormReachesTheOutputRecord) {
    MessageRecorder messages;
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kOverlayPage));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kOverlayOn)));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kUse)));
    const std::u16string path = U16(folder / "shop.ofe");
    ASSERT_TRUE(tlx::ui::Type(PageControl(run, kUsePath), path, true));
    EXPECT_EQ(run.State(PageControl(run, kFormName)).text, "Shop form");
    EXPECT_NE(run.State(PageControl(run, kInformation)).text.find("Resolution: 600 dpi"), std::string::npos);
    EXPECT_FALSE(run.State(PageControl(run, kRecordPath)).visible);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kOverlayMode), 0x80000002u);
    EXPECT_EQ(Wide(run.output, dm::kFormFilePath, 260), path);
    EXPECT_TRUE(messages.Texts().empty());
}

// A record path in a missing folder makes OK show exactly one message. The sheet stays open and
// the output keeps its 0xA5 filling. After a good path and a form name are typed, a second OK
// succeeds and stores the record mode, the path and the name in the 32-unit kFormName2 field.
TEST_F(FormFiles, AnUnusableFileKeepsTheSheetOpenUntilItIsMended) {
    MessageRecorder messages;
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, kOverlayPage));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kOverlayOn)));
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kRecord)));
    HWND field = PageControl(run, kRecordPath);
    ASSERT_TRUE(tlx::ui::Type(field, U16(folder / "missing-folder" / "new.ofe"), true));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find(u"form overlay settings are not valid"), std::u16string::npos);
    EXPECT_TRUE(run.State(run.Frame()).visible);
    EXPECT_EQ(run.output, Record(dm::kSize, 0xA5)); // no page handed the record back
    const std::u16string good = U16(folder / "new.ofe");
    ASSERT_TRUE(tlx::ui::Type(field, good, true));
    ASSERT_TRUE(tlx::ui::Type(PageControl(run, kFormName), u"Price tags", true));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kOverlayMode), 0x80000001u);
    EXPECT_EQ(Wide(run.output, dm::kFormFilePath, 260), good);
    EXPECT_EQ(Wide(run.output, dm::kFormName2, 32), u"Price tags");
}

// The start record already points at SHOP.OFE, which the check refuses. Showing pages 1 and 0
// creates their windows, so OK reaches every page. Only one message appears, no record is handed
// back, and the overlay page comes to the front. One click on kOverlayOn then lets OK pass, and
// the mode drops from 0x80000002 to 0x00000002.
TEST_F(FormFiles, EveryPageWithholdsTheRecordWhileTheOverlayIsUnusable) {
    MessageRecorder messages;
    Record start = Overlay(0x80000002, 1, U16(folder / "SHOP.OFE"));
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_NE(run.Page(), nullptr);
    ASSERT_TRUE(ShowPage(run, 1)); // the colour page has its window now too
    ASSERT_TRUE(ShowPage(run, 0));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    EXPECT_EQ(run.output, Record(dm::kSize, 0xA5));
    EXPECT_EQ(messages.Texts().size(), 1u);
    // The sheet turned to the page that refused.
    EXPECT_TRUE(run.State(PageControl(run, kOverlayOn)).visible);
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kOverlayOn)));
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kOverlayMode), 0x00000002u);
}

// Typing the text file's path clears the form name and the information without a message. The
// message comes when focus leaves the field. Choosing Use again after Record raises the second
// message.
TEST_F(FormFiles, AFileThatIsNoFormIsToldWhenLeftAndWhenUseIsChosen) {
    MessageRecorder messages;
    Record start = Overlay(0x80000002, 1, U16(folder / "shop.ofe"));
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_TRUE(ShowPage(run, kOverlayPage));
    EXPECT_EQ(run.State(PageControl(run, kFormName)).text, "Shop form");
    ASSERT_TRUE(tlx::ui::Type(PageControl(run, kUsePath), U16(folder / "notes.ofe"), true));
    EXPECT_TRUE(messages.Texts().empty()); // nothing while typing
    EXPECT_EQ(run.State(PageControl(run, kInformation)).text, "");
    EXPECT_EQ(run.State(PageControl(run, kFormName)).text, "");
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kShowPreview))); // the path field is left
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find(u"not a valid form file"), std::u16string::npos);
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kRecord)));
    EXPECT_TRUE(run.State(PageControl(run, kRecordPath)).visible);
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kUse)));
    EXPECT_EQ(messages.Texts().size(), 2u);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

// The recorder first answers IDYES, and with that answer the Mixed box stays unchecked. After the
// answer is switched to IDNO, the next click checks it. Two questions are asked in all, and the
// stored sub value becomes 1 where the start record had 2.
TEST_F(FormFiles, MixingAsksFirstAndYesKeepsThePlacement) {
    MessageRecorder messages(IDYES);
    Record start = Overlay(0x80000002, 2, U16(folder / "shop.ofe"));
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_TRUE(ShowPage(run, kOverlayPage));
    HWND mixed = PageControl(run, kMixed);
    EXPECT_EQ(run.State(mixed).checked, BST_UNCHECKED);
    ASSERT_TRUE(tlx::ui::Click(mixed));
    EXPECT_EQ(run.State(mixed).checked, BST_UNCHECKED);
    messages.Answer(IDNO);
    ASSERT_TRUE(tlx::ui::Click(mixed));
    EXPECT_EQ(run.State(mixed).checked, BST_CHECKED);
    EXPECT_EQ(messages.Texts().size(), 2u);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kOverlaySub), 1u);
}

// The PNG of a picture as RGB pixels.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    // The mask drops the top byte, so comparisons ignore alpha. Pixels are stored row by row, so
    // the index for (x, y) is y * width + x.
    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};
// cairo pulls the PNG through the callback, and Reader keeps the offset read so far. A request
// that runs past the end fails the read. A failed decode returns width 0, height 0 and no pixels.
// Rows are copied one by one using the stride, because rows may be padded past 4 * width bytes.
Pixels Decode(const std::vector<std::uint8_t>& png) {
    struct Reader {
        const std::vector<std::uint8_t>* data;
        std::size_t at = 0;
    } reader{&png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<Reader*>(closure);
            if (r->at + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data->data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    Pixels p;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        // The flush is needed before the raw data is read directly.
        cairo_surface_flush(s);
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, data + y * stride + 4 * x, 4);
                p.argb.push_back(v);
            }
    }
    cairo_surface_destroy(s);
    return p;
}

// Before the sheet opens, the start record stores 1 at kOverlayFlag1352. The form file's upper
// half is set in the cyan plane, so in the 194 x 146 preview a point at y 30 must be cyan and one
// at y 120 white. 194 - 146 = 48 leaves 24 pixels of button face on each side.
TEST_F(FormFiles, ThePreviewShowsTheFormKeptInProportion) {
    Record start = Overlay(0x80000002, 2, U16(folder / "shop.ofe"));
    StoreLE32(&start[dm::kOverlayFlag1352], 1);
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_TRUE(ShowPage(run, kOverlayPage));
    HWND preview = PageControl(run, kPreview);
    Pixels shown = Decode(tlx::ui::Picture(preview));
    ASSERT_EQ(shown.width, 194);
    ASSERT_EQ(shown.height, 146);
    // A square form fills the height (146 pixels) and is centred across: x 24 .. 169.
    EXPECT_EQ(shown.At(97, 30), 0x00C8FFu) << std::hex << shown.At(97, 30);  // cyan half
    EXPECT_EQ(shown.At(97, 120), 0xFFFFFFu) << std::hex << shown.At(97, 120); // white half
    EXPECT_EQ(shown.At(10, 30), 0xF0F0F0u) << std::hex << shown.At(10, 30);   // button face beside it
    // Switched off, the preview shows nothing of the form.
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kShowPreview)));
    Pixels off = Decode(tlx::ui::Picture(preview));
    EXPECT_EQ(off.At(97, 30), 0xF0F0F0u);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
    EXPECT_EQ(run.Finish(), IDCANCEL);
}

// ---- layout page ----

constexpr int kNormalOrder = 1158, kReverseOrder = 1159, kSlider = 1225, kLevelText = 1283, kPagesList = 1262;

// This fixture only restores the screen DPI on top of the installed printer.
class LayoutPage : public InstalledPrinter {
protected:
    void TearDown() override {
        tlx::ui::SetScreenDpi(96);
        InstalledPrinter::TearDown();
    }
};

// The printer-data number APUI_DWPRINTLAYOUT decides whether the layout page is added. With 1 the
// tab control holds five items, and with 0 it holds four.
TEST_F(LayoutPage, ShownOnlyWhenThePrinterAsksForIt) {
    for (DWORD layout : {0u, 1u}) {
        SetNumber(u"APUI_DWPRINTLAYOUT", layout);
        PreferencesRun run(printer, kPrinter, {});
        EXPECT_EQ(TabCount(run), layout ? 5 : 4); // the utility page comes last (APUI_BUTILITY 1)
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
        EXPECT_EQ(run.Finish(), IDCANCEL);
    }
}

// With the layout page enabled it is tab index 3, and its pages list starts hidden. The slider
// positions 0 to 3 show the levels 30, 20, 10 and 0 %, each with a leading space. The last
// position leaves the stored level at 0. Choosing reverse order unchecks normal order, and OK
// stores 1 as the page order.
TEST_F(LayoutPage, SliderSetsTheLevelAndOrderReverses) {
    SetNumber(u"APUI_DWPRINTLAYOUT", 1);
    PreferencesRun run(printer, kPrinter, {});
    ASSERT_TRUE(ShowPage(run, 3));
    EXPECT_FALSE(run.State(PageControl(run, kPagesList)).visible);
    HWND slider = PageControl(run, kSlider);
    struct Case {
        int position;
        std::string text;
    } cases[] = {{0, " 30%"}, {1, " 20%"}, {2, " 10%"}, {3, " 0%"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(tlx::ui::Scroll(slider, SB_THUMBPOSITION, c.position));
        EXPECT_EQ(run.State(PageControl(run, kLevelText)).text, c.text);
    }
    ASSERT_TRUE(tlx::ui::Click(PageControl(run, kReverseOrder)));
    EXPECT_EQ(run.State(PageControl(run, kNormalOrder)).checked, BST_UNCHECKED);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kAdjustLevel), 0u);
    EXPECT_EQ(U32(run.output, dm::kPageOrder), 1u);
}

// When the stored level is 0x80000014, the slider is disabled, control 1244 is hidden and 1246 is
// shown. OK writes the stored value back unchanged.
TEST_F(LayoutPage, ALevelSwitchedOffInAStoredRecordCannotBeMoved) {
    SetNumber(u"APUI_DWPRINTLAYOUT", 1);
    Record start(dm::kSize, 0);
    MakeDefaultDevMode(start.data());
    StoreLE32(&start[dm::kAdjustLevel], 0x80000014u);
    PreferencesRun run(printer, kPrinter, start);
    ASSERT_TRUE(ShowPage(run, 3));
    EXPECT_FALSE(run.State(PageControl(run, kSlider)).enabled);
    EXPECT_FALSE(run.State(PageControl(run, 1244)).visible);
    EXPECT_TRUE(run.State(PageControl(run, 1246)).visible);
    ASSERT_TRUE(tlx::ui::Click(run.Button(IDOK)));
    ASSERT_EQ(run.Finish(), IDOK);
    EXPECT_EQ(U32(run.output, dm::kAdjustLevel), 0x80000014u);
}

} // namespace
