// The settings model and the rendering driver against device information files that are missing
// or damaged. The file is outside input: whatever it says, no record may be written past its end
// and a failure may not be reported as success.
//
// The interface driver (defaults, validation, the merge rule) and the rendering driver
// (DrvEnablePDEV) are loaded from a private copy of the driver directory, beside the build's one,
// whose data file each test writes itself. This program links no driver library of its own, so
// the copies bind to each other and read the private file.
#include "dif_builder.h"
#include "store_fixture.h"

#include "common/devmode.h"
#include "platform/printdrv.h"
#include "platform/winddi.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tlx;
using tlxtest::Bytes;
using tlxtest::DifBuilder;
using tlxtest::ListItem;
using tlxtest::PaperRecord;
using tlxtest::U32Record;

namespace {

using ConvertDevModeFn = BOOL (*)(LPCWSTR, const void*, DWORD, void*, LONG*, DWORD);
using QueryPrintFn = BOOL (*)(DEVQUERYPRINT_INFO*);
using PropertySheetsFn = LONG (*)(void*, LPARAM);

// The private driver directory and the exports, once per test program.
struct PrivateDriver {
    fs::path dir;
    ConvertDevModeFn convert = nullptr;
    QueryPrintFn query = nullptr;
    PropertySheetsFn sheets = nullptr;
    PFN_DrvEnablePDEV enable = nullptr;
    PFN_DrvDisablePDEV disable = nullptr;

    PrivateDriver() {
        const fs::path driver = tlxtest::TestDriverDir();
        dir = driver.parent_path() / ("driver-files-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        for (const auto& e : fs::directory_iterator(driver))
            if (e.path().extension() == ".dll")
                fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
        HMODULE ui = Load("VKR57UI.dll");
        HMODULE gi = Load("VKR57GI.dll");
        if (ui == nullptr || gi == nullptr) return;
        convert = reinterpret_cast<ConvertDevModeFn>(GetProcAddress(ui, "DrvConvertDevMode"));
        query = reinterpret_cast<QueryPrintFn>(GetProcAddress(ui, "DevQueryPrintEx"));
        sheets = reinterpret_cast<PropertySheetsFn>(GetProcAddress(ui, "DrvDocumentPropertySheets"));
        auto enableDriver = reinterpret_cast<PFN_DrvEnableDriver>(GetProcAddress(gi, "DrvEnableDriver"));
        static DRVENABLEDATA table{};
        if (enableDriver == nullptr || !enableDriver(DDI_DRIVER_VERSION_NT5, sizeof table, &table)) return;
        for (ULONG i = 0; i < table.c; ++i) {
            if (table.pdrvfn[i].iFunc == INDEX_DrvEnablePDEV)
                enable = reinterpret_cast<PFN_DrvEnablePDEV>(table.pdrvfn[i].pfn);
            if (table.pdrvfn[i].iFunc == INDEX_DrvDisablePDEV)
                disable = reinterpret_cast<PFN_DrvDisablePDEV>(table.pdrvfn[i].pfn);
        }
    }
    ~PrivateDriver() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    HMODULE Load(const char* name) const {
        std::u16string wide = platform::ToUtf16(platform::ToPlatformPath((dir / name).string()));
        return LoadLibraryW(wide.c_str());
    }
    bool Ready() const { return convert && query && sheets && enable && disable; }
    void WriteFile(const Bytes& bytes) const {
        std::ofstream out(dir / "VKR57DI.dif", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void RemoveFile() const { fs::remove(dir / "VKR57DI.dif"); }
};

PrivateDriver& Driver() {
    static PrivateDriver d;
    return d;
}

// A small model: three papers, two resolutions in elements of `resolutionBytes` bytes, default
// paper `defaultPaper`.
std::vector<Bytes> Papers() {
    return {PaperRecord({.id = 257, .name = u"Label A"}), PaperRecord({.id = 258, .name = u"Label B"}),
            PaperRecord({.id = 256, .name = u"Custom"})};
}
Bytes ModelFile(std::uint32_t defaultPaper, std::uint32_t resolutionBytes) {
    DifBuilder b;
    b.Item(1006, ListItem(resolutionBytes, {U32Record({600, 600, 0xDDDDDDDD, 0xDDDDDDDD}),
                                            U32Record({1200, 1200, 0xDDDDDDDD, 0xDDDDDDDD})}))
        .Item(1004, ListItem(4, {U32Record({99})}))
        .Item(1002, ListItem(4, {U32Record({1})}))
        .Item(2030, ListItem(4, {U32Record({defaultPaper})}))
        .Papers(Papers());
    return b.Build();
}

class DataFile : public tlxtest::StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        ASSERT_TRUE(Driver().Ready());
        std::vector<std::uint8_t> list;
        for (const auto& p : Papers()) list.insert(list.end(), p.begin(), p.end());
        SetBinary(u"APUI_PAPERINFO", list);
        SetNumber(u"APUI_PAPERNUM", static_cast<DWORD>(Papers().size()));
    }
    void TearDown() override {
        Driver().RemoveFile();
        StoreFixture::TearDown();
    }
    // CDM_DRIVER_DEFAULT into a buffer filled with 0xEE.
    std::pair<BOOL, Bytes> DriverDefaults() {
        Bytes out(devmode::kSize, 0xEE);
        LONG size = static_cast<LONG>(out.size());
        BOOL ok = Driver().convert(kPrinter, nullptr, 0, out.data(), &size, CDM_DRIVER_DEFAULT);
        return {ok, out};
    }
    // The record a document gets without one of its own, into a buffer filled with 0xEE.
    std::pair<LONG, Bytes> Merged(const Bytes* input) {
        Bytes out(devmode::kSize, 0xEE);
        DOCUMENTPROPERTYHEADER h{};
        h.cbSize = sizeof h;
        h.hPrinter = printer;
        h.pszPrinterName = const_cast<LPWSTR>(kPrinter);
        h.pdmIn = input ? input->data() : nullptr;
        h.cbIn = input ? static_cast<DWORD>(input->size()) : 0;
        h.pdmOut = out.data();
        h.cbOut = static_cast<DWORD>(out.size());
        h.fMode = DM_COPY;
        LONG r = Driver().sheets(nullptr, reinterpret_cast<LPARAM>(&h));
        return {r, out};
    }
    BOOL Query(Bytes& record) {
        DEVQUERYPRINT_INFO q{};
        q.cbSize = sizeof q;
        q.Level = 1;
        q.hPrinter = printer;
        q.pDevMode = record.data();
        q.cbDevMode = static_cast<DWORD>(record.size());
        return Driver().query(&q);
    }
    DHPDEV Enable(Bytes* record, GDIINFO* gdi) {
        HSURF patterns[3] = {};
        DEVINFO info{};
        return Driver().enable(record ? reinterpret_cast<DEVMODEW*>(record->data()) : nullptr, nullptr, 3,
                               patterns, sizeof(GDIINFO), reinterpret_cast<ULONG*>(gdi), sizeof info, &info,
                               nullptr, nullptr, printer);
    }
};

} // namespace

// Without its data file the driver has no defaults: the calls fail and the caller's buffer stays
// as it was (an all-zero record reported as the driver's defaults would be taken as one).
TEST_F(DataFile, MissingFileFailsAndLeavesTheCallersRecord) {
    Driver().RemoveFile();
    auto [made, defaults] = DriverDefaults();
    EXPECT_FALSE(made);
    EXPECT_EQ(defaults, Bytes(devmode::kSize, 0xEE));
    auto [result, merged] = Merged(nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(merged, Bytes(devmode::kSize, 0xEE));
}

// The default paper id is matched on its low 16 bits, where 0 means "every paper": an id of
// 0x10000 is no paper, and the defaults cannot be made (under the address sanitizer, taking it as
// a paper writes every record of the table into one paper's room).
TEST_F(DataFile, DefaultPaperIdIsMatchedAsThePaperGetterMatchesIt) {
    for (std::uint32_t id : {0x10000u, 0x20000u, 0x10101u}) {
        SCOPED_TRACE(id);
        Driver().WriteFile(ModelFile(id, 8));
        auto [made, defaults] = DriverDefaults();
        EXPECT_FALSE(made);
        EXPECT_EQ(defaults, Bytes(devmode::kSize, 0xEE));
    }
    Driver().WriteFile(ModelFile(258, 8));
    auto [made, defaults] = DriverDefaults();
    ASSERT_TRUE(made);
    EXPECT_EQ(LoadLE16(&defaults[devmode::kPaperSize]), 258);
}

// A resolution list whose elements are larger than the two values a resolution has: each
// resolution is the first eight bytes of its element, and nothing is copied past the room of
// two values each (under the address sanitizer the list copy overflowed both in validation and
// in DrvEnablePDEV).
TEST_F(DataFile, ResolutionListWithLargerElements) {
    Driver().WriteFile(ModelFile(257, 16));
    auto [made, record] = DriverDefaults();
    ASSERT_TRUE(made);
    EXPECT_EQ(LoadLE16s(&record[devmode::kPrintQuality]), 600);
    struct Case {
        std::int16_t quality;
        std::int16_t expected;
    } cases[] = {{-4, 1200}, {-1, 600}, {1200, 1200}, {300, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        Bytes r = record;
        StoreLE16(&r[devmode::kPrintQuality], static_cast<std::uint16_t>(c.quality));
        StoreLE16(&r[devmode::kYResolution], static_cast<std::uint16_t>(c.quality));
        Bytes checked = r;
        EXPECT_TRUE(Query(checked));
        GDIINFO gdi{};
        DHPDEV dev = Enable(&r, &gdi);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(gdi.ulLogPixelsX, static_cast<ULONG>(c.expected));
        EXPECT_EQ(gdi.ulLogPixelsY, static_cast<ULONG>(c.expected));
        Driver().disable(dev);
    }
}

// Every record that goes out of the merge rule or the driver's defaults declares this driver's
// sizes, whatever the record handed in declared.
TEST_F(DataFile, RecordsGoOutWithTheDriversSizes) {
    Driver().WriteFile(ModelFile(257, 8));
    auto [made, defaults] = DriverDefaults();
    ASSERT_TRUE(made);
    Bytes in = defaults;
    StoreLE16(&in[devmode::kDmSize], 4000); // a public part larger than the whole record
    auto [result, merged] = Merged(&in);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(LoadLE16(&merged[devmode::kDmSize]), devmode::kPublicSize);
    EXPECT_EQ(LoadLE16(&merged[devmode::kDriverExtra]), devmode::kPrivateSize);
    EXPECT_TRUE(Query(in));
    EXPECT_EQ(LoadLE16(&in[devmode::kDmSize]), 4000); // the job check repairs a copy only
}
