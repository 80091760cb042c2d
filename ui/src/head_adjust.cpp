// Head position adjustment. The printer keeps twelve signed registration bytes; the dialogs print
// an adjustment pattern, let the user read offsets off it step by step, fold them into the bytes
// and send the result (stored as APUI_REGPOSITION, sent with command 19).
#include "head_adjust.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "common/printer_data.h"
#include "platform/commctrl.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "utility_page.h"
#include "VKR57UI_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vkr57ui {
namespace headadjust {

namespace {

int Clamp(int v, int low, int high) { return std::min(std::max(v, low), high); }
// Both ends are clamped into [-n, n]. Example: r[3] = 40 and n = 32 give Clamped(-72, -8, 32) =
// (-32, -8).
Range Clamped(int low, int high, int n) { return {Clamp(low, -n, n), Clamp(high, -n, n)}; }
// A sum formed in a signed byte (wrapping like one), then clamped.
std::int8_t ByteSum(int sum, int limit) {
    // Only the low byte of the sum is kept, read as signed, and then clamped. Example: a sum of
    // 130 becomes -126 and, with limit 64, ends as -64. A sum of 200 becomes -56.
    return static_cast<std::int8_t>(Clamp(static_cast<std::int8_t>(static_cast<std::uint8_t>(sum & 0xFF)), -limit, limit));
}

} // namespace

// Wide mode is needed when bytes 0 to 2 lie outside ±64 or byte 3 lies outside ±32. Outside the
// detail dialog, bytes 6 to 9 outside ±30 also need it. Bytes 4, 5, 10 and 11 are never looked at.
bool NeedsWideMode(const Registration& r, bool detail) noexcept {
    auto outside = [&](int i, int limit) { return r[i] < -limit || r[i] > limit; };
    if (outside(0, 64) || outside(1, 64) || outside(2, 64) || outside(3, 32)) return true;
    if (detail) return false;
    for (int i : {6, 7, 8, 9})
        if (outside(i, 30)) return true;
    return false;
}

// Wide mode allows ±127 for every reading. Otherwise each range holds the values that keep the
// byte ApplyAdjustment derives inside its limit, using readings entered at earlier steps, so A2
// and B2 must be known before A3 and B3, and those before the step 4 readings. Example: with r[3]
// = 10, A2 gets (-42, 22) clamped to (-32, 22), keeping r[3]+A2 within ±32.
Range AdjustmentLimits(Reading reading, const Registration& r, const int v[kReadingCount], bool wide) noexcept {
    if (wide) return {-127, 127};
    switch (reading) {
    case A2: return Clamped(-32 - r[3], 32 - r[3], 32);
    case B2: return Clamped(-30 - r[9], 30 - r[9], 30);
    case A3: return Clamped(v[A2] + r[1] - 64, v[A2] + r[1] + 64, 32);
    case B3: return Clamped(v[B2] + r[7] - 30, v[B2] + r[7] + 30, 30);
    case A4: return Clamped(v[A3] - r[0] - v[A2] - 64, v[A3] - r[0] - v[A2] + 64, 32);
    case A4p: return Clamped(v[A3] - r[2] - v[A2] - 64, v[A3] - r[2] - v[A2] + 64, 32);
    case B4: return Clamped(v[B3] - r[6] - v[B2] - 30, v[B3] - r[6] - v[B2] + 30, 30);
    case B4p: return Clamped(v[B3] - r[8] - v[B2] - 30, v[B3] - r[8] - v[B2] + 30, 30);
    default: return {};
    }
}

int InitialValue(Range range) noexcept {
    // Zero when the range allows it, otherwise the bound nearest zero. Example: (5, 20) gives 5
    // and (-20, -5) gives -5.
    if (range.low <= 0 && 0 <= range.high) return 0;
    return range.low > 0 ? range.low : range.high;
}

// A2 moves byte 3. A3, taken relative to A2, moves byte 1. A4 and A4p add on top of that for bytes
// 0 and 2. The B readings do the same for bytes 9, 7, 6 and 8. Bytes 0 to 2 stay capped at ±64
// even in wide mode. Bytes 4, 5, 10 and 11 are copied unchanged.
Registration ApplyAdjustment(const Registration& r, const int v[kReadingCount], bool wide) noexcept {
    Registration n = r;
    const int small = wide ? 127 : 32, b = wide ? 127 : 30;
    n[3] = ByteSum(r[3] + v[A2], small);
    n[1] = ByteSum(r[1] - v[A3] + v[A2], 64);
    n[0] = ByteSum(r[0] - v[A3] + v[A2] + v[A4], 64);
    n[2] = ByteSum(r[2] - v[A3] + v[A2] + v[A4p], 64);
    n[9] = ByteSum(r[9] + v[B2], b);
    n[7] = ByteSum(r[7] - v[B3] + v[B2], b);
    n[6] = ByteSum(r[6] - v[B3] + v[B2] + v[B4], b);
    n[8] = ByteSum(r[8] - v[B3] + v[B2] + v[B4p], b);
    return n;
}

int RoundedMean(int x, int y, int z) noexcept {
    const int s = x + y + z;
    // The mean of three values, rounded half away from zero. Integer division truncates toward
    // zero, hence the ±5 before dividing by 10. Example: a sum of 5 gives 16 and then 21/10 = 2. A
    // sum of -4 gives -13 and then -18/10 = -1.
    return s >= 0 ? (s * 10 / 3 + 5) / 10 : (s * 10 / 3 - 5) / 10;
}

// Row 1 is centred on byte 1, and rows 2 and 3 on the row 1 mean less byte 0 or byte 2. The result
// is always clamped into ±8. Example: r[1] = 70 in normal mode gives (6, 134), clamped to (6, 8).
Range DetailLimits(int row, const Registration& r, int m1, bool wide) noexcept {
    const int span = wide ? 127 : 64;
    int centre = r[1];
    if (row == 2) centre = m1 - r[0];
    if (row == 3) centre = m1 - r[2];
    return Clamped(centre - span, centre + span, 8);
}

// Byte 3 is only clamped to ±64, without the byte wrap. Byte 1 drops by the row 1 mean, and bytes
// 0 and 2 move by their row's mean minus row 1's. The other bytes are unchanged.
Registration ApplyDetail(const Registration& r, int m1, int m2, int m3) noexcept {
    Registration n = r;
    n[3] = static_cast<std::int8_t>(Clamp(r[3], -64, 64));
    n[1] = ByteSum(r[1] - m1, 64);
    n[0] = ByteSum(r[0] + m2 - m1, 64);
    n[2] = ByteSum(r[2] + m3 - m1, 64);
    return n;
}

// Gives a paper class of 4, 5 or 6. With bit 0x80 of the paper kind set, the class follows the
// paper length (over 950 gives 5). Otherwise it follows the width, widened by both extensions for
// kind bytes 0 and 8: 0 to 350 gives 6, 351 to 730 gives 5, and anything else, negative included,
// gives 4. The 64-bit sum cannot overflow.
std::uint8_t PaperClassOf(const std::uint8_t* w) noexcept {
    namespace dm = tlx::devmode;
    namespace paper = tlx::paper;
    const std::uint32_t kind = tlx::LoadLE32(w + dm::kCurrentPaper + paper::kKind);
    if (kind & 0x80) return static_cast<std::int16_t>(tlx::LoadLE16(w + dm::kPaperLength)) > 950 ? 5 : 6;
    auto field = [&](std::size_t at) { return static_cast<std::int32_t>(tlx::LoadLE32(w + dm::kCurrentPaper + at)); };
    std::int64_t width = field(paper::kWidth);
    if ((kind & 0xFF) == 0 || (kind & 0xFF) == 8) width += field(paper::kLeftExtension) + field(paper::kRightExtension);
    if (width >= 0 && width <= 350) return 6;
    if (width >= 351 && width <= 730) return 5;
    return 4;
}

} // namespace headadjust

namespace {

using namespace headadjust;
namespace dm = tlx::devmode;

constexpr char16_t kRegPosition[] = u"APUI_REGPOSITION";
// Holds a single byte, the paper class, written on open and after a pattern is printed.
constexpr char16_t kRegPaperType[] = u"APUI_REGPAPERTYPE";

// The check button, edit and up-down control of one reading, and the step in which it is entered.
struct ReadingControls {
    int check, edit, spin, step;
};
// Coordinates are pixels of the unscaled bitmap; DrawPreview draws them before stretching.
struct Mark {
    int control; // the reading's edit
    int kind;    // 0 rectangle, 1 horizontal lines of A2, 2 vertical lines of B2
    int x0, y0, x1, y1;
};
struct Nav {
    int button, step;
};

// One table per dialog. steps[k] lists the controls enabled only at step k+1, and nav maps buttons
// to the step they go to.
struct Config {
    bool detail;
    int templateId;
    WORD title, instruction;
    int instructionId, preview, slider, printButton, sendButton, closeButton, helpButton, guideButton;
    const char16_t* helpTopic;
    const char16_t* guideTopic;
    WORD closeMessage;
    DWORD patternCode;
    WORD printedBitmap, freshBitmap;
    std::vector<ReadingControls> readings;
    std::vector<std::vector<int>> steps; // controls enabled per step, steps 1..
    std::vector<Nav> nav;
    int classIcons[3], classLegends[3];
    WORD classTexts[2][3]; // millimetres, inches
    std::vector<Mark> marks;
    const tlx::res::Layout* layout;
    const tlx::res::TextEntry* help;
};

// Eight readings: two at step 2, two at step 3 and four at step 4. ComputeStep casts a reading's
// index to Reading, so this order must follow that enumeration.
const Config& AdjustConfig() {
    static const Config c{
        false, 5110, 4693, 5081, 6034, 6053, 6057, 1128, 1127, 6050, 6051, 1657,
        u"::/HUS_HPD_INFO.html", u"::/LI_HEAD_ALIGNMENT.html", 4014, 14, 500, 501,
        {{1129, 6038, 6039, 2}, {1136, 6042, 6043, 2}, {1130, 6041, 6044, 3}, {1137, 6061, 6062, 3},
         {1131, 6049, 6052, 4}, {1133, 6054, 6055, 4}, {1138, 6063, 6064, 4}, {1139, 6065, 6066, 4}},
        {{1361, 1128},
         {1362, 1360, 1357, 1143, 1129, 6038, 1136, 6042, 1367, 1368},
         {1363, 6040, 6036, 1366, 1130, 6041, 1137, 6061, 1369, 1370},
         {1364, 1358, 1359, 1248, 1251, 1131, 1133, 6049, 6054, 1138, 1139, 6063, 6065, 1365, 1371, 1127}},
        {{1367, 1}, {1368, 3}, {1371, 3}, {1369, 2}, {1370, 4}},
        {6071, 6073, 6075}, {6081, 6082, 6084}, {{4530, 4531, 4532}, {4533, 4534, 4535}},
        {{6038, 1, 8, 6, 255, 129}, {6042, 2, 8, 6, 255, 129}, {6041, 0, 37, 15, 236, 41}, {6049, 0, 37, 52, 236, 80},
         {6054, 0, 37, 94, 236, 123}, {6061, 0, 36, 150, 231, 176}, {6063, 0, 36, 186, 231, 212},
         {6065, 0, 36, 225, 231, 251}},
        &tlx::res::kDialog5110Layout, tlx::res::kDialog5110Help};
    return c;
}

// Nine readings, three per row sharing one check button. Row 1 is entered at step 2, rows 2 and 3
// at step 3. ComputeStep takes the row as index/3+1, and Send averages readings 0–2, 3–5 and 6–8.
const Config& DetailConfig() {
    static const Config c{
        true, 5111, 4694, 5083, 6501, 6524, 6525, 6502, 6503, 6504, 6505, 6512,
        u"::/HUS_HPDD_INFO.html", u"::/LI_HEAD_ALIGNMENT_DETAIL.html", 4029, 47, 483, 485,
        {{6585, 6551, 6552, 2}, {6585, 6553, 6554, 2}, {6585, 6565, 6566, 2},
         {6586, 6556, 6557, 3}, {6586, 6558, 6559, 3}, {6586, 6567, 6568, 3},
         {6587, 6561, 6562, 3}, {6587, 6563, 6564, 3}, {6587, 6569, 6570, 3}},
        {{6530, 6502},
         {6531, 6585, 6588, 6551, 6552, 6553, 6554, 6565, 6566, 6518, 6519},
         {6532, 6586, 6587, 6589, 6590, 6556, 6557, 6558, 6559, 6567, 6568, 6561, 6562, 6563, 6564, 6569, 6570, 6522,
          6503}},
        {{6518, 1}, {6522, 2}, {6519, 3}},
        {6591, 6592, 6593}, {6594, 6595, 6596}, {{4554, 4555, 4556}, {4557, 4558, 4559}},
        {{6551, 0, 30, 29, 245, 42}, {6553, 0, 30, 117, 245, 130}, {6556, 0, 30, 43, 245, 56},
         {6558, 0, 30, 131, 245, 144}, {6561, 0, 30, 58, 245, 71}, {6563, 0, 30, 146, 245, 159},
         {6565, 0, 30, 209, 245, 222}, {6567, 0, 30, 223, 245, 236}, {6569, 0, 30, 238, 245, 251}},
        &tlx::res::kDialog5111Layout, tlx::res::kDialog5111Help};
    return c;
}

// Lives on ShowDialog's stack and is reached through a thread-local slot while the dialog runs.
// values and limits are sized to the readings in Open. The icons are owned here.
struct State {
    const Config* config = nullptr;
    Registration record{};
    bool wide = false;
    bool printed = false;
    int step = 1;
    int current = 0;
    std::vector<int> values;
    std::vector<Range> limits;
    bool writing = false; // the dialog itself writes an edit
    HICON icons[3] = {};
};
// Two separate slots, so the detail dialog opened from the adjustment dialog does not replace the
// adjustment's state.
thread_local State* tAdjust = nullptr;
thread_local State* tDetail = nullptr;

// Reading 0 sits at the slider's centre, and position = centre - value. Example: in normal mode
// the centre is 32, so value 5 sits at 27 on a 0..64 track.
int SliderCentre(const State& st) { return st.wide ? 127 : (st.config->detail ? 8 : 32); }
int SliderMax(const State& st) { return 2 * SliderCentre(st); }

void Enable(HWND d, int id, bool on) { EnableWindow(GetDlgItem(d, id), on ? TRUE : FALSE); }

void ShowReading(HWND d, State& st, int i) {
    const ReadingControls& rc = st.config->readings[i];
    // writing makes OnEditChange ignore the EN_CHANGE caused by this write.
    st.writing = true;
    WriteIntField(GetDlgItem(d, rc.edit), st.values[i]);
    SendDlgItemMessageW(d, rc.spin, UDM_SETRANGE32, st.limits[i].low, st.limits[i].high);
    SendDlgItemMessageW(d, rc.spin, UDM_SETPOS32, 0, st.values[i]);
    st.writing = false;
}

void ShowSlider(HWND d, State& st) {
    const int centre = SliderCentre(st);
    const Range r = st.limits[st.current];
    SendDlgItemMessageW(d, st.config->slider, TBM_SETRANGE, TRUE, MAKELONG(0, SliderMax(st)));
    // The selection marks the allowed range. Example: limits (-10, 20) with centre 32 select
    // 12..42.
    SendDlgItemMessageW(d, st.config->slider, TBM_SETSEL, TRUE, MAKELONG(centre - r.high, centre - r.low));
    SendDlgItemMessageW(d, st.config->slider, TBM_SETPOS, TRUE, centre - st.values[st.current]);
}

void Redraw(HWND d, const State& st) {
    if (HWND preview = GetDlgItem(d, st.config->preview)) InvalidateRect(preview, nullptr, FALSE);
}

int RowMean(const State& st, int first) { return RoundedMean(st.values[first], st.values[first + 1], st.values[first + 2]); }

// Limits and initial values of the readings of a step.
void ComputeStep(State& st, int step) {
    const auto& rs = st.config->readings;
    for (std::size_t i = 0; i < rs.size(); ++i) {
        if (rs[i].step != step) continue;
        Range r;
        // Detail rows 2 and 3 are centred on the row 1 mean of the current values, so row 1 must
        // be entered first. Every reading of the step is reset to its initial value.
        if (st.config->detail) r = DetailLimits(static_cast<int>(i) / 3 + 1, st.record, RowMean(st, 0), st.wide);
        else {
            int v[kReadingCount] = {};
            for (int k = 0; k < kReadingCount; ++k) v[k] = st.values[k];
            r = AdjustmentLimits(static_cast<Reading>(i), st.record, v, st.wide);
        }
        st.limits[i] = r;
        st.values[i] = InitialValue(r);
    }
}

void MakeCurrent(HWND d, State& st, int i) {
    st.current = i;
    const auto& rs = st.config->readings;
    const int step = rs[i].step;
    for (std::size_t k = 0; k < rs.size(); ++k) {
        if (rs[k].step != step) continue;
        // Readings sharing the clicked check button (a detail row) become checked and editable
        // together. The rest of the step are unchecked and read-only.
        const bool mine = rs[k].check == rs[i].check;
        CheckDlgButton(d, rs[k].check, mine ? BST_CHECKED : BST_UNCHECKED);
        SendDlgItemMessageW(d, rs[k].edit, EM_SETREADONLY, mine ? FALSE : TRUE, 0);
    }
    ShowSlider(d, st);
    Redraw(d, st);
}

void GoToStep(HWND d, State& st, int step) {
    const Config& c = *st.config;
    st.step = step;
    for (std::size_t k = 0; k < c.steps.size(); ++k)
        for (int id : c.steps[k]) Enable(d, id, static_cast<int>(k) + 1 == step);
    // The spinners go with their edits.
    for (const ReadingControls& rc : c.readings) Enable(d, rc.spin, rc.step == step);
    // Step 1 has no readings, so the slider is disabled and limits are not recomputed.
    Enable(d, c.slider, step > 1);
    if (step == 1) {
        Redraw(d, st);
        return;
    }
    ComputeStep(st, step);
    // Characters allowed per edit: 3 in the adjustment dialog, and 2 or 4 in the detail dialog
    // (normal or wide).
    const int limit = c.detail ? (st.wide ? 4 : 2) : 3;
    int first = -1;
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
        if (c.readings[i].step != step) continue;
        SendDlgItemMessageW(d, c.readings[i].edit, EM_LIMITTEXT, limit, 0);
        ShowReading(d, st, static_cast<int>(i));
        if (first < 0) first = static_cast<int>(i);
    }
    // With no reading in the step, the current reading and the focus stay as they were.
    if (first < 0) return;
    MakeCurrent(d, st, first);
    SetFocus(GetDlgItem(d, c.readings[first].edit));
}

void ClearReadings(State& st) {
    std::fill(st.values.begin(), st.values.end(), 0);
    std::fill(st.limits.begin(), st.limits.end(), Range{});
}

void ShowPaperClass(HWND d, State& st, SheetSession& s, std::uint8_t paperClass) {
    const Config& c = *st.config;
    const bool inches = tlx::LoadLE32(s.working.data() + dm::kMeasureUnit) == 1;
    for (int i = 0; i < 3; ++i) {
        // Classes 4, 5 and 6 map to icons 0 to 2. The current class's icon comes from the 621
        // range, the others from the 611 range. The legends use the inch texts when the measure
        // unit is 1.
        const bool current = paperClass == 4 + i;
        // The previous icon is destroyed before it is replaced, so repeated calls do not leak.
        if (st.icons[i] != nullptr) DestroyIcon(st.icons[i]);
        st.icons[i] = LoadScaledIcon(s.resourceLibrary, (current ? 621 : 611) + i);
        SendDlgItemMessageW(d, c.classIcons[i], STM_SETICON, reinterpret_cast<WPARAM>(st.icons[i]), 0);
        SetDlgItemTextW(d, c.classLegends[i], DifText(c.classTexts[inches ? 1 : 0][i]).c_str());
    }
}

void Open(HWND d, State& st, SheetSession& s) {
    const Config& c = *st.config;
    ScaleDialog(d, *c.layout);
    SetWindowTextW(d, DifText(c.title).c_str());
    SetDlgItemTextW(d, c.instructionId, DifText(c.instruction).c_str());
    if (tlx::DriverDirectory(s.callerPrinter).empty() && tlx::DriverDirectory(s.ownPrinter).empty())
        ShowDifMessage(d, 4072, nullptr);
    std::int8_t raw[12] = {};
    // When status 19 cannot be read, the record starts as all zeros.
    if (!ReadSettingStatus(s, 19, raw)) std::memset(raw, 0, sizeof raw);
    std::copy(std::begin(raw), std::end(raw), st.record.begin());
    st.wide = NeedsWideMode(st.record, c.detail);
    const std::uint8_t paperClass = PaperClassOf(s.working.data());
    StoreBinary(s, kRegPaperType, &paperClass, 1);
    ShowPaperClass(d, st, s, paperClass);
    st.values.assign(c.readings.size(), 0);
    st.limits.assign(c.readings.size(), Range{});
    st.printed = false;
    for (const ReadingControls& rc : c.readings) {
        InstallNumericEditFilter(GetDlgItem(d, rc.edit));
        WriteIntField(GetDlgItem(d, rc.edit), 0);
    }
    SendDlgItemMessageW(d, c.slider, TBM_SETRANGE, TRUE, MAKELONG(0, SliderMax(st)));
    SendDlgItemMessageW(d, c.slider, TBM_SETPOS, TRUE, SliderCentre(st));
    if (!c.detail) {
        // Checks the A2, A3 and A4 check buttons. The detail button and 6080 stay disabled until a
        // send on long paper.
        for (int id : {1129, 1130, 1131}) CheckDlgButton(d, id, BST_CHECKED);
        Enable(d, 6078, false);
        Enable(d, 6080, false);
    }
    GoToStep(d, st, 1);
}

// The printer's record through the analysis function; false (message shown) when it cannot be
// had. Skipped when the printer prints to a file.
bool AnalyseRecord(HWND d, State& st, SheetSession& s, bool filePort) {
    // A result of -1 or 0 stops with a message. When printing to a file port the result is ignored
    // and the record kept. Otherwise the analysed bytes replace the record.
    std::int8_t raw[12];
    std::copy(st.record.begin(), st.record.end(), raw);
    const int result = AnalyzeRegistration(s, raw);
    if (filePort) return true;
    if (result == -1) {
        ShowDifMessage(d, 4074, nullptr);
        return false;
    }
    if (result == 0) {
        ShowDifMessage(d, 4076, nullptr);
        return false;
    }
    std::copy(std::begin(raw), std::end(raw), st.record.begin());
    return true;
}

bool CheckPrinter(HWND d, State& st, SheetSession& s) {
    const bool filePort = PrintsToFilePort(s.callerPrinter);
    // The printer pre-check runs first; the analysis runs only when it passes.
    if (!PreCheck(d, s, WaitKind::PreCheck, 4021)) return false;
    return AnalyseRecord(d, st, s, filePort);
}

void PrintPattern(HWND d, State& st, SheetSession& s) {
    if (ShowDifMessage(d, 4012, nullptr) == IDNO) return;
    if (!CheckPrinter(d, st, s)) return;
    // Sends command 21 with the dialog's pattern code. Stops at each refusal: the first question,
    // the printer check, the request, or the "printed?" question.
    if (!RequestCommands(d, s, {21, st.config->patternCode}, true)) return;
    if (ShowDifMessage(d, 4019, nullptr) == IDNO) return;
    std::int8_t raw[12];
    std::copy(st.record.begin(), st.record.end(), raw);
    if (AnalyzeRegistration(s, raw) == 1) std::copy(std::begin(raw), std::end(raw), st.record.begin());
    // The record is analysed again after printing, and wide mode is recomputed from it, so the
    // limits of step 2 fit what was printed.
    st.wide = NeedsWideMode(st.record, st.config->detail);
    st.printed = true;
    // printed enables typed readings. The old readings are cleared before step 2 computes fresh
    // limits.
    ClearReadings(st);
    GoToStep(d, st, 2);
    std::uint8_t paperClass = 0;
    if (ReadSettingStatus(s, 21, &paperClass)) {
        StoreBinary(s, kRegPaperType, &paperClass, 1);
        ShowPaperClass(d, st, s, paperClass);
    }
}

void Send(HWND d, State& st, SheetSession& s) {
    if (ShowDifMessage(d, 4013, nullptr) == IDNO) return;
    if (!CheckPrinter(d, st, s)) return;
    Registration next;
    // The new bytes come from the record and the values as entered; no reading is rechecked here.
    if (st.config->detail) next = ApplyDetail(st.record, RowMean(st, 0), RowMean(st, 3), RowMean(st, 6));
    else {
        int v[kReadingCount];
        for (int k = 0; k < kReadingCount; ++k) v[k] = st.values[k];
        next = ApplyAdjustment(st.record, v, st.wide);
    }
    // APUI_REGPOSITION is stored before command 19 is sent. If the store fails nothing is sent. If
    // the command fails the dialog ends with IDABORT. The record takes the new bytes only after
    // both succeed.
    if (!StoreBinary(s, kRegPosition, next.data(), 12)) {
        ShowDifMessage(d, 4073, nullptr);
        return;
    }
    if (!RequestCommands(d, s, {19}, false)) {
        ShowDifMessage(d, 4073, nullptr);
        EndDialog(d, IDABORT);
        return;
    }
    st.record = next;
    ShowDifMessage(d, 4018, nullptr);
    st.printed = false;
    GoToStep(d, st, 1);
    if (!st.config->detail) {
        // The detail button and 6080 are enabled only when the paper length exceeds 1479.
        const bool longPaper = static_cast<std::int16_t>(tlx::LoadLE16(s.working.data() + dm::kPaperLength)) > 1479;
        Enable(d, 6078, longPaper);
        Enable(d, 6080, longPaper);
    }
}

// The lookup by check button returns the first reading of a shared row. The lookup by edit also
// matches the reading's up-down control.
int ReadingOf(const State& st, int control, bool byCheck) {
    const auto& rs = st.config->readings;
    for (std::size_t i = 0; i < rs.size(); ++i)
        if ((byCheck ? rs[i].check : rs[i].edit) == control || (!byCheck && rs[i].spin == control))
            return static_cast<int>(i);
    return -1;
}

void SetValue(HWND d, State& st, int i, int value, bool fromEdit) {
    const Range r = st.limits[i];
    const int clamped = Clamp(value, r.low, r.high);
    st.values[i] = clamped;
    // A typed value is written back only when clamped, so the edit is not rewritten while the user
    // types. In wide mode typed values leave the slider as it is.
    if (!fromEdit || clamped != value) ShowReading(d, st, i);
    if (i == st.current && !(fromEdit && st.wide)) ShowSlider(d, st);
}

void OnEditChange(HWND d, State& st, int i) {
    // Ignored during the dialog's own writes, before a pattern is printed, and for readings
    // outside the current step.
    if (st.writing || !st.printed || st.step != st.config->readings[i].step) return;
    HWND edit = GetDlgItem(d, st.config->readings[i].edit);
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, u'\0');
    GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    if (text.empty() || text == u"-") return; // still typing
    // "-0" is rewritten as "0" with writing set, so its own EN_CHANGE is ignored.
    if (text == u"-0") {
        st.writing = true;
        SetWindowTextW(edit, u"0");
        st.writing = false;
    }
    st.writing = true;
    const int value = static_cast<int>(ReadIntField(edit)); // drops a leading "0"
    st.writing = false;
    SetValue(d, st, i, value, true);
}

void DrawPreview(const State& st, SheetSession& s, const DRAWITEMSTRUCT& item) {
    const Config& c = *st.config;
    // The marks are drawn onto the loaded bitmap in a memory DC. The result is then stretched to
    // the DPI-scaled size and centred in the control.
    FillRect(item.hDC, &item.rcItem, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBITMAP bitmap = LoadBitmapW(s.resourceLibrary, MAKEINTRESOURCEW(st.printed ? c.printedBitmap : c.freshBitmap));
    if (bitmap == nullptr) return;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC memory = CreateCompatibleDC(item.hDC);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    if (st.step > 1) {
        // The area of the current reading, marked on the bitmap.
        const int edit = c.readings[st.current].edit;
        // Red after printing and in the detail dialog, dark grey otherwise.
        HPEN pen = CreatePen(PS_SOLID, 2, (st.printed || c.detail) ? RGB(255, 0, 0) : RGB(20, 20, 20));
        HGDIOBJ oldPen = SelectObject(memory, pen);
        HGDIOBJ oldBrush = SelectObject(memory, GetStockObject(NULL_BRUSH));
        for (const Mark& m : c.marks) {
            if (m.control != edit) continue;
            if (m.kind == 0) Rectangle(memory, m.x0, m.y0, m.x1, m.y1);
            // Kind 1 draws four horizontal lines across the pattern, and kind 2 vertical lines at
            // x 8 and 255 in two bands.
            if (m.kind == 1)
                for (int y : {6, 129, 139, 263}) {
                    MoveToEx(memory, 8, y, nullptr);
                    LineTo(memory, 255, y);
                }
            if (m.kind == 2)
                for (int x : {8, 255})
                    for (auto [top, bottom] : {std::pair{6, 129}, std::pair{139, 263}}) {
                        MoveToEx(memory, x, top, nullptr);
                        LineTo(memory, x, bottom);
                    }
        }
        SelectObject(memory, oldBrush);
        SelectObject(memory, oldPen);
        DeleteObject(pen);
    }
    const LibraryState& lib = Library();
    const int w = ScaleForDpi(info.bmWidth, lib.dpiX), h = ScaleForDpi(info.bmHeight, lib.dpiY);
    const int x = item.rcItem.left + (item.rcItem.right - item.rcItem.left - w) / 2;
    const int y = item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - h) / 2;
    StretchBlt(item.hDC, x, y, w, h, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

bool Close(HWND d, State& st) {
    // Closing needs a Yes to the dialog's close message.
    if (ShowDifMessage(d, st.config->closeMessage, nullptr) == IDNO) return false;
    EndDialog(d, IDCANCEL);
    return true;
}

INT_PTR ShowDialog(HWND owner, const Config& config, State*& slot);

INT_PTR Procedure(State*& slot, HWND d, UINT message, WPARAM wParam, LPARAM lParam) {
    SheetSession* s = CurrentSession();
    State* st = slot;
    // Messages arriving before the session and the slot's state exist are left to the default
    // handling.
    if (s == nullptr || st == nullptr) return FALSE;
    const Config& c = *st->config;
    try {
        switch (message) {
        case WM_INITDIALOG: Open(d, *st, *s); return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam), code = HIWORD(wParam);
            if (code == EN_CHANGE) {
                const int i = ReadingOf(*st, id, false);
                if (i >= 0) OnEditChange(d, *st, i);
                return TRUE;
            }
            if (code != BN_CLICKED) return TRUE;
            if (id == c.printButton) PrintPattern(d, *st, *s);
            else if (id == c.sendButton) Send(d, *st, *s);
            else if (id == c.closeButton || id == IDCANCEL) Close(d, *st);
            else if (id == c.helpButton) OpenHelpTopic(d, s->callerPrinter, c.helpTopic);
            else if (id == c.guideButton) OpenHelpTopic(d, s->callerPrinter, c.guideTopic);
            else if (!c.detail && id == 6078) {
                // The detail dialog runs modally in its own slot. The adjustment dialog then ends
                // with IDOK whatever the detail dialog returned.
                ShowDialog(d, DetailConfig(), tDetail);
                EndDialog(d, IDOK);
            } else {
                for (const Nav& n : c.nav)
                    if (n.button == id) {
                        // Going back to step 1 clears printed, so typed readings are ignored until
                        // a pattern is printed again.
                        if (n.step == 1) st->printed = false;
                        GoToStep(d, *st, n.step);
                        return TRUE;
                    }
                const int i = ReadingOf(*st, id, true);
                if (i >= 0) MakeCurrent(d, *st, i);
            }
            return TRUE;
        }
        case WM_VSCROLL: {
            // lParam is the up-down control. Its position is clamped to the reading's limits and
            // the reading becomes current.
            const int i = ReadingOf(*st, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), false);
            if (i >= 0 && c.readings[i].step == st->step) {
                const int pos = static_cast<int>(SendMessageW(reinterpret_cast<HWND>(lParam), UDM_GETPOS32, 0, 0));
                SetValue(d, *st, i, pos, false);
                MakeCurrent(d, *st, i);
            }
            return TRUE;
        }
        case WM_HSCROLL:
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(d, c.slider) && st->step > 1) {
                const int pos = static_cast<int>(SendDlgItemMessageW(d, c.slider, TBM_GETPOS, 0, 0));
                // Inverts the slider mapping: value = centre - position.
                SetValue(d, *st, st->current, SliderCentre(*st) - pos, false);
            }
            return TRUE;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item == nullptr || static_cast<int>(item->CtlID) != c.preview) return FALSE;
            DrawPreview(*st, *s, *item);
            return TRUE;
        }
        case WM_CLOSE: Close(d, *st); return TRUE;
        case WM_HELP:
        case WM_CONTEXTMENU: return HandleWhatsThis(d, message, wParam, lParam, c.help) ? TRUE : FALSE;
        case WM_DESTROY:
            // Releases the icons ShowPaperClass loaded.
            for (HICON& icon : st->icons)
                if (icon != nullptr) {
                    DestroyIcon(icon);
                    icon = nullptr;
                }
            return FALSE;
        default: return FALSE;
        }
    } catch (...) {
        // An exception from any handler ends the message as unhandled.
        return FALSE;
    }
}

INT_PTR AdjustProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Procedure(tAdjust, d, m, w, l); }
INT_PTR DetailProc(HWND d, UINT m, WPARAM w, LPARAM l) { return Procedure(tDetail, d, m, w, l); }

// Returns -1 without a session. The slot is saved and restored around the modal loop, so a nested
// call leaves the outer dialog's state in place once it ends.
INT_PTR ShowDialog(HWND owner, const Config& config, State*& slot) {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return -1;
    State state;
    state.config = &config;
    State* previous = slot;
    slot = &state;
    INT_PTR result = DialogBoxParamW(s->module != nullptr ? s->module : Library().module,
                                     MAKEINTRESOURCEW(config.templateId), owner,
                                     config.detail ? DetailProc : AdjustProc, 0);
    slot = previous;
    return result;
}

} // namespace

// Opens the adjustment dialog, from which the detail dialog can be reached.
INT_PTR ShowHeadAdjustment(HWND owner) { return ShowDialog(owner, AdjustConfig(), tAdjust); }

} // namespace vkr57ui
