// Forms from end to end: a page of a real document recorded into a form file with tlx, then a
// black test page printed with that form on a network printer (the emulator), merged by the
// driver and by the printer, in front of the page and behind it.
#include "support.h"

#include "platform/spooler.h"

#include <cstdlib>

namespace e2e {
namespace {

class Forms : public Workspace {};

std::uint64_t Dots(const tlx::stream::Page& page, char letter) {
    const tlx::stream::Plane* p = page.Find(letter);
    return p ? p->Dots() : 0;
}

// The printed (not stored) page of a decoded job.
const tlx::stream::Page* PrintedPage(const Decoded& d) {
    for (const auto& p : d.pages)
        if (p.role == tlx::stream::PageRole::Printed) return &p;
    return nullptr;
}

TEST_F(Forms, RecordedFormPrintsWithAJobOnTheEmulator) {
    ASSERT_TRUE(fs::exists(kGuide)) << kGuide << " is missing: run scripts/install-deps.sh";
    const fs::path printed = Dir() / "printed";
    fs::create_directories(printed);
    Background emulator({TLX_PRINTER_BINARY, "--port", "0", "--out", printed.string(), "--jobs", "5"});
    ASSERT_TRUE(emulator.Running());
    const std::string port = EmulatorPort(emulator);
    ASSERT_FALSE(port.empty()) << "the emulator did not say where it listens";
    AddPrinter("Net", "socket://127.0.0.1:" + port);

    // The form: page 4 of the guide (text and colour diagrams), recorded, nothing printed.
    const fs::path form = Dir() / "guide.ofe";
    Outcome r = Tlx({"print", "--printer", "Net", "--record-form", form.string(), "--form-name", "Guide", "--fit",
                     "--pages", "4", "--output", (Dir() / "recorded.prn").string(), kGuide});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(form));
    EXPECT_TRUE(!fs::exists(Dir() / "recorded.prn") || fs::file_size(Dir() / "recorded.prn") == 0)
        << "recording sends nothing to the printer";
    r = Tlx({"form", "info", form.string()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\"Guide\""), std::string::npos) << r.output;

    // The job alone, for its own dots.
    const std::vector<std::string> job{"--printer", "Net", "--mono", "--pages", "1", "test"};
    auto print = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"print"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), job.begin(), job.end());
        const Outcome o = Tlx(args);
        EXPECT_EQ(o.status, 0) << o.output;
        return emulator.ReadLine(120);
    };
    print({});
    const Decoded alone = Decode(ReadFile(printed / "job-1.prn"));
    ASSERT_EQ(alone.trouble, "");
    ASSERT_EQ(alone.pages.size(), 1u);
    const std::uint64_t jobBlack = Dots(alone.pages[0], 'K');
    ASSERT_GT(jobBlack, 0u);

    struct Case {
        const char* kind;      // APGI_DWOVERLAYTYPE
        const char* placement;
        int jobKind;           // as the printer sees the job
    } cases[] = {{"2", "mixed", 2}, {"2", "behind", 2}, {"3", "mixed", 3}, {"3", "behind", 4}};
    std::uint64_t formCyan = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string("kind ") + c.kind + ", " + c.placement);
        r = Tlx({"printer", "set", "Net", std::string("APGI_DWOVERLAYTYPE=") + c.kind});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string report = print({"--form", form.string(), "--form-placement", c.placement});
        const std::string name = "job-" + std::to_string(i + 2);
        EXPECT_NE(report.find(name + ": printed"), std::string::npos) << report;
        const Decoded d = Decode(ReadFile(printed / (name + ".prn")));
        ASSERT_EQ(d.trouble, "");
        ASSERT_FALSE(d.pages.empty());
        const tlx::stream::Page& stored = d.pages.front();
        EXPECT_EQ(stored.role, tlx::stream::PageRole::StoredForm);
        const tlx::stream::Page* page = PrintedPage(d);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->jobKind, c.jobKind);
        EXPECT_EQ(page->formPage, 0);
        // Both on the paper: the form's colours, the job's black.
        if (formCyan == 0) formCyan = Dots(stored, 'C');
        ASSERT_GT(formCyan, 0u);
        EXPECT_GE(Dots(*page, 'K'), jobBlack);
        if (std::string(c.placement) == "mixed") {
            EXPECT_EQ(Dots(*page, 'C'), formCyan);
        } else {
            // Behind the page: the form gives way where the test page has ink.
            EXPECT_LT(Dots(*page, 'C'), formCyan);
            EXPECT_GT(Dots(*page, 'C'), formCyan / 4);
        }
        bool png = false;
        for (const auto& entry : fs::directory_iterator(printed))
            png |= entry.path().filename().string().rfind(name + "-page-", 0) == 0 && entry.path().extension() == ".png";
        EXPECT_TRUE(png) << "the emulator printed no picture of " << name;
    }
    EXPECT_EQ(emulator.Wait(60), 0);
}

// A form that does not fit the job (another paper) is refused before the job reaches the
// printer, with the message in the user's session.
TEST_F(Forms, FormOfAnotherPaperIsRefused) {
    AddPrinter("File", "file:" + (Dir() / "port.prn").string());
    const fs::path form = Dir() / "small.ofe";
    Outcome r = Tlx({"print", "--printer", "File", "--record-form", form.string(), "--paper", "100x80mm", "test"});
    ASSERT_EQ(r.status, 0) << r.output;
    r = Tlx({"print", "--printer", "File", "--form", form.string(), "--pages", "1", "test"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("[session "), std::string::npos) << r.output;
    EXPECT_TRUE(!fs::exists(Dir() / "port.prn") || fs::file_size(Dir() / "port.prn") == 0);
}

// The printer's form kind decides how a form is merged; the job's wish to delete the form file
// goes with it, and a stored kind that would record over the form is not taken.
TEST_F(Forms, PrinterFormKindKeepsTheJobsDeleteRequest) {
    AddPrinter("File", "file:" + (Dir() / "port.prn").string());
    const fs::path form = Dir() / "once.ofe";
    Outcome r = Tlx({"print", "--printer", "File", "--record-form", form.string(), "--pages", "1", "test"});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::uint8_t> recorded = ReadFile(form);

    // A value no administrator could set with tlx: overlay on, kind 1 (record).
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(u"File", &printer, &admin));
    BYTE value[4] = {0x01, 0x00, 0x00, 0x80};
    ASSERT_EQ(SetPrinterDataW(printer, u"APGI_DWOVERLAYTYPE", REG_DWORD, value, 4), ERROR_SUCCESS);
    ClosePrinter(printer);
    r = Tlx({"print", "--printer", "File", "--form", form.string(), "--pages", "2", "test"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ReadFile(form) == recorded) << "the form was written over";
    Decoded d = Decode(ReadFile(Dir() / "port.prn"));
    ASSERT_EQ(d.trouble, "");
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[1].jobKind, 3) << "merged by the printer, as without the setting";

    r = Tlx({"printer", "set", "File", "APGI_DWOVERLAYTYPE=2"});
    ASSERT_EQ(r.status, 0) << r.output;
    r = Tlx({"print", "--printer", "File", "--form", form.string(), "--delete-form", "--pages", "1", "test"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(form));
    d = Decode(ReadFile(Dir() / "port.prn"));
    ASSERT_EQ(d.pages.size(), 2u);
    EXPECT_EQ(d.pages[1].jobKind, 2);
}

} // namespace
} // namespace e2e
