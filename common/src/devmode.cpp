// The private device mode: defaults, validation and repair, and the merge rule.
#include "common/devmode.h"
#include "common/bytes.h"
#include "common/dif_mapping.h"
#include "common/printer_data.h"
#include "vkr57di.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tlx {
namespace {

using namespace devmode;

// Field access on a record.
std::int16_t I16(const std::uint8_t* r, std::size_t at) { return LoadLE16s(r + at); }
std::uint16_t U16(const std::uint8_t* r, std::size_t at) { return LoadLE16(r + at); }
std::uint32_t U32(const std::uint8_t* r, std::size_t at) { return LoadLE32(r + at); }
std::int32_t I32(const std::uint8_t* r, std::size_t at) { return LoadLE32s(r + at); }
void Set16(std::uint8_t* r, std::size_t at, std::uint32_t v) { StoreLE16(r + at, v); }
void Set32(std::uint8_t* r, std::size_t at, std::uint32_t v) { StoreLE32(r + at, v); }

void SetText(std::uint8_t* r, std::size_t at, std::size_t fieldBytes, const char16_t* text) {
    std::memset(r + at, 0, fieldBytes);
    for (std::size_t i = 0; text[i] != 0 && 2 * i + 2 < fieldBytes; ++i) Set16(r, at + 2 * i, text[i]);
}

std::uint8_t* CurrentPaper(std::uint8_t* r) { return r + kCurrentPaper; }

// dmFormName = the paper's name (both 64-byte fields hold at most 31 characters and a zero).
void SetFormName(std::uint8_t* r, const std::uint8_t* paperRecord) {
    std::memcpy(r + kFormName, paperRecord + paper::kName, 64);
    Set16(r, kFormName + 62, 0);
}

// Kind-8 papers report their size with the extension amounts (16-bit sums).
void AddExtensions(std::uint8_t* r) {
    const std::uint8_t* p = CurrentPaper(r);
    if (U32(p, paper::kKind) != 8) return;
    Set16(r, kPaperWidth, U16(r, kPaperWidth) + U32(p, paper::kRightExtension) + U32(p, paper::kLeftExtension));
    Set16(r, kPaperLength, U16(r, kPaperLength) + U32(p, paper::kExtraLength));
}

DWORD CurrentFields(HANDLE printer) {
    return kDefaultFields | (ReadNumber(printer, value::kScaling) != 0 ? DM_SCALE : 0);
}

// ---- resolution ----

// Repairs dmPrintQuality from the device's resolution list; false when the list or the default
// resolution cannot be read.
bool RepairResolution(std::uint8_t* r) {
    DifMapping dif;
    if (!dif) return false;
    const std::vector<Resolution> list = ReadResolutionList(dif.get());
    if (list.empty()) return false;
    std::uint8_t def[8] = {};
    if (DifmLoadDefValues(dif.get(), 1006, def, 8) < 8) return false;

    std::int16_t q = I16(r, kPrintQuality);
    std::int32_t chosen;
    if (q == -4 || q == -3) {
        chosen = list[std::min<std::size_t>(1, list.size() - 1)].first; // high and medium: the second entry
    } else if (q == -2 || q == -1) {
        chosen = list[0].first; // low and draft: the first
    } else {
        chosen = LoadLE32s(def);
        for (const Resolution& listed : list)
            if (listed.first == q) chosen = q;
    }
    Set16(r, kPrintQuality, static_cast<std::uint32_t>(chosen));
    if (I16(r, kYResolution) != I16(r, kPrintQuality)) Set16(r, kYResolution, U16(r, kPrintQuality));
    return true;
}

// ---- custom size ----

// a within n of b: equal, or n < b and |a - b| <= n (unsigned).
bool Within(std::uint32_t a, std::uint32_t b, std::uint32_t n) {
    if (a == b) return true;
    if (n == 0 || n >= b) return false;
    return (a > b ? a - b : b - a) <= n;
}

bool SomeStoredPaperHasSize(const std::vector<std::int32_t>& sizes, std::uint32_t w, std::uint32_t l) {
    for (std::size_t i = 0; i + 1 < sizes.size(); i += 2)
        if (Within(static_cast<std::uint32_t>(sizes[i]), w, 1) && Within(static_cast<std::uint32_t>(sizes[i + 1]), l, 1))
            return true;
    return false;
}

void Swap(std::uint8_t* r) {
    std::uint16_t w = U16(r, kPaperWidth), l = U16(r, kPaperLength);
    Set16(r, kPaperWidth, l);
    Set16(r, kPaperLength, w);
    std::uint32_t lock = U32(r, kOrientationLock);
    std::int16_t o = I16(r, kOrientation);
    Set16(r, kOrientation, (lock & 2) ? 1 : (lock & 4) ? 2 : (o == 1 ? 2 : 1));
}

// Custom size under an orientation lock: the public dimensions may arrive transposed.
void UntransposeCustomSize(std::uint8_t* r, HANDLE printer) {
    const std::uint8_t* p = CurrentPaper(r);
    std::uint32_t cw = U32(p, paper::kWidth), cl = U32(p, paper::kLength);
    std::uint32_t w = U16(r, kPaperWidth), l = U16(r, kPaperLength);
    bool asIs = Within(cw, w, 1) && Within(cl, l, 1);
    if (!asIs && Within(cl, w, 1) && Within(cw, l, 1)) {
        Swap(r);
        return;
    }
    // One read: the list may change while it is looked at.
    const std::vector<std::int32_t> sizes = StoredPaperSizeList(printer);
    if (!SomeStoredPaperHasSize(sizes, w, l) && SomeStoredPaperHasSize(sizes, l, w)) Swap(r);
}

struct Range {
    std::int64_t min, max;
};

// Limits of a custom size and its margins; signed arithmetic throughout, so that a negative or
// oversized value from the record is out of range rather than wrapping into it.
void CheckCustomSize(std::uint8_t* r, const std::uint8_t* reference) {
    std::uint8_t* p = CurrentPaper(r);
    const std::uint32_t kind = U32(p, paper::kKind);
    const bool label = kind >= 128 && kind <= 132;
    std::int64_t w = U16(r, kPaperWidth), l = U16(r, kPaperLength);
    std::int64_t top = I32(p, paper::kTopMargin), bottom = I32(p, paper::kBottomMargin);
    std::int64_t left = I32(p, paper::kLeftMargin), right = I32(p, paper::kRightMargin);

    // A paper of no width or length is never usable: for other kinds the minimum is 1.
    Range width{1, 0}, length{1, 0};
    Range mLeft{0, w - right - 30}, mRight{0, w - left - 30}, mTop{0, l - bottom - 30}, mBottom{0, l - top - 30};
    if (label) {
        width = {850, 1200};
        length = {(kind == 130 || kind == 132) ? 730 : 490, 3000};
        mLeft = {22, std::max<std::int64_t>(mLeft.max, 22)};
        mRight.max = std::max<std::int64_t>(mRight.max, 22);
        mTop = {15, std::max<std::int64_t>(mTop.max, 15)};
        mBottom = {15, std::max<std::int64_t>(mBottom.max, 15)};
        mRight.min = w > 1118 ? w - (U32(p, paper::kNarrowMarginFlag) ? 1098 : 1096) : 22;
    } else {
        mLeft = mRight = mTop = mBottom = {0, 0};
    }
    auto fit = [](std::int64_t v, Range range, std::int64_t fallback, bool checkMin) {
        return ((checkMin && v < range.min) || v > range.max) ? fallback : v;
    };
    w = fit(w, width, I32(reference, paper::kWidth), true);
    l = fit(l, length, I32(reference, paper::kLength), true);
    left = fit(left, mLeft, I32(reference, paper::kLeftMargin), true);
    right = fit(right, mRight, I32(reference, paper::kRightMargin), true);
    top = fit(top, mTop, I32(reference, paper::kTopMargin), true);
    bottom = fit(bottom, mBottom, I32(reference, paper::kBottomMargin), true);
    // Margins accepted against each other's incoming values must still leave a printable area.
    if (left + right + 30 > w || top + bottom + 30 > l) {
        left = I32(reference, paper::kLeftMargin), right = I32(reference, paper::kRightMargin);
        top = I32(reference, paper::kTopMargin), bottom = I32(reference, paper::kBottomMargin);
    }

    Set16(r, kPaperWidth, static_cast<std::uint32_t>(w));
    Set16(r, kPaperLength, static_cast<std::uint32_t>(l));
    Set32(p, paper::kWidth, static_cast<std::uint32_t>(w));
    Set32(p, paper::kLength, static_cast<std::uint32_t>(l));
    Set32(p, paper::kTopMargin, static_cast<std::uint32_t>(top));
    Set32(p, paper::kBottomMargin, static_cast<std::uint32_t>(bottom));
    Set32(p, paper::kLeftMargin, static_cast<std::uint32_t>(left));
    Set32(p, paper::kRightMargin, static_cast<std::uint32_t>(right));
    Set32(p, paper::kTag, U32(reference, paper::kTag));
    Set32(p, paper::kId, static_cast<std::uint32_t>(static_cast<std::int32_t>(I16(r, kPaperSize))));
    std::memcpy(p + paper::kName, reference + paper::kName, paper::kNameBytes);
    Set32(p, paper::kPrintableWidth, static_cast<std::uint32_t>(w - left - right));
    Set32(p, paper::kPrintableLength, static_cast<std::uint32_t>(l - top - bottom));
    SetFormName(r, p);
}

} // namespace

std::size_t DeclaredDevModeBytes(const std::uint8_t* record, std::size_t bufferSize) {
    if (record == nullptr || bufferSize < kDriverExtra + 2) return 0;
    std::size_t declared = std::size_t{U16(record, kDmSize)} + U16(record, kDriverExtra);
    return std::min({declared, kSize, bufferSize});
}

bool IsOwnDevMode(const std::uint8_t* r) {
    if (r == nullptr || U16(r, kDriverExtra) != kPrivateSize) return false;
    static constexpr char16_t kSignatureText[] = u"VKR57";
    for (int i = 0; i < 6; ++i)
        if (U16(r, kSignature + 2 * i) != kSignatureText[i]) return false;
    return true;
}

bool MakeDefaultDevMode(std::uint8_t* r) {
    if (r == nullptr) return false;
    DifMapping dif;
    if (!dif) return false;
    std::uint8_t id[4] = {};
    DifmLoadDefValues(dif.get(), 2030, id, 4);
    std::uint8_t paperRecord[paper::kSize] = {};
    DWORD paperId = LoadLE32(id);
    // The paper getter matches the low 16 bits of the id, and copies every paper for 0 there:
    // such an id names no paper (and the one-record buffer would not hold them all).
    if ((paperId & 0xFFFF) == 0 || DifmGetPaperInfo(dif.get(), paperRecord, paperId) == 0 ||
        U32(paperRecord, paper::kId) != paperId)
        return false;
    std::uint8_t res[8] = {};
    DifmLoadDefValues(dif.get(), 1006, res, 8);

    std::memset(r, 0, kSize);
    SetText(r, kDeviceName, 64, kModelName);
    Set16(r, kSpecVersion, 0x0401);
    Set16(r, kDriverVersion, 0x0500);
    Set16(r, kDmSize, kPublicSize);
    Set16(r, kDriverExtra, kPrivateSize);
    Set32(r, kFields, kDefaultFields);
    Set16(r, kOrientation, 1);
    Set16(r, kPaperSize, paperId);
    Set16(r, kPaperLength, U32(paperRecord, paper::kLength));
    Set16(r, kPaperWidth, U32(paperRecord, paper::kWidth));
    Set16(r, kScale, 100);
    Set16(r, kCopies, 1);
    Set16(r, kDefaultSource, 7);
    Set16(r, kPrintQuality, LoadLE32(res));
    Set16(r, kColor, 2);
    Set16(r, kDuplex, 1);
    Set16(r, kYResolution, LoadLE32(res + 4));
    Set16(r, kTTOption, 1);
    Set16(r, kCollate, DifmGetCollateInf(dif.get()));
    SetFormName(r, paperRecord);
    Set32(r, kPelsWidth, 649);
    Set32(r, kPelsHeight, 1074);
    Set32(r, kICMMethod, 1);
    Set32(r, kICMIntent, 2);
    Set32(r, kMediaType, 1);
    Set32(r, kDitherType, 2);

    SetText(r, kSignature, 16, u"VKR57");
    std::memcpy(CurrentPaper(r), paperRecord, paper::kSize);
    AddExtensions(r);
    Set32(r, kCustomPaperFresh, 1);
    Set32(r, kPlaneCount, 4);
    Set32(r, kColourModeSub, 2);
    Set32(r, kGammaIndex, 2);
    Set32(r, kHalftoneMode, 3);
    Set32(r, kMediaClass, 1);
    Set32(r, kColourOption, 255);
    r[kColourBytes] = 4, r[kColourBytes + 1] = 1, r[kColourBytes + 2] = 1;
    Set32(r, kSimulationTarget, 4);
    Set32(r, kColourSpare568, 1);
    Set32(r, kFavouriteIndex, 1);
    Set32(r, kPagesPerSheet, 1);
    Set32(r, 732, 1);
    Set32(r, 736, 1);
    Set32(r, kOverlayMode, 2);
    Set32(r, kOverlaySub, 2);
    Set32(r, kMediaId, 1);

    // The number of papers of the printer installed under the model's name, if there is one.
    HANDLE printer = nullptr;
    if (OpenPrinterW(kModelName, &printer, nullptr)) {
        Set32(r, kPaperCount, ReadNumber(printer, value::kPaperNum));
        ClosePrinter(printer);
    }
    DWORD nameBytes = 0;
    DifmGetRealDataStr(dif.get(), 4713, nullptr, &nameBytes);
    std::vector<std::uint8_t> name(nameBytes + 2, 0);
    DifmGetRealDataStr(dif.get(), 4713, reinterpret_cast<WCHAR*>(name.data()), &nameBytes);
    std::memcpy(r + kFavouriteName, name.data(), std::min<std::size_t>(nameBytes, 126));
    return true;
}

bool ValidateDevMode(std::uint8_t* r, HANDLE printer) {
    if (!IsOwnDevMode(r)) return false;
    // The record is this driver's 1384 bytes whatever public size it declares: stores and copies
    // that go by the declared size must take exactly those.
    Set16(r, kDmSize, kPublicSize);

    DWORD paperCount = 0;
    {
        DifMapping dif;
        if (!dif) return false;
        std::int16_t limit = static_cast<std::int16_t>(DifmGetCopiesInf(dif.get()));
        if (I16(r, kCopies) > limit) Set16(r, kCopies, static_cast<std::uint16_t>(limit));
        if (I16(r, kCopies) < 1) Set16(r, kCopies, 1);
        if (!ReadPaperList(printer, &paperCount)) paperCount = 0;
    }

    Set32(r, kICMMethod, U32(r, kIcmOn) != 0 ? 2 : 1);
    if (ReadNumber(printer, value::kScaling) != 0) Set32(r, kFields, U32(r, kFields) | DM_SCALE);
    if (I16(r, kPaperSize) == 0 || !(U32(r, kFields) & DM_PAPERSIZE)) return false;
    Set32(r, kPaperCount, paperCount);
    if (U32(r, kFavouriteIndex) >= 12) Set32(r, kFavouriteIndex, 1);

    if (!RepairResolution(r)) return false;

    std::uint32_t lock = U32(r, kOrientationLock);
    if (lock & 2) Set16(r, kOrientation, 1);
    else if (lock & 4) Set16(r, kOrientation, 2);

    auto list = ReadPaperList(printer, &paperCount);
    if (!list) return false;
    Set16(r, kColor, 2);

    auto findById = [&](std::int32_t id) -> const std::uint8_t* {
        for (DWORD i = 0; i < paperCount; ++i) {
            const std::uint8_t* rec = list->data() + i * paper::kSize;
            if (I32(rec, paper::kId) == id) return rec;
        }
        return nullptr;
    };
    const std::uint8_t* found = findById(I16(r, kPaperSize));
    if (found == nullptr) return false;

    std::uint8_t* current = CurrentPaper(r);
    if ((lock & 6) && U32(found, paper::kWidth) == U32(current, paper::kLength) &&
        U32(found, paper::kLength) == U32(current, paper::kWidth)) {
        if (const std::uint8_t* same = findById(I32(current, paper::kId))) {
            Set16(r, kPaperSize, U32(current, paper::kId));
            found = same;
        }
    }
    if (static_cast<std::int32_t>(I16(r, kPaperSize)) != I32(current, paper::kId))
        std::memcpy(current, found, paper::kSize);

    const std::uint32_t fields = U32(r, kFields);
    const bool custom = I16(r, kPaperSize) == static_cast<std::int16_t>(paper::kCustomSizeId);
    const bool lengthBit = fields & DM_PAPERLENGTH, widthBit = fields & DM_PAPERWIDTH;
    if (custom && lengthBit && widthBit) {
        if (lock & 6) UntransposeCustomSize(r, printer);
        CheckCustomSize(r, found);
    } else if (!custom) {
        std::memcpy(current, found, paper::kSize);
        SetFormName(r, found);
        Set16(r, kPaperSize, U32(found, paper::kId));
        Set16(r, kPaperLength, U32(found, paper::kLength));
        Set16(r, kPaperWidth, U32(found, paper::kWidth));
    } else {
        // A custom size without both size fields: the public size follows the record's own when
        // neither is given, and stays as it is with one. Either way the record's size and margins
        // came from outside, so they pass the same limits.
        if (!lengthBit && !widthBit) {
            Set16(r, kPaperLength, U32(current, paper::kLength));
            Set16(r, kPaperWidth, U32(current, paper::kWidth));
        }
        CheckCustomSize(r, found);
    }
    AddExtensions(r);
    Set32(r, kFields, CurrentFields(printer));
    return true;
}

namespace {

// The device mode of printer information `level` (2: the printer's default, 9: the calling
// user's own), copied for the bytes it declares.
bool CopyStoredDevMode(HANDLE printer, DWORD level, std::uint8_t* record, DWORD* sizeOut) {
    if (record == nullptr) return false;
    const std::size_t header = level == 2 ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_9W);
    DWORD needed = 0;
    GetPrinterW(printer, level, nullptr, 0, &needed);
    if (needed < header) return false;
    std::vector<std::uint8_t> buf(needed);
    if (!GetPrinterW(printer, level, buf.data(), needed, &needed)) return false;
    const void* pDevMode = level == 2 ? reinterpret_cast<const PRINTER_INFO_2W*>(buf.data())->pDevMode
                                      : reinterpret_cast<const PRINTER_INFO_9W*>(buf.data())->pDevMode;
    const auto* dm = static_cast<const std::uint8_t*>(pDevMode);
    if (dm == nullptr || dm < buf.data() || dm >= buf.data() + buf.size()) return false;
    std::size_t available = static_cast<std::size_t>(buf.data() + buf.size() - dm);
    std::size_t bytes = DeclaredDevModeBytes(dm, available);
    std::memset(record, 0, kSize);
    std::memcpy(record, dm, bytes);
    if (sizeOut) *sizeOut = static_cast<DWORD>(kSize);
    return bytes > 0;
}

} // namespace

bool GetUserDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut) {
    return CopyStoredDevMode(printer, 9, record, sizeOut);
}

bool GetPrinterDefaultDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut) {
    return CopyStoredDevMode(printer, 2, record, sizeOut);
}

bool GetPrinterDevMode(HANDLE printer, std::uint8_t* record, DWORD* sizeOut) {
    if (record == nullptr) return false;
    // The user's record is checked on a copy: the caller gets it as stored, and repairs it itself.
    std::uint8_t user[kSize], check[kSize];
    if (GetUserDevMode(printer, user, nullptr)) {
        std::memcpy(check, user, kSize);
        if (ValidateDevMode(check, printer)) {
            std::memcpy(record, user, kSize);
            if (sizeOut) *sizeOut = static_cast<DWORD>(kSize);
            return true;
        }
    }
    return GetPrinterDefaultDevMode(printer, record, sizeOut);
}

namespace {

// StartingDevMode into a record of its own; nothing when not even the defaults can be made.
std::optional<DevModeSource> StartFrom(HANDLE printer, std::uint8_t* record) {
    std::uint8_t work[kSize];
    if (GetUserDevMode(printer, work, nullptr) && ValidateDevMode(work, printer)) {
        std::memcpy(record, work, kSize);
        return DevModeSource::User;
    }
    if (GetPrinterDefaultDevMode(printer, work, nullptr) && ValidateDevMode(work, printer)) {
        std::memcpy(record, work, kSize);
        return DevModeSource::Printer;
    }
    std::memset(work, 0, kSize);
    if (!MakeDefaultDevMode(work)) return std::nullopt;
    std::memcpy(record, work, kSize);
    return DevModeSource::Driver;
}

} // namespace

DevModeSource StartingDevMode(HANDLE printer, std::uint8_t* record) {
    return StartFrom(printer, record).value_or(DevModeSource::Driver);
}

bool ResolveDevMode(HANDLE printer, const std::uint8_t* input, std::size_t inputSize, std::uint8_t* output,
                    DWORD modeBits) {
    if (output == nullptr) return false;
    std::uint8_t work[kSize];
    std::size_t inputBytes = DeclaredDevModeBytes(input, inputSize);
    if (inputBytes > 0) {
        std::memset(work, 0, kSize);
        std::memcpy(work, input, inputBytes);
        if (ValidateDevMode(work, printer)) {
            std::memcpy(output, work, kSize);
            return true;
        }
    }
    if (!StartFrom(printer, work)) return false;
    // A foreign or unusable record still says which way up the user wants the page.
    if (inputBytes >= kOrientation + 2 && (modeBits & DM_MODIFY) && (U32(input, kFields) & DM_ORIENTATION)) {
        std::int16_t o = I16(input, kOrientation);
        if (o == 1 || o == 2) Set16(work, kOrientation, static_cast<std::uint16_t>(o));
    }
    std::memcpy(output, work, kSize);
    return true;
}

} // namespace tlx
