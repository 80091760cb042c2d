// Generic item readers, capability lists and values, the paper and media tables, and texts.
#include "common/bytes.h"
#include "common/records.h"
#include "items.h"

#include <algorithm>
#include <cstring>

using difm::Item;
using difm::Range;
using difm::View;

namespace {

// ---- generic item readers ----

DWORD ReadRecord(HDIFM h, WORD id, DWORD record, void* buffer, DWORD length) {
    // Returns the number of bytes copied, with 0 for a null handle, a null buffer, a missing item
    // or an empty record.
    if (h == nullptr || buffer == nullptr) return 0;
    // Cleared first, so that a caller who does not check the result never sees stale bytes.
    std::memset(buffer, 0, length);
    // For lists `record` picks one record. Other ranges give content only for record 0, and
    // reserved and media items never give any.
    auto item = difm::Resolve(h, id);
    if (!item) return 0;
    View content = difm::ItemContent(*item, record);
    // Never more than the caller's buffer holds.
    DWORD n = static_cast<DWORD>(std::min<std::size_t>(content.size, length));
    if (n) std::memcpy(buffer, content.data, n);
    return n;
}

// ---- capability lists ----

std::optional<Item> ListItem(HDIFM h, WORD id) {
    // Only list items pass, so a text or template id given to a list reader reads as missing.
    auto item = difm::Resolve(h, id);
    if (!item || item->range != Range::List) return std::nullopt;
    return item;
}

DWORD CopyList(HDIFM h, WORD id, void* buffer) {
    auto item = ListItem(h, id);
    if (!item) return 0;
    if (buffer != nullptr) {
        // The buffer must hold count × size bytes, the whole record block after the 12-byte list
        // header.
        std::size_t bytes = static_cast<std::size_t>(item->count) * item->size;
        std::memset(buffer, 0, bytes);
        if (bytes) std::memcpy(buffer, item->bytes.data + 12, bytes);
    }
    // The count is returned whether or not a buffer was given, so a call with a null buffer tells
    // the caller how many records to make room for.
    return item->count;
}

DWORD ScalarValue(HDIFM h, WORD id) {
    auto item = ListItem(h, id);
    // Zero doubles as "missing": an absent list, one with no records, or records shorter than a
    // 32-bit word all give 0.
    if (!item || item->count == 0 || item->size < 4) return 0;
    return item->bytes.U32(12);
}

DWORD PackedExtent(HDIFM h, WORD id) {
    auto item = ListItem(h, id);
    if (!item || item->count == 0 || item->size < 8) return 0;
    DWORD width = item->bytes.U32(12), length = item->bytes.U32(16);
    // Length goes to the high 16 bits and width to the low 16; width 2100 and length 2970 give
    // 2970 × 65536 + 2100 = 194644020. A width above 0xFFFF spills into the length bits.
    return length * 65536u + width;
}

// ---- papers ----

difm::RecordTable Papers(HDIFM h) {
    // Records are the entries whose offsets point at a whole record inside the papers section.
    return difm::RecordTable(h->SectionView(difm::kPapers), tlx::paper::kSize);
}

// Papers the readers consider: the first paper-count records of the table.
DWORD PaperCount(HDIFM h, const difm::RecordTable& table) {
    // The stored paper count may exceed the usable records, so the minimum keeps every reader
    // within records that lie inside the section.
    return std::min(h->paperCount, table.Usable());
}

// Works on the caller's copy of a record, never on the mapped section.
void FixUpPaper(std::uint8_t* r) {
    using namespace tlx::paper;
    std::int32_t top = tlx::LoadLE32s(r + kTopMargin), bottom = tlx::LoadLE32s(r + kBottomMargin);
    std::int32_t left = tlx::LoadLE32s(r + kLeftMargin), right = tlx::LoadLE32s(r + kRightMargin);
    // Only ever sets the borderless flag; a record already flagged stays flagged even with
    // margins.
    if (top == 0 && bottom == 0 && left == 0 && right == 0) tlx::StoreLE32(r + kBorderless, 1);
    std::uint32_t width = tlx::LoadLE32(r + kWidth), length = tlx::LoadLE32(r + kLength);
    // Printable size is the paper size less both margins; width 2100 with left and right margins
    // of 50 gives 2000.
    tlx::StoreLE32(r + kPrintableWidth, width - static_cast<std::uint32_t>(right) - static_cast<std::uint32_t>(left));
    tlx::StoreLE32(r + kPrintableLength, length - static_cast<std::uint32_t>(bottom) - static_cast<std::uint32_t>(top));
}

std::uint32_t PaperId(const std::uint8_t* record) { return tlx::LoadLE32(record + tlx::paper::kId); }

// ---- texts ----

std::optional<Item> TextItem(HDIFM h, WORD id, Range range) {
    auto item = difm::Resolve(h, id);
    // An id that resolves to a different text range, such as a string id asked for as a message,
    // reads as missing.
    if (!item || item->range != range) return std::nullopt;
    return item;
}

void SetLength(DWORD* out, DWORD value) {
    if (out) *out = value;
}

BOOL ReadMessage(HDIFM h, WORD id, WCHAR* first, DWORD* firstLength, WCHAR* second,
                 DWORD* secondLength, DWORD* styleA, DWORD* styleB) {
    if (h == nullptr) return 0;
    auto item = TextItem(h, id, Range::Message);
    // Both lengths become S bytes when the message exists and 0 when it does not.
    DWORD s = item ? item->size : 0;
    SetLength(firstLength, s);
    SetLength(secondLength, s);
    // A missing message still returns 1 with both lengths 0. Null text buffers turn the call into
    // a length query.
    if (!item || first == nullptr || second == nullptr) return 1;
    const std::uint8_t* text = item->bytes.data + 8;
    // Each text buffer gets exactly S bytes: the first text from the content start, the second
    // from S bytes further on, and the style words follow at 2 × S.
    std::memset(first, 0, s);
    std::memcpy(first, text, s);
    std::memset(second, 0, s);
    std::memcpy(second, text + s, s);
    *styleA = tlx::LoadLE32(text + 2 * static_cast<std::size_t>(s));
    *styleB = tlx::LoadLE32(text + 2 * static_cast<std::size_t>(s) + 4);
    return 1;
}

} // namespace

// ---- generic item readers ----

DIFM_API DWORD DifmLoadRegData(HDIFM h, WORD id, void* buffer, DWORD length) noexcept {
    // Always reads record 0, so on a list only the first record comes back.
    return ReadRecord(h, id, 0, buffer, length);
}
// The only generic reader that takes a record index, which matters only for list items.
DIFM_API DWORD DifmLoadValues(HDIFM h, WORD id, DWORD record, void* buffer, DWORD length) noexcept {
    return ReadRecord(h, id, record, buffer, length);
}
DIFM_API DWORD DifmLoadDefValues(HDIFM h, WORD id, void* buffer, DWORD length) noexcept {
    return ReadRecord(h, id, 0, buffer, length);
}

// ---- capability lists ----

DIFM_API DWORD DifmGetBinNamesInf(HDIFM h, void* b) noexcept { return CopyList(h, 1000, b); }
// Each list reader is CopyList on a fixed capability or settings id, returning the record count
// and filling the buffer when one is given.
DIFM_API DWORD DifmGetBinsInf(HDIFM h, void* b) noexcept { return CopyList(h, 1001, b); }
DIFM_API DWORD DifmGetEnumResolutionsInf(HDIFM h, void* b) noexcept { return CopyList(h, 1006, b); }
DIFM_API DWORD DifmGetMaxExtentInf(HDIFM h, void* b) noexcept { return CopyList(h, 1009, b); }
DIFM_API DWORD DifmGetMediaReadyInf(HDIFM h, void* b) noexcept { return CopyList(h, 1010, b); }
DIFM_API DWORD DifmGetMinExtentInf(HDIFM h, void* b) noexcept { return CopyList(h, 1011, b); }
DIFM_API DWORD DifmGetNupInf(HDIFM h, void* b) noexcept { return CopyList(h, 1012, b); }
DIFM_API DWORD DifmGetPersonalityInf(HDIFM h, void* b) noexcept { return CopyList(h, 1019, b); }
DIFM_API DWORD DifmGetColorMophingInf(HDIFM h, void* b) noexcept { return CopyList(h, 2032, b); }
DIFM_API DWORD DifmGetColorMophingMcc3Inf(HDIFM h, void* b) noexcept { return CopyList(h, 2033, b); }
DIFM_API DWORD DifmGetTargetTypeInf(HDIFM h, void* b) noexcept { return CopyList(h, 2034, b); }
DIFM_API DWORD DifmGetGammaMcc3Inf(HDIFM h, void* b) noexcept { return CopyList(h, 2035, b); }
DIFM_API DWORD DifmGetCurveMcc3Inf(HDIFM h, void* b) noexcept { return CopyList(h, 2036, b); }
DIFM_API DWORD DifmGetMatchingMcc3Inf(HDIFM h, void* b) noexcept { return CopyList(h, 2037, b); }
DIFM_API DWORD DifmGetGammaInf(HDIFM h, void* b) noexcept { return CopyList(h, 2038, b); }
DIFM_API DWORD DifmGetResolutionInf(HDIFM h, void* b) noexcept { return CopyList(h, 2039, b); }

DIFM_API void DifmGetFileDependenciesInf(HDIFM h, void* buffer) noexcept {
    // The caller cannot learn the list's size through this call, so it gets exactly the one
    // record it is told to expect.
    // A list without records says nothing about its record size, so nothing is written then.
    auto item = ListItem(h, 1007);
    if (!item || buffer == nullptr || item->count == 0) return;
    // Exactly one record's size in bytes is written, however many records the list holds.
    std::memset(buffer, 0, item->size);
    std::memcpy(buffer, item->bytes.data + 12, item->size);
}

// ---- capability values ----

DIFM_API DWORD DifmGetCollateInf(HDIFM h) noexcept { return ScalarValue(h, 1002); }
DIFM_API DWORD DifmGetColorDeviceInf(HDIFM h) noexcept { return ScalarValue(h, 1003); }
DIFM_API DWORD DifmGetCopiesInf(HDIFM h) noexcept { return ScalarValue(h, 1004); }
DIFM_API DWORD DifmGetDuplexInf(HDIFM h) noexcept { return ScalarValue(h, 1005); }
DIFM_API DWORD DifmGetManufacturerInf(HDIFM h) noexcept { return ScalarValue(h, 1008); }
DIFM_API DWORD DifmGetOrientationInf(HDIFM h) noexcept { return ScalarValue(h, 1013); }
DIFM_API DWORD DifmGetTrueTypeInf(HDIFM h) noexcept { return ScalarValue(h, 1014); }
DIFM_API DWORD DifmGetStapleInf(HDIFM h) noexcept { return ScalarValue(h, 1015); }
DIFM_API DWORD DifmGetPrintRateUnitInf(HDIFM h) noexcept { return ScalarValue(h, 1016); }
DIFM_API DWORD DifmGetPrintRateInf(HDIFM h) noexcept { return ScalarValue(h, 1017); }
DIFM_API DWORD DifmGetPrintRatePPMInf(HDIFM h) noexcept { return ScalarValue(h, 1018); }
DIFM_API DWORD DifmGetPrinterMemInf(HDIFM h) noexcept { return ScalarValue(h, 1020); }
// Reads the first record of the same list that DifmGetMaxExtentInf copies whole, packed into one
// word.
DIFM_API DWORD DifmGetDeviceCapsMaxExtentInf(HDIFM h) noexcept { return PackedExtent(h, 1009); }
DIFM_API DWORD DifmGetDeviceCapsMinExtentInf(HDIFM h) noexcept { return PackedExtent(h, 1011); }

// ---- papers ----

DIFM_API DWORD DifmGetPaperCnt(HDIFM h) noexcept { return h ? h->paperCount : 0; }

// `id` selects the mode by its low 16 bits: 0 copies every paper, and anything else looks for the
// paper with that id.
DIFM_API DWORD DifmGetPaperInfo(HDIFM h, void* records, DWORD id) noexcept {
    if (h == nullptr) return 0;
    auto table = Papers(h);
    DWORD count = PaperCount(h, table);
    // A null buffer makes this a count query and returns the stored paper count.
    if (records == nullptr) return h->paperCount;
    auto* out = static_cast<std::uint8_t*>(records);
    std::uint32_t wanted = id & 0xFFFF;
    for (DWORD i = 0; i < count; ++i) {
        // With a wanted id every record is copied into the first slot in turn until one matches.
        // If none matches, that slot holds the last record copied, without fix-up.
        std::uint8_t* slot = wanted == 0 ? out + i * tlx::paper::kSize : out;
        std::memcpy(slot, table.Record(i), tlx::paper::kSize);
        if (wanted == 0) {
            FixUpPaper(slot);
        } else if (PaperId(slot) == wanted) {
            FixUpPaper(slot);
            break;
        }
    }
    // The stored count is returned even when fewer records were usable and copied.
    return h->paperCount;
}

DIFM_API DWORD DifmGetPaperNamesInf(HDIFM h, void* buffer) noexcept {
    if (h == nullptr) return 0;
    auto table = Papers(h);
    if (buffer != nullptr) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        // Output slots are 128 bytes apart, but only the 64 name bytes of each record are copied,
        // so the rest of each slot keeps what the caller put there.
        for (DWORD i = 0; i < PaperCount(h, table); ++i)
            std::memcpy(out + 128 * i, table.Record(i) + tlx::paper::kName, 64);
    }
    return h->paperCount;
}

// Paper ids are written as 16-bit values, so any higher bits of a stored id are dropped.
DIFM_API DWORD DifmGetPapersInf(HDIFM h, WORD* buffer) noexcept {
    if (h == nullptr) return 0;
    auto table = Papers(h);
    if (buffer != nullptr)
        for (DWORD i = 0; i < PaperCount(h, table); ++i)
            buffer[i] = static_cast<WORD>(PaperId(table.Record(i)));
    return h->paperCount;
}

// Each paper takes 8 output bytes: width, then length, copied raw from the record.
DIFM_API DWORD DifmGetPaperSizeInf(HDIFM h, void* buffer) noexcept {
    if (h == nullptr) return 0;
    auto table = Papers(h);
    if (buffer != nullptr) {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (DWORD i = 0; i < PaperCount(h, table); ++i) {
            std::memcpy(out + 8 * i, table.Record(i) + tlx::paper::kWidth, 4);
            std::memcpy(out + 8 * i + 4, table.Record(i) + tlx::paper::kLength, 4);
        }
    }
    return h->paperCount;
}

DIFM_API DWORD DifmGetPaperIndex(HDIFM h, DWORD id) noexcept {
    if (h == nullptr) return 0;
    auto table = Papers(h);
    for (DWORD i = 0; i < PaperCount(h, table); ++i)
        if (PaperId(table.Record(i)) == (id & 0xFFFF)) return i;
    // Both a match at index 0 and no match at all give 0.
    return 0;
}

// ---- media ----

DIFM_API DWORD DifmGetMediaDataCnt(HDIFM h) noexcept {
    if (h == nullptr) return 0;
    // Counts records whose first 32-bit word is non-zero, the same test DifmGetMediaData uses to
    // skip records, so the two calls agree.
    return difm::RecordTable(h->SectionView(difm::kMedia), tlx::media::kSize).CountNonZeroKeys(0);
}

DIFM_API DWORD DifmGetMediaData(HDIFM h, void* buffer) noexcept {
    if (h == nullptr || buffer == nullptr) return 0;
    difm::RecordTable table(h->SectionView(difm::kMedia), tlx::media::kSize);
    // Used records go to consecutive slots: the caller sizes the buffer by the count.
    auto* out = static_cast<std::uint8_t*>(buffer);
    DWORD n = 0;
    for (DWORD i = 0; i < table.Usable(); ++i) {
        // Records whose leading word is zero are skipped, not copied as empty slots.
        if (tlx::LoadLE32(table.Record(i)) == 0) continue;
        std::memcpy(out + tlx::media::kSize * n++, table.Record(i), tlx::media::kSize);
    }
    return n;
}

// ---- texts ----

DIFM_API BOOL DifmGetRealDataStr(HDIFM h, WORD id, WCHAR* buffer, DWORD* length) noexcept {
    // Only a null handle or a null length pointer gives 0. A missing string still returns 1 with a
    // length of 0.
    if (h == nullptr || length == nullptr) return 0;
    auto item = TextItem(h, id, Range::String);
    *length = item ? item->size : 0;
    if (item && buffer != nullptr) {
        // The buffer receives exactly S bytes, taken from after the 8-byte text header.
        std::memset(buffer, 0, item->size);
        std::memcpy(buffer, item->bytes.data + 8, item->size);
    }
    return 1;
}

DIFM_API BOOL DifmGetRealDataMsg(HDIFM h, WORD id, WCHAR* text, DWORD* textLength, WCHAR* caption,
                                 DWORD* captionLength, WORD* style) noexcept {
    DWORD a = 0, b = 0;
    BOOL ok = ReadMessage(h, id, text, textLength, caption, captionLength, &a, &b);
    // The message is resolved again so that `style` is written only when it exists; otherwise the
    // caller's value stays as it was.
    if (ok && text && caption && style && TextItem(h, id, Range::Message))
        *style = static_cast<WORD>((a & 0xFFFF) | (b & 0xFFFF));
    return ok;
}

DIFM_API BOOL DifmGetRealDataSM(HDIFM h, WORD id, WCHAR* first, DWORD* firstLength, WCHAR* second,
                                DWORD* secondLength, WORD* valueA, WORD* valueB) noexcept {
    DWORD a = 0, b = 0;
    BOOL ok = ReadMessage(h, id, first, firstLength, second, secondLength, &a, &b);
    if (ok && first && second && TextItem(h, id, Range::Message)) {
        // The values cross over: valueA takes the second style word and valueB the first, each cut
        // to 16 bits and each written only when its pointer is given.
        if (valueA) *valueA = static_cast<WORD>(b);
        if (valueB) *valueB = static_cast<WORD>(a);
    }
    return ok;
}
