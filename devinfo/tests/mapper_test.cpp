// Mapping the device information file: where it is found, its signature, section loading,
// damaged and truncated files, and unmapping.
#include "difm_fixture.h"

#include <gtest/gtest.h>

using namespace tlxtest;

namespace {

// A small, valid file: one capability, one template, papers and media.
DifBuilder ValidFile() {
    DifBuilder b;
    // Items 1004 and 2999 each hold one four-byte record and item 6000 is an 8-byte template,
    // which is why SectionSelection reads back a length of 8 and ItemOfTheLastSettingIdentifier
    // reads 4 bytes.
    b.Item(1004, ListItem(4, {U32Record({999})}))
        .Item(2999, ListItem(4, {U32Record({0xA5A5})}))
        .Item(6000, TemplateItem({0x1B, 0x4B, 0x04, 0x00, 0, 0, 0, 0}))
        .Papers({PaperRecord({.id = 9, .name = u"A4"}), PaperRecord({.id = 11, .name = u"A5"})})
        .Media({MediaRecord(1, u"Plain", 1)});
    // The builder is returned unbuilt so that a test can still replace the signature block before
    // calling Build, as SignatureCheck does.
    return b;
}

// Every test shares the library copy returned by SharedCopy, so each test writes its own data file
// before it maps anything.
class Mapper : public ::testing::Test {
protected:
    // Asserting here stops the test before any call goes through a library that failed to load.
    void SetUp() override { ASSERT_TRUE(lib.Loaded()); }
    // Members are initialised in declaration order, so lib must stay declared before api, which is
    // read from it.
    LibraryCopy& lib = SharedCopy();
    const DifmApi& api = lib.api();
};

} // namespace

TEST_F(Mapper, MapsAllSectionsAndUnmaps) {
    lib.WriteData(ValidFile().Build());
    HDIFM h = api.DifmMapper(DIFM_ALL, u"Tarnovelle TLX-7200K");
    ASSERT_NE(h, nullptr);
    // 999 is the single record of item 1004, 2 is the A4 and A5 papers and 1 is the one media
    // record of ValidFile.
    EXPECT_EQ(api.DifmGetCopiesInf(h), 999u);
    EXPECT_EQ(api.DifmGetPaperCnt(h), 2u);
    EXPECT_EQ(api.DifmGetMediaDataCnt(h), 1u);
    // Releasing a live handle returns 1, while a null handle releases nothing and returns 0.
    EXPECT_EQ(api.DifmUnMapper(DIFM_ALL, h), 1u);
    EXPECT_EQ(api.DifmUnMapper(DIFM_ALL, nullptr), 0u);
}

TEST_F(Mapper, UnmapResults) {
    lib.WriteData(ValidFile().Build());
    // The handle is mapped with mapFlags and released with unmapFlags, and result is what the
    // unmap call must return.
    struct Case {
        DWORD mapFlags, unmapFlags, result;
    } cases[] = {
        {DIFM_ALL, DIFM_ALL, 1},
        {0x30, 0x30, 1},         // the two template sections: table released as well
        {DIFM_ALL, 0x01, 1},     // one section released
        {DIFM_ALL, 0x10000, 0},  // nothing named: nothing released
    };
    for (const auto& c : cases) {
        HDIFM h = api.DifmMapper(c.mapFlags, u"x");
        ASSERT_NE(h, nullptr);
        // Streaming unmapFlags into the failure message names the failing case.
        EXPECT_EQ(api.DifmUnMapper(c.unmapFlags, h), c.result) << c.unmapFlags;
    }
}

// The model name must be present and non-empty, but its value plays no part in which file is read.
TEST_F(Mapper, NameMustBeGivenButDoesNotChooseTheFile) {
    lib.WriteData(ValidFile().Build());
    EXPECT_EQ(api.DifmMapper(DIFM_ALL, nullptr), nullptr);
    EXPECT_EQ(api.DifmMapper(DIFM_ALL, u""), nullptr);
    // A second mapping stays open during the call, so the mapper must hand out a new handle while
    // another one is live.
    Mapping other(api);
    HDIFM h = api.DifmMapper(DIFM_ALL, u"Some Other Printer");
    ASSERT_NE(h, nullptr);
    // 999 shows the data still come from the written file even though the name matches nothing.
    EXPECT_EQ(api.DifmGetCopiesInf(h), 999u);
    api.DifmUnMapper(DIFM_ALL, h);
}

TEST_F(Mapper, SectionSelection) {
    lib.WriteData(ValidFile().Build());
    // Flags of 0 select no section, so nothing is mapped.
    EXPECT_EQ(api.DifmMapper(0, u"x"), nullptr);
    // 0x80 masked with 0x7F leaves 0, the same as no flags at all.
    EXPECT_EQ(api.DifmMapper(0x80, u"x"), nullptr); // bits outside 0x7F are ignored

    Mapping templatesOnly(api, DIFM_COMMANDS);
    ASSERT_TRUE(templatesOnly);
    BYTE buf[16];
    DWORD len = 0;
    // Item 6000 of ValidFile is the 8-byte template, so 8 is the expected length.
    EXPECT_EQ(api.DifmGetEsc_K(templatesOnly.get(), 16, buf, &len), 1);
    EXPECT_EQ(len, 8u);
    // Getters for sections that were not mapped return 0 and do not fail the call.
    EXPECT_EQ(api.DifmGetPaperCnt(templatesOnly.get()), 0u);
    EXPECT_EQ(api.DifmGetCopiesInf(templatesOnly.get()), 0u);
    EXPECT_EQ(api.DifmGetMediaDataCnt(templatesOnly.get()), 0u);
    DWORD value = 7;
    // Item 2999 lives in a section this handle did not map, so no bytes are copied.
    EXPECT_EQ(api.DifmLoadRegData(templatesOnly.get(), 2999, &value, 4), 0u);
}

TEST_F(Mapper, ItemOfTheLastSettingIdentifierUsesDirectoryEntry999) {
    lib.WriteData(ValidFile().Build());
    Mapping m(api);
    ASSERT_TRUE(m);
    DWORD value = 0;
    // 2999 is the last identifier of the 2000 range, so it goes through directory entry 2999 -
    // 2000 = 999; 4 is the byte count copied.
    EXPECT_EQ(api.DifmLoadRegData(m.get(), 2999, &value, 4), 4u);
    EXPECT_EQ(value, 0xA5A5u);
}

// Only the signature block changes between cases: the model text must come first, and the version
// must follow after one or more zero bytes.
TEST_F(Mapper, SignatureCheck) {
    struct Case {
        const char* what;
        Bytes block;
        bool maps;
    } cases[] = {
        {"model and version", SignatureBlock("VKR57", "Tarnovelle, Version 2.05"), true},
        {"several zero bytes before the version", SignatureBlock("VKR57", "Version 2.05 data", 7), true},
        // The version is looked for from byte 5 on: letters there belong to the first text.
        {"first text longer than the model", SignatureBlock("VKR57X", "Version 2.05", 1), false},
        {"other version", SignatureBlock("VKR57", "Tarnovelle, Version 2.04"), false},
        {"other model", SignatureBlock("VKR58", "Version 2.05"), false},
        {"nothing after the zeros", Bytes{'V', 'K', 'R', '5', '7', 0, 0, 0}, false},
        {"version cut by the block end", [] {
             Bytes b = SignatureBlock("VKR57", "Version 2.05");
             b.resize(b.size() - 3); // "Version 2." is all the block holds
             return b;
         }(), false},
    };
    for (const auto& c : cases) {
        // Signature replaces the block before Build, so every other section stays valid and only
        // the signature can cause a rejection.
        lib.WriteData(ValidFile().Signature(c.block).Build());
        // The recorder is created again for each case, so seen() holds only the boxes of this
        // mapping attempt.
        NotificationRecorder boxes;
        HDIFM h = api.DifmMapper(DIFM_ALL, u"x");
        EXPECT_EQ(h != nullptr, c.maps) << c.what;
        if (h) api.DifmUnMapper(DIFM_ALL, h);
        if (c.maps) {
            EXPECT_TRUE(boxes.seen().empty()) << c.what;
        } else {
            // A rejected signature shows exactly one error box, while an accepted one shows none.
            ASSERT_EQ(boxes.seen().size(), 1u) << c.what;
            EXPECT_EQ(boxes.seen()[0].text,
                      u"Failed to read or write the printer driver information. Please restart Windows.");
            // The caption is the fixed model name, not the name passed to the mapper, which is "x"
            // here.
            EXPECT_EQ(boxes.seen()[0].caption, u"Tarnovelle TLX-7200K");
            EXPECT_EQ(boxes.seen()[0].type & MB_ICONMASK, MB_ICONERROR);
        }
    }
}

TEST_F(Mapper, DamagedOrTruncatedFilesDoNotMap) {
    Bytes good = ValidFile().Build();
    // Each case copies the good file and overwrites one little-endian 32-bit field, so it differs
    // from a mapping file by that value alone.
    auto withField = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        SetLE32(b, at, v);
        return b;
    };
    // An offset equal to the file size starts a section at the very end; a size of 0xFFFFFF00
    // added to any offset of 256 or more goes past 2^32, so the end check cannot rely on a 32-bit
    // sum; a zero-sized section fails because DIFM_ALL selects it.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", Bytes(good.begin(), good.begin() + 40)},
        {"last section cut short", Bytes(good.begin(), good.end() - 1)},
        {"section beyond the end", withField(DifBuilder::SectionOffsetField(2), static_cast<std::uint32_t>(good.size()))},
        {"section size beyond the end", withField(DifBuilder::SectionSizeField(0), 0xFFFFFF00u)},
        {"empty section selected", withField(DifBuilder::SectionSizeField(3), 0)},
    };
    for (const auto& c : cases) {
        lib.WriteData(c.file);
        NotificationRecorder boxes; // unreadable files fail silently
        HDIFM h = api.DifmMapper(DIFM_ALL, u"x");
        EXPECT_EQ(h, nullptr) << c.what;
        if (h) api.DifmUnMapper(DIFM_ALL, h);
        // Unlike a wrong signature, a damaged file shows no box.
        EXPECT_TRUE(boxes.seen().empty()) << c.what;
    }
}

TEST_F(Mapper, MissingFileFailsSilently) {
    // Removing the data file leaves the library loaded but gives it nothing to open.
    std::filesystem::remove(lib.DataFile());
    NotificationRecorder boxes;
    EXPECT_EQ(api.DifmMapper(DIFM_ALL, u"x"), nullptr);
    EXPECT_TRUE(boxes.seen().empty());
}

TEST(MapperLocation, FirstLowerCaseDllOfThePathIsReplaced) {
    // <root>/dlls/VKR57DI.dll reads <root>/dif.
    LibraryCopy lib("dlls/VKR57DI.dll");
    ASSERT_TRUE(lib.Loaded());
    Bytes file = ValidFile().Build();
    // A file beside the library, named after it with .dif, is not the one read when the folder
    // name holds the first lower-case dll.
    LibraryCopy::WriteAt(lib.root() / "dlls" / "VKR57DI.dif", file);
    EXPECT_EQ(lib.api().DifmMapper(DIFM_ALL, u"x"), nullptr);
    LibraryCopy::WriteAt(lib.root() / "dif", file);
    HDIFM h = lib.api().DifmMapper(DIFM_ALL, u"x");
    EXPECT_NE(h, nullptr);
    if (h) lib.api().DifmUnMapper(DIFM_ALL, h);
}

TEST(MapperLocation, UpperCaseNameHasNoDataFile) {
    // The library name has no lower-case dll, so none of the three candidate names written below
    // is opened.
    LibraryCopy lib("VKR57DI.DLL");
    ASSERT_TRUE(lib.Loaded());
    Bytes file = ValidFile().Build();
    LibraryCopy::WriteAt(lib.root() / "VKR57DI.DLL.dif", file);
    LibraryCopy::WriteAt(lib.root() / "VKR57DI.dif", file);
    LibraryCopy::WriteAt(lib.root() / "VKR57DI.DIF", file);
    EXPECT_EQ(lib.api().DifmMapper(DIFM_ALL, u"x"), nullptr);
}

TEST(MapperLocation, DataFilePathLongerThan127BytesCannotBeOpened) {
    // Pad a folder so that the data file's path is exactly 127, then 128 bytes long.
    for (std::size_t length : {127u, 128u}) {
        std::string folder;
        LibraryCopy lib([&](const std::filesystem::path& root) {
            // The fixed part is the root, two separators and the 11-character file name; with a
            // 40-character root it is 53, so 127 needs a 74-character folder.
            std::size_t fixed = root.string().size() + 2 + std::string("VKR57DI.dif").size();
            folder = std::string(length - fixed, 'p');
            return folder + "/VKR57DI.dll";
        });
        ASSERT_TRUE(lib.Loaded());
        std::filesystem::path data = lib.root() / folder / "VKR57DI.dif";
        // Confirms the padding produced exactly the intended path length before the mapper is
        // tried.
        ASSERT_EQ(data.string().size(), length);
        LibraryCopy::WriteAt(data, ValidFile().Build());
        HDIFM h = lib.api().DifmMapper(DIFM_ALL, u"x");
        // A path of exactly 127 bytes maps and one of 128 does not.
        EXPECT_EQ(h != nullptr, length == 127) << data;
        if (h) lib.api().DifmUnMapper(DIFM_ALL, h);
    }
}
