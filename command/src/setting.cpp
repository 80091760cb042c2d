// Setting and utility commands of a device-mode transform: each kind is one short spool document
// of data type "RAW" holding the job header and the one command that carries the request.
#include "common/bytes.h"
#include "common/records.h"
#include "platform/spooler.h"
#include "transform.h"
#include "vkr57gd.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace tlx::gd {
namespace {

constexpr char16_t kSettingDocument[] = u"// *** Setting Command *** //";
constexpr char16_t kUtilityDocument[] = u"// *** Utility Command *** //";
constexpr DWORD kUtilityPaperId = 307;

enum class Shape {
    Control,       // job header, control command of `type`
    UtilityPage,   // job header, internal page of `type`, page set-up, copies, two end commands
    Setting,       // job header, setting command
    SettingAlone,  // setting command without a job header
};

struct Kind {
    DWORD kind;
    Shape shape;
    DWORD type; // control or internal page type; for setting shapes a value the builder reads
};

// Every kind this library issues. Setting kinds are filled by FillSetting below.
constexpr Kind kKinds[] = {
    {10, Shape::Control, 2},      {11, Shape::Control, 1},      {12, Shape::UtilityPage, 1},
    {13, Shape::UtilityPage, 3},  {14, Shape::UtilityPage, 0},  {15, Shape::Setting, 0},
    {16, Shape::Setting, 0},      {17, Shape::Setting, 0},      {19, Shape::Setting, 0},
    {20, Shape::Setting, 0},      {21, Shape::SettingAlone, 0}, {22, Shape::SettingAlone, 0x7201},
    {23, Shape::SettingAlone, 0x721B}, {24, Shape::Setting, 0}, {28, Shape::Control, 0},
    {29, Shape::UtilityPage, 4},  {31, Shape::Setting, 0},      {32, Shape::Control, 5},
    {33, Shape::Control, 4},      {34, Shape::Setting, 0},      {35, Shape::Setting, 0},
    {36, Shape::Setting, 0},      {37, Shape::Setting, 0},      {38, Shape::Setting, 0},
    {39, Shape::Setting, 0},      {40, Shape::Setting, 0},      {41, Shape::Setting, 0},
    {42, Shape::Setting, 0},      {45, Shape::Control, 7},      {46, Shape::Control, 8},
    {47, Shape::UtilityPage, 5},  {48, Shape::UtilityPage, 10}, {49, Shape::Control, 9},
    {50, Shape::Setting, 1},      {51, Shape::Setting, 2},      {52, Shape::Control, 10},
    {53, Shape::Setting, 0},      {54, Shape::Setting, 0},      {55, Shape::Setting, 1},
    {56, Shape::Setting, 2},      {57, Shape::Control, 11},     {58, Shape::Control, 12},
    {59, Shape::Setting, 0},      {60, Shape::Control, 13},
};

const Kind* FindKind(DWORD kind) {
    for (const Kind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// A printer data value of exactly `size` bytes; nothing when it is absent, shorter or longer (a
// value of another size is not the one this kind knows how to send).
std::optional<std::vector<BYTE>> ReadValue(HANDLE printer, const char16_t* name, DWORD size) {
    std::vector<BYTE> bytes(size, 0);
    DWORD type = 0, needed = 0;
    if (GetPrinterDataW(printer, name, &type, bytes.data(), size, &needed) != ERROR_SUCCESS || needed != size)
        return std::nullopt;
    return bytes;
}

std::optional<DWORD> ReadU32(HANDLE printer, const char16_t* name) {
    auto v = ReadValue(printer, name, 4);
    if (!v) return std::nullopt;
    return LoadLE32(v->data());
}

// Printer data a kind needs before its document starts; a kind whose values are missing sends
// nothing.
struct Inputs {
    BYTE special[3] = {};
    std::vector<BYTE> regPosition; // 12 bytes
    BYTE regPaperType = 0;
    DWORD cutStop = 0, cut = 0;
};

bool ReadInputs(HANDLE printer, DWORD kind, Inputs& in) {
    switch (kind) {
    case 17: {
        const char16_t* names[3] = {u"APUI_SPECIALSET", u"APUI_SPECIALSET_02", u"APUI_SPECIALSET_03"};
        for (int i = 0; i < 3; ++i) {
            auto v = ReadValue(printer, names[i], 1);
            if (!v) return false;
            in.special[i] = (*v)[0];
        }
        return true;
    }
    case 19: {
        auto pos = ReadValue(printer, u"APUI_REGPOSITION", 12);
        auto paperType = ReadValue(printer, u"APUI_REGPAPERTYPE", 1);
        if (!pos || !paperType) return false;
        in.regPosition = std::move(*pos);
        in.regPaperType = (*paperType)[0];
        return true;
    }
    case 21: {
        auto paperType = ReadValue(printer, u"APUI_REGPAPERTYPE", 1);
        if (!paperType) return false;
        in.regPaperType = (*paperType)[0];
        return true;
    }
    case 24: {
        auto stop = ReadU32(printer, u"APUI_DWCUTSTOPPOS");
        auto cut = ReadU32(printer, u"APUI_DWCUTPOS");
        if (!stop || !cut) return false;
        in.cutStop = *stop;
        in.cut = *cut;
        return true;
    }
    default: return true;
    }
}

// The setting command parameters of a setting kind. Values read once the document is open
// (sleep timer, tear-off value) come from the printer here.
void FillSetting(const CommandTransform& t, const Kind& k, const Inputs& in, DIFM_SETTING_PARAMS& p) {
    std::memset(&p, 0, sizeof p);
    p.subCommandCount = 1;
    switch (k.kind) {
    case 15:
        p.sleepTimerPresent = 1;
        p.sleepTimerValue = 255;
        break;
    case 16:
        p.subCommandCount = 2;
        p.sleepTimerPresent = 1;
        p.sleepTimerValue = ReadU32(t.printer, u"APUI_DWSLEEPTIMER").value_or(0);
        p.commitPresent = 1;
        break;
    case 17:
        p.subCommandCount = 2;
        p.specialSettingsPresent = 1;
        p.specialSetting1 = in.special[0];
        p.specialSetting2 = in.special[1];
        p.specialSetting3 = in.special[2];
        p.commitPresent = 1;
        break;
    case 19: {
        p.subCommandCount = 2;
        p.registrationPresent = 1;
        const BYTE* pos = in.regPosition.data();
        BYTE* reg = p.registrationData;
        reg[0] = in.regPaperType;
        reg[1] = pos[3];
        reg[2] = pos[0], reg[3] = pos[1], reg[4] = pos[2];
        reg[9] = pos[9];
        reg[10] = pos[6], reg[11] = pos[7], reg[12] = pos[8];
        p.commitPresent = 1;
        break;
    }
    case 20:
        // The reserve bytes size the command but are never sent: the count is the one
        // sub-command it carries (the printer waits for every sub-command a count announces).
        p.subCommandCount = 1;
        p.reserveBytes[0] = p.reserveBytes[1] = static_cast<BYTE>(t.callerValue);
        p.commitPresent = 1;
        break;
    case 21:
        p.regPaperTypePresent = 1;
        p.regPaperType = in.regPaperType;
        break;
    case 22:
    case 23: p.trailingValue = static_cast<WORD>(k.type); break;
    case 24:
        p.subCommandCount = 2;
        p.cutPositionPresent = 1;
        p.cutPosition[0] = static_cast<BYTE>(in.cutStop);
        p.cutPosition[1] = static_cast<BYTE>(in.cut);
        p.commitPresent = 1;
        break;
    case 31:
        p.tearOffSelector = '+';
        p.tearOffValue = ReadU32(t.printer, u"APUI_SPECIALTEAROFF").value_or(0);
        break;
    case 34: p.reserveBlockFlag = 1; break;
    case 42: p.tearOffSelector = '*'; break;
    case 50:
    case 51: p.flag7022 = static_cast<BYTE>(k.type); break;
    case 53: p.flag7023 = 1; break;
    case 54: p.flag7024 = 1; break;
    case 55:
    case 56: p.flag7025 = static_cast<BYTE>(k.type); break;
    case 59: p.flag7026 = 1; break;
    default: // 35 to 41: the kind itself is the mode selector character
        p.modeSelector = k.kind;
        p.modeValue = 0;
        break;
    }
}

// One spool document of commands. Every command is built in one command buffer whose length
// carries over from the previous command (a getter may add nothing). A document that is not
// ended whole is aborted: the printer never receives part of a request, and the printer handle
// is free for the next document.
class Document {
public:
    explicit Document(HANDLE printer) : printer_(printer) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() {
        if (open_) AbortPrinter(printer_);
    }

    bool Start(const char16_t* name) {
        DOC_INFO_1W info{const_cast<LPWSTR>(name), nullptr, const_cast<LPWSTR>(u"RAW")};
        open_ = StartDocPrinterW(printer_, 1, &info) != 0;
        return open_;
    }
    // Runs `getter(capacity, buffer, &length)` and writes what the buffer then holds.
    template <class Getter>
    bool Put(Getter&& getter) {
        return getter(kCommandBufferBytes, buffer_, &length_) && SpoolWrite(printer_, buffer_, length_);
    }
    bool End() {
        open_ = false;
        return EndDocPrinter(printer_) != FALSE;
    }

private:
    HANDLE printer_;
    bool open_ = false;
    BYTE buffer_[kCommandBufferBytes] = {};
    DWORD length_ = 0;
};

bool JobHeader(Document& doc, HDIFM dif) {
    return doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_K(dif, cap, buf, len); });
}

bool UtilityPage(CommandTransform& t, Document& doc, const Kind& k) {
    // The page set-up comes from a copy of the device mode whose one-plane set becomes four.
    std::vector<BYTE> devMode(t.devMode, t.devMode + devmode::kSize);
    if (LoadLE32(&devMode[devmode::kPlaneCount]) == 1) StoreLE32(&devMode[devmode::kPlaneCount], 4);
    const WORD level = static_cast<WORD>(DevModeU32(t, devmode::kAdjustLevel));
    const BYTE type = static_cast<BYTE>(k.type);
    HDIFM dif = t.dif;
    return JobHeader(doc, dif) &&
           doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_z(dif, cap, buf, len, &type); }) &&
           doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) {
               return DifmGetEsc_p(dif, cap, buf, len, devMode.data(), 1);
           }) &&
           doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_n(dif, cap, buf, len, 1); }) &&
           doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_s(dif, cap, buf, len, level, 1); }) &&
           doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_s(dif, cap, buf, len, level, 2); });
}

// Kind 48 first puts the printer's paper 307 into the caller's device mode (when the printer
// lists it); false when the paper list cannot be read.
bool TakeUtilityPaper(CommandTransform& t) {
    auto count = ReadU32(t.printer, u"APUI_PAPERNUM");
    if (!count) return false;
    if (*count == 0) return true;
    const std::uint64_t bytes = std::uint64_t{*count} * paper::kSize;
    DWORD type = 0, size = 0;
    if (GetPrinterDataW(t.printer, u"APUI_PAPERINFO", &type, nullptr, 0, &size) != ERROR_MORE_DATA || size < bytes)
        return false;
    std::vector<BYTE> papers(size);
    if (GetPrinterDataW(t.printer, u"APUI_PAPERINFO", &type, papers.data(), size, &size) != ERROR_SUCCESS) return false;
    for (std::uint64_t at = 0; at < bytes; at += paper::kSize) {
        if (LoadLE32(&papers[at + paper::kId]) != kUtilityPaperId) continue;
        std::memcpy(t.devMode + devmode::kCurrentPaper, &papers[at], paper::kSize);
        break;
    }
    return true;
}

} // namespace

bool IsSettingCommand(DWORD kind) { return FindKind(kind) != nullptr; }

namespace {

BOOL SendSetting(CommandTransform& t, const Kind* k, DWORD kind) {
    Inputs in;
    if (!ReadInputs(t.printer, kind, in)) return FALSE;
    if (kind == 48 && !TakeUtilityPaper(t)) return FALSE;

    Document doc(t.printer);
    if (!doc.Start(k->shape == Shape::UtilityPage ? kUtilityDocument : kSettingDocument)) return FALSE;
    HDIFM dif = t.dif;
    bool sent = false;
    switch (k->shape) {
    case Shape::Control:
        sent = JobHeader(doc, dif) && doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) {
                   return DifmGetEsc_c(dif, cap, buf, len, k->type);
               });
        break;
    case Shape::UtilityPage: sent = UtilityPage(t, doc, *k); break;
    case Shape::Setting:
    case Shape::SettingAlone: {
        if (k->shape == Shape::Setting && !JobHeader(doc, dif)) break;
        DIFM_SETTING_PARAMS params;
        FillSetting(t, *k, in, params);
        sent = doc.Put([&](DWORD cap, BYTE* buf, DWORD* len) { return DifmGetEsc_m(dif, cap, buf, len, &params); });
        break;
    }
    }
    const bool ended = sent && doc.End(); // a document not sent whole is aborted by `doc`
    return ended ? TRUE : FALSE;
}

} // namespace

BOOL SettingCommand(CommandTransform& t, DWORD kind) {
    const Kind* k = FindKind(kind);
    // A rendering transform's printer handle carries the job's own document.
    if (k == nullptr || t.instance != nullptr) return FALSE;
    const BOOL sent = SendSetting(t, k, kind);
    // The tear-off setting is reported as done whatever became of it.
    return kind == 42 ? TRUE : sent;
}

} // namespace tlx::gd

using namespace tlx::gd;

VKR57GD_API BOOL SetCommandTransformCallerValue(HCOMMANDTRANSFORM transform, DWORD value) noexcept {
    if (transform == nullptr || transform->instance != nullptr) return FALSE;
    transform->callerValue = value;
    return TRUE;
}
