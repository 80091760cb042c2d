// Device capabilities, device mode conversion, the job check, job attributes and document
// properties without a sheet.
#include "common/printer_data.h"
#include "ui_fixture.h"

#include <cstring>

using namespace tlx;

namespace {

class Capabilities : public tlxtest::InstalledPrinter {
protected:
    // Asks with the printer's name and no input record; the index is a WORD, as the truncation
    // check below relies on.
    DWORD Cap(WORD index, void* out = nullptr) { return DrvDeviceCapabilities(printer, kPrinter, index, out, nullptr); }
    // A fresh default record of the driver, the baseline for conversions and attributes.
    std::vector<std::uint8_t> Defaults() {
        std::vector<std::uint8_t> r(devmode::kSize, 0);
        MakeDefaultDevMode(r.data());
        return r;
    }
};

// -1 as a DWORD, the answer for an index the driver does not support or a printer it does not
// know.
constexpr DWORD kMinus1 = 0xFFFFFFFF;

} // namespace

// Without an output buffer each index answers a count or a value. DC_SIZE 220 plus DC_EXTRA 1164
// make the 1384-byte record; the extents pack length in the high word and width in the low word,
// so 3000 * 65536 + 1200 is 1200 wide and 3000 long.
TEST_F(Capabilities, AnswersWithoutOutput) {
    struct Case {
        WORD index;
        DWORD result;
    } cases[] = {
        {DC_FIELDS, 0x00800D1F}, {DC_PAPERS, 13}, {DC_PAPERSIZE, 13},
        {DC_MINEXTENT, 490u * 65536 + 850}, {DC_MAXEXTENT, 3000u * 65536 + 1200},
        {DC_BINS, 1}, {DC_DUPLEX, 0}, {DC_SIZE, 220}, {DC_EXTRA, 1164}, {DC_VERSION, 0x0401}, {DC_DRIVER, 0x0500},
        {DC_BINNAMES, 1}, {DC_ENUMRESOLUTIONS, 2}, {DC_FILEDEPENDENCIES, 0}, {DC_TRUETYPE, 1}, {DC_PAPERNAMES, 13},
        {DC_ORIENTATION, 90}, {DC_COPIES, 999}, {DC_COLLATE, 0}, {DC_PERSONALITY, 0}, {DC_PRINTRATE, 236},
        {DC_PRINTRATEUNIT, 4}, {DC_PRINTERMEM, 131072}, {DC_MEDIAREADY, 1}, {DC_STAPLE, 0}, {DC_PRINTRATEPPM, 35},
        {DC_COLORDEVICE, 1}, {DC_NUP, 6},
        {19, kMinus1}, {20, kMinus1}, {21, kMinus1}, {23, kMinus1}, {24, kMinus1}, {34, kMinus1}, {35, kMinus1},
        {200, kMinus1}, {0, kMinus1},
    };
    for (auto c : cases) EXPECT_EQ(Cap(c.index), c.result) << "index " << c.index;
    // The index is a 16-bit value.
    EXPECT_EQ(DrvDeviceCapabilities(printer, kPrinter, static_cast<WORD>(0x10000 + DC_COPIES), nullptr, nullptr), 999u);
}

TEST_F(Capabilities, OutputBuffers) {
    WORD bins[2] = {0xEEEE, 0xEEEE};
    // Only as many entries as the count are written: bins[1] keeps 0xEEEE. Bin 7 is DMBIN_AUTO.
    EXPECT_EQ(Cap(DC_BINS, bins), 1u);
    EXPECT_EQ(bins[0], 7);
    EXPECT_EQ(bins[1], 0xEEEE);

    WORD ids[13] = {};
    EXPECT_EQ(Cap(DC_PAPERS, ids), 13u);
    EXPECT_EQ(ids[0], 257);
    EXPECT_EQ(ids[12], 256);

    // Two values per paper, width then length in tenths of a millimetre, so 1016 x 1524 is the 4 x
    // 6 inch label and entry 11 sits at indices 22 and 23.
    std::int32_t sizes[26] = {};
    EXPECT_EQ(Cap(DC_PAPERSIZE, sizes), 13u);
    EXPECT_EQ(sizes[0], 1016);
    EXPECT_EQ(sizes[1], 1524);
    EXPECT_EQ(sizes[2 * 11], 1016 + 40); // the edge-to-edge label of kind 8
    EXPECT_EQ(sizes[2 * 11 + 1], 1524 + 40);

    std::int32_t res[4] = {};
    EXPECT_EQ(Cap(DC_ENUMRESOLUTIONS, res), 2u);
    EXPECT_EQ(res[2], 1200);

    // Paper names take 64 WCHARs each; the first name starts the buffer.
    WCHAR names[13 * 64] = {};
    EXPECT_EQ(Cap(DC_PAPERNAMES, names), 13u);
    EXPECT_EQ(std::u16string(names), u"4 x 6 in Label");

    WCHAR ready[64];
    EXPECT_EQ(Cap(DC_MEDIAREADY, ready), 1u);
    EXPECT_EQ(std::u16string(ready), u"4 x 6 in Label");
}

TEST_F(Capabilities, AnswersFollowPrinterDataAtTheMomentOfTheCall) {
    SetNumber(u"APUI_BSCALING", 0);
    // With scaling off, bit 0x10 (DM_SCALE) leaves the field mask: 0x00800D1F becomes 0x00800D0F.
    EXPECT_EQ(Cap(DC_FIELDS), 0x00800D0Fu);
    SetNumber(u"APUI_DWPRINTLAYOUT", 0);
    DWORD nup[8] = {0xEE, 0xEE};
    // A layout value of 0 gives no N-up choices and leaves the buffer untouched.
    EXPECT_EQ(Cap(DC_NUP, nup), 0u);
    EXPECT_EQ(nup[0], 0xEEu);
    ASSERT_EQ(DeletePrinterDataW(printer, u"APUI_PAPERNUM"), ERROR_SUCCESS);
    EXPECT_EQ(Cap(DC_PAPERS), 0u);
    EXPECT_EQ(Cap(DC_PAPERNAMES), 0u);
}

TEST_F(Capabilities, MediaReadyNameIsAlwaysTerminated) {
    auto record = Defaults();
    // Fills 32 form name units with letters and no zero; the answer must still end in a terminator
    // after 31 of them.
    for (int i = 0; i < 32; ++i) StoreLE16(&record[devmode::kFormName + 2 * i], 'A' + i % 26);
    PutStoredDevMode(record);
    WCHAR ready[64];
    std::memset(ready, 0xEE, sizeof ready);
    EXPECT_EQ(Cap(DC_MEDIAREADY, ready), 1u);
    EXPECT_EQ(std::u16string(ready).size(), 31u);
    EXPECT_EQ(DrvDeviceCapabilities(printer, u"No Such Printer", DC_MEDIAREADY, ready, nullptr), kMinus1);
}

TEST_F(Capabilities, ConvertDevMode) {
    // No output: the size and insufficient buffer.
    LONG size = 0;
    SetLastError(0);
    // With no output the call fails, setting the needed size of 1384 and
    // ERROR_INSUFFICIENT_BUFFER.
    EXPECT_FALSE(DrvConvertDevMode(kPrinter, nullptr, 0, nullptr, &size, CDM_CONVERT));
    EXPECT_EQ(size, 1384);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // The old-format conversion leaves the output alone.
    std::vector<std::uint8_t> out(devmode::kSize, 0xEE);
    size = static_cast<LONG>(out.size());
    EXPECT_TRUE(DrvConvertDevMode(kPrinter, nullptr, 0, out.data(), &size, CDM_CONVERT351));
    EXPECT_EQ(out, std::vector<std::uint8_t>(devmode::kSize, 0xEE));

    // Driver defaults.
    EXPECT_TRUE(DrvConvertDevMode(kPrinter, nullptr, 0, out.data(), &size, CDM_DRIVER_DEFAULT));
    EXPECT_EQ(out, Defaults());

    // Conversion: a record of this driver becomes the printer's default.
    SetLastError(0);
    // CDM_CONVERT with no input record fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(DrvConvertDevMode(kPrinter, nullptr, 0, out.data(), &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    auto own = Defaults();
    StoreLE16(&own[devmode::kCopies], 4);
    EXPECT_TRUE(DrvConvertDevMode(kPrinter, own.data(), static_cast<DWORD>(own.size()), out.data(), &size, CDM_CONVERT));
    EXPECT_EQ(LoadLE16(&out[devmode::kCopies]), 4);
    // The converted copy count reaches both the output and the stored default.
    EXPECT_EQ(LoadLE16(&StoredDevMode()[devmode::kCopies]), 4);

    // A foreign record is handed back unchanged but never stored over the default.
    std::vector<std::uint8_t> foreign(devmode::kSize, 0x11);
    // The foreign record declares 220 public and 200 private bytes, so the 420 bytes it covers
    // come back unchanged while the call answers false.
    StoreLE16(&foreign[devmode::kDmSize], 220);
    StoreLE16(&foreign[devmode::kDriverExtra], 200);
    std::vector<std::uint8_t> out2(devmode::kSize, 0);
    EXPECT_FALSE(DrvConvertDevMode(kPrinter, foreign.data(), static_cast<DWORD>(foreign.size()), out2.data(), &size,
                                   CDM_CONVERT));
    EXPECT_EQ(std::vector<std::uint8_t>(out2.begin(), out2.begin() + 420),
              std::vector<std::uint8_t>(foreign.begin(), foreign.begin() + 420));
    EXPECT_EQ(LoadLE16(&StoredDevMode()[devmode::kCopies]), 4);

    // The copy never exceeds the caller's output size.
    std::vector<std::uint8_t> small(300, 0xEE);
    // smallSize of 200 bounds the copy, so byte 200 of the 300-byte buffer keeps 0xEE.
    LONG smallSize = 200;
    EXPECT_TRUE(DrvConvertDevMode(kPrinter, own.data(), static_cast<DWORD>(own.size()), small.data(), &smallSize,
                                  CDM_CONVERT));
    EXPECT_EQ(small[200], 0xEE);
}

// A record of this driver that declares a larger public part than its own is stored as this
// driver's record: the printer's default takes exactly the driver's 1384 bytes (under the address
// sanitizer the store read past the end of the record by what the record declared).
TEST_F(Capabilities, ConvertStoresTheRecordWithTheDriversSizes) {
    // 221 is one over the public size, and 4000 and 0xFFFF lie far past the record; in every case
    // the stored sizes become the driver's own.
    for (std::uint16_t declared : {std::uint16_t{221}, std::uint16_t{4000}, std::uint16_t{0xFFFF}}) {
        SCOPED_TRACE(declared);
        auto own = Defaults();
        StoreLE16(&own[devmode::kDmSize], declared);
        StoreLE16(&own[devmode::kCopies], 3);
        std::vector<std::uint8_t> out(devmode::kSize, 0);
        LONG size = static_cast<LONG>(out.size());
        ASSERT_TRUE(DrvConvertDevMode(kPrinter, own.data(), static_cast<DWORD>(own.size()), out.data(), &size,
                                      CDM_CONVERT));
        auto stored = StoredDevMode();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(LoadLE16(&stored[devmode::kDmSize]), devmode::kPublicSize);
        EXPECT_EQ(LoadLE16(&stored[devmode::kDriverExtra]), devmode::kPrivateSize);
        EXPECT_EQ(LoadLE16(&stored[devmode::kCopies]), 3);
    }
}

TEST_F(Capabilities, JobCheckAndAttributes) {
    auto own = Defaults();
    // DevQueryPrintEx accepts the driver's own record and rejects an all-zero one.
    DEVQUERYPRINT_INFO query{sizeof(DEVQUERYPRINT_INFO), 1, printer, own.data(), devmode::kSize, nullptr, 0, 0};
    EXPECT_TRUE(DevQueryPrintEx(&query));
    std::vector<std::uint8_t> foreign(devmode::kSize, 0);
    query.pDevMode = foreign.data();
    EXPECT_FALSE(DevQueryPrintEx(&query));

    StoreLE32(&own[devmode::kPagesPerSheet], 4);
    StoreLE32(&own[devmode::kNupBorderOn], 1);
    StoreLE32(&own[devmode::kPageOrder], 1);
    StoreLE16(&own[devmode::kCopies], 3);
    ATTRIBUTE_INFO_3 a;
    std::memset(&a, 0xEE, sizeof a);
    // The job keeps the 4 pages per sheet and 3 copies while the driver answers 1 page per side
    // and at most 999 copies; level 1 leaves dwColorOptimization untouched, which level 3 then
    // fills.
    ASSERT_TRUE(DrvQueryJobAttributes(printer, own.data(), devmode::kSize, 1, &a));
    EXPECT_EQ(a.dwJobNumberOfPagesPerSide, 4u);
    EXPECT_EQ(a.dwDrvNumberOfPagesPerSide, 1u);
    EXPECT_EQ(a.dwNupBorderFlags, 0u);
    EXPECT_EQ(a.dwJobPageOrderFlags, 1u);
    EXPECT_EQ(a.dwJobNumberOfCopies, 3u);
    EXPECT_EQ(a.dwDrvNumberOfCopies, 999u);
    EXPECT_EQ(a.dwColorOptimization, 0xEEEEEEEEu); // not part of level 1
    ASSERT_TRUE(DrvQueryJobAttributes(printer, own.data(), devmode::kSize, 3, &a));
    EXPECT_EQ(a.dwColorOptimization, 0u);
    EXPECT_EQ(a.dmPrintQuality, 600);
    // Level 4, a foreign record and a record cut to 100 bytes are all refused.
    EXPECT_FALSE(DrvQueryJobAttributes(printer, own.data(), devmode::kSize, 4, &a));
    EXPECT_FALSE(DrvQueryJobAttributes(printer, foreign.data(), devmode::kSize, 1, &a));
    EXPECT_FALSE(DrvQueryJobAttributes(printer, own.data(), 100, 1, &a)); // cut short: not this driver's
    EXPECT_TRUE(DrvUpgradePrinter(1, nullptr));
    EXPECT_TRUE(DrvDriverEvent(1, 1, nullptr, 0));
}

TEST_F(Capabilities, DocumentPropertiesWithoutASheet) {
    DOCUMENTPROPERTYHEADER h{};
    h.cbSize = sizeof h;
    h.hPrinter = printer;
    h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
    // With no output record the call answers the size 1384 and also writes it to cbOut.
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1384);
    EXPECT_EQ(h.cbOut, 1384u);

    std::vector<std::uint8_t> out(devmode::kSize, 0xEE);
    h.pdmOut = out.data();
    // DM_MODIFY alone asks for no output, so out[0] keeps 0xEE.
    h.fMode = DM_MODIFY; // no output bit: nothing written
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    EXPECT_EQ(out[0], 0xEE);

    auto in = Defaults();
    StoreLE16(&in[devmode::kCopies], 2000);
    h.pdmIn = in.data();
    h.cbIn = static_cast<DWORD>(in.size());
    // DM_COPY with DM_MODIFY merges the input into the output; the 2000 copies are brought down to
    // the limit of 999.
    h.fMode = DM_COPY | DM_MODIFY;
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    EXPECT_EQ(LoadLE16(&out[devmode::kCopies]), 999); // merged and repaired
}
