// The settings report: the text built from the printer's records, the head registration and the
// device mode (words as stand-ins that name their item), and the paper check of the print choice.
#include "../src/settings_report.h"

#include "common/bytes.h"
#include "common/records.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vkr57ui;
namespace dm = tlx::devmode;

// Words that say which item or list entry was asked for.
class NamedWords final : public SettingsWords {
public:
    // Each item label comes back as "T" and its number, so a report line for item 5342 starts
    // "T5342 : " and the tests can find lines by number alone.
    std::u16string Text(WORD id) override { return Wide("T" + std::to_string(id)); }
    // The second list is marked "MCC" and the first "CM", each followed by the index, so a test
    // can tell which list and entry the report picked.
    std::u16string ColourModeName(bool second, DWORD index) override {
        return Wide(std::string(second ? "MCC" : "CM") + std::to_string(index));
    }
    // The report passes an index one below the device mode's gamma field, so a stored 2 reads as
    // "G1".
    std::u16string GammaName(std::int64_t index) override { return Wide("G" + std::to_string(index)); }
    std::u16string MediaName(DWORD key) override { return Wide("M" + std::to_string(key)); }

private:
    // Widens byte by byte, which is right only because every word built here is plain ASCII.
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
};

// One record as the reader expects it: the five bytes "DAT:r", the item byte, a big-endian
// two-byte length, the data and a closing zero. A record therefore takes 8 + size + 1 bytes, so
// the 12-byte clock record takes 21.
void Record(std::vector<std::uint8_t>& answer, std::uint8_t item, std::vector<std::uint8_t> data) {
    for (char c : std::string("DAT:r")) answer.push_back(static_cast<std::uint8_t>(c));
    answer.push_back(item);
    answer.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    answer.push_back(static_cast<std::uint8_t>(data.size()));
    answer.insert(answer.end(), data.begin(), data.end());
    answer.push_back(0);
}

// Keeps the text's bytes without a terminator, so a trailing space in the model name stays in the
// record.
std::vector<std::uint8_t> Ascii(const std::string& s) { return {s.begin(), s.end()}; }

// The nine records as the emulated printer sends them, with the given special settings bytes and
// the network record's byte 21.
std::vector<std::uint8_t> Answer(std::uint8_t s1 = 0x05, std::uint8_t s2 = 0x04, std::uint8_t dhcp = 0) {
    std::vector<std::uint8_t> a;
    // The records in the order the emulated printer sends them: clock, model name, firmware,
    // hardware address, network, special settings, the 0x1D record, sleep timers and the 0x09
    // record.
    Record(a, 0x04, Ascii("202405061230"));
    Record(a, 0x12, Ascii("TLX-7200K "));
    Record(a, 0x06, Ascii("01.07"));
    Record(a, 0x47, {0x02, 0x00, 0x54, 0x4C, 0x58, 0x01});
    // Address, mask and gateway four bytes each, then a zero and the byte that `dhcp` sets: 1
    // reports T5348, 0 reports T5349.
    Record(a, 0x48, {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 0, dhcp});
    Record(a, 0x1B, {s1, s2, 0, 0});
    Record(a, 0x1D, std::vector<std::uint8_t>(10, 0));
    // Big-endian timers: bytes 0-1 give the first as 4 and bytes 2-3 give the second as 0x00F0 =
    // 240, reported as "4T5433" and "240T5433".
    Record(a, 0x01, {0x04, 0x00, 0x00, 0xF0});
    Record(a, 0x09, {0, 0, 0, 3, 0xFF, 0});
    return a;
}

// Each test changes `answer`, `devMode` or `in` before calling Build, and Build reads them afresh
// each time, so a second Build after a change shows the change.
struct Fixture {
    std::vector<std::uint8_t> answer = Answer();
    // A zero-filled device mode, so any field not set below reads as zero, and the paper name
    // needs no terminator of its own.
    std::vector<std::uint8_t> devMode = std::vector<std::uint8_t>(dm::kSize, 0);
    ReportInputs in;
    Fixture() {
        tlx::StoreLE16(devMode.data() + dm::kCopies, 2);
        tlx::StoreLE16(devMode.data() + dm::kOrientation, 1);
        tlx::StoreLE16(devMode.data() + dm::kPrintQuality, 600);
        tlx::StoreLE32(devMode.data() + dm::kMediaId, 263);
        tlx::StoreLE32(devMode.data() + dm::kGammaIndex, 2);
        tlx::StoreLE32(devMode.data() + dm::kPagesPerSheet, 1);
        const char16_t paper[] = u"Label 100 x 50";
        // Writes the name as little-endian UTF-16 into the current paper's name field, two bytes
        // per character.
        for (std::size_t i = 0; paper[i] != 0; ++i)
            tlx::StoreLE16(devMode.data() + dm::kCurrentPaper + tlx::paper::kName + 2 * i, paper[i]);
        in.driverName = u"TLX-7200K";
        in.printerName = u"Label Printer";
    }
    std::string Build() {
        in.answer = answer;
        // The report reads the device mode through this pointer, so `devMode` must not be resized
        // between this line and the build.
        in.devMode = devMode.data();
        NamedWords words;
        return BuildSettingsReport(in, words);
    }
};

// Splits on CR LF. Text after the last CR LF is not returned, and the check below fails when there
// is any.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // `from` moves past the two separator bytes each time, so an empty line between two CR LF
    // pairs gives an empty entry.
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    EXPECT_EQ(from, text.size()) << "the text ends with CR LF";
    return lines;
}

// The line that starts with the label of `item`.
std::string LineOf(const std::string& text, WORD item) {
    // Report lines have the shape "T<id> : value"; the label and the separator are cut off the
    // result.
    const std::string label = "T" + std::to_string(item) + " : ";
    for (const std::string& line : Lines(text))
        if (line.rfind(label, 0) == 0) return line.substr(label.size());
    // A marker that no expected value equals, so a missing line fails even where the expected
    // value is empty.
    return "<no line " + std::to_string(item) + ">";
}

TEST(SettingsReport, PrinterPartFromTheRecordsInOrder) {
    Fixture f;
    const std::string text = f.Build();
    const std::vector<std::string> lines = Lines(text);
    const std::string rule(77, '=');
    // At least ten lines, so the fixed indexes below stay in range.
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "T5336 : TLX-7200K");
    EXPECT_EQ(lines[1], "T5337 : Label Printer");
    EXPECT_EQ(lines[2], "T5338 : Version 2.05");
    // The clock record "202405061230" is shown as "(2024/05/06 12:30)".
    EXPECT_EQ(lines[3], "T5339 : (2024/05/06 12:30)");
    EXPECT_EQ(lines[4], ""); // the clock line is followed by an empty line
    EXPECT_EQ(lines[5], rule);
    EXPECT_EQ(lines[6], "T5341");
    EXPECT_EQ(lines[7], rule);
    EXPECT_EQ(LineOf(text, 5342), "TLX-7200K ");
    // The firmware text follows word 5432, and the number of each sleep timer comes before word
    // 5433.
    EXPECT_EQ(LineOf(text, 5343), "T543201.07");
    EXPECT_EQ(LineOf(text, 5344), "02-00-54-4c-58-01");
    EXPECT_EQ(LineOf(text, 5345), "192.168.1.20");
    EXPECT_EQ(LineOf(text, 5346), "255.255.255.0");
    EXPECT_EQ(LineOf(text, 5347), "192.168.1.1");
    EXPECT_EQ(LineOf(text, 5350), "T5349"); // address set by hand
    EXPECT_EQ(LineOf(text, 5375), "4T5433");
    EXPECT_EQ(LineOf(text, 5376), "240T5433");
    // The driver part follows its own title between rules.
    const std::size_t title = text.find("\r\n" + rule + "\r\nT5387\r\n" + rule + "\r\n");
    // The driver part's title T5387 stands between two rules, each line ending in CR LF.
    EXPECT_NE(title, std::string::npos) << text;
    // Registration item 5386 is the last item of the printer part, so it must come before the
    // driver title.
    EXPECT_LT(text.find("T5386 : "), title);
}

TEST(SettingsReport, RecordValuesThatChooseTheirWords) {
    struct Case {
        const char* name;
        std::uint8_t s1, s2, dhcp;
        std::uint8_t secondTimer[2];
        WORD label;
        std::string expected;
    } cases[] = {
        {"address assigned automatically", 0x05, 0x04, 1, {0, 0xF0}, 5350, "T5348"},
        {"tear-off bit of S2 wins", 0x20, 0x04, 0, {0, 0xF0}, 5353, "T5354"},
        {"S1 bit 0x20 without S2 0x04", 0x20, 0x00, 0, {0, 0xF0}, 5353, "T5355"},
        {"neither", 0x00, 0x00, 0, {0, 0xF0}, 5353, "T5356"},
        {"second timer off", 0x05, 0x04, 0, {0, 0}, 5376, "T5349"},
        {"second timer 720", 0x05, 0x04, 0, {0x02, 0xD0}, 5376, "720T5433"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Only the special settings bytes and the DHCP byte change here; the second timer is
        // patched into the built answer below.
        f.answer = Answer(c.s1, c.s2, c.dhcp);
        // The sleep timer record is the eighth; its bytes 10 and 11 are the second timer.
        std::size_t at = 0;
        // Skips the first seven records. Bytes 6 and 7 of a record are its data length, and each
        // record adds 8 header bytes and the closing zero, so the clock record moves `at` by 21.
        // After seven steps `at` is on the sleep timer record, and header plus two makes data
        // bytes 2-3 land at offsets 10 and 11.
        for (int i = 0; i < 7; ++i) at += 8 + (f.answer[at + 6] << 8 | f.answer[at + 7]) + 1;
        f.answer[at + 10] = c.secondTimer[0];
        f.answer[at + 11] = c.secondTimer[1];
        // Two-byte values 0x02, 0xD0 give 720; zeros give T5349 instead of a number.
        EXPECT_EQ(LineOf(f.Build(), c.label), c.expected);
    }
}

// Without the choice offered the line is T5442 whatever the bytes. With it, S1 0x08 and S2 0x01
// give T5368, S2 0x08 gives T5369, both S2 bits give T5442, and all zeros give T5349.
TEST(SettingsReport, KosureStateNeedsTheChoiceOffered) {
    struct Case {
        bool offered;
        std::uint8_t s1, s2;
        std::string expected;
    } cases[] = {
        {false, 0x08, 0x01, "T5442"}, {true, 0x08, 0x01, "T5368"}, {true, 0x08, 0x08, "T5369"},
        {true, 0x08, 0x09, "T5442"}, {true, 0x00, 0x00, "T5349"}, {true, 0x00, 0x01, "T5442"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " " + std::to_string(c.s1) + " " + std::to_string(c.s2));
        Fixture f;
        f.answer = Answer(c.s1, c.s2);
        if (c.offered) {
            // Sets capability entry 7 (32-bit entries, so offset 28) and kosure mode entries 0 and
            // 3 (offsets 0 and 12) to 1.
            tlx::StoreLE32(f.in.capabilities.data() + 7 * 4, 1);
            tlx::StoreLE32(f.in.kosureModes.data(), 1);
            tlx::StoreLE32(f.in.kosureModes.data() + 12, 1);
        }
        EXPECT_EQ(LineOf(f.Build(), 5367), c.expected);
    }
}

TEST(SettingsReport, RegistrationBytesAreSigned) {
    Fixture f;
    // Values at both ends of the signed byte range. The two 99s sit at indexes 4 and 5, which have
    // no report item.
    f.in.registration = {-16, 3, 0, 127, 99, 99, -128, 1, 2, -1, 0, 0};
    const std::string text = f.Build();
    // Items 5379-5386 take indexes 0-3 and 6-9 in order.
    const std::pair<WORD, std::string> expected[] = {{5379, "-16"}, {5380, "3"},    {5381, "0"}, {5382, "127"},
                                                     {5383, "-128"}, {5384, "1"}, {5385, "2"}, {5386, "-1"}};
    for (const auto& [label, value] : expected) EXPECT_EQ(LineOf(text, label), value) << label;
    // No 99 anywhere in the text shows that indexes 4 and 5 are left out.
    EXPECT_EQ(text.find("99"), std::string::npos); // r4 and r5 are not reported
}

TEST(SettingsReport, DriverSettingsFromTheDeviceMode) {
    Fixture f;
    std::string text = f.Build();
    EXPECT_EQ(LineOf(text, 5388), "Label 100 x 50");
    // Media id 263 reaches the words as a key, shown as "M263".
    EXPECT_EQ(LineOf(text, 5389), "M263");
    EXPECT_EQ(LineOf(text, 5390), "2");
    EXPECT_EQ(LineOf(text, 5391), "T4907");
    EXPECT_EQ(LineOf(text, 5394), "CM0");
    EXPECT_EQ(LineOf(text, 5401), "T4947");
    EXPECT_EQ(LineOf(text, 5403), "T5442");
    EXPECT_EQ(LineOf(text, 5405), "T5438 : 0 T5439 : 0 T5440 : 0 T5441 : 0 ");
    EXPECT_EQ(LineOf(text, 5407), "G1"); // the gamma index counts from 1
    EXPECT_EQ(LineOf(text, 5421), "T4906");
    EXPECT_EQ(LineOf(text, 5424), "T5442");
    EXPECT_EQ(LineOf(text, 5428), "T4935");
    // The zero-filled adjust level gives T4968 before T5437.
    EXPECT_EQ(LineOf(text, 5430), "T4968T5437");
    // The adjust level line closes the report.
    EXPECT_EQ(Lines(text).back().rfind("T5430 : ", 0), 0u); // the last line

    struct Case {
        const char* name;
        std::size_t field;
        std::uint32_t value;
        WORD label;
        std::string expected;
    } cases[] = {
        {"level 25", dm::kAdjustLevel, 25, 5430, "T4957T5437"},
        {"level 100", dm::kAdjustLevel, 100, 5430, "T4978T5437"},
        {"level switched off", dm::kAdjustLevel, 0x80000000u | 30, 5430, "T4937"},
        {"colour mode 7, sub 1003", dm::kColourMode, 7, 5394, "MCC2"},
        {"colour mode 6", dm::kColourMode, 6, 5394, "CM2"},
        {"colour management", dm::kIcmOn, 1, 5394, "CM1"},
        {"colour management hides the colour flags", dm::kIcmOn, 1, 5404, "T5442"},
        {"tint 7", dm::kColourOption, 7, 5403, "T4928"},
        {"tint 9", dm::kColourOption, 9, 5403, "T4921"},
        {"halftone 3", dm::kHalftoneMode, 3, 5406, "T4944"},
        {"halftone 2", dm::kHalftoneMode, 2, 5406, ""},
        {"booklet", dm::kPageOrder, 2, 5428, "T4939"},
        {"two pages a sheet", dm::kPagesPerSheet, 2, 5428, "T5442"},
        {"landscape", dm::kOrientation, 2, 5391, "T4908"},
        {"orientation lock 0x4", dm::kOrientationLock, 4, 5393, "T4905"},
        {"orientation lock 0x1", dm::kOrientationLock, 1, 5393, "T4906"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g;
        // Orientation is a 16-bit field, as in the fixture, so it gets a 16-bit store and the
        // others 32 bits.
        if (c.field == dm::kOrientation) tlx::StoreLE16(g.devMode.data() + c.field, static_cast<std::uint16_t>(c.value));
        else tlx::StoreLE32(g.devMode.data() + c.field, c.value);
        // Sub mode 1003 is stored in every case; with colour mode 7 it makes the name come from
        // the second list ("MCC2").
        tlx::StoreLE32(g.devMode.data() + dm::kColourModeSub, 1003);
        // The tint cases also switch on the colour option.
        if (c.field == dm::kColourOption) tlx::StoreLE32(g.devMode.data() + dm::kColourOptionOn, 1);
        EXPECT_EQ(LineOf(g.Build(), c.label), c.expected);
    }
}

TEST(SettingsReport, FormOverlayLines) {
    Fixture f;
    // Overlay mode with the high bit set and low value 1, the 1352 flag and sub value 2. The form
    // name line then shows the stored name.
    tlx::StoreLE32(f.devMode.data() + dm::kOverlayMode, 0x80000001u);
    tlx::StoreLE32(f.devMode.data() + dm::kOverlayFlag1352, 1);
    tlx::StoreLE32(f.devMode.data() + dm::kOverlaySub, 2);
    const char16_t form[] = u"Shelf";
    // The form name goes into the second form name field as little-endian UTF-16 and ends at the
    // zero fill.
    for (std::size_t i = 0; form[i] != 0; ++i) tlx::StoreLE16(f.devMode.data() + dm::kFormName2 + 2 * i, form[i]);
    std::string text = f.Build();
    EXPECT_EQ(LineOf(text, 5421), "T4905");
    EXPECT_EQ(LineOf(text, 5422), "T4940");
    EXPECT_EQ(LineOf(text, 5423), "T4905");
    EXPECT_EQ(LineOf(text, 5424), "Shelf");
    EXPECT_EQ(LineOf(text, 5425), "T4906");
    tlx::StoreLE32(f.devMode.data() + dm::kOverlayMode, 0x80000002u);
    text = f.Build();
    EXPECT_EQ(LineOf(text, 5422), "T4941");
    EXPECT_EQ(LineOf(text, 5424), "T5442");
}

TEST(SettingsReport, MissingRecordsReadAsZero) {
    Fixture f;
    // The 21-byte clock record plus nine bytes of the model record: its 8-byte header and one data
    // byte.
    f.answer.resize(30); // the clock record and a piece of the next
    const std::string text = f.Build();
    EXPECT_EQ(LineOf(text, 5339), "(2024/05/06 12:30)");
    // Records that are cut off or missing read as zeros: hardware address, network address, and a
    // second timer of 0, which gives T5349.
    EXPECT_EQ(LineOf(text, 5344), "00-00-00-00-00-00");
    EXPECT_EQ(LineOf(text, 5345), "0.0.0.0");
    EXPECT_EQ(LineOf(text, 5376), "T5349");
}

TEST(SettingsReport, PaperForTheSettingsPrint) {
    struct Case {
        std::int32_t width, length;
        bool fits;
    } cases[] = {{850, 490, true}, {849, 490, false}, {850, 489, false}, {1000, 2000, true}};
    for (const Case& c : cases) {
        // A fresh zeroed device mode for each case, with only the current paper's width and length
        // set.
        std::vector<std::uint8_t> d(dm::kSize, 0);
        tlx::StoreLE32(d.data() + dm::kCurrentPaper + tlx::paper::kWidth, static_cast<std::uint32_t>(c.width));
        tlx::StoreLE32(d.data() + dm::kCurrentPaper + tlx::paper::kLength, static_cast<std::uint32_t>(c.length));
        EXPECT_EQ(PaperFitsSettingsPrint(d.data()), c.fits) << c.width << " x " << c.length;
    }
}

} // namespace

// ---- the dialog through the scripted user, against the printer emulator ----

#include "dialog_finder.h"
#include "message_boxes.h"
#include "sheet_runner.h"
#include "ui_fixture.h"

#include "printer.h"
#include "server.h"

#include "platform/spooler.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"
#include "stream/templates.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace tlxtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsOutput : public InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        // A counter that only grows, together with the process id, keeps run directories apart
        // across tests and across parallel test processes.
        static int counter = 0;
        run_ = fs::temp_directory_path() /
               ("tlx-report-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(run_);
        ::setenv("TLX_WAIT_SCALE", "0.2", 1);
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        // The emulator writes its output under the run directory and drops its log lines.
        emulator_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), run_ / "out", tlx::printer::Identity{},
                                                            [](const std::string&) {});
        emulator_->maintenance.scale = 0.05;
        server_ = std::make_unique<tlx::printer::Server>(*emulator_);
        server_->idleTimeout = std::chrono::seconds(10);
        // Port 0 lets the system choose a free port; Port() reads it back for the printer's port
        // name.
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        thread_ = std::thread([this] { server_->Run(-1); });
        DWORD needed = 0;
        // The first call, with no buffer, only reports the size the second call needs.
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<std::uint8_t> buf(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        std::u16string port = tlx::platform::ToUtf16("socket://127.0.0.1:" + std::to_string(server_->Port()));
        // `port` must live until SetPrinterW copies it, since pPortName points into its storage.
        info->pPortName = port.data();
        ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
    }
    void TearDown() override {
        // The server is stopped before the join, since Run(-1) would otherwise keep the thread
        // going.
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        ::unsetenv("TLX_WAIT_SCALE");
        std::error_code ec;
        // The error code form keeps a removal failure from throwing during teardown.
        fs::remove_all(run_, ec);
        InstalledPrinter::TearDown();
    }
    fs::path run_;
    std::unique_ptr<tlx::printer::Printer> emulator_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread thread_;
};

// A control of the settings output dialog (the one that holds the print choice, 1228).
HWND Output(PropertiesRun& sheet, int id) { return sheet.DialogControl(1228, id); }

std::string ReadAll(const fs::path& p) {
    // Binary mode, so CR LF in the report stays as written; a missing file gives an empty string.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SettingsOutput, SavesTheReportReadFromThePrinter) {
    MessageBoxes boxes;
    PropertiesRun sheet(printer);
    // Control 1078 on the sheet opens the settings output dialog.
    ASSERT_TRUE(tlx::ui::Click(sheet.Control(1078)));
    HWND path = Output(sheet, 1257);
    ASSERT_NE(path, nullptr);
    // The print choice at start: no path to type.
    EXPECT_TRUE(StateAfterIdle(Output(sheet, 1228)).checked);
    EXPECT_FALSE(StateAfterIdle(path).enabled);
    EXPECT_FALSE(StateAfterIdle(Output(sheet, 1308)).enabled);
    const std::string start = StateAfterIdle(path).text;
    // The path field starts with a name ending in "\setting.txt".
    EXPECT_EQ(start.substr(start.size() - std::string("\\setting.txt").size()), "\\setting.txt") << start;
    // Choosing 1229 instead of the print choice enables the path field.
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, 1229)));
    EXPECT_TRUE(StateAfterIdle(path).enabled);
    const fs::path file = run_ / "settings.txt";
    ASSERT_TRUE(tlx::ui::Type(path, file.string(), true));
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, IDOK)));
    // After a save the dialog closes itself; its going away shows the save succeeded.
    EXPECT_TRUE(WaitForDialogGone("Printer Settings")); // saved: the dialog ended itself
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("Printer name : Label Printer\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : TLX-7200K \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : Ver.01.07\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : 02-00-54-4c-58-01\r\n"), std::string::npos) << text;
    // The address comes from the emulator reached over the loopback connection.
    EXPECT_NE(text.find(" : 127.0.0.1\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" : 4 min\r\n"), std::string::npos) << text; // the first sleep timer
    EXPECT_EQ(boxes.Shown().size(), 0u) << boxes.Shown()[0];

    // Saved again to the same name: only after the question, answered Yes here.
    std::ofstream(file) << "old";
    // The next message box is answered No, then later Yes, so one run sees both answers.
    boxes.Expect({IDNO});
    ASSERT_TRUE(tlx::ui::Click(sheet.Control(1078)));
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, 1229)));
    ASSERT_TRUE(tlx::ui::Type(Output(sheet, 1257), file.string(), true));
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, IDOK)));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], "The file already exists. Do you want to replace it?");
    // With No the file keeps its old content and the dialog stays open for a second OK.
    EXPECT_EQ(ReadAll(file), "old"); // No: nothing written, the dialog stays
    boxes.Expect({IDYES});
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, IDOK)));
    EXPECT_TRUE(WaitForDialogGone("Printer Settings"));
    EXPECT_NE(ReadAll(file).find("Printer name : Label Printer\r\n"), std::string::npos);
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

TEST_F(SettingsOutput, APrinterThatDoesNotAnswerGivesTheMessageAndKeepsTheDialog) {
    // The emulator stops listening before the sheet opens, so the query finds no printer.
    server_->Stop();
    thread_.join();
    MessageBoxes boxes;
    boxes.Expect({IDOK});
    PropertiesRun sheet(printer);
    ASSERT_TRUE(tlx::ui::Click(sheet.Control(1078)));
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, 1229)));
    const fs::path file = run_ / "none.txt";
    ASSERT_TRUE(tlx::ui::Type(Output(sheet, 1257), file.string(), true));
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, IDOK)));
    // The OK button is taken before the wait, to check its state once the message has gone.
    HWND ok = Output(sheet, IDOK);
    // The query runs after the click returns, so the message box is waited for, up to 200 × 50 ms.
    for (int i = 0; i < 200 && boxes.Shown().empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].rfind("The printer's status could not be read", 0), 0u) << boxes.Shown()[0];
    // No answer leaves no file behind.
    EXPECT_FALSE(fs::exists(file));
    // The dialog stays with its OK button back.
    auto state = StateAfterIdle(ok);
    EXPECT_TRUE(state.enabled);
    EXPECT_EQ(state.text, "OK");
    // Cancel still ends the dialog after the failed query.
    ASSERT_TRUE(tlx::ui::Click(Output(sheet, IDCANCEL)));
    EXPECT_TRUE(WaitForDialogGone("Printer Settings"));
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

} // namespace

// ---- the report's port polling stops when the dialog is cancelled ----

#include "../src/printer_conversation.h"

#include <cstring>

namespace {

// A printer that is ready and then keeps sending status records without the item's answer.
struct Chatty {
    // Statics shared by the four functions; the test resets them before use.
    static inline int reads = 0;
    static inline bool closed = false;
    static int Open(const char*, const char*, int, int, HANDLE* h) {
        *h = reinterpret_cast<HANDLE>(1);
        return 1;
    }
    // Each read returns five bytes, "DBS:" and a zero, and never a DAT record, so no item ever
    // gets its answer.
    static int Read(HANDLE, BYTE* buffer, DWORD, DWORD* count) {
        ++reads;
        std::memcpy(buffer, "DBS:\0", 5);
        *count = 5;
        return 1;
    }
    static int Write(HANDLE, const BYTE*, DWORD size, DWORD* written) {
        *written = size;
        return 1;
    }
    static int Close(HANDLE*) {
        closed = true;
        return 1;
    }
};

TEST(SettingsReportQuery, CancelEndsThePollingAndClosesThePort) {
    vkr57ui::talk::PortFunctions port{&Chatty::Open, &Chatty::Read, &Chatty::Write, &Chatty::Close};
    // Reset because the statics outlive any one test.
    Chatty::reads = 0;
    Chatty::closed = false;
    int polls = 0;
    vkr57ui::talk::ExchangeOptions options;
    options.pause = [&polls] { ++polls; };
    // Far more polls than the cancel allows, so the end comes from `cancelled`.
    options.maxPolls = 1000;
    // The cancel shows after the third pause.
    options.cancelled = [&polls] { return polls >= 3; };
    const std::uint8_t items[] = {0x04, 0x12};
    const auto exchange = vkr57ui::talk::AskItems(port, "Label Printer", "socket://x", items, options);
    EXPECT_EQ(exchange.code, vkr57ui::talk::kNoAnswer);
    EXPECT_TRUE(Chatty::closed);
    EXPECT_EQ(polls, 3);
    // One status read and one per pause; the check that sees the cancel stops before a fifth read.
    EXPECT_EQ(Chatty::reads, 4); // the status read and three polls; none once the cancel is seen
    EXPECT_TRUE(exchange.answer.empty());
}

} // namespace
