// The settings output dialog and the settings report. The printer's records are fetched on a
// worker thread; the report is built and written on the dialog's thread when they are in, so the
// device information file and the dialog's controls are only ever used by the dialog's thread.
#include "settings_report.h"

#include "common/bytes.h"
#include "common/records.h"
#include "platform/commdlg.h"
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winuser.h"
#include "printer_conversation.h"
#include "printer_query.h"
#include "utility_page.h"
#include "VKR57UI_dialogs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;
using tlx::LoadLE16s;
using tlx::LoadLE32;
using tlx::LoadLE32s;

// Control ids of the settings output dialog: the print and save radio choices, the path edit box
// and its browse button.
enum : int {
    kPrintChoice = 1228,
    kSaveChoice = 1229,
    kPathEdit = 1257,
    kBrowse = 1308,
};
constexpr WORD kTitle = 4706, kSavingText = 4594, kOkText = 4592, kReplaceQuestion = 4595,
               kReplaceCaption = 4710;
// Posted by the worker to the dialog once its fetch is done, so that FinishReport runs on the
// dialog's thread.
constexpr UINT kReportDone = WM_APP + 21;
// Every narrowed text is limited to 127 bytes by default.
constexpr std::size_t kTextBytes = 128;
constexpr char kRule[] = "=============================================================================\r\n";

// Cleared when a settings output dialog opens, set by its Cancel; the port reads ask it.
std::atomic<bool> gCancelled{false};

// The user's code page, at most `limit` bytes (a character that does not fit is left out whole).
std::string Narrow(std::u16string_view text, std::size_t limit = kTextBytes - 1) {
    // Converts one character at a time, taking two units when the first is a high surrogate, so a
    // character is never split. A character that cannot be converted is skipped. Conversion stops
    // at the first character that would go over `limit`: with 126 bytes done and limit 127, a
    // 2-byte character ends the text at 126 bytes.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t units = 1;
        if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size()) units = 2;
        char bytes[16] = {};
        const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data() + i),
                                          static_cast<int>(units), bytes, sizeof bytes, nullptr, nullptr);
        i += units - 1;
        if (n <= 0) continue;
        if (out.size() + static_cast<std::size_t>(n) > limit) break;
        out.append(bytes, static_cast<std::size_t>(n));
    }
    return out;
}

// The records of the answer, each read byte by byte with zero outside it.
class Records {
public:
    explicit Records(std::span<const std::uint8_t> answer) : records_(talk::AnswerRecords(answer)) {}
    std::uint8_t Byte(std::size_t record, std::size_t at) const {
        // Both the record index and the byte index are bounds-checked, so a missing or short
        // record reads as zero bytes.
        if (record >= records_.size() || at >= records_[record].size()) return 0;
        return records_[record][at];
    }
    char Char(std::size_t record, std::size_t at) const { return static_cast<char>(Byte(record, at)); }
    // Four bytes, least significant first.
    std::uint32_t Number(std::size_t record, std::size_t at) const {
        return std::uint32_t{Byte(record, at)} | std::uint32_t{Byte(record, at + 1)} << 8 |
               std::uint32_t{Byte(record, at + 2)} << 16 | std::uint32_t{Byte(record, at + 3)} << 24;
    }

private:
    std::vector<std::span<const std::uint8_t>> records_;
};

// Collects the report as code-page text. Each Line is "label : value" followed by CR LF, and every
// item is cut to 127 bytes by Narrow.
class Writer {
public:
    explicit Writer(SettingsWords& words) : words_(words) {}
    std::string Item(WORD id) { return Narrow(words_.Text(id)); }
    void Line(WORD label, const std::string& value) { text_ += Item(label) + " : " + value + "\r\n"; }
    void Line(WORD label, WORD value) { Line(label, Item(value)); }
    void Number(WORD label, long long value) { Line(label, std::to_string(value)); }
    // 4905 and 4906 are the same yes and no items the settings list uses.
    void OnOff(WORD label, bool on) { Line(label, on ? WORD{4905} : WORD{4906}); }
    void Title(WORD label) { text_ += Item(label) + "\r\n"; }
    void Raw(const std::string& s) { text_ += s; }
    std::string Take() { return std::move(text_); }

private:
    SettingsWords& words_;
    std::string text_;
};

std::string Hex2(std::uint8_t b) {
    char buf[4];
    // Two lowercase hex digits; the 4-byte buffer holds them and the terminator.
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

// The kosure state of the printer's special settings record (bytes 8 and 9).
WORD KosureText(const ReportInputs& in, std::uint8_t b8, std::uint8_t b9) {
    // The first check needs capability word 7 and kosure mode words 0 and 3 all equal to 1;
    // otherwise the result is 5442. If byte 8 bit 3 is set, byte 9 must have exactly one of bits 0
    // and 3: bit 0 alone gives 5368, bit 3 alone gives 5369. If byte 8 bit 3 is clear, either of
    // those bits gives 5442, and neither gives 5349.
    const bool offered = LoadLE32(in.capabilities.data() + 7 * 4) == 1 && LoadLE32(in.kosureModes.data()) == 1 &&
                         LoadLE32(in.kosureModes.data() + 3 * 4) == 1;
    if (!offered) return 5442;
    if (b8 & 0x08) {
        if ((b9 & 0x01) && !(b9 & 0x08)) return 5368;
        if ((b9 & 0x08) && !(b9 & 0x01)) return 5369;
        return 5442;
    }
    return (b9 & 0x01) || (b9 & 0x08) ? 5442 : 5349;
}

std::u16string WideField(const std::uint8_t* p, std::size_t units) {
    std::u16string s;
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t c = static_cast<char16_t>(tlx::LoadLE16(p + 2 * i));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// Same mapping as the settings list: options 1 to 7 give texts 4922 to 4928, and anything else
// gives 4921.
WORD ColourOptionText(std::int32_t option) { return option >= 1 && option <= 7 ? static_cast<WORD>(4921 + option) : WORD{4921}; }

} // namespace

bool PaperFitsSettingsPrint(const std::uint8_t* d) noexcept {
    // Both sizes are read as signed values, so a negative size fails the check. The width must be
    // at least 850 and the length at least 490, in the device mode's own units.
    return LoadLE32s(d + dm::kCurrentPaper + tlx::paper::kWidth) >= 850 &&
           LoadLE32s(d + dm::kCurrentPaper + tlx::paper::kLength) >= 490;
}

std::string BuildSettingsReport(const ReportInputs& in, SettingsWords& words) {
    const Records r(in.answer);
    const std::uint8_t* d = in.devMode;
    Writer w(words);
    auto i32 = [d](std::size_t at) { return LoadLE32s(d + at); };

    w.Line(5336, Narrow(in.driverName));
    w.Line(5337, Narrow(in.printerName));
    w.Line(5338, std::string("Version 2.05"));
    // Record 0: the printer's clock, yyyyMMddHHmm.
    std::string clock = "(";
    // Characters 8 to 19 of record 0 are written as "(c0c1c2c3/c4c5/c6c7 c8c9:c10c11)".
    for (int i = 0; i < 12; ++i) {
        clock.push_back(r.Char(0, 8 + static_cast<std::size_t>(i)));
        if (i == 3 || i == 5) clock.push_back('/');
        if (i == 7) clock.push_back(' ');
        if (i == 9) clock.push_back(':');
    }
    w.Raw(w.Item(5339) + " : " + clock + ")\r\n\r\n");
    w.Raw(kRule);
    w.Title(5341);
    w.Raw(kRule);
    std::string id;
    // Ten characters from byte 8 of record 1. A missing record reads as zeros, which gives an
    // empty identification.
    for (std::size_t i = 0; i < 10; ++i) id.push_back(r.Char(1, 8 + i));
    w.Line(5342, std::string(id.c_str())); // the identification up to a zero byte
    std::string version = w.Item(5432);
    for (std::size_t i = 0; i < 5; ++i) version.push_back(r.Char(2, 8 + i));
    w.Line(5343, version);
    std::string mac;
    // Six bytes joined by hyphens, each as two lowercase hex digits.
    for (std::size_t i = 0; i < 6; ++i) mac += (i ? "-" : "") + Hex2(r.Byte(3, 8 + i));
    w.Line(5344, mac);
    const WORD addressLabels[] = {5345, 5346, 5347};
    for (std::size_t k = 0; k < 3; ++k) {
        std::string a;
        for (std::size_t i = 0; i < 4; ++i) a += (i ? "." : "") + std::to_string(r.Byte(4, 8 + 4 * k + i));
        w.Line(addressLabels[k], a);
    }
    w.Line(5350, r.Byte(4, 21) != 0 ? WORD{5348} : WORD{5349});
    const std::uint8_t s1 = r.Byte(5, 8), s2 = r.Byte(5, 9);
    // Bit 2 of byte 9 takes precedence over bit 5 of byte 8.
    w.Line(5353, (s2 & 0x04) ? WORD{5354} : (s1 & 0x20) ? WORD{5355} : WORD{5356});
    w.Line(5367, KosureText(in, s1, s2));
    // Record 6 (the stored form) writes nothing.
    w.Line(5375, std::to_string(r.Byte(7, 8)) + w.Item(5433));
    // The two bytes are combined high byte first. For example, 0x01 and 0x2C give 300, and zero
    // gives text 5349.
    const unsigned second = static_cast<unsigned>(r.Byte(7, 10)) << 8 | r.Byte(7, 11);
    if (second != 0) w.Line(5376, std::to_string(second) + w.Item(5433));
    else w.Line(5376, WORD{5349});
    // Record 8 (the counters) writes nothing.
    const WORD registrationLabels[][2] = {{5379, 0}, {5380, 1}, {5381, 2}, {5382, 3},
                                          {5383, 6}, {5384, 7}, {5385, 8}, {5386, 9}};
    // Each pair is a label and an index into the registration values. Indexes 4, 5, 10 and 11 are
    // not written. Values are written signed.
    for (const auto& [label, index] : registrationLabels) w.Number(label, in.registration[index]);

    w.Raw(std::string("\r\n") + kRule);
    w.Title(5387);
    w.Raw(kRule);
    w.Line(5388, Narrow(WideField(d + dm::kCurrentPaper + tlx::paper::kName, tlx::paper::kNameBytes / 2)));
    w.Line(5389, Narrow(words.MediaName(LoadLE32(d + dm::kMediaId))));
    w.Number(5390, LoadLE16s(d + dm::kCopies));
    w.Line(5391, LoadLE16s(d + dm::kOrientation) == 1 ? WORD{4907} : WORD{4908});
    w.OnOff(5392, i32(dm::kRotate180) != 0);
    w.OnOff(5393, (LoadLE32(d + dm::kOrientationLock) & 0x6) != 0);
    // The colour matching name.
    const std::int32_t mode = i32(dm::kColourMode), sub = i32(dm::kColourModeSub);
    std::u16string matching;
    // Chooses the list and entry the same way ColourModeEntry does for the settings list.
    if (mode == 7) {
        matching = words.ColourModeName(true, sub >= 1002 && sub <= 1005 ? static_cast<DWORD>(sub - 1001) : 0);
    } else {
        DWORD n = 0;
        if (i32(dm::kIcmOn) != 0) n = 1;
        else if (mode == 6) n = 2;
        else if (mode == 0 && sub == 1) n = 1;
        matching = words.ColourModeName(false, n);
    }
    w.Line(5394, Narrow(matching));
    w.Line(5401, LoadLE16s(d + dm::kPrintQuality) == 1200 ? WORD{4946} : WORD{4947});
    const bool optionOn = i32(dm::kColourOptionOn) != 0;
    w.OnOff(5402, optionOn);
    w.Line(5403, optionOn ? ColourOptionText(i32(dm::kColourOption)) : WORD{5442});
    if (i32(dm::kColourSwitchC) == 1 || i32(dm::kColourAdjustC) != 0 || i32(dm::kColourOptionOn) == 1 ||
        i32(dm::kIcmOn) == 1)
        w.Line(5404, WORD{5442});
    else
        w.OnOff(5404, (LoadLE32(d + dm::kColourFlags) & 1) != 0);
    std::string balance;
    // Four "name : value " pairs with names 5438 to 5441, each followed by a space, so the line
    // ends with a trailing space.
    for (std::size_t i = 0; i < 4; ++i)
        balance += w.Item(static_cast<WORD>(5438 + i)) + " : " + std::to_string(i32(dm::kColourBalance + 4 * i)) + " ";
    w.Line(5405, balance);
    const std::int32_t halftone = i32(dm::kHalftoneMode);
    w.Line(5406, halftone == 1 ? w.Item(4943) : halftone == 3 ? w.Item(4944) : std::string());
    w.Line(5407, Narrow(words.GammaName(static_cast<std::int64_t>(i32(dm::kGammaIndex)) - 1)));
    w.Number(5408, i32(dm::kColourAdjustC));
    w.Number(5409, i32(dm::kColourAdjustA));
    w.Number(5410, i32(dm::kColourAdjustB));
    w.OnOff(5411, i32(dm::kColourSwitchC) != 0);
    const std::uint32_t overlay = LoadLE32(d + dm::kOverlayMode);
    const bool overlayOn = (overlay & 0x80000000u) != 0;
    w.OnOff(5421, overlayOn);
    if (overlayOn) {
        w.Line(5422, (overlay & 1) ? w.Item(4940) : (overlay & 2) ? w.Item(4941) : std::string());
        w.OnOff(5423, i32(dm::kOverlayFlag1352) == 1);
        // When overlay bit 1 is set, text 5442 is written here; the settings list writes "-" in
        // the same case.
        w.Line(5424, (overlay & 2) ? w.Item(5442) : Narrow(WideField(d + dm::kFormName2, 32)));
        w.OnOff(5425, i32(dm::kOverlaySub) != 2);
    } else {
        for (WORD label : {5422, 5423, 5424, 5425}) w.Line(label, WORD{5442});
    }
    if (i32(dm::kPagesPerSheet) == 1) {
        const std::int32_t order = i32(dm::kPageOrder);
        w.Line(5428, order == 0 ? w.Item(4935) : order == 1 ? w.Item(4936) : order == 2 ? w.Item(4939) : std::string());
    } else {
        w.Line(5428, WORD{5442});
    }
    const std::uint32_t level = LoadLE32(d + dm::kAdjustLevel);
    if (level & 0x80000000u) {
        w.Line(5430, WORD{4937});
    } else {
        // Example: level 50 gives text 4973. A level that is not a multiple of ten from 0 to 100
        // writes item 4957 instead. Item 5437 follows either way.
        const WORD text = level <= 100 && level % 10 == 0 ? static_cast<WORD>(4968 + level / 10) : WORD{4957};
        w.Line(5430, w.Item(text) + w.Item(5437));
    }
    return w.Take();
}

namespace {

// What the worker brings back from the printer.
struct Fetch {
    // The worker fills result, answer, and the registration, capability and kosure parts of
    // inputs. FinishReport fills the rest on the dialog's thread after the worker is joined.
    HANDLE printer = nullptr;
    SheetSession* session = nullptr;
    int result = talk::kUnavailable;
    std::vector<std::uint8_t> answer;
    ReportInputs inputs;
};

struct OutputDialog {
    // Owned here so the raw pointer given to the worker stays valid until the worker is joined.
    std::unique_ptr<Fetch> fetch;
    std::thread worker;
    std::u16string path;
    void Join() {
        if (worker.joinable()) worker.join();
    }
};
// Set by ShowSettingsOutput only for the time its dialog is open. The previous value is put back
// afterwards, so the procedure always finds the state of the innermost open dialog on this thread.
thread_local OutputDialog* tDialog = nullptr;

std::u16string DocumentsFolder() {
    // Uses HOME, or "/tmp" when HOME is unset or empty. A Documents folder is used only if
    // "Documents/." can be opened for reading. Each byte becomes one UTF-16 unit without code-page
    // conversion, and '/' becomes '\'.
    const char* home = std::getenv("HOME");
    std::string folder = home != nullptr && *home != 0 ? home : "/tmp";
    std::string documents = folder + "/Documents";
    if (std::FILE* probe = std::fopen((documents + "/.").c_str(), "r")) {
        std::fclose(probe);
        folder = documents;
    }
    std::u16string wide;
    for (char c : folder) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
    return wide;
}

std::u16string EditText(HWND dialog, int id) {
    // The buffer holds the reported length plus a terminator.
    std::vector<WCHAR> text(static_cast<std::size_t>(GetWindowTextLengthW(GetDlgItem(dialog, id))) + 1, 0);
    GetDlgItemTextW(dialog, id, text.data(), static_cast<int>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(text.data()));
}

void EnablePath(HWND dialog) {
    // The path edit and browse button are enabled only while the print choice is unchecked.
    const BOOL on = IsDlgButtonChecked(dialog, kPrintChoice) == BST_CHECKED ? FALSE : TRUE;
    EnableWindow(GetDlgItem(dialog, kPathEdit), on);
    EnableWindow(GetDlgItem(dialog, kBrowse), on);
}

void Open(HWND dialog) {
    ScaleDialog(dialog, tlx::res::kDialog393Layout);
    // Clears the cancel flag left by any earlier dialog, so a new fetch is not stopped at once.
    gCancelled = false;
    SetWindowTextW(dialog, DifText(kTitle).c_str());
    SetDifTexts(dialog, tlx::res::kDialog393Texts);
    CheckDlgButton(dialog, kPrintChoice, BST_CHECKED);
    CheckDlgButton(dialog, kSaveChoice, BST_UNCHECKED);
    const std::u16string path = DocumentsFolder() + u"\\setting.txt";
    SetDlgItemTextW(dialog, kPathEdit, path.c_str());
    SendDlgItemMessageW(dialog, kPathEdit, EM_SETSEL, 0, -1);
    EnablePath(dialog);
}

void Browse(HWND dialog) {
    // 260 units; the current path is copied in, cut to 259 units so that the zero terminator
    // stays.
    std::vector<WCHAR> file(260, 0);
    const std::u16string current = EditText(dialog, kPathEdit);
    std::copy_n(current.begin(), std::min<std::size_t>(current.size(), file.size() - 1), file.begin());
    // Pairs of description and pattern. The literal's own terminator adds the final zero that ends
    // the list.
    static const char16_t kFilter[] = u"Text File(*.txt)\0*.txt\0\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = u"txt";
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    // If the user cancels, the edit box keeps its current text.
    if (!GetSaveFileNameW(&ofn)) return;
    SetDlgItemTextW(dialog, kPathEdit, file.data());
    SendDlgItemMessageW(dialog, kPathEdit, EM_SETSEL, 0, -1);
}

bool FileExists(const std::u16string& path) {
    // A file that exists but cannot be opened for reading counts as absent, so no replace question
    // is asked for it.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    CloseHandle(f);
    return true;
}

void FetchReport(Fetch* f) {
    // Runs on the worker. The cancel callback lets the query stop once gCancelled is set. The
    // setting statuses are read only when the printer answered.
    f->result = query::QueryPrinterReport(f->printer, f->answer, [] { return gCancelled.load(); });
    if (f->result != talk::kAnswered) return;
    std::int8_t registration[12] = {};
    if (ReadSettingStatus(*f->session, 19, registration)) std::copy_n(registration, 12, f->inputs.registration.begin());
    // Capabilities and kosure modes are zeroed on a failed read. Registration keeps the values it
    // already had.
    if (!ReadSettingStatus(*f->session, 24, f->inputs.capabilities.data())) f->inputs.capabilities.fill(0);
    if (!ReadSettingStatus(*f->session, 44, f->inputs.kosureModes.data())) f->inputs.kosureModes.fill(0);
}

// OK with the save choice: asks before replacing a file, then fetches on the worker.
void StartReport(HWND dialog, OutputDialog& state, SheetSession& s) {
    // A report that is still running blocks a second one, which would otherwise replace a joinable
    // thread.
    if (state.worker.joinable()) return; // one report at a time
    state.path = EditText(dialog, kPathEdit);
    if (FileExists(state.path)) {
        const std::u16string text = DifText(kReplaceQuestion), caption = DifText(kReplaceCaption);
        if (MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_YESNO) != IDYES) return;
    }
    // OK stays disabled with the saving text until FinishReport turns it back.
    SetDlgItemTextW(dialog, IDOK, DifText(kSavingText).c_str());
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    state.fetch = std::make_unique<Fetch>();
    state.fetch->printer = s.callerPrinter;
    state.fetch->session = &s;
    // The worker only posts when done. The report itself is built after the dialog's thread
    // handles the message.
    state.worker = std::thread([f = state.fetch.get(), dialog] {
        FetchReport(f);
        PostMessageW(dialog, kReportDone, 0, 0);
    });
}

bool WriteReport(const std::u16string& path, const std::string& text) {
    // CREATE_ALWAYS replaces any existing file. Success requires every byte to be written. The
    // text is written in the code page exactly as built, with no byte order mark.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size();
    CloseHandle(file);
    return ok;
}

std::u16string PrinterField(HANDLE printer, bool driver) {
    DWORD needed = 0;
    // The first call only reports the size needed. A size smaller than the structure is treated as
    // no data.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return {};
    std::vector<std::uint8_t> bytes(needed);
    if (!GetPrinterW(printer, 2, bytes.data(), needed, &needed)) return {};
    const auto* pi = reinterpret_cast<const PRINTER_INFO_2W*>(bytes.data());
    const char16_t* text = driver ? pi->pDriverName : pi->pPrinterName;
    return text != nullptr ? std::u16string(text) : std::u16string();
}

void FinishReport(HWND dialog, OutputDialog& state, SheetSession& s) {
    // Joining first ensures that everything the worker wrote into fetch is complete before it is
    // read here.
    state.Join();
    if (!state.fetch) return;
    int result = state.fetch->result;
    if (result == talk::kAnswered) {
        ReportInputs& in = state.fetch->inputs;
        // The answer is copied into the inputs, so Records parses the copy held in `in`.
        in.answer = state.fetch->answer;
        in.devMode = s.working.data();
        in.driverName = PrinterField(s.callerPrinter, true);
        in.printerName = PrinterField(s.callerPrinter, false);
        DifSettingsWords words(s.dif, s.ownPrinter);
        if (WriteReport(state.path, BuildSettingsReport(in, words))) {
            // On a successful save the dialog ends with 2, the same value Cancel uses.
            EndDialog(dialog, 2);
            return;
        }
        // Falls through to the message mapping with the fetch released and OK re-enabled.
        result = talk::kUnavailable; // the file could not be written
    }
    state.fetch.reset();
    WORD message = 0;
    switch (result) {
    // Results 0, 1, 3 and -1 each show their own message; any other result shows none.
    case 0: message = 4073; break;
    case 1: message = 4074; break;
    case 3: message = 4079; break;
    case -1: message = 4076; break;
    default: break;
    }
    if (message != 0) ShowDifMessage(dialog, message, nullptr);
    SetDlgItemTextW(dialog, IDOK, DifText(kOkText).c_str());
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}

void Ok(HWND dialog, OutputDialog& state, SheetSession& s) {
    // The save choice starts the fetch. With the print choice, the paper must pass
    // PaperFitsSettingsPrint; when it does, the dialog ends with 1. Otherwise message 4107 is
    // shown when the measure unit is 1, and 4108 for any other unit.
    if (IsDlgButtonChecked(dialog, kPrintChoice) != BST_CHECKED) {
        StartReport(dialog, state, s);
        return;
    }
    if (!PaperFitsSettingsPrint(s.working.data())) {
        ShowDifMessage(dialog, LoadLE32(s.working.data() + dm::kMeasureUnit) == 1 ? 4107 : 4108, nullptr);
        return;
    }
    EndDialog(dialog, 1);
}

INT_PTR SettingsOutputProc(HWND dialog, UINT message, WPARAM wParam, [[maybe_unused]] LPARAM lParam) {
    SheetSession* s = CurrentSession();
    OutputDialog* state = tDialog;
    // Without a session or dialog state, messages are left to default handling.
    if (s == nullptr || state == nullptr) return FALSE;
    try {
        switch (message) {
        case WM_INITDIALOG: Open(dialog); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // Commands other than button clicks are reported as handled and otherwise ignored.
            if (HIWORD(wParam) != BN_CLICKED) return TRUE;
            if (id == kPrintChoice || id == kSaveChoice) EnablePath(dialog);
            if (id == kBrowse) Browse(dialog);
            if (id == IDOK) Ok(dialog, *state, *s);
            if (id == IDCANCEL) {
                // Setting the flag makes a running fetch stop at its next port read.
                gCancelled = true;
                EndDialog(dialog, 2);
            }
            return TRUE;
        }
        case kReportDone: FinishReport(dialog, *state, *s); return TRUE;
        case WM_CLOSE:
            gCancelled = true;
            EndDialog(dialog, 2);
            return TRUE;
        default: return FALSE;
        }
    } catch (...) {
        return FALSE;
    }
}

} // namespace

INT_PTR ShowSettingsOutput(HWND owner) {
    SheetSession* s = CurrentSession();
    // Uses the session's module if there is one, otherwise the library's module.
    HMODULE module = s != nullptr && s->module != nullptr ? s->module : Library().module;
    OutputDialog state;
    OutputDialog* outer = tDialog;
    tDialog = &state;
    const INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(kSettingsOutputDialog), owner,
                                           SettingsOutputProc, 0);
    // A report still being fetched stops at its next read once the dialog was cancelled.
    gCancelled = gCancelled || state.worker.joinable();
    // The worker uses state.fetch, so it must finish before state goes out of scope.
    state.Join();
    // Restores the outer dialog's state for a nested call.
    tDialog = outer;
    return result;
}

} // namespace vkr57ui
