// A user's own default settings of a printer (their printing preferences) from end to end: set
// with tlx, they make the jobs that user prints with tlx, options on the command line still win,
// another user's preferences and the printer's own default stay apart.
#include "support.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/spooler.h"
#include "platform/spooler_testing.h"

namespace e2e {
namespace {

// The settings of a printed page that the preferences set.
struct Printed {
    int copies;
    int paperLength; // dots along the feed at 600 dpi: 3600 the 4 x 6 in label, 1800 4 x 3 in
    std::string planes;
    bool operator==(const Printed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Printed& p) {
    return out << p.copies << " copies, paper length " << p.paperLength << ", planes " << p.planes;
}

Printed Of(const tlx::stream::Page& page) { return {page.copies, page.setup.paperLength, page.PlaneLetters()}; }

class Preferences : public Workspace {
protected:
    // Prints page 1 of the test pages on P to a file and decodes it.
    tlx::stream::Page PrintTestPage(const std::vector<std::string>& options) {
        const fs::path out = Dir() / ("job-" + std::to_string(++jobs_) + ".prn");
        std::vector<std::string> args{"print", "--printer", "P", "--pages", "1", "--output", out.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("test");
        const Outcome r = Tlx(args);
        EXPECT_EQ(r.status, 0) << r.output;
        const Decoded d = Decode(ReadFile(out));
        EXPECT_EQ(d.trouble, "");
        if (d.pages.size() != 1) {
            ADD_FAILURE() << d.pages.size() << " pages decoded";
            return {};
        }
        return d.pages[0];
    }

    int jobs_ = 0;
};

TEST_F(Preferences, PrintStartsFromTheUsersOwnSettingsAndOptionsOverrideThem) {
    AddPrinter("P", "file:" + (Dir() / "port.prn").string());
    const Printed printersDefault{1, 3600, "CMYK"};
    EXPECT_EQ(Of(PrintTestPage({})), printersDefault);

    Outcome r = Tlx({"printer", "set-preferences", "P", "--copies", "3", "--paper", "4 x 3 in Label", "--mono"});
    ASSERT_EQ(r.status, 0) << r.output;
    const Printed preferred{3, 1800, "K"};

    // Another user's preferences are theirs alone (stored here as that user would store them).
    {
        std::vector<std::uint8_t> theirs(tlx::devmode::kSize, 0);
        tlx::MakeDefaultDevMode(theirs.data());
        tlx::StoreLE16(theirs.data() + tlx::devmode::kCopies, 9);
        tlx::spooler::testing::ActAsUserForTesting("someone-else");
        HANDLE h = nullptr;
        const bool opened = OpenPrinterW(u"P", &h, nullptr);
        PRINTER_INFO_9W info{theirs.data()};
        const bool stored = opened && SetPrinterW(h, 9, reinterpret_cast<BYTE*>(&info), 0);
        if (opened) ClosePrinter(h);
        tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
        ASSERT_TRUE(stored);
    }

    struct Case {
        std::vector<std::string> options;
        Printed expected;
    } cases[] = {
        {{}, preferred},
        {{"--copies", "2"}, {2, 1800, "K"}},
        {{"--paper", "4 x 6 in Label"}, {3, 3600, "K"}},
        {{"--colour"}, {3, 1800, "CMYK"}},
        {{"--copies", "1", "--paper", "257", "--colour"}, printersDefault},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const auto& o : c.options) what += o + " ";
        SCOPED_TRACE("options: " + what);
        EXPECT_EQ(Of(PrintTestPage(c.options)), c.expected);
    }

    // The printer's own default is untouched; once the user's is reset, jobs start from it again.
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h, nullptr));
    std::vector<std::uint8_t> stored(tlx::devmode::kSize, 0);
    EXPECT_TRUE(tlx::GetPrinterDefaultDevMode(h, stored.data(), nullptr));
    EXPECT_EQ(tlx::LoadLE16s(stored.data() + tlx::devmode::kCopies), 1);
    EXPECT_EQ(tlx::LoadLE16s(stored.data() + tlx::devmode::kPaperSize), 257);
    ClosePrinter(h);
    r = Tlx({"printer", "reset-preferences", "P"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("your jobs start from the printer's default settings"), std::string::npos) << r.output;
    EXPECT_EQ(Of(PrintTestPage({})), printersDefault);
}

// Preferences that no longer suit the printer (their paper was deleted from its list) are passed
// over for the printer's default, and tlx printer show says so.
TEST_F(Preferences, UnusablePreferencesFallBackToThePrintersDefault) {
    AddPrinter("P", "file:" + (Dir() / "port.prn").string());
    Outcome r = Tlx({"printer", "set-preferences", "P", "--copies", "4", "--paper", "A6"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(Of(PrintTestPage({})).copies, 4);
    r = Tlx({"printer", "show", "P"});
    EXPECT_NE(r.output.find("Your jobs start from: your default settings\n"), std::string::npos) << r.output;

    // An administrator takes A6 (paper 70) out of the printer's paper list.
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"P", &h, &admin));
    DWORD count = 0;
    auto papers = tlx::ReadPaperList(h, &count);
    ASSERT_TRUE(papers);
    std::vector<std::uint8_t> kept;
    for (DWORD i = 0; i < count; ++i) {
        const std::uint8_t* rec = papers->data() + i * tlx::paper::kSize;
        if (tlx::LoadLE32(rec + tlx::paper::kId) != 70) kept.insert(kept.end(), rec, rec + tlx::paper::kSize);
    }
    ASSERT_EQ(kept.size(), (count - 1) * tlx::paper::kSize);
    ASSERT_TRUE(tlx::WritePaperList(h, kept.data(), count - 1));
    ClosePrinter(h);

    r = Tlx({"printer", "show", "P"});
    EXPECT_NE(r.output.find("Your jobs start from: the printer's default settings (your default settings do not "
                            "suit this printer)"),
              std::string::npos)
        << r.output;
    const Printed printed = Of(PrintTestPage({}));
    EXPECT_EQ(printed.copies, 1);
    EXPECT_EQ(printed.paperLength, 3600);
}

} // namespace
} // namespace e2e
