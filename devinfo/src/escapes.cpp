// The escape command getters: each picks a template by its arguments and appends the command's
// parameters in the byte order the printer expects.
#include "common/bytes.h"
#include "common/records.h"
#include "items.h"
#include "platform/kernel.h"

#include <cstring>
#include <initializer_list>

namespace {

using difm::View;

// Writes a command into the caller's buffer without ever passing its capacity; keeps counting
// past it so that a failed call can report the size that would have been needed.
class Emitter {
public:
    // Nothing is written until Put is called; capacity is counted in bytes.
    Emitter(BYTE* buffer, DWORD capacity) : buffer_(buffer), capacity_(capacity) {}

    // While overflow_ is false, length_ never exceeds capacity_, so the subtraction cannot wrap.
    // After the first Put that does not fit, every later Put copies nothing, even one that would
    // fit, and the bytes already written stay contiguous. Example: capacity 10, length 8, Put of 3
    // bytes: 3 > 2, so overflow is set and length becomes 11.
    void Put(const std::uint8_t* bytes, std::size_t n) {
        if (!overflow_ && n <= capacity_ - length_) {
            if (n) std::memcpy(buffer_ + length_, bytes, n);
        } else {
            overflow_ = true;
        }
        // Dropped bytes are counted too, so Length reports the size the whole command needs.
        length_ += n;
    }
    void Put(View v) { Put(v.data, v.size); }
    void Put(std::initializer_list<std::uint8_t> bytes) { Put(bytes.begin(), bytes.size()); }
    // Only the low 16 bits are used: Be16(0x1234) writes 12 34, and Le16 writes 34 12.
    void Be16(std::uint32_t v) { Put({static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); }
    void Le16(std::uint32_t v) { Put({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}); }
    // Be32(0x01020304) writes 01 02 03 04; Le32 writes 04 03 02 01.
    void Be32(std::uint32_t v) { Be16(v >> 16), Be16(v & 0xFFFF); }
    void Le32(std::uint32_t v) { Le16(v & 0xFFFF), Le16(v >> 16); }
    // Each zero goes through Put on its own, so it is subject to the same overflow check.
    void Zeros(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Put({0});
    }

    bool Fits() const { return !overflow_; }
    std::uint64_t Length() const { return length_; }

private:
    BYTE* buffer_;
    DWORD capacity_;
    // The count is 64-bit so it cannot wrap; callers narrow it to DWORD when they report it.
    std::uint64_t length_ = 0;
    bool overflow_ = false;
};

// The common path of the simple getters: template + parameter bytes, all or nothing.
// `reportTemplateOnly` is for the getters whose shortfall reports just the template's length.
template <typename Params>
BOOL EmitSimple(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD id,
                std::size_t paramBytes, Params&& appendParams, bool reportTemplateOnly = false) {
    // A null handle, buffer or length pointer returns 0 and leaves *length untouched.
    if (h == nullptr || buffer == nullptr || length == nullptr) return 0;
    auto tmpl = difm::Template(h, id);
    if (!tmpl) return 0;
    // The size is checked before anything is written, so a shortfall leaves the buffer unchanged.
    // Example: a 4-byte template through EmitValue16 with capacity 7 needs 8, so *length becomes 8
    // and the result is 0.
    std::uint64_t needed = tmpl->size + paramBytes;
    if (needed > capacity) {
        *length = static_cast<DWORD>(reportTemplateOnly ? tmpl->size : needed);
        return 0;
    }
    // After the check there is room for the template plus paramBytes, so Fits fails only if
    // appendParams writes more than paramBytes.
    Emitter out(buffer, capacity);
    out.Put(*tmpl);
    appendParams(out);
    *length = static_cast<DWORD>(out.Length());
    return out.Fits() ? 1 : 0;
}

// Sends the template with no parameter bytes; on a shortfall the reported length is the template's
// size.
BOOL EmitTemplate(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD id) {
    return EmitSimple(h, capacity, buffer, length, id, 0, [](Emitter&) {}, true);
}

// Sends the value big-endian followed by two zero bytes; for example, 300 becomes 01 2C 00 00.
BOOL EmitValue16(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD id, WORD value) {
    return EmitSimple(h, capacity, buffer, length, id, 4, [&](Emitter& out) {
        out.Be16(value);
        out.Zeros(2);
    });
}

// ---- dot conversion (tenths of a millimetre to dots, unsigned 32-bit arithmetic) ----

std::uint32_t DotsDown(std::uint32_t v, std::uint32_t dpi) {
    // Tenths of a millimetre become thousandths of an inch, truncated, and then dots. Example at
    // 300 dpi: 254 gives 1000 mils and 300 dots; 15 gives 59 mils and 17 dots. Both products wrap
    // modulo 2^32.
    std::uint32_t mils = v * 1000u / 254u;
    return mils * dpi / 1000u;
}
std::uint32_t DotsUp(std::uint32_t v, std::uint32_t dpi) {
    // Adding 253 rounds the mil step up, while the dot step still truncates. Example at 300 dpi:
    // 15 gives 15253/254 = 60 mils and 18 dots, one more than DotsDown gives.
    std::uint32_t mils = (v * 1000u + 253u) / 254u;
    return mils * dpi / 1000u;
}

// ---- the twelve-digit date and time block ----

bool DateTimeDigits(std::uint8_t out[12]) {
    SYSTEMTIME now{};
    GetLocalTime(&now); // read once so that date and time agree
    WCHAR date[32] = {}, time[32] = {};
    // The yyyyMMdd pattern gives eight digits, and HHmm with TIME_FORCE24HOURFORMAT gives four.
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, u"yyyyMMdd", date, 32) == 0) return false;
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &now, u"HHmm", time, 32) == 0)
        return false;
    char ansiDate[64] = {}, ansiTime[64] = {};
    // Both strings are converted to the ANSI code page; a conversion that returns 0 fails the
    // whole call.
    if (WideCharToMultiByte(CP_ACP, 0, date, -1, ansiDate, 64, nullptr, nullptr) == 0 ||
        WideCharToMultiByte(CP_ACP, 0, time, -1, ansiTime, 64, nullptr, nullptr) == 0)
        return false;
    // Shorter results are rejected. Only the first 8 and 4 bytes are copied, with no terminator,
    // giving the 12 bytes yyyyMMddHHmm.
    if (std::strlen(ansiDate) < 8 || std::strlen(ansiTime) < 4) return false;
    std::memcpy(out, ansiDate, 8);
    std::memcpy(out + 8, ansiTime, 4);
    return true;
}

// ---- page set-up block ----

std::uint8_t PaperKindCode(std::uint32_t k) {
    // The listed kinds pass through unchanged; 7 maps to 2, 9 and 18 map to 3, 132 maps to 130,
    // and every other kind, 0 and 8 included, maps to 0.
    switch (k) {
    case 1: case 2: case 3: case 16: case 17: case 19:
    case 128: case 129: case 130: case 131: return static_cast<std::uint8_t>(k);
    case 7: return 2;
    case 9: case 18: return 3;
    case 132: return 130;
    default: return 0;
    }
}

std::uint8_t FeedAdjustment(std::uint32_t mediaClass, std::uint32_t k) {
    // Only kinds 128 to 131 get an adjustment, and k - 128 selects the table column.
    if (k < 128 || k > 131) return 0;
    static constexpr std::uint8_t kTable[][4] = {
        {1, 2, 4, 3}, // class 1
        {1, 2, 4, 3}, // class 2
        {6, 2, 4, 8}, // class 5
        {1, 1, 1, 1}, // class 7
        {4, 4, 4, 4}, // class 8
    };
    // The media class selects the row; classes other than 1, 2, 5, 7 and 8 give 0. Example: class
    // 5 with kind 131 gives kTable[2][3] = 8.
    int row = mediaClass == 1 ? 0 : mediaClass == 2 ? 1 : mediaClass == 5 ? 2 : mediaClass == 7 ? 3
            : mediaClass == 8 ? 4 : -1;
    return row < 0 ? 0 : kTable[row][k - 128];
}

// All six UTF-16 units must match, and since kLetters[5] is the terminating zero, the sixth unit
// must be 0.
bool IsOwnSignature(const std::uint8_t* dm) {
    const std::uint8_t* s = dm + tlx::devmode::kSignature;
    static constexpr char kLetters[] = "VKR57";
    for (int i = 0; i < 6; ++i)
        if (tlx::LoadLE16(s + 2 * i) != static_cast<std::uint8_t>(kLetters[i])) return false;
    return true;
}

// Fills the 40-byte page set-up block from the device mode and its current paper record; every
// 16-bit field is big-endian.
void BuildPageSetup(const std::uint8_t* dm, DWORD marginMode, std::uint8_t block[40]) {
    using namespace tlx;
    // The current paper record is embedded in the device mode, and each of its fields is read as a
    // little-endian 32-bit value.
    const std::uint8_t* paper = dm + devmode::kCurrentPaper;
    auto field = [&](std::size_t off) { return LoadLE32(paper + off); };
    const std::uint32_t k = field(paper::kKind);
    // Resolutions are 16-bit device mode members, widened with their sign like the rest of the
    // unsigned 32-bit arithmetic of the conversions.
    const std::uint32_t xs = static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadLE16s(dm + devmode::kPrintQuality)));
    const std::uint32_t ys = static_cast<std::uint32_t>(static_cast<std::int32_t>(LoadLE16s(dm + devmode::kYResolution)));
    const std::uint32_t width = field(paper::kWidth), length = field(paper::kLength);
    const std::uint32_t top = field(paper::kTopMargin), bottom = field(paper::kBottomMargin);
    const std::uint32_t left = field(paper::kLeftMargin);
    const std::uint32_t printableWidth = field(paper::kPrintableWidth);
    const std::uint32_t printableLength = field(paper::kPrintableLength);
    const std::uint32_t extra = field(paper::kExtraLength);
    const std::uint32_t leftExt = field(paper::kLeftExtension), rightExt = field(paper::kRightExtension);
    // For kinds 0, 8 and 16, the width includes both side extensions, and the extra length goes
    // into bytes 14 and 15.
    const bool extended = k == 0 || k == 8 || k == 16;
    // Unless marginMode is 2 or the kind is 8 or 9, the top margin is fixed at 1.5 mm instead of
    // the paper's own.
    const bool fixedTop = marginMode != 2 && k != 8 && k != 9;

    // Zeroing first means that fields not written below, such as bytes 28 to 29 and 38 to 39 and
    // the optional 14 and 16, go out as zero.
    std::memset(block, 0, 40);
    block[0] = PaperKindCode(k);
    block[1] = 3;
    StoreBE16(block + 2, DotsDown(length, ys));
    StoreBE16(block + 4, DotsDown(extended ? width + leftExt + rightExt : width, xs));

    // Kind 8 uses 0.5 mm, a fixed top uses 1.5 mm, and otherwise the paper's top margin is used,
    // each rounded up. At 300 dpi these give 6 dots for 0.5 mm and 18 dots for 1.5 mm.
    std::uint32_t topDots = k == 8 ? DotsUp(5, ys) : fixedTop ? DotsUp(15, ys) : DotsUp(top, ys);
    StoreBE16(block + 6, topDots);

    std::uint32_t printable;
    // A fixed top shifts the margins into the printable length. Example at 300 dpi with printable
    // length 1000 and top and bottom 30: 1181 + 35 + 35 - 18 - 17 = 1216.
    if (k == 8) printable = DotsDown(printableLength + 10, ys);
    else if (fixedTop)
        printable = DotsDown(printableLength, ys) + DotsUp(top, ys) + DotsDown(bottom, ys) -
                    DotsUp(15, ys) - DotsDown(15, ys);
    else printable = DotsDown(printableLength, ys);
    // The sum is unsigned 32-bit, and only its low 16 bits are stored.
    StoreBE16(block + 8, printable & 0xFFFF);

    // Kinds 0 and 16 add the left extension; kind 8 uses the left extension less 0.8 mm.
    std::uint32_t leftDots = (k == 0 || k == 16) ? DotsUp(left + leftExt, xs)
                           : k == 8              ? DotsUp(leftExt - 8, xs)
                                                 : DotsUp(left, xs);
    StoreBE16(block + 10, leftDots);

    // Kind 8 widens the printable width by 1.6 mm.
    std::uint32_t w = k == 8 ? DotsDown(printableWidth + 16, xs) : DotsDown(printableWidth, xs);
    StoreBE16(block + 12, w);
    if (extended) StoreBE16(block + 14, DotsDown(extra, ys));
    // These kinds carry the extra length in bytes 16 and 17; kind 16 carries it only in bytes 14
    // and 15.
    if (k == 1 || k == 3 || k == 9 || k == 17 || k == 18 || k == 19) StoreBE16(block + 16, DotsDown(extra, ys));
    std::uint32_t w16 = w & 0xFFFF;
    // The width in dots is rounded up to a multiple of 64 and stored as bytes (÷8). Example: 1181
    // dots gives (1181 + 63)/64 = 19, and 19 × 8 = 152.
    StoreBE16(block + 18, ((w16 + 63) / 64) * 8);

    // Source 4 adds 0x10 to the feed adjustment.
    std::uint32_t source = static_cast<std::uint16_t>(LoadLE16s(dm + devmode::kDefaultSource));
    block[20] = static_cast<std::uint8_t>((source == 4 ? 0x10 : 0) +
                                          FeedAdjustment(LoadLE32(dm + devmode::kMediaClass), k));
    // One plane adds 8 and a 180-degree rotation adds 2.
    block[21] = static_cast<std::uint8_t>((LoadLE32(dm + devmode::kPlaneCount) == 1 ? 8 : 0) +
                                          (LoadLE32(dm + devmode::kRotate180) == 1 ? 2 : 0));
    // Bytes 22 and 34 to 37 are constants that do not depend on the device mode.
    block[22] = 0x10;
    block[23] = static_cast<std::uint8_t>(LoadLE32(dm + devmode::kAdjustLevel));
    block[24] = static_cast<std::uint8_t>(field(paper::kBorderless));
    block[25] = k == 18 ? 1 : 0;
    StoreBE16(block + 26, LoadLE32(dm + devmode::kOverlayPageWord) & 0xFFFF);
    // The resolutions are stored here as they are in the device mode, without the sign widening
    // used above.
    StoreBE16(block + 30, LoadLE16(dm + devmode::kPrintQuality));
    StoreBE16(block + 32, LoadLE16(dm + devmode::kYResolution));
    block[34] = 0x04;
    block[35] = 0xB0;
    block[36] = 0x04;
    block[37] = 0xB0;
}

// ---- setting command ----

std::uint64_t SettingEstimate(std::uint32_t t, const DIFM_SETTING_PARAMS& p) {
    // Counts the head template plus 2 for the count, then a fixed amount for each chosen
    // sub-command, none of it covering the sub-command templates. Example: a 4-byte head, a sleep
    // timer, a table of 4 entries and commit give 4 + 2 + 8 + 102 + 4 = 120.
    std::uint64_t n = t + 2ull;
    if (p.sleepTimerPresent) n += 8;
    if (p.registrationPresent) n += 24;
    if (p.tableKind != 0) n += 24ull * p.tableEntryCount + 6;
    // Special settings are counted by each non-zero value, not by specialSettingsPresent.
    for (BYTE s : {p.specialSetting1, p.specialSetting2, p.specialSetting3})
        if (s) n += 8;
    if (p.commitPresent) n += 4;
    if (p.dateTimePresent) n += 16;
    for (BYTE r : p.reserveBytes)
        if (r) n += 8;
    if (p.modeSelector) n += 8;
    if (p.reserveBlockFlag) n += 8;
    if (p.flag7022) n += 4;
    if (p.flag7023) n += 2;
    if (p.flag7024) n += 4;
    if (p.flag7025) n += 4;
    if (p.flag7026) n += 4;
    return n;
}

// Emits the selected sub-commands in the printer's order; false when a template is missing or
// the parameters cannot be expressed.
bool EmitSubCommands(HDIFM h, const DIFM_SETTING_PARAMS& p, const std::uint8_t dateTime[12], Emitter& out) {
    // Appends template id and reports whether it exists.
    auto tmpl = [&](WORD id) -> bool {
        auto t = difm::Template(h, id);
        if (!t) return false;
        out.Put(*t);
        return true;
    };
    // The emission order is fixed here and differs from the field order of the record.
    if (p.reserveBlockFlag) {
        if (!tmpl(7019)) return false;
        out.Zeros(8);
    }
    if (p.flag7022) {
        if (!tmpl(7022)) return false;
        // A flag of 1 sends the byte 1; any other non-zero flag sends 0.
        out.Put({static_cast<std::uint8_t>(p.flag7022 == 1 ? 1 : 0), 0, 0, 0});
    }
    if (p.flag7025) {
        if (!tmpl(7025)) return false;
        // A flag of 2 sends 0 after the leading 2; any other non-zero flag sends 1.
        out.Put({2, static_cast<std::uint8_t>(p.flag7025 == 2 ? 0 : 1), 0, 0});
    }
    if (p.flag7026) {
        if (!tmpl(7026)) return false;
        out.Put({3, 0, 0, 0});
    }
    if (p.flag7023) {
        if (!tmpl(7023)) return false;
        out.Put({0, 0});
    }
    if (p.flag7024) {
        if (!tmpl(7024)) return false;
        out.Put({1, 3, 0, 0});
    }
    if (p.modeSelector) {
        // The quote character sends 1, '(' sends 2 and ')' sends 0 under 7015. '#' sends the bare
        // 7017 template. Any other character uses 7016 with '$' as 1, '%' as 2 and anything else
        // as 0, then 1, then modeValue big-endian.
        switch (p.modeSelector) {
        case '\'': case '(': case ')':
            if (!tmpl(7015)) return false;
            out.Put({static_cast<std::uint8_t>(p.modeSelector == '\'' ? 1 : p.modeSelector == '(' ? 2 : 0), 0, 0, 0});
            break;
        case '#':
            if (!tmpl(7017)) return false;
            break;
        default:
            if (!tmpl(7016)) return false;
            out.Put({static_cast<std::uint8_t>(p.modeSelector == '$' ? 1 : p.modeSelector == '%' ? 2 : 0), 1});
            out.Be16(static_cast<std::uint16_t>(p.modeValue));
        }
    }
    if (p.sleepTimerPresent) {
        // The value 255 sends template 7013 with no value; any other value sends 7000 followed by
        // the value little-endian.
        if (p.sleepTimerValue == 255) {
            if (!tmpl(7013)) return false;
        } else {
            if (!tmpl(7000)) return false;
            out.Le32(p.sleepTimerValue);
        }
    }
    if (p.registrationPresent) {
        if (!tmpl(7001)) return false;
        out.Put(p.registrationData, sizeof p.registrationData);
    }
    if (p.tableKind == 1 || p.tableKind == 2) {
        std::uint32_t n = p.tableEntryCount;
        // The block length is a 16-bit field; a table too large for it cannot be sent.
        if (24ull * n + 4 > 0xFFFF || (n > 0 && p.firstTable == nullptr)) return false;
        if (!tmpl(p.tableKind == 1 ? 7002 : 7004)) return false;
        out.Be16(24 * n + 4);
        out.Be16(n);
        for (std::uint32_t i = 0; i < 6 * n; ++i) out.Be32(p.firstTable[i]);
        out.Zeros(2);
    } else if (p.tableKind != 0) {
        return false; // no such table
    }
    if (p.specialSettingsPresent) {
        if (!tmpl(7006)) return false;
        out.Put({p.specialSetting1, p.specialSetting2, p.specialSetting3, 0});
    }
    // '+' sends the low byte of tearOffValue. '*' sends the template alone. Any other selector
    // sends nothing.
    if (p.tearOffSelector == '+') {
        if (!tmpl(7018)) return false;
        out.Put({static_cast<std::uint8_t>(p.tearOffValue), 0, 0, 0});
    } else if (p.tearOffSelector == '*') {
        if (!tmpl(7021)) return false;
    }
    if (p.dateTimePresent) {
        if (!tmpl(7003)) return false;
        out.Put(dateTime, 12);
    }
    if (p.cutPositionPresent) {
        if (!tmpl(7007)) return false;
        out.Put({p.cutPosition[0], p.cutPosition[1], 0, 0});
    }
    if (p.commitPresent && !tmpl(7014)) return false;
    if (p.regPaperTypePresent) {
        if (!tmpl(7005)) return false;
        out.Le16(p.regPaperType);
        out.Zeros(2);
    }
    // This value is sent big-endian with two zero bytes and no template before it.
    if (p.trailingValue != 0) {
        out.Be16(p.trailingValue);
        out.Zeros(2);
    }
    return true;
}

} // namespace

DIFM_API BOOL DifmGetEsc_K(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length) noexcept {
    return EmitTemplate(h, capacity, buffer, length, 6000);
}

DIFM_API BOOL DifmGetEsc_b(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD which) noexcept {
    // A which of 0 selects 6021, 1 selects 6022, and anything else returns 0.
    if (which > 1) return 0;
    return EmitTemplate(h, capacity, buffer, length, which == 0 ? 6021 : 6022);
}

DIFM_API BOOL DifmGetEsc_c(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD type) noexcept {
    if (h == nullptr || buffer == nullptr || length == nullptr) return 0;
    // Type 13 writes nothing and leaves *length as the caller set it; that value is compared with
    // the capacity.
    if (type == 13) return *length <= capacity ? 1 : 0; // emits nothing
    static constexpr struct {
        DWORD type;
        WORD id;
    } kTypes[] = {{0, 6031}, {1, 6030}, {2, 6029}, {4, 6033},  {5, 6032},  {7, 6034},
                  {8, 6035}, {9, 6038}, {10, 6039}, {11, 6040}, {12, 6041}};
    for (const auto& t : kTypes)
        if (t.type == type) return EmitTemplate(h, capacity, buffer, length, t.id);
    return 0;
}

DIFM_API BOOL DifmGetEsc_e(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept {
    return EmitValue16(h, capacity, buffer, length, 6003, value);
}
DIFM_API BOOL DifmGetEsc_E(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept {
    return EmitValue16(h, capacity, buffer, length, 6012, value);
}
DIFM_API BOOL DifmGetEsc_n(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept {
    return EmitValue16(h, capacity, buffer, length, 6020, value);
}

DIFM_API BOOL DifmGetEsc_s(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value,
                           DWORD type) noexcept {
    // Only the low byte of type counts, so 257 selects the same template as 1.
    BYTE kind = static_cast<BYTE>(type);
    if (kind != 1 && kind != 2) return 0;
    WORD id = kind == 1 ? 6013 : 6014;
    if (!EmitTemplate(h, capacity, buffer, length, id)) return 0;
    if (value != 0) {
        // The template is already in the buffer; a non-zero value overwrites its bytes 4 and 5,
        // while a value of 0 leaves the template as it is.
        if (*length < 6) return 0; // the template has no place for the value
        tlx::StoreBE16(buffer + 4, value);
    }
    return 1;
}

DIFM_API BOOL DifmGetEsc_f(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, WORD value) noexcept {
    return EmitSimple(h, capacity, buffer, length, 6010, 2, [&](Emitter& out) { out.Le16(value); });
}

DIFM_API BOOL DifmGetEsc_F(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD value) noexcept {
    return EmitSimple(h, capacity, buffer, length, 6011, 6, [&](Emitter& out) {
        out.Le32(value);
        out.Zeros(2);
    });
}

DIFM_API BOOL DifmGetEsc_u(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, DWORD value,
                           DWORD type) noexcept {
    // The index is the type, from 1 to 6; entry 0 is never used.
    static constexpr WORD kIds[] = {0, 6006, 6009, 6005, 6008, 6004, 6007};
    if (type < 1 || type > 6) return 0;
    return EmitSimple(h, capacity, buffer, length, kIds[type], 4, [&](Emitter& out) { out.Be32(value); });
}

DIFM_API BOOL DifmGetEsc_z(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, const BYTE* type) noexcept {
    if (type == nullptr) return 0;
    WORD id = 0;
    switch (*type) {
    case 0: id = 6025; break;
    case 1: id = 6026; break;
    case 3: id = 6027; break;
    case 4: id = 6028; break;
    case 5: id = 6036; break;
    case 10: id = 6037; break;
    default: return 0;
    }
    // The digits are filled in only when the handle and the template exist. Otherwise EmitSimple
    // returns 0 before the lambda runs, so the unfilled array is never sent. Type 2 and values
    // other than those listed return 0.
    std::uint8_t digits[12];
    if (h != nullptr && difm::Template(h, id) && !DateTimeDigits(digits)) return 0;
    return EmitSimple(h, capacity, buffer, length, id, 22, [&](Emitter& out) {
        out.Put(digits, 12);
        out.Zeros(10);
    });
}

DIFM_API BOOL DifmGetEsc_p(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length, const void* devmode,
                           DWORD marginMode) noexcept {
    if (buffer == nullptr || devmode == nullptr) return 0;
    const auto* dm = static_cast<const std::uint8_t*>(devmode);
    // Without this driver's signature, the first 32 bytes are sent unchanged as the block.
    if (!IsOwnSignature(dm)) {
        // Not a device mode: a prepared 32-byte block, sent as it is.
        return EmitSimple(h, capacity, buffer, length, 6017, 32, [&](Emitter& out) { out.Put(dm, 32); });
    }
    std::uint8_t block[40];
    BuildPageSetup(dm, marginMode, block);
    return EmitSimple(h, capacity, buffer, length, 6017, 40, [&](Emitter& out) { out.Put(block, 40); });
}

DIFM_API BOOL DifmGetEsc_m(HDIFM h, DWORD capacity, BYTE* buffer, DWORD* length,
                           const DIFM_SETTING_PARAMS* params) noexcept {
    if (h == nullptr || params == nullptr || buffer == nullptr || length == nullptr) return 0;
    const DIFM_SETTING_PARAMS& p = *params;
    // The count is sent as given and is not compared with the number of sub-commands emitted.
    if (p.subCommandCount == 0) return 0;
    auto head = difm::Template(h, 6024);
    if (!head) return 0;
    std::uint64_t estimate = SettingEstimate(static_cast<std::uint32_t>(head->size), p);
    // On a shortfall against the estimate, nothing is written and *length holds the estimate.
    if (estimate > capacity) {
        *length = static_cast<DWORD>(estimate);
        return 0;
    }
    std::uint8_t dateTime[12] = {};
    // The clock is read only when date and time are requested, and a failure returns before
    // anything is written.
    if (p.dateTimePresent && !DateTimeDigits(dateTime)) return 0;
    Emitter out(buffer, capacity);
    out.Put(*head);
    out.Le16(p.subCommandCount);
    // A missing template or an impossible table returns 0 with *length unchanged, and the buffer
    // may already be partly written.
    if (!EmitSubCommands(h, p, dateTime, out)) return 0;
    // The estimate leaves the sub-command templates out; the whole command may still not fit.
    *length = static_cast<DWORD>(out.Length());
    return out.Fits() ? 1 : 0;
}
