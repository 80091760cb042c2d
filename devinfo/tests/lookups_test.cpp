// Capability, paper, media and text lookups and the generic item readers, including damaged items.
#include "common/bytes.h"
#include "common/records.h"
#include "difm_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tlxtest;

namespace {

// Tests the device-information lookups of a loaded library, reached through the `DifmApi` table,
// against files assembled in memory by `DifBuilder`. Each test builds a file, has `Map` write it
// to the shared copy and map it, then calls getters on the returned handle and checks both the
// return values and the exact bytes written into caller buffers. Buffers are pre-filled with 0xEE
// or 0xEEEE so a check can prove which bytes a getter left untouched. The damaged-item test
// rewrites one section of a built file before mapping it, so each getter must answer as if the
// item were absent.
class Lookups : public ::testing::Test {
protected:
    // Every test reads through the shared copy, so a failed load stops the test here before any
    // getter runs.
    void SetUp() override { ASSERT_TRUE(SharedCopy().Loaded()); }
    // Writes the file and maps it.
    HDIFM Map(const DifBuilder& b) {
        // The data must be written before the `Mapping` is constructed, so the new mapping sees
        // this file rather than the previous one.
        SharedCopy().WriteData(b.Build());
        // Assigning a new `Mapping` destroys the one from an earlier `Map` call in the same test,
        // so only the most recent handle stays usable.
        mapping_ = std::make_unique<Mapping>(api);
        return mapping_->get();
    }
    // Bound once per fixture to the shared copy's function table, which all tests and lambdas
    // below call through.
    const DifmApi& api = SharedCopy().api();

private:
    // Owns the current mapping so the handle returned by `Map` stays valid until the test ends or
    // `Map` is called again.
    std::unique_ptr<Mapping> mapping_;
};

// Reads the little-endian 32-bit value starting at byte offset `at`, which here is a record-field
// constant or a multiple of a slot size.
std::uint32_t U32At(const Bytes& b, std::size_t at) { return GetLE32(&b[at]); }

// Records keep the order of `papers`, and tests rely on these positions, for example record 1
// being the second spec.
DifBuilder PaperFile(std::vector<PaperSpec> papers) {
    std::vector<Bytes> records;
    for (const auto& p : papers) records.push_back(PaperRecord(p));
    DifBuilder b;
    b.Papers(records);
    return b;
}

} // namespace

TEST_F(Lookups, PaperCountSkipsEmptyRecordsAndReadersStopAtIt) {
    // Identifiers 9, 0, 11: two papers, and the readers consider records 0 and 1 only.
    HDIFM h = Map(PaperFile({{.id = 9, .name = u"A4"}, {.id = 0}, {.id = 11, .name = u"A5"}}));
    ASSERT_NE(h, nullptr);
    // The count is 2 although three records exist, because the zero-identifier record in the
    // middle ends the count.
    EXPECT_EQ(api.DifmGetPaperCnt(h), 2u);
    // The 0xEEEE sentinel in slot 2 shows the reader writes exactly count entries, here the
    // records with identifiers 9 and 0.
    WORD ids[3] = {0xEEEE, 0xEEEE, 0xEEEE};
    EXPECT_EQ(api.DifmGetPapersInf(h, ids), 2u);
    EXPECT_EQ(ids[0], 9);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], 0xEEEE);
    // Index 0 is both the first record's index and the no-match answer, so this check only shows
    // that 11 is not found.
    EXPECT_EQ(api.DifmGetPaperIndex(h, 11), 0u); // record 2 is beyond the paper count
}

TEST_F(Lookups, PaperIdentifiersIndexAndInfo) {
    HDIFM h = Map(PaperFile({{.id = 9, .name = u"A4", .width = 2100, .length = 2970, .printableWidth = 1, .printableLength = 2},
                             {.id = 11, .name = u"A5", .width = 1480, .length = 2100, .top = 40, .bottom = 50, .left = 60,
                              .right = 70, .printableWidth = 5, .printableLength = 6},
                             {.id = 0}}));
    ASSERT_NE(h, nullptr);
    WORD ids[2] = {};
    EXPECT_EQ(api.DifmGetPapersInf(h, ids), 2u);
    EXPECT_EQ(ids[0], 9);
    EXPECT_EQ(ids[1], 11);
    struct {
        DWORD id, index;
    } indexCases[] = {{11, 1}, {9, 0}, {70, 0}, {0x1000B, 1}};
    for (auto c : indexCases) EXPECT_EQ(api.DifmGetPaperIndex(h, c.id), c.index) << c.id;

    Bytes rec(tlx::paper::kSize);
    // The return value is the paper count, whether the buffer is null or filled.
    EXPECT_EQ(api.DifmGetPaperInfo(h, nullptr, 11), 2u);
    EXPECT_EQ(api.DifmGetPaperInfo(h, rec.data(), 11), 2u);
    EXPECT_EQ(U32At(rec, tlx::paper::kId), 11u);
    // On a match the printable width is recomputed as width minus left and right margins, 1480 −
    // 60 − 70 = 1350, replacing the stored 5.
    EXPECT_EQ(U32At(rec, tlx::paper::kPrintableWidth), 1480u - 60 - 70);
    // Likewise printable length is length minus top and bottom, 2100 − 40 − 50 = 2010.
    EXPECT_EQ(U32At(rec, tlx::paper::kPrintableLength), 2100u - 40 - 50);

    // No match: the last record read stays in the buffer without fix-ups.
    EXPECT_EQ(api.DifmGetPaperInfo(h, rec.data(), 70), 2u);
    EXPECT_EQ(U32At(rec, tlx::paper::kId), 11u);
    EXPECT_EQ(U32At(rec, tlx::paper::kPrintableWidth), 5u);
    EXPECT_EQ(U32At(rec, tlx::paper::kPrintableLength), 6u);

    // Identifier 0: every record with its fix-ups.
    Bytes all(2 * tlx::paper::kSize, 0xEE);
    // With identifier 0 the buffer must hold count × `kSize` bytes, one fixed-up record per paper.
    EXPECT_EQ(api.DifmGetPaperInfo(h, all.data(), 0), 2u);
    // The first record's printable width becomes its width 2100 minus its default left and right
    // margins, which sum to 44 here.
    EXPECT_EQ(U32At(all, tlx::paper::kPrintableWidth), 2100u - 44);
    // The second record's printable length is 2100 − (40 + 50), located one `kSize` stride into
    // the buffer.
    EXPECT_EQ(U32At(all, tlx::paper::kSize + tlx::paper::kPrintableLength), 2100u - 90);

    Bytes sizes(16);
    // Sizes come out as consecutive 32-bit width and length pairs, 8 bytes per paper, so two
    // papers fill the 16-byte buffer.
    EXPECT_EQ(api.DifmGetPaperSizeInf(h, sizes.data()), 2u);
    EXPECT_EQ(U32At(sizes, 0), 2100u);
    EXPECT_EQ(U32At(sizes, 4), 2970u);
    EXPECT_EQ(U32At(sizes, 8), 1480u);
    EXPECT_EQ(U32At(sizes, 12), 2100u);
}

TEST_F(Lookups, BorderlessFlagSetOnlyWhenAllMarginsAreZero) {
    HDIFM h = Map(PaperFile({{.id = 1, .top = 0, .bottom = 0, .left = 0, .right = 0},
                             {.id = 2, .top = 0, .bottom = 0, .left = 0, .right = 1, .borderless = 7},
                             {.id = 3, .top = 5, .borderless = 0}}));
    ASSERT_NE(h, nullptr);
    Bytes all(3 * tlx::paper::kSize);
    api.DifmGetPaperInfo(h, all.data(), 0);
    // All four margins are zero, so the flag reads 1 even though the spec sets none.
    EXPECT_EQ(U32At(all, tlx::paper::kBorderless), 1u);
    // One nonzero margin, right = 1, leaves the stored value 7 as it was.
    EXPECT_EQ(U32At(all, tlx::paper::kSize + tlx::paper::kBorderless), 7u);
    // A nonzero top margin leaves the stored 0.
    EXPECT_EQ(U32At(all, 2 * tlx::paper::kSize + tlx::paper::kBorderless), 0u);
}

TEST_F(Lookups, PaperNamesSlotsTakeThirtyTwoCharacters) {
    std::u16string forty = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    HDIFM h = Map(PaperFile({{.id = 1, .name = forty}, {.id = 2, .name = u"Short"}}));
    ASSERT_NE(h, nullptr);
    // Name slots are 128 bytes apart, and the 0xEE fill exposes which bytes are written.
    Bytes names(2 * 128, 0xEE);
    EXPECT_EQ(api.DifmGetPaperNamesInf(h, names.data()), 2u);
    // The 40-character name is cut to its first 32 UTF-16 characters, 64 bytes, with no terminator
    // written after them.
    EXPECT_EQ(Bytes(names.begin(), names.begin() + 64), Utf16(forty.substr(0, 32)));
    EXPECT_EQ(names[64], 0xEE); // the rest of the slot is left as it was
    // The second name starts at the next 128-byte slot.
    EXPECT_EQ(Bytes(names.begin() + 128, names.begin() + 138), Utf16(u"Short"));
}

TEST_F(Lookups, MediaTableCountAndCompactCopy) {
    DifBuilder b;
    b.Media({MediaRecord(262, u"User A", 1), MediaRecord(0, u"", 0), MediaRecord(263, u"User B", 5)});
    HDIFM h = Map(b);
    ASSERT_NE(h, nullptr);
    // Unlike papers, the empty record in the middle is skipped rather than ending the count, so
    // records 0 and 2 count.
    EXPECT_EQ(api.DifmGetMediaDataCnt(h), 2u);
    // A null buffer answers 0 here, whereas the paper info getter answers the count.
    EXPECT_EQ(api.DifmGetMediaData(h, nullptr), 0u);
    Bytes slots(3 * 180, 0xEE);
    EXPECT_EQ(api.DifmGetMediaData(h, slots.data()), 2u);
    // Used records fill the first count slots; nothing is written past them.
    EXPECT_EQ(U32At(slots, 0), 262u);
    // The third record is compacted into the second 180-byte slot, with its class value 5 at
    // `kClass`.
    EXPECT_EQ(U32At(slots, 180), 263u);
    EXPECT_EQ(U32At(slots, 180 + tlx::media::kClass), 5u);
    EXPECT_EQ(slots[360], 0xEE);
}

TEST_F(Lookups, CapabilityListsAndValues) {
    DifBuilder b;
    b.Item(1006, ListItem(8, {U32Record({600, 600}), U32Record({1200, 1200})}))
        .Item(1004, ListItem(4, {U32Record({999})}))
        .Item(1009, ListItem(8, {U32Record({1100, 10000})}))
        .Item(1011, ListItem(8, {U32Record({850, 490})}))
        .Item(1012, ListItem(4, {U32Record({1}), U32Record({2}), U32Record({4})}))
        .Item(1007, ListItem(8, {TextRecord(u"A.dll", 8), TextRecord(u"B", 8)}))
        .Item(2038, ListItem(64, {TextRecord(u"Gamma 1.8", 64)}))
        .Item(1003, ListItem(2, {Bytes{1, 0}})); // a record too small for a value
    HDIFM h = Map(b);
    ASSERT_NE(h, nullptr);

    // A null buffer returns the record count without writing anything.
    EXPECT_EQ(api.DifmGetEnumResolutionsInf(h, nullptr), 2u);
    Bytes res(16, 0xEE);
    EXPECT_EQ(api.DifmGetEnumResolutionsInf(h, res.data()), 2u);
    EXPECT_EQ(U32At(res, 0), 600u);
    // The 8-byte records are laid out back to back, so offset 12 is the second value of record 1,
    // which is 1200.
    EXPECT_EQ(U32At(res, 12), 1200u);
    Bytes nup(12);
    EXPECT_EQ(api.DifmGetNupInf(h, nup.data()), 3u);
    // Three 4-byte records, so offset 8 holds the third value, 4.
    EXPECT_EQ(U32At(nup, 8), 4u);
    Bytes gamma(64);
    EXPECT_EQ(api.DifmGetGammaInf(h, gamma.data()), 1u);
    // "Gamma 1.8" has nine UTF-16 characters, which take 18 bytes.
    EXPECT_EQ(Bytes(gamma.begin(), gamma.begin() + 18), Utf16(u"Gamma 1.8"));

    EXPECT_EQ(api.DifmGetCopiesInf(h), 999u);
    EXPECT_EQ(api.DifmGetColorDeviceInf(h), 0u);
    EXPECT_EQ(api.DifmGetDuplexInf(h), 0u); // missing
    // The getter packs the record's second value into the high word and the first into the low
    // word: 10000 × 65536 + 1100 = 655361100.
    EXPECT_EQ(api.DifmGetDeviceCapsMaxExtentInf(h), 655361100u);
    EXPECT_EQ(api.DifmGetDeviceCapsMinExtentInf(h), 490u * 65536 + 850);
    EXPECT_EQ(api.DifmGetBinNamesInf(h, nullptr), 0u);

    Bytes deps(16, 0xEE);
    // The call takes no buffer size, and its return value is not checked.
    api.DifmGetFileDependenciesInf(h, deps.data());
    EXPECT_EQ(Bytes(deps.begin(), deps.begin() + 8), TextRecord(u"A.dll", 8));
    EXPECT_EQ(deps[8], 0xEE); // one record: the caller cannot tell this call its buffer size
}

TEST_F(Lookups, GenericReadersClearThenCopyWithinTheBuffer) {
    DifBuilder b;
    b.Item(2004, ListItem(4, {U32Record({15})}))
        .Item(1006, ListItem(8, {U32Record({600, 600}), U32Record({1200, 1201})}))
        .Item(6003, TemplateItem({0x1B, 0x65, 0x04, 0x00}))
        .Item(4400, StringItem(u"Copies"))
        .Papers({PaperRecord({.id = 9}), PaperRecord({.id = 11})});
    HDIFM h = Map(b);
    ASSERT_NE(h, nullptr);
    struct Case {
        const char* what;
        std::function<DWORD(void*, DWORD)> read;
        // `length` is the buffer size passed to the reader, `copied` the expected return, and
        // `prefix` the expected leading bytes after the reader has cleared the buffer and copied
        // into it.
        DWORD length, copied;
        Bytes prefix;
    } cases[] = {
        {"default record", [&](void* p, DWORD n) { return api.DifmLoadRegData(h, 2004, p, n); }, 4, 4, U32Record({15})},
        {"record 1", [&](void* p, DWORD n) { return api.DifmLoadValues(h, 1006, 1, p, n); }, 8, 8, U32Record({1200, 1201})},
        {"record past the list", [&](void* p, DWORD n) { return api.DifmLoadValues(h, 1006, 2, p, n); }, 8, 0, Bytes(8, 0)},
        {"record larger than the buffer", [&](void* p, DWORD n) { return api.DifmLoadRegData(h, 1006, p, n); }, 4, 4, U32Record({600})},
        {"whole template", [&](void* p, DWORD n) { return api.DifmLoadDefValues(h, 6003, p, n); }, 16, 4, {0x1B, 0x65, 4, 0, 0, 0}},
        {"template record 1", [&](void* p, DWORD n) { return api.DifmLoadValues(h, 6003, 1, p, n); }, 8, 0, Bytes(8, 0)},
        {"string", [&](void* p, DWORD n) { return api.DifmLoadDefValues(h, 4400, p, n); }, 14, 12, TextRecord(u"Copies", 14)},
        {"paper record 1", [&](void* p, DWORD n) { return api.DifmLoadDefValues(h, 3001, p, n); }, 224, 212, U32Record({0, 11})},
        {"missing item", [&](void* p, DWORD n) { return api.DifmLoadRegData(h, 2005, p, n); }, 4, 0, Bytes(4, 0)},
        {"reserved text range", [&](void* p, DWORD n) { return api.DifmLoadDefValues(h, 5500, p, n); }, 4, 0, Bytes(4, 0)},
        {"identifier without a range", [&](void* p, DWORD n) { return api.DifmLoadDefValues(h, 9000, p, n); }, 4, 0, Bytes(4, 0)},
    };
    for (const auto& c : cases) {
        // Four extra sentinel bytes past `length` catch any write beyond the size the reader was
        // given.
        Bytes buf(c.length + 4, 0xEE);
        EXPECT_EQ(c.read(buf.data(), c.length), c.copied) << c.what;
        // Cases that copy nothing expect zeros, so the reader clears the buffer even when it finds
        // nothing to copy.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.prefix.size()), c.prefix) << c.what;
        // This passes for every case, including the 8-byte record read into 4 bytes and the 4-byte
        // template read into a 16-byte buffer.
        EXPECT_EQ(Bytes(buf.end() - 4, buf.end()), Bytes(4, 0xEE)) << c.what;
    }
    // A null handle copies nothing and returns 0, even with a null buffer and zero length.
    EXPECT_EQ(api.DifmLoadRegData(nullptr, 2004, nullptr, 0), 0u);
}

TEST_F(Lookups, Texts) {
    DifBuilder b;
    b.Item(4001, MessageItem(u"Delete \"%s\"?", u"TLX", 0x24, 0x100))
        .Item(4400, StringItem(u"Copies"));
    HDIFM h = Map(b);
    ASSERT_NE(h, nullptr);

    DWORD len = 99;
    // With a null buffer the call only reports the byte length: six characters, 12 bytes, with no
    // terminator counted.
    EXPECT_EQ(api.DifmGetRealDataStr(h, 4400, nullptr, &len), 1);
    EXPECT_EQ(len, 12u);
    Bytes text(len + 2, 0xEE);
    // The buffer is two bytes longer than the reported length, and only those first 12 bytes are
    // checked.
    EXPECT_EQ(api.DifmGetRealDataStr(h, 4400, reinterpret_cast<WCHAR*>(text.data()), &len), 1);
    EXPECT_EQ(Bytes(text.begin(), text.begin() + 12), Utf16(u"Copies"));
    // The return value is 1 even for a missing item. Absence shows only as a zero length, and only
    // a null handle returns 0.
    EXPECT_EQ(api.DifmGetRealDataStr(h, 4401, nullptr, &len), 1);
    EXPECT_EQ(len, 0u); // missing
    EXPECT_EQ(api.DifmGetRealDataStr(h, 4001, nullptr, &len), 1);
    EXPECT_EQ(len, 0u); // a message is not a string
    EXPECT_EQ(api.DifmGetRealDataStr(nullptr, 4400, nullptr, &len), 0);

    DWORD tl = 0, cl = 0;
    WORD style = 0xEEEE;
    EXPECT_EQ(api.DifmGetRealDataMsg(h, 4001, nullptr, &tl, nullptr, &cl, &style), 1);
    // The text has 12 UTF-16 characters, so its length is 24 bytes.
    EXPECT_EQ(tl, 24u);
    EXPECT_EQ(cl, 24u);
    // With null text and caption buffers the style is not written either.
    EXPECT_EQ(style, 0xEEEE); // lengths only
    Bytes t(tl + 2, 0xEE), c(cl + 2, 0xEE);
    EXPECT_EQ(api.DifmGetRealDataMsg(h, 4001, reinterpret_cast<WCHAR*>(t.data()), &tl,
                                     reinterpret_cast<WCHAR*>(c.data()), &cl, &style), 1);
    EXPECT_EQ(Bytes(t.begin(), t.begin() + 24), Utf16(u"Delete \"%s\"?"));
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 8), TextRecord(u"TLX", 8));
    // The style combines the message's two values, 0x24 and 0x100, into 0x124.
    EXPECT_EQ(style, 0x124);

    WORD a = 0, bvalue = 0;
    EXPECT_EQ(api.DifmGetRealDataSM(h, 4001, reinterpret_cast<WCHAR*>(t.data()), &tl,
                                    reinterpret_cast<WCHAR*>(c.data()), &cl, &a, &bvalue), 1);
    // This variant returns the two values separately and in the reverse order of `MessageItem`'s
    // arguments: `a` gets 0x100 and `bvalue` gets 0x24.
    EXPECT_EQ(a, 0x100);
    EXPECT_EQ(bvalue, 0x24);

    // A missing message still returns 1 but zeroes both lengths.
    EXPECT_EQ(api.DifmGetRealDataMsg(h, 4002, nullptr, &tl, nullptr, &cl, &style), 1);
    EXPECT_EQ(tl, 0u);
    EXPECT_EQ(cl, 0u);
}

TEST_F(Lookups, DamagedItemsReadAsMissing) {
    // Each case damages one item; the getter must report it missing and stay inside the section.
    auto directoryOffset = [](unsigned id, unsigned first) { return 12 * (id - first) + 8; };
    struct Case {
        const char* what;
        int section;
        std::function<void(Bytes&)> damage;
        std::function<bool(const DifmApi&, HDIFM)> missing;
    } cases[] = {
        {"list offset outside the section", 0, [&](Bytes& s) { SetLE32(s, directoryOffset(1004, 1000), 0xFFFFFF00); },
         [](const DifmApi& a, HDIFM h) { return a.DifmGetCopiesInf(h) == 0; }},
        {"list count past the section end", 0, [&](Bytes& s) {
             // The directory entry holds the item's offset within the section, where a list's
             // record count sits, followed by its record size at offset + 4.
             std::uint32_t at = GetLE32(&s[directoryOffset(1006, 1000)]);
             SetLE32(s, at, 0x10000000);
         }, [](const DifmApi& a, HDIFM h) { return a.DifmGetEnumResolutionsInf(h, nullptr) == 0; }},
        {"list record size overflowing", 0, [&](Bytes& s) {
             std::uint32_t at = GetLE32(&s[directoryOffset(1006, 1000)]);
             SetLE32(s, at, 2);
             // Count 2 times size 0x80000001 is 0x100000002, which wraps to 2 in 32 bits and would
             // look in bounds, yet the item must still read as missing.
             SetLE32(s, at + 4, 0x80000001);
         }, [](const DifmApi& a, HDIFM h) {
             Bytes buf(64);
             return a.DifmLoadValues(h, 1006, 1, buf.data(), 64) == 0;
         }},
        {"template length past the end", 4, [&](Bytes& s) {
             std::uint32_t at = GetLE32(&s[directoryOffset(6000, 6000)]);
             SetLE32(s, at, 0xFFFFFFF0);
         }, [](const DifmApi& a, HDIFM h) {
             BYTE buf[64];
             DWORD len = 0;
             return a.DifmGetEsc_K(h, 64, buf, &len) == 0;
         }},
        {"message size past the end", 3, [&](Bytes& s) {
             std::uint32_t at = GetLE32(&s[directoryOffset(4001, 4000)]);
             SetLE32(s, at + 4, 0x7FFFFFFF);
         }, [](const DifmApi& a, HDIFM h) {
             DWORD tl = 1, cl = 1;
             a.DifmGetRealDataMsg(h, 4001, nullptr, &tl, nullptr, &cl, nullptr);
             return tl == 0 && cl == 0;
         }},
        {"string size past the end", 3, [&](Bytes& s) {
             std::uint32_t at = GetLE32(&s[directoryOffset(4400, 4000)]);
             SetLE32(s, at + 4, 0xFFFFFFFF);
         }, [](const DifmApi& a, HDIFM h) {
             DWORD len = 1;
             a.DifmGetRealDataStr(h, 4400, nullptr, &len);
             return len == 0;
         }},
        {"empty dependency list with a huge record size", 0, [&](Bytes& s) {
             std::uint32_t at = GetLE32(&s[directoryOffset(1007, 1000)]);
             SetLE32(s, at, 0);
             // The count 0 times the huge size is 0, and the reader must still leave the buffer
             // untouched.
             SetLE32(s, at + 4, 0x7FFFFFFF);
         }, [](const DifmApi& a, HDIFM h) {
             Bytes buf(16, 0xEE);
             a.DifmGetFileDependenciesInf(h, buf.data());
             return buf == Bytes(16, 0xEE);
         }},
        {"paper record offset outside", 2, [&](Bytes& s) { SetLE32(s, 8, 0x00FFFFFF); },
         [](const DifmApi& a, HDIFM h) {
             WORD ids[4] = {};
             return a.DifmGetPaperCnt(h) == 1 && a.DifmGetPapersInf(h, ids) == 1 && ids[0] == 9;
         }},
        {"paper count larger than the table", 2, [&](Bytes& s) { SetLE32(s, 0, 0x40000000); },
         [](const DifmApi& a, HDIFM h) { return a.DifmGetPaperCnt(h) == 0; }},
        {"media record offset outside", 6, [&](Bytes& s) { SetLE32(s, 4, 0xFFFFFFF0); },
         [](const DifmApi& a, HDIFM h) {
             Bytes buf(2 * 180);
             return a.DifmGetMediaDataCnt(h) == 0 && a.DifmGetMediaData(h, buf.data()) == 0;
         }},
    };
    for (const auto& c : cases) {
        DifBuilder b;
        b.Item(1004, ListItem(4, {U32Record({999})}))
            .Item(1006, ListItem(8, {U32Record({600, 600})}))
            .Item(1007, ListItem(8, {TextRecord(u"A", 8)}))
            .Item(6000, TemplateItem({0x1B, 0x4B, 4, 0, 0, 0, 0, 0}))
            .Item(4001, MessageItem(u"Text", u"Caption", 0, 0))
            .Item(4400, StringItem(u"Copies"))
            .Papers({PaperRecord({.id = 9}), PaperRecord({.id = 11})})
            .Media({MediaRecord(1, u"Plain", 1)});
        Bytes file = b.Build();
        // Cut the damaged section out, damage it, and put it back in place.
        std::size_t size = GetLE32(&file[DifBuilder::SectionSizeField(c.section)]);
        std::size_t offset = GetLE32(&file[DifBuilder::SectionOffsetField(c.section)]);
        Bytes section(file.begin() + offset, file.begin() + offset + size);
        c.damage(section);
        std::copy(section.begin(), section.end(), file.begin() + offset);
        SharedCopy().WriteData(file);
        // A fresh mapping per case, destroyed at the end of the iteration. It must map
        // successfully because the damage lies inside item data.
        Mapping m(api);
        ASSERT_TRUE(m) << c.what;
        EXPECT_TRUE(c.missing(api, m.get())) << c.what;
    }
}

TEST_F(Lookups, NullHandleAnswersNothing) {
    EXPECT_EQ(api.DifmGetPaperCnt(nullptr), 0u);
    EXPECT_EQ(api.DifmGetPaperInfo(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(api.DifmGetPaperIndex(nullptr, 9), 0u);
    EXPECT_EQ(api.DifmGetMediaDataCnt(nullptr), 0u);
    EXPECT_EQ(api.DifmGetCopiesInf(nullptr), 0u);
    EXPECT_EQ(api.DifmGetEnumResolutionsInf(nullptr, nullptr), 0u);
    EXPECT_EQ(api.DifmGetDeviceCapsMaxExtentInf(nullptr), 0u);
    DWORD len = 5;
    // The same length variable serves as both the text and the caption length, since a null handle
    // is expected to return 0 before touching either.
    EXPECT_EQ(api.DifmGetRealDataMsg(nullptr, 4001, nullptr, &len, nullptr, &len, nullptr), 0);
}
