// Setting and utility commands: each kind on a device-mode transform of an installed printer,
// the spool document it leaves (name, data type and bytes) composed here from the templates of
// the installed device information file, and what happens when printer data or the spooler fail.
#include "job_harness.h"
#include "vkr57di.h"

#include <initializer_list>
#include <optional>

namespace tlxtest {
namespace {

using tlx::LoadLE32;
using tlx::StoreLE32;

constexpr char16_t kSettingName[] = u"// *** Setting Command *** //";
constexpr char16_t kUtilityName[] = u"// *** Utility Command *** //";

// Printer data the kinds read, with values whose bytes are easy to find in a document.
constexpr std::uint32_t kSleepTimer = 0x0000011E;
constexpr std::uint32_t kCutStop = 0x000001A2, kCut = 0x000003B4;
constexpr std::uint8_t kRegPaperType = 0x05;
constexpr std::uint32_t kTearOff = 0x000001C7;
constexpr std::uint32_t kAdjustLevel = 0x00AB0203; // low 16 bits 0x0203
const Bytes kRegPosition{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};

class SettingCommands : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        templates_ = tlx::stream::LoadInstalledTemplates();
        ASSERT_TRUE(templates_.has_value());
        SYSTEMTIME now{2024, 3, 0, 3, 14, 5, 9, 0};
        tlx::platform::SetFixedLocalTime(&now);
        SetValues();
        SetDevMode(tlx::devmode::kAdjustLevel, kAdjustLevel);
    }
    void SetValues() {
        SetNumber(u"APUI_DWSLEEPTIMER", kSleepTimer);
        SetBinary(u"APUI_SPECIALSET", {0x21});
        SetBinary(u"APUI_SPECIALSET_02", {0x22});
        SetBinary(u"APUI_SPECIALSET_03", {0x23});
        SetBinary(u"APUI_REGPOSITION", kRegPosition);
        SetBinary(u"APUI_REGPAPERTYPE", {kRegPaperType});
        SetNumber(u"APUI_DWCUTSTOPPOS", kCutStop);
        SetNumber(u"APUI_DWCUTPOS", kCut);
        SetNumber(u"APUI_SPECIALTEAROFF", kTearOff);
        SetNumber(u"APUI_PAPERNUM", 1);
    }
    void TearDown() override {
        tlx::spooler::LimitWritesForTesting(std::nullopt);
        tlx::platform::SetFixedLocalTime(nullptr);
        JobTest::TearDown();
    }

    Bytes T(std::uint16_t id) const {
        auto b = templates_->Bytes(id);
        EXPECT_FALSE(b.empty()) << "template " << id;
        return Bytes(b.begin(), b.end());
    }
    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // The setting command's head: its template and the LE16 sub-command count.
    Bytes M(std::uint8_t count) const { return Cat({T(6024), {count, 0}}); }
    // The page set-up command the getter makes of `devMode`.
    Bytes PageSetup(const Bytes& devMode) const {
        WCHAR name[33] = {};
        for (std::size_t i = 0; i < 32; ++i) name[i] = tlx::LoadLE16(&devMode[tlx::devmode::kDeviceName + 2 * i]);
        HDIFM dif = DifmMapper(DIFM_ALL, name);
        EXPECT_NE(dif, nullptr);
        Bytes out(4096);
        DWORD length = 0;
        EXPECT_TRUE(DifmGetEsc_p(dif, 4096, out.data(), &length, devMode.data(), 1));
        if (dif) DifmUnMapper(DIFM_ALL, dif);
        out.resize(length);
        return out;
    }
    // The utility page of internal page template `page`, made from the device mode `devMode`.
    Bytes UtilityPage(std::uint16_t page, const Bytes& devMode) const {
        const std::string date = "202403031405";
        Bytes internal = Cat({T(page), Bytes(date.begin(), date.end()), Bytes(10, 0)});
        Bytes level1 = T(6013), level2 = T(6014);
        level1[4] = level2[4] = 0x02, level1[5] = level2[5] = 0x03;
        return Cat({T(6000), internal, PageSetup(devMode), T(6020), {0, 1, 0, 0}, level1, level2});
    }

    struct Sent {
        BOOL result = FALSE;
        bool delivered = false;
        Bytes bytes;
        std::u16string document, datatype;
    };
    // Runs `kind` on a transform of devMode_ and returns what reached the port.
    Sent Run(DWORD kind, DWORD callerValue = 0) {
        std::filesystem::remove(dir_ / "out.prn");
        const std::size_t jobsBefore = tlx::spooler::ListJobs(kPrinter).size();
        Sent s;
        HCOMMANDTRANSFORM t = OpenCommandTransform(devMode_.data(), printer);
        EXPECT_NE(t, nullptr);
        if (!t) return s;
        EXPECT_TRUE(SetCommandTransformCallerValue(t, callerValue));
        s.result = ExecCommandTransform(t, kind, nullptr);
        EXPECT_TRUE(CloseCommandTransform(t));
        std::ifstream f(dir_ / "out.prn", std::ios::binary);
        s.delivered = f.is_open();
        s.bytes.assign(std::istreambuf_iterator<char>(f), {});
        auto jobs = tlx::spooler::ListJobs(kPrinter);
        if (jobs.size() > jobsBefore) s.document = jobs.back().document, s.datatype = jobs.back().datatype;
        return s;
    }

    std::optional<tlx::stream::Templates> templates_;
};

// Every kind, byte for byte, with its document name and data type. Kinds 12 to 48 of the utility
// page run on a one-plane device mode: their page set-up is made for four planes.
TEST_F(SettingCommands, EveryKindSendsItsDocument) {
    const Bytes K = T(6000), commit = T(7014);
    Bytes registration(20, 0);
    registration[0] = kRegPaperType;
    registration[1] = kRegPosition[3];
    registration[2] = kRegPosition[0], registration[3] = kRegPosition[1], registration[4] = kRegPosition[2];
    registration[9] = kRegPosition[9];
    registration[10] = kRegPosition[6], registration[11] = kRegPosition[7], registration[12] = kRegPosition[8];

    SetDevMode(tlx::devmode::kPlaneCount, 1);
    Bytes fourPlanes = devMode_;
    StoreLE32(&fourPlanes[tlx::devmode::kPlaneCount], 4);

    struct Row {
        DWORD kind;
        Bytes expected;
        bool utility = false;
    };
    const Row rows[] = {
        {10, Cat({K, T(6029)})},
        {11, Cat({K, T(6030)})},
        {12, UtilityPage(6026, fourPlanes), true},
        {13, UtilityPage(6027, fourPlanes), true},
        {14, UtilityPage(6025, fourPlanes), true},
        {15, Cat({K, M(1), T(7013)})},
        {16, Cat({K, M(2), T(7000), {0x1E, 0x01, 0, 0}, commit})},
        {17, Cat({K, M(2), T(7006), {0x21, 0x22, 0x23, 0}, commit})},
        {19, Cat({K, M(2), T(7001), registration, commit})},
        {20, Cat({K, M(1), commit})}, // the reserve bytes only size the command; the commit is all it carries
        {21, Cat({M(1), T(7005), {kRegPaperType, 0, 0, 0}})},
        {22, Cat({M(1), {0x72, 0x01, 0, 0}})},
        {23, Cat({M(1), {0x72, 0x1B, 0, 0}})},
        {24, Cat({K, M(2), T(7007), {0xA2, 0xB4, 0, 0}, commit})},
        {28, Cat({K, T(6031)})},
        {29, UtilityPage(6028, fourPlanes), true},
        {31, Cat({K, M(1), T(7018), {0xC7, 0, 0, 0}})},
        {32, Cat({K, T(6032)})},
        {33, Cat({K, T(6033)})},
        {34, Cat({K, M(1), T(7019), Bytes(8, 0)})},
        {35, Cat({K, M(1), T(7017)})},
        {36, Cat({K, M(1), T(7016), {1, 1, 0, 0}})},
        {37, Cat({K, M(1), T(7016), {2, 1, 0, 0}})},
        {38, Cat({K, M(1), T(7016), {0, 1, 0, 0}})},
        {39, Cat({K, M(1), T(7015), {1, 0, 0, 0}})},
        {40, Cat({K, M(1), T(7015), {2, 0, 0, 0}})},
        {41, Cat({K, M(1), T(7015), {0, 0, 0, 0}})},
        {42, Cat({K, M(1), T(7021)})},
        {45, Cat({K, T(6034)})},
        {46, Cat({K, T(6035)})},
        {47, UtilityPage(6036, fourPlanes), true},
        {49, Cat({K, T(6038)})},
        {50, Cat({K, M(1), T(7022), {1, 0, 0, 0}})},
        {51, Cat({K, M(1), T(7022), {0, 0, 0, 0}})},
        {52, Cat({K, T(6039)})},
        {53, Cat({K, M(1), T(7023), {0, 0}})},
        {54, Cat({K, M(1), T(7024), {1, 3, 0, 0}})},
        {55, Cat({K, M(1), T(7025), {2, 1, 0, 0}})},
        {56, Cat({K, M(1), T(7025), {2, 0, 0, 0}})},
        {57, Cat({K, T(6040)})},
        {58, Cat({K, T(6041)})},
        {59, Cat({K, M(1), T(7026), {3, 0, 0, 0}})},
        {60, Cat({K, K})}, // control type 13 adds nothing: the buffer still holds the job header
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        Sent s = Run(row.kind, 0x1234);
        EXPECT_EQ(s.result, TRUE);
        EXPECT_EQ(s.bytes, row.expected);
        EXPECT_EQ(s.document, row.utility ? kUtilityName : kSettingName);
        EXPECT_EQ(s.datatype, u"RAW");
        // The printer's reading of the document agrees: whole commands, no framing error.
        auto parsed = tlx::stream::Parse(s.bytes, *templates_);
        EXPECT_FALSE(parsed.error.has_value()) << (parsed.error ? parsed.error->message : "");
    }
    // The device mode copy had four planes; the caller's device mode is left as it was.
    EXPECT_EQ(DevMode(tlx::devmode::kPlaneCount), 1u);
    EXPECT_NE(PageSetup(fourPlanes), PageSetup(devMode_));
}

// Kind 48 takes the printer's paper 307 into the caller's device mode and prints on it; without
// such a paper the device mode stays and the page is still sent.
TEST_F(SettingCommands, UtilityPaperComesFromThePrinter) {
    Bytes other(tlx::paper::kSize, 0), utility(tlx::paper::kSize, 0);
    std::copy_n(devMode_.begin() + tlx::devmode::kCurrentPaper, tlx::paper::kSize, other.begin());
    utility = other;
    StoreLE32(&other[tlx::paper::kId], 5);
    StoreLE32(&utility[tlx::paper::kId], 307);
    StoreLE32(&utility[tlx::paper::kWidth], 812);
    StoreLE32(&utility[tlx::paper::kLength], 1016);
    StoreLE32(&utility[tlx::paper::kPrintableWidth], 780);

    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "paper 307 listed" : "paper 307 not listed");
        SetNumber(u"APUI_PAPERNUM", 2);
        SetBinary(u"APUI_PAPERINFO", Cat({other, listed ? utility : other}));
        const Bytes before = devMode_;
        Bytes expectedMode = devMode_;
        if (listed) std::copy(utility.begin(), utility.end(), expectedMode.begin() + tlx::devmode::kCurrentPaper);
        Sent s = Run(48);
        EXPECT_EQ(s.result, TRUE);
        EXPECT_EQ(devMode_, expectedMode);
        EXPECT_EQ(s.bytes, UtilityPage(6037, expectedMode));
        EXPECT_EQ(s.document, kUtilityName);
        devMode_ = before;
    }
}

// Printer data a kind cannot do without, missing or of the wrong size: nothing is sent and the
// kind fails. Values a kind can do without read as 0.
TEST_F(SettingCommands, MissingPrinterData) {
    struct Row {
        DWORD kind;
        const char16_t* value;
        std::optional<Bytes> stored; // the value's bytes instead; nothing: the value is deleted
        std::optional<Bytes> sent;   // nothing: the kind fails and no document is made
    };
    const Bytes sleepZero = Cat({T(6000), M(2), T(7000), {0, 0, 0, 0}, T(7014)});
    const Bytes tearOffZero = Cat({T(6000), M(1), T(7018), {0, 0, 0, 0}});
    const Row rows[] = {
        {17, u"APUI_SPECIALSET_02", std::nullopt, std::nullopt},
        {17, u"APUI_SPECIALSET", Bytes{1, 2}, std::nullopt},
        {19, u"APUI_REGPOSITION", std::nullopt, std::nullopt},
        {19, u"APUI_REGPOSITION", Bytes(11, 1), std::nullopt},
        {19, u"APUI_REGPOSITION", Bytes(13, 1), std::nullopt},
        {19, u"APUI_REGPAPERTYPE", std::nullopt, std::nullopt},
        {21, u"APUI_REGPAPERTYPE", std::nullopt, std::nullopt},
        {21, u"APUI_REGPAPERTYPE", Bytes{5, 0}, std::nullopt},
        {24, u"APUI_DWCUTSTOPPOS", std::nullopt, std::nullopt},
        {24, u"APUI_DWCUTPOS", std::nullopt, std::nullopt},
        {24, u"APUI_DWCUTPOS", Bytes{7, 0}, std::nullopt},
        {48, u"APUI_PAPERNUM", std::nullopt, std::nullopt},
        {48, u"APUI_PAPERINFO", std::nullopt, std::nullopt},
        {48, u"APUI_PAPERINFO", Bytes(tlx::paper::kSize - 1, 0), std::nullopt},
        {16, u"APUI_DWSLEEPTIMER", std::nullopt, sleepZero},
        {16, u"APUI_DWSLEEPTIMER", Bytes{9, 0, 0, 0, 0}, sleepZero},
        {31, u"APUI_SPECIALTEAROFF", std::nullopt, tearOffZero},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind) + " with " + tlx::platform::ToUtf8(row.value) + " " +
                     (row.stored ? std::to_string(row.stored->size()) + " bytes" : "missing"));
        SetValues();
        if (row.stored) SetBinary(row.value, *row.stored);
        else ASSERT_EQ(DeletePrinterDataW(printer, row.value), ERROR_SUCCESS);
        const std::size_t jobs = tlx::spooler::ListJobs(kPrinter).size();
        Sent s = Run(row.kind);
        EXPECT_EQ(s.result, row.sent ? TRUE : FALSE);
        EXPECT_EQ(s.delivered, row.sent.has_value());
        if (row.sent) EXPECT_EQ(s.bytes, *row.sent);
        else EXPECT_EQ(tlx::spooler::ListJobs(kPrinter).size(), jobs); // no document was started
    }
}

// A spooler that takes no bytes: the document is aborted, nothing reaches the printer, and the
// printer handle takes the next document. Kind 42 reports success whatever happened.
TEST_F(SettingCommands, FailedDocumentIsAbortedAndTheHandleStaysUsable) {
    for (DWORD kind : {16u, 13u, 21u, 35u, 60u, 42u}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        tlx::spooler::LimitWritesForTesting(0);
        Sent failed = Run(kind);
        tlx::spooler::LimitWritesForTesting(std::nullopt);
        EXPECT_EQ(failed.result, kind == 42 ? TRUE : FALSE);
        EXPECT_FALSE(failed.delivered);
        auto jobs = tlx::spooler::ListJobs(kPrinter);
        ASSERT_FALSE(jobs.empty());
        EXPECT_NE(jobs.back().status & JOB_STATUS_DELETED, 0u);
        Sent next = Run(kind);
        EXPECT_EQ(next.result, TRUE);
        EXPECT_TRUE(next.delivered);
        EXPECT_FALSE(next.bytes.empty());
    }
}

// Kind 42 reports success however it fails, also when its document cannot even start (the
// printer handle already holds a document); the other kinds report the failure.
TEST_F(SettingCommands, KindFortyTwoSucceedsWhenItsDocumentCannotStart) {
    DOC_INFO_1W other{const_cast<LPWSTR>(u"other"), nullptr, const_cast<LPWSTR>(u"RAW")};
    ASSERT_NE(StartDocPrinterW(printer, 1, &other), 0u);
    for (DWORD kind : {42u, 16u}) {
        HCOMMANDTRANSFORM t = OpenCommandTransform(devMode_.data(), printer);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ExecCommandTransform(t, kind, nullptr), kind == 42 ? TRUE : FALSE) << kind;
        EXPECT_TRUE(CloseCommandTransform(t));
    }
    AbortPrinter(printer);
}

// Kinds outside the table, and setting kinds on a rendering transform, send nothing.
TEST_F(SettingCommands, KindsThatAreNotCommands) {
    for (DWORD kind : {0u, 5u, 9u, 18u, 25u, 27u, 30u, 43u, 44u, 61u, 0xFFFFFFFFu}) {
        Sent s = Run(kind);
        EXPECT_EQ(s.result, FALSE) << kind;
        EXPECT_FALSE(s.delivered) << kind;
    }
    Instance in = MakeInstance({true, 8, 8});
    HCOMMANDTRANSFORM t = OpenCommandTransform(in.di.get(), printer);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SetCommandTransformCallerValue(t, 1), FALSE);
    EXPECT_EQ(ExecCommandTransform(t, 10, nullptr), FALSE);
    EXPECT_TRUE(CloseCommandTransform(t));
    EXPECT_TRUE(tlx::spooler::ListJobs(kPrinter).empty());
}

} // namespace
} // namespace tlxtest
