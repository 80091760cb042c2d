// What a printer of the store offers over IPP, and how a job's IPP settings become its device
// mode: a printer installed in a private store as `tlx printer add` installs it.
#include "capabilities.h"
#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "store.h"
#include "support.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace tlx;
using app::Capabilities;
using app::JobRequest;

// Fixture for each test: it adds a printer named Label whose port is the file out.prn in the
// workspace directory, then opens it for full access. Full access is needed because tests write
// the store's paper list through this handle.
class AppSettings : public e2e::Workspace {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. It closes the handle only
    // when it is non-null.
    void SetUp() override {
        Workspace::SetUp();
        AddPrinter("Label", "file:" + (Dir() / "out.prn").string());
        const std::u16string name = u"Label";
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer_, &all));
    }
    void TearDown() override {
        if (printer_ != nullptr) ClosePrinter(printer_);
        Workspace::TearDown();
    }
    // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
    // value. On failure it records the error text and returns an empty Capabilities, so the
    // calling test fails on its own checks instead of crashing.
    Capabilities Caps() {
        std::string error;
        auto caps = app::ReadCapabilities(printer_, &error);
        EXPECT_TRUE(caps.has_value()) << error;
        return caps.value_or(Capabilities{});
    }
    // Open handle to Label, owned by the fixture and closed in TearDown.
    HANDLE printer_ = nullptr;
};

// Keywords in the order caps.papers lists them, so find and count below see every offered paper.
std::vector<std::string> Keywords(const Capabilities& caps) {
    std::vector<std::string> k;
    for (const auto& p : caps.papers) k.push_back(p.keyword);
    return k;
}

TEST_F(AppSettings, OffersThePaperListMediaListAndResolutions) {
    const Capabilities caps = Caps();
    const auto keywords = Keywords(caps);
    std::string all;
    for (const auto& k : keywords) all += k + " ";
    // Traces the whole keyword list, so a failed find shows what was actually offered.
    SCOPED_TRACE(all);
    // Standard names where a standard size matches exactly, the paper's own name for the others
    // of the same size; every name is a valid PWG media name and unique.
    EXPECT_EQ(caps.papers.front().keyword, "na_index-4x6_4x6in");
    EXPECT_EQ(caps.papers.front().name, "4 x 6 in Label");
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "oe_4-x-6-in-continuous_4x6in"), keywords.end());
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "iso_a6_105x148mm"), keywords.end());
    // A metric size that has no standard name gets the paper's own name in the om_ form; the inch
    // size above gets the oe_ form.
    EXPECT_NE(std::find(keywords.begin(), keywords.end(), "om_small-photo_100x150mm"), keywords.end());
    for (const auto& k : keywords) {
        // pwgMediaForPWG returns null for a name it cannot parse as a PWG self-describing size.
        EXPECT_NE(pwgMediaForPWG(k.c_str()), nullptr) << k;
        EXPECT_EQ(std::count(keywords.begin(), keywords.end(), k), 1) << k;
    }
    // The custom-size record is not offered as a named paper; its range is given by CustomMinName
    // and CustomMaxName instead.
    for (const auto& p : caps.papers) EXPECT_NE(p.id, paper::kCustomSizeId);
    // The roll's custom sizes: 85-120 mm across, 49-300 mm long.
    EXPECT_TRUE(caps.customSize);
    EXPECT_EQ(caps.CustomMinName(), "custom_min_85x49mm");
    EXPECT_EQ(caps.CustomMaxName(), "custom_max_120x300mm");
    ASSERT_EQ(caps.media.size(), 5u);
    EXPECT_EQ(caps.media[0].keyword, "matte-paper-label");
    EXPECT_EQ(caps.media[1].keyword, "glossy-paper-label");
    EXPECT_EQ(caps.resolutions, (std::vector<int>{600, 1200}));
    EXPECT_EQ(caps.maxCopies, 999);
    EXPECT_EQ(caps.defaultPaper, "na_index-4x6_4x6in");
    EXPECT_EQ(caps.defaultMediaType, "matte-paper-label");
    EXPECT_EQ(caps.defaultResolution, 600);
    EXPECT_FALSE(caps.defaultMonochrome);
    // Margins in hundredths of a millimetre.
    EXPECT_EQ(caps.papers.front().top, 150);
    // 150 and 220 are 1.5 mm and 2.2 mm.
    EXPECT_EQ(caps.papers.front().left, 220);
}

TEST_F(AppSettings, UserPapersAndMediaOfTheStoreAreOffered) {
    // Taken before the store changes, so the comparison at the end shows the fingerprint follows
    // the paper list.
    const std::string before = Caps().Fingerprint();
    DWORD count = 0;
    auto list = ReadPaperList(printer_, &count);
    ASSERT_TRUE(list.has_value());
    // A user paper: a copy of the first record under a new id, name and size.
    std::vector<std::uint8_t> records(list->begin(), list->begin() + count * paper::kSize);
    std::vector<std::uint8_t> user(records.begin(), records.begin() + paper::kSize);
    StoreLE32(&user[paper::kId], 300);
    // The name field is UTF-16LE, two bytes per character. Zeroing it first keeps the tail of the
    // copied name from outliving the shorter new one.
    std::memset(&user[paper::kName], 0, paper::kNameBytes);
    const std::u16string name = u"Shelf Tag";
    for (std::size_t i = 0; i < name.size(); ++i) StoreLE16(&user[paper::kName + 2 * i], name[i]);
    // Tenths of a millimetre: 900 by 600 is 90 x 60 mm. Together with the name "Shelf Tag", this
    // gives the keyword om_shelf-tag_90x60mm.
    StoreLE32(&user[paper::kWidth], 900);
    StoreLE32(&user[paper::kLength], 600);
    records.insert(records.end(), user.begin(), user.end());
    // count + 1 because one record was appended.
    ASSERT_TRUE(WritePaperList(printer_, records.data(), count + 1));

    const Capabilities caps = Caps();
    const auto* shelf = caps.FindPaper("om_shelf-tag_90x60mm");
    ASSERT_NE(shelf, nullptr);
    EXPECT_EQ(shelf->id, 300u);
    EXPECT_NE(caps.Fingerprint(), before);
}

// Expected device mode for one job. Note the units: the job gives width and length in hundredths
// of a millimetre, while the expected paper record uses tenths, so 10160 becomes 1016.
struct Case {
    const char* what;
    JobRequest job;
    std::uint32_t paperId, width, length; // tenths of a millimetre
    std::uint32_t mediaId, mediaClass;
    bool mono;
    int resolution, copies, orientation, rotate;
};

TEST_F(AppSettings, JobSettingsBecomeTheDeviceMode) {
    const Capabilities caps = Caps();
    auto job = [](std::string media, int w, int l, std::string type, bool mono, int res, int copies, int orient) {
        JobRequest j;
        j.media = media;
        j.width = w;
        j.length = l;
        j.mediaType = type;
        j.monochrome = mono;
        j.resolution = res;
        j.copies = copies;
        j.orientation = orient;
        return j;
    };
    // IPP orientation 3 and 6 become 1, and 4 and 5 become 2. The reverse ones (5 and 6) also set
    // rotate to 1. A resolution of 0 falls back to 600. An empty media type gives media 1, class
    // 1. The third case has no name, so its 100 x 150 mm size picks paper 261.
    const Case cases[] = {
        {"the default label", job("na_index-4x6_4x6in", 10160, 15240, "", false, 600, 1, 3), 257, 1016, 1524, 1, 1,
         false, 600, 1, 1, 0},
        {"a paper by its own name", job("oe_4-x-6-in-fan-fold_4x6in", 10160, 15240, "fan-fold-tag-stock", true, 1200, 3,
                                        4),
         265, 1016, 1524, 4, 7, true, 1200, 3, 2, 0},
        {"a size only, matched to the first paper of that size", job("", 10000, 15000, "glossy-paper-label", false, 0,
                                                                      2, 6),
         261, 1000, 1500, 2, 2, false, 600, 2, 1, 1},
        {"a custom size within the roll's range", job("custom_90x70mm", 9000, 7000, "", false, 600, 1, 5), 256, 900,
         700, 1, 1, false, 600, 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh starting device mode for each case, so values set by an earlier case cannot
        // carry over.
        std::vector<std::uint8_t> dm = app::StartingJobDevMode(printer_);
        ASSERT_NO_THROW(app::ApplyJobRequest(c.job, caps, printer_, dm.data()));
        const std::uint8_t* d = dm.data();
        // The id appears twice: as the 16-bit paper size and as the 32-bit id inside the current
        // paper record.
        EXPECT_EQ(LoadLE16(d + devmode::kPaperSize), c.paperId);
        EXPECT_EQ(LoadLE32(d + devmode::kCurrentPaper + paper::kId), c.paperId);
        EXPECT_EQ(LoadLE32(d + devmode::kCurrentPaper + paper::kWidth), c.width);
        EXPECT_EQ(LoadLE32(d + devmode::kCurrentPaper + paper::kLength), c.length);
        EXPECT_EQ(LoadLE32(d + devmode::kMediaId), c.mediaId);
        EXPECT_EQ(LoadLE32(d + devmode::kMediaClass), c.mediaClass);
        EXPECT_EQ(LoadLE32(d + devmode::kMonochrome), c.mono ? 1u : 0u);
        // Monochrome uses one plane; colour uses four.
        EXPECT_EQ(LoadLE32(d + devmode::kPlaneCount), c.mono ? 1u : 4u);
        EXPECT_EQ(LoadLE16(d + devmode::kPrintQuality), c.resolution);
        // Print quality and Y resolution both carry the chosen resolution.
        EXPECT_EQ(LoadLE16(d + devmode::kYResolution), c.resolution);
        EXPECT_EQ(LoadLE16(d + devmode::kCopies), c.copies);
        EXPECT_EQ(LoadLE16(d + devmode::kOrientation), c.orientation);
        EXPECT_EQ(LoadLE32(d + devmode::kRotate180), static_cast<std::uint32_t>(c.rotate));
    }
}

TEST_F(AppSettings, SettingsThePrinterCannotHonourFailTheJob) {
    const Capabilities caps = Caps();
    // base is the valid default label. Each bad request changes exactly one setting from it, so
    // the throw is due to that one setting.
    auto base = [] {
        JobRequest j;
        j.media = "na_index-4x6_4x6in";
        j.width = 10160;
        j.length = 15240;
        return j;
    };
    std::vector<std::pair<const char*, JobRequest>> bad;
    JobRequest j = base();
    // 215.9 mm across is wider than the roll's 120 mm maximum.
    j.media = "na_letter_8.5x11in";
    j.width = 21590;
    j.length = 27940;
    bad.push_back({"letter is wider than the roll", j});
    j = base();
    // 40 mm is shorter than the 49 mm minimum.
    j.media = "custom_90x40mm";
    j.width = 9000;
    j.length = 4000;
    bad.push_back({"shorter than the shortest label", j});
    j = base();
    j.mediaType = "transparency";
    bad.push_back({"a media type the list does not have", j});
    j = base();
    j.resolution = 300;
    bad.push_back({"a resolution the printer does not have", j});
    j = base();
    // Copies must lie within 1 to maxCopies (999).
    j.copies = 0;
    bad.push_back({"no copies", j});
    j = base();
    j.copies = 1000;
    bad.push_back({"more copies than the printer makes", j});
    j = base();
    j.media = "na_index-5x8_5x8in";
    // Zero width and length leave no size to fall back on, and the name 5x8 is not in the list.
    j.width = j.length = 0;
    bad.push_back({"a name alone that the printer does not have", j});
    for (const auto& [what, request] : bad) {
        SCOPED_TRACE(what);
        std::vector<std::uint8_t> dm = app::StartingJobDevMode(printer_);
        // Each request must throw app::JobError specifically, not just any exception.
        EXPECT_THROW(app::ApplyJobRequest(request, caps, printer_, dm.data()), app::JobError);
    }
}

TEST(AppStore, DeviceUrisNameStorePrinters) {
    // The names include a space, a slash, a literal %20 and a non-ASCII UTF-8 character, all of
    // which must survive the round trip.
    const std::string names[] = {"Label", "Tarnovelle TLX-7200K", "Lab 2/Shelf %20 \xc3\xa9"};
    for (const std::string& n : names) {
        const std::string uri = app::DeviceUri(n);
        // rfind at position 0 checks the prefix.
        EXPECT_EQ(uri.rfind("tlx://store/", 0), 0u);
        EXPECT_EQ(uri.find(' '), std::string::npos);
        EXPECT_EQ(app::PrinterOfUri(uri), n);
    }
    // Rejected in turn: another scheme, an empty name, a truncated percent escape, and an escape
    // that decodes to a zero byte.
    EXPECT_EQ(app::PrinterOfUri("socket://127.0.0.1:9100"), std::nullopt);
    EXPECT_EQ(app::PrinterOfUri("tlx://store/"), std::nullopt);
    EXPECT_EQ(app::PrinterOfUri("tlx://store/a%2"), std::nullopt);
    EXPECT_EQ(app::PrinterOfUri("tlx://store/a%00b"), std::nullopt);
}

TEST(AppStore, PortReachability) {
    std::string detail;
    EXPECT_FALSE(app::PortReachable("socket://127.0.0.1:1", 2000, &detail)); // nothing listens on port 1
    // A failed check fills detail.
    EXPECT_FALSE(detail.empty());
    // A file in an existing folder counts as reachable; a missing folder or an empty path does
    // not.
    EXPECT_TRUE(app::PortReachable("file:/tmp/x.prn", 2000, &detail)) << detail;
    EXPECT_FALSE(app::PortReachable("file:/no/such/folder/x.prn", 2000, &detail));
    EXPECT_FALSE(app::PortReachable("FILE:", 2000, &detail));
}

} // namespace
