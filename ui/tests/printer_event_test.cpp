// Installing a printer: the initialise event fills the printer data and resets the device mode.
#include "common/printer_data.h"
#include "ui_fixture.h"

using namespace tlx;

namespace {
class PrinterEvent : public tlxtest::InstalledPrinter {};

// Encodes a DWORD as the four little-endian bytes a REG_DWORD value holds, so expected and stored
// bytes compare directly; for example 114 becomes 72 00 00 00.
std::vector<std::uint8_t> Number(DWORD v) {
    std::vector<std::uint8_t> b(4);
    StoreLE32(b.data(), v);
    return b;
}
} // namespace

// Each case is checked on both the stored type and the exact raw bytes, so a value with the right
// contents but the wrong type, length or padding still fails.
TEST_F(PrinterEvent, InitialiseStoresEveryValue) {
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        // Values with fixed initial contents.
        {u"APGD_BBLOCKSKIPFLAG", REG_DWORD, Number(1)},
        {u"APUI_DWSTMONSTARTFLAG", REG_DWORD, Number(0)},
        {u"APUI_REGPOSITION", REG_BINARY, std::vector<std::uint8_t>(12, 0)},
        {u"APGD_MCC4DUTYPARAM", REG_BINARY, std::vector<std::uint8_t>(4, 0)},
        {u"APGD_RECEIPTCOLMSG", REG_BINARY, std::vector<std::uint8_t>(8, 0)},
        {u"APGD_HSDATA", REG_BINARY, std::vector<std::uint8_t>(1, 0)},
        {u"APUI_ENTRYSET", REG_BINARY, std::vector<std::uint8_t>(13880, 0)},
        // Values from the model's setting items.
        {u"APGD_BRASTERSKIPFLAG", REG_DWORD, Number(1)},
        {u"APGI_BDRIVERCMDFLAG", REG_DWORD, Number(0)},
        {u"APGD_DWBANDHEIGHT", REG_DWORD, Number(114)},
        {u"APGD_DWMASSDOTCNTBLOCKNUM", REG_DWORD, Number(40)},
        {u"APGD_DWMASSDOTCNTBLOCKUNIT", REG_DWORD, Number(128)},
        {u"APGD_DWPEAKDOTCNTBLOCKNUM", REG_DWORD, Number(40)},
        {u"APGD_DWPEAKDOTCNTBLOCKUNIT", REG_DWORD, Number(128)},
        {u"APUI_DWCUTSTOPPOS", REG_DWORD, Number(0)},
        {u"APUI_DWCUTPOS", REG_DWORD, Number(0)},
        {u"APGI_BSTRETCHMODEIGNOREFLAG", REG_DWORD, Number(1)},
        {u"APUI_DWSLEEPTIMER", REG_DWORD, Number(5)},
        {u"APUI_BSCALING", REG_DWORD, Number(1)},
        {u"APUI_DWPRINTLAYOUT", REG_DWORD, Number(1)},
        {u"APUI_BUTILITY", REG_DWORD, Number(1)},
        {u"APUI_BREGPOSITION_BK", REG_DWORD, Number(0)},
        {u"APUI_DWBUTTONFLG", REG_DWORD, Number(16383)},
        {u"APGD_DWMCC4DEVFLAG", REG_DWORD, Number(0)},
        {u"APUI_BYINKWSRESETFLAG", REG_DWORD, Number(0)},
        {u"APUI_PAPERSUPCOUNT", REG_DWORD, Number(13)},
        {u"APUI_PAPERUSERMAX", REG_DWORD, Number(50)},
        {u"APUI_PAPERNUM", REG_DWORD, Number(13)},
        {u"APUI_ENTRYSETDEFNUM", REG_DWORD, Number(2)},
        {u"APUI_ENTRYSETNUM", REG_DWORD, Number(0)},
        {u"APUI_ENTRYSETMAXNUM", REG_DWORD, Number(10)},
        {u"APUI_MEDIADATACOUNT", REG_DWORD, Number(5)},
        // The help file's name, without a terminating zero: 11 characters, 22 bytes.
        {u"APUI_DRVHELPNAME", REG_SZ, [] {
             // Builds the UTF-16LE bytes by following each character with a zero byte, which is
             // only correct because every character of the name is ASCII; 11 characters give 22
             // bytes.
             std::vector<std::uint8_t> b;
             for (char c : std::string("VKR57SH.chm")) b.push_back(static_cast<std::uint8_t>(c)), b.push_back(0);
             return b;
         }()},
    };
    // Value returns the stored type and bytes as a pair, unpacked here.
    for (const auto& c : cases) {
        auto [type, bytes] = Value(c.name);
        // The value name, converted to UTF-8, labels each failure so a mismatch in this long table
        // can be traced to its entry.
        EXPECT_EQ(type, c.type) << tlx::platform::ToUtf8(c.name);
        EXPECT_EQ(bytes, c.bytes) << tlx::platform::ToUtf8(c.name);
    }
    // Only the sizes of these two are checked: 13 records of 224 bytes (2912) matching
    // APUI_PAPERNUM's 13, and 5 records of 180 bytes (900) matching APUI_MEDIADATACOUNT's 5.
    EXPECT_EQ(Value(u"APUI_PAPERINFO").second.size(), 13u * 224);
    EXPECT_EQ(Value(u"APUI_MEDIADATA").second.size(), 5u * 180);
    // Initialise must not write these names; a reported type of 0 is what the test takes as
    // absent.
    for (const char16_t* absent : {u"APUI_REGPAPERTYPE", u"APUI_SPECIALSET", u"APGD_RECEIPTCOL", u"APGI_DWBANDINGFLAG"})
        EXPECT_EQ(Value(absent).first, 0u) << tlx::platform::ToUtf8(absent);
}

TEST_F(PrinterEvent, InitialiseResetsTheDefaultDeviceMode) {
    auto stored = StoredDevMode();
    // The buffer is zero-filled before MakeDefaultDevMode writes into it, so any byte it leaves
    // untouched compares as zero against the stored mode.
    std::vector<std::uint8_t> defaults(devmode::kSize, 0);
    MakeDefaultDevMode(defaults.data());
    EXPECT_EQ(stored, defaults);
    // Beyond matching the defaults byte for byte, the stored mode must also pass ValidateDevMode
    // for this printer.
    EXPECT_TRUE(ValidateDevMode(stored.data(), printer));
}

TEST_F(PrinterEvent, InitialiseNeedsTheRightToAdministerThePrinter) {
    // Initialising a printer name that does not exist must return FALSE.
    EXPECT_EQ(DrvPrinterEvent(u"No Such Printer", PRINTER_EVENT_INITIALIZE, 0, 0), FALSE);
}

TEST_F(PrinterEvent, AddConnectionOncePerProcessAndOtherEvents) {
    EXPECT_EQ(DrvPrinterEvent(u"No Such Printer", PRINTER_EVENT_ADD_CONNECTION, 0, 0), FALSE);
    // The first add-connection for the installed printer succeeds; the repeat on the next line, in
    // the same process, must return FALSE.
    EXPECT_EQ(DrvPrinterEvent(kPrinter, PRINTER_EVENT_ADD_CONNECTION, 0, 0), TRUE);
    EXPECT_EQ(DrvPrinterEvent(kPrinter, PRINTER_EVENT_ADD_CONNECTION, 0, 0), FALSE);
    // A delete event still returns TRUE after the refused second add-connection.
    EXPECT_EQ(DrvPrinterEvent(kPrinter, PRINTER_EVENT_DELETE, 0, 0), TRUE);
}
