// The rendering driver's entry points through its exports and function table.
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/device_instance.h"
#include "platform/engine.h"
#include "ui_fixture.h"
#include "stream/page.h"
#include "stream/parser.h"
#include "stream/templates.h"
#include "vkr57gi.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace tlx;

namespace {

// The driver's function table, by index.
struct Table {
    DRVENABLEDATA data{};
    // Each Table enables the driver once and keeps the DRVENABLEDATA, whose pdrvfn points at the
    // driver's static table.
    Table() { EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), &data)); }
    template <typename Fn> Fn Get(ULONG index) const {
        // This is a linear search by function index, returning null when the driver registers no
        // such index.
        for (ULONG i = 0; i < data.c; ++i)
            if (data.pdrvfn[i].iFunc == index) return reinterpret_cast<Fn>(data.pdrvfn[i].pfn);
        return nullptr;
    }
};

class Driver : public tlxtest::InstalledPrinter {
protected:
    // Enables a device instance for the given record (or the printer's default when null).
    DEVINSTANCE* Enable(std::vector<std::uint8_t>* record, GDIINFO* gdi, DEVINFO* info) {
        auto enable = table.Get<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
        // The handles are non-null sentinels, so the checks below can see EnablePDEV clear the
        // slots.
        HSURF patterns[3] = {reinterpret_cast<HSURF>(1), reinterpret_cast<HSURF>(2), reinterpret_cast<HSURF>(3)};
        // A null record makes the driver fall back to the printer's stored device mode.
        DHPDEV dev = enable(record ? reinterpret_cast<DEVMODEW*>(record->data()) : nullptr, nullptr, 3, patterns,
                            sizeof(GDIINFO), reinterpret_cast<ULONG*>(gdi), sizeof(DEVINFO), info, nullptr,
                            nullptr, printer);
        EXPECT_EQ(patterns[0], nullptr);
        EXPECT_EQ(patterns[2], nullptr);
        // The raw instance is returned so tests can read its fields; each one must be freed
        // through Disable.
        return reinterpret_cast<DEVINSTANCE*>(dev);
    }
    void Disable(DEVINSTANCE* dev) { table.Get<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(reinterpret_cast<DHPDEV>(dev)); }
    std::vector<std::uint8_t> Defaults() {
        std::vector<std::uint8_t> r(devmode::kSize, 0);
        // The record is zeroed to kSize and filled with the driver's defaults; the result of
        // MakeDefaultDevMode is not checked.
        MakeDefaultDevMode(r.data());
        return r;
    }
    Table table;
};

} // namespace

TEST(DriverEntry, QueryAndEnable) {
    DWORD needed = 0, value = 0;
    BYTE small[3];
    SetLastError(0);
    // A 3-byte buffer fails, but the needed size of 4 is still reported.
    EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, small, 3, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(needed, 4u);
    EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    // Any query other than DRVQUERY_USERMODE fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    DRVENABLEDATA data{};
    // 0x1FFFF is just below the required engine version, and 15 is just below the 16-byte minimum.
    EXPECT_FALSE(DrvEnableDriver(0x1FFFF, 16, &data));
    EXPECT_FALSE(DrvEnableDriver(0x20000, 15, &data));
    ASSERT_TRUE(DrvEnableDriver(0x20000, 16, &data));
    EXPECT_EQ(data.iDriverVersion, 0x20000u);
    ASSERT_EQ(data.c, 26u);
    std::vector<ULONG> indexes;
    for (ULONG i = 0; i < data.c; ++i) {
        indexes.push_back(data.pdrvfn[i].iFunc);
        EXPECT_NE(data.pdrvfn[i].pfn, nullptr);
    }
    // The expected indexes follow the order of the table in DrvEnableDriver, so reordering that
    // table breaks this check.
    EXPECT_EQ(indexes, (std::vector<ULONG>{0, 1, 2, 3, 4, 35, 34, 33, 32, 19, 31, 14, 23, 7, 18, 20, 69, 13, 12, 15,
                                           16, 24, 25, 8, 57, 58}));
}

TEST(DriverEntry, Escapes) {
    Table table;
    auto escape = table.Get<PFN_DrvEscape>(INDEX_DrvEscape);
    // Escapes 1, 8 and 17 are reported as supported, and 19 and 2 are not.
    for (ULONG e : {1u, 8u, 17u, 19u, 2u}) {
        ULONG in = e;
        EXPECT_EQ(escape(nullptr, QUERYESCSUPPORT, 4, &in, 0, nullptr), e == 19 || e == 2 ? 0u : 1u) << e;
    }
    ULONG in = 1;
    // A 3-byte input is refused even though its value would be supported.
    EXPECT_EQ(escape(nullptr, QUERYESCSUPPORT, 3, &in, 0, nullptr), 0u);
    EXPECT_EQ(table.Get<PFN_DrvDrawEscape>(INDEX_DrvDrawEscape)(nullptr, 1, nullptr, nullptr, 0, nullptr), 0xFFFFFFFFu);
}

TEST_F(Driver, EnableTakesTheJobDeviceModeAndDescribesThePage) {
    auto record = Defaults();
    // Preset -4 selects the second listed resolution, 1200 on the installed device.
    StoreLE16(&record[devmode::kPrintQuality], static_cast<std::uint16_t>(-4)); // high quality
    GDIINFO gdi{};
    DEVINFO info{};
    DEVINSTANCE* dev = Enable(&record, &gdi, &info);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(IsDeviceInstance(dev));
    EXPECT_EQ(LoadLE16s(dev->devMode + devmode::kPrintQuality), 1200);
    EXPECT_EQ(gdi.ulVersion, 0x500u);
    EXPECT_EQ(gdi.ulTechnology, 2u);
    EXPECT_EQ(gdi.cBitsPixel, 24u);
    EXPECT_EQ(gdi.flTextCaps, 0x3DE7u);
    EXPECT_EQ(gdi.ulLogPixelsX, 1200u);
    // At enable the band is the whole page, so bandWidth, bandHeight and pageLength below equal
    // these values.
    EXPECT_EQ(gdi.ulHorzRes, 4591u);
    EXPECT_EQ(gdi.ulVertRes, 7057u);
    EXPECT_EQ(gdi.ciDevice.MagentaInYellowDye, 10000);
    EXPECT_EQ(gdi.ulHTOutputFormat, 6u);
    EXPECT_EQ(info.flGraphicsCaps, 0x30u);
    EXPECT_EQ(info.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
    EXPECT_NE(info.hpalDefault, nullptr);
    EXPECT_EQ(dev->bandWidth, 4591u);
    EXPECT_EQ(dev->bandHeight, 7057u);
    EXPECT_EQ(dev->pageLength, 7057u);
    EXPECT_EQ(dev->stretchModeOverride, 1u); // the model installs 1
    EXPECT_EQ(dev->bandCount, 1u);
    Disable(dev);
}

TEST_F(Driver, EnableRepairsAndDefaults) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::function<void(const DEVINSTANCE*, const GDIINFO&, const DEVINFO&)> check;
    } cases[] = {
        {"resolution not listed: the default pair", [](auto& r) {
             // 300 by 300 is not in the device's list, so the file's default 600 by 600 replaces
             // both values.
             StoreLE16(&r[devmode::kPrintQuality], 300);
             StoreLE16(&r[devmode::kYResolution], 300);
         }, [](const DEVINSTANCE* d, const GDIINFO&, const DEVINFO&) {
             EXPECT_EQ(LoadLE16s(d->devMode + devmode::kPrintQuality), 600);
             EXPECT_EQ(LoadLE16s(d->devMode + devmode::kYResolution), 600);
         }},
        {"scale without scaling on", [](auto& r) { StoreLE16(&r[devmode::kScale], 50); },
         [](const DEVINSTANCE* d, const GDIINFO& g, const DEVINFO&) {
             // With scaling off, the merge resets the scale to 100, and the geometry stays
             // unscaled.
             EXPECT_EQ(LoadLE16s(d->devMode + devmode::kScale), 100);
             EXPECT_EQ(g.ulLogPixelsX, 600u);
         }},
        {"scale with scaling on", [](auto& r) {
             // With scaling on, the 50 percent scale halves the logical resolution from 600 to
             // 300.
             StoreLE16(&r[devmode::kScale], 50);
             StoreLE32(&r[devmode::kScalingOn], 1);
         }, [](const DEVINSTANCE*, const GDIINFO& g, const DEVINFO&) { EXPECT_EQ(g.ulLogPixelsX, 300u); }},
        {"monochrome", [](auto& r) { StoreLE32(&r[devmode::kMonochrome], 1); },
         [](const DEVINSTANCE*, const GDIINFO& g, const DEVINFO& i) {
             EXPECT_EQ(g.cBitsPixel, 1u);
             EXPECT_EQ(g.ulNumColors, 2u);
             EXPECT_EQ(g.ulHTOutputFormat, 0u);
             EXPECT_EQ(i.flGraphicsCaps, 0x400u);
             EXPECT_EQ(i.iDitherFormat, static_cast<ULONG>(BMF_1BPP));
         }},
        {"landscape", [](auto& r) { StoreLE16(&r[devmode::kOrientation], 2); },
         [](const DEVINSTANCE* d, const GDIINFO& g, const DEVINFO&) {
             // In landscape horzRes runs along the feed, so pageLength equals horzRes: 3528 at the
             // default 600 dpi.
             EXPECT_EQ(d->orientation, 2u);
             EXPECT_EQ(g.ulHorzRes, 3528u);
             EXPECT_EQ(d->pageLength, 3528u);
             EXPECT_EQ(d->brushFlip, 1); // the negation of rotate180 0
         }},
        {"kind 132 turns the page", [](auto& r) { StoreLE16(&r[devmode::kPaperSize], 266); },
         [](const DEVINSTANCE* d, const GDIINFO& g, const DEVINFO&) {
             // Enable forces rotate180 to 1 for a kind-132 paper.
             EXPECT_EQ(LoadLE32(d->devMode + devmode::kRotate180), 1u);
             EXPECT_EQ(d->brushFlip, 0); // taken before the turn
             EXPECT_EQ(g.ptlPhysOffset.x, 246); // from the right margin
         }},
        {"foreign record: the defaults", [](auto& r) { StoreLE16(&r[devmode::kSignature], 'X'); },
         [](const DEVINSTANCE* d, const GDIINFO&, const DEVINFO&) {
             // A changed signature fails validation, so the whole record is replaced by the
             // defaults.
             EXPECT_TRUE(IsOwnDevMode(d->devMode));
             EXPECT_EQ(LoadLE16s(d->devMode + devmode::kPaperSize), 257);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh defaults, so the changes do not add up across cases.
        auto record = Defaults();
        c.change(record);
        GDIINFO gdi{};
        DEVINFO info{};
        DEVINSTANCE* dev = Enable(&record, &gdi, &info);
        ASSERT_NE(dev, nullptr) << c.what;
        c.check(dev, gdi, info);
        Disable(dev);
    }
}

TEST_F(Driver, PassthroughEscapeKeepsOnlyDataInsideTheInput) {
    GDIINFO gdi{};
    DEVINFO info{};
    // A null record makes Enable use the printer's stored device mode.
    DEVINSTANCE* dev = Enable(nullptr, &gdi, &info);
    ASSERT_NE(dev, nullptr);
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(dev);
    auto escape = table.Get<PFN_DrvEscape>(INDEX_DrvEscape);
    // The input is the 12-byte header followed by 5 data bytes.
    std::vector<std::uint8_t> in(12 + 5, 0);
    StoreLE32(&in[4], 1);
    StoreLE32(&in[8], 5);
    std::memcpy(&in[12], "hello", 5);
    // Length 5 equals cjIn - 12, so it is accepted and copied.
    EXPECT_EQ(escape(&so, PASSTHROUGH, static_cast<ULONG>(in.size()), in.data(), 0, nullptr), 1u);
    EXPECT_EQ(dev->passthroughLength, 5u);
    EXPECT_EQ(std::memcmp(dev->passthroughData, "hello", 5), 0);
    StoreLE32(&in[8], 6); // claims more than was handed in
    EXPECT_EQ(escape(&so, PASSTHROUGH, static_cast<ULONG>(in.size()), in.data(), 0, nullptr), 0u);
    StoreLE32(&in[8], 0);
    // A zero length is refused.
    EXPECT_EQ(escape(&so, PASSTHROUGH, static_cast<ULONG>(in.size()), in.data(), 0, nullptr), 0u);
    // Both refusals leave the earlier 5-byte copy in place.
    EXPECT_EQ(dev->passthroughLength, 5u);
    Disable(dev);
}

TEST_F(Driver, ResetKeepsTheDocumentOnTheNewDeviceInstance) {
    // A document is started on one device instance, the device context is reset to a second one
    // and the first is freed: the rest of the job runs on the second (and under the address
    // sanitizer nothing touches the freed instance).
    std::vector<std::uint8_t> out(devmode::kSize);
    auto record = Defaults();
    GDIINFO gdi{};
    DEVINFO info{};
    DEVINSTANCE* first = Enable(&record, &gdi, &info);
    ASSERT_NE(first, nullptr);
    // The engine device is built from the driver's own table, so calls the engine makes back into
    // the driver land in it.
    HDEV hdev = tlx::engine::CreateDevice(table.data.pdrvfn, table.data.c);
    tlx::engine::SetDeviceInstance(hdev, reinterpret_cast<DHPDEV>(first), info.hpalDefault);
    table.Get<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(reinterpret_cast<DHPDEV>(first), hdev);
    HSURF surface = table.Get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(reinterpret_cast<DHPDEV>(first));
    ASSERT_NE(surface, nullptr);
    SURFOBJ* so = EngLockSurface(surface);

    std::u16string output = tlx::platform::ToUtf16((dir_ / "reset.prn").string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"reset"), output.data(), const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(printer, 1, &doc);
    ASSERT_NE(job, 0u);
    // StartDoc on the first instance creates the command transform that the reset must move.
    ASSERT_TRUE(table.Get<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(so, const_cast<LPWSTR>(u"reset"), job));
    ASSERT_NE(first->commandTransform, nullptr);

    GDIINFO gdi2{};
    DEVINFO info2{};
    // The second instance is enabled from the same record, but is not yet bound as the engine
    // device's instance.
    DEVINSTANCE* second = Enable(&record, &gdi2, &info2);
    ASSERT_NE(second, nullptr);
    table.Get<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(reinterpret_cast<DHPDEV>(second), hdev);
    ASSERT_TRUE(table.Get<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(reinterpret_cast<DHPDEV>(first),
                                                                reinterpret_cast<DHPDEV>(second)));
    EXPECT_EQ(first->commandTransform, nullptr);
    EngUnlockSurface(so);
    // The first instance's surface is disabled and the instance freed; the rest of the job must
    // not touch it.
    table.Get<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(reinterpret_cast<DHPDEV>(first));
    Disable(first);

    // The engine device is bound to the second instance before its surface is enabled.
    tlx::engine::SetDeviceInstance(hdev, reinterpret_cast<DHPDEV>(second), info2.hpalDefault);
    HSURF surface2 = table.Get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(reinterpret_cast<DHPDEV>(second));
    ASSERT_NE(surface2, nullptr);
    SURFOBJ* so2 = EngLockSurface(surface2);
    ASSERT_TRUE(table.Get<PFN_DrvStartPage>(INDEX_DrvStartPage)(so2));
    POINTL origin{};
    ASSERT_TRUE(table.Get<PFN_DrvStartBanding>(INDEX_DrvStartBanding)(so2, &origin));
    int bands = 0;
    // NextBand reports the end of the page with origin.y -1; the 1000 cap stops a loop that never
    // ends.
    while (origin.y != -1 && bands < 1000) {
        ASSERT_TRUE(table.Get<PFN_DrvNextBand>(INDEX_DrvNextBand)(so2, &origin)) << "band " << bands;
        ++bands;
    }
    // The expected count is one more than the band count on the second instance.
    EXPECT_EQ(bands, static_cast<int>(second->bandCount) + 1);
    // EndDoc on the second instance closes the transform moved from the first.
    ASSERT_TRUE(table.Get<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(so2, 0));
    ASSERT_TRUE(EndDocPrinter(printer));
    EngUnlockSurface(so2);
    table.Get<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(reinterpret_cast<DHPDEV>(second));
    Disable(second);
    tlx::engine::DeleteDevice(hdev);

    // One job: a job header, one page, a job trailer.
    std::ifstream in(dir_ / "reset.prn", std::ios::binary);
    // The output file is read whole and parsed with the installed templates.
    std::vector<std::uint8_t> stream(std::istreambuf_iterator<char>(in), {});
    auto templates = tlx::stream::LoadInstalledTemplates();
    ASSERT_TRUE(templates);
    tlx::stream::ParsedStream parsed = tlx::stream::Parse(stream, *templates);
    // The streamed message is only built when the assertion fails, that is, when an error is
    // present.
    ASSERT_FALSE(parsed.error) << parsed.error->message << " at " << parsed.error->offset;
    tlx::stream::Interpreter decoded;
    for (const auto& c : parsed.commands) decoded.Apply(c, stream);
    decoded.Finish();
    // Exactly one page is expected, even though the document started on the first instance.
    EXPECT_EQ(decoded.Pages().size(), 1u);
}

// DrvStartDoc takes the bits of the surface it is handed as the band buffer only when they hold a
// whole band of the band surface's layout; after DrvDisableSurface the instance keeps no pointer to
// the freed bits. (Under the address sanitizer, the start of banding whitened past a small
// surface's bits, and after the surface was freed it whitened freed memory.)
TEST_F(Driver, BandBitsAreCheckedAndForgotten) {
    auto record = Defaults();
    GDIINFO gdi{};
    DEVINFO info{};
    DEVINSTANCE* dev = Enable(&record, &gdi, &info);
    ASSERT_NE(dev, nullptr);
    HDEV hdev = tlx::engine::CreateDevice(table.data.pdrvfn, table.data.c);
    tlx::engine::SetDeviceInstance(hdev, reinterpret_cast<DHPDEV>(dev), info.hpalDefault);
    table.Get<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(reinterpret_cast<DHPDEV>(dev), hdev);
    HSURF surface = table.Get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(reinterpret_cast<DHPDEV>(dev));
    ASSERT_NE(surface, nullptr);
    SURFOBJ* so = EngLockSurface(surface);
    ASSERT_NE(so, nullptr);
    auto startDoc = table.Get<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    auto startBanding = table.Get<PFN_DrvStartBanding>(INDEX_DrvStartBanding);

    std::u16string output = tlx::platform::ToUtf16((dir_ / "bits.prn").string());
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"bits"), output.data(), const_cast<LPWSTR>(u"RAW")};
    DWORD job = StartDocPrinterW(printer, 1, &doc);
    ASSERT_NE(job, 0u);

    // Surfaces that cannot hold the band: too few bytes, too short a line, too few lines.
    std::vector<std::uint8_t> small(256, 0x11);
    // Each case copies the real surface and shrinks one dimension: the byte count, the line
    // length, the line count, or the line direction (a negative lDelta).
    struct Case {
        const char* what;
        ULONG bytes;
        LONG delta, cx, cy;
    } cases[] = {
        {"too few bytes", 256, so->lDelta, so->sizlBitmap.cx, so->sizlBitmap.cy},
        {"lines too short", so->cjBits, so->lDelta / 2, so->sizlBitmap.cx / 2, so->sizlBitmap.cy},
        {"too few lines", so->cjBits, so->lDelta, so->sizlBitmap.cx, so->sizlBitmap.cy / 2},
        {"bottom-up lines", so->cjBits, -so->lDelta, so->sizlBitmap.cx, so->sizlBitmap.cy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy keeps dhpdev, so each refused StartDoc still reaches the same instance.
        SURFOBJ other = *so;
        other.pvBits = small.data();
        other.pvScan0 = small.data();
        // cjBits is capped at 256, so no case claims more bytes than the small buffer holds.
        other.cjBits = std::min<ULONG>(c.bytes, 256);
        other.lDelta = c.delta;
        other.sizlBitmap = {c.cx, c.cy};
        // StartDoc refuses every surface whose bits cannot hold a whole band.
        EXPECT_FALSE(startDoc(&other, const_cast<LPWSTR>(u"bits"), job));
        EXPECT_EQ(dev->bandBits, so->pvBits); // the band surface's bits stay
        POINTL origin{};
        startBanding(&other, &origin); // whitens the band surface, not the small bits
        EXPECT_EQ(small, std::vector<std::uint8_t>(256, 0x11));
    }
    // The real band surface is accepted, and its bits become the band buffer.
    ASSERT_TRUE(startDoc(so, const_cast<LPWSTR>(u"bits"), job));
    EXPECT_EQ(dev->bandBits, so->pvBits);
    ASSERT_TRUE(table.Get<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(so, 0));
    EndDocPrinter(printer);
    EngUnlockSurface(so);

    table.Get<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(reinterpret_cast<DHPDEV>(dev));
    // DisableSurface leaves the instance with no pointer to the freed bits.
    EXPECT_EQ(dev->bandBits, nullptr);
    SURFOBJ gone{};
    gone.dhpdev = reinterpret_cast<DHPDEV>(dev);
    POINTL origin{};
    startBanding(&gone, &origin); // nothing left to whiten
    // The instance is freed last, after the engine's surface is gone.
    Disable(dev);
    tlx::engine::DeleteDevice(hdev);
}
