/*
 * Tests resource lookup against the program's own table, exported as tlx_resource_table, and
 * against tables in loaded libraries, plus the icon-group reader. The parameterised cases find
 * resources by number, by name, by "#number" text and by type number or type name (type names in
 * any case), and check the error reported for each miss. The ModuleResources fixture loads one
 * library that has its own table and one that links to it without a table, showing that each
 * module answers only from its own table. IconPayload builds icon-group bytes by hand so
 * ReadIconGroup can be fed both valid and damaged input.
 */
#include "platform/kernel.h"
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// The program's own table (exported from the test program by the link option of its target).
namespace {
// A string literal whose entry drops the terminating zero, leaving the ten bytes of {"id":107}.
const unsigned char kDialog[] = "{\"id\":107}";
const unsigned char kGamma[] = {10, 20, 30, 40};
// One element, because C++ has no zero-length arrays. The entry that uses it gives size 0.
const unsigned char kEmpty[1] = {0};
// Judging by the lookups below, each entry holds the type as a name or a number, then the resource
// as a name or a number, then its bytes and size.
const tlx::res::ResourceEntry kEntries[] = {
    {nullptr, TLX_RT_DIALOG, nullptr, 107, kDialog, sizeof kDialog - 1},
    {u"GAMMA", 0, nullptr, 127, kGamma, sizeof kGamma},
    {u"GAMMA", 0, u"LINEAR", 0, kGamma + 1, 2},
    {nullptr, TLX_RT_RCDATA, nullptr, 5, kEmpty, 0},
};
} // namespace
// The count is taken from the array, 4 here, so adding an entry needs no other change.
extern "C" const tlx::res::ResourceTable tlx_resource_table = {
    tlx::res::kResourceTableMagic, tlx::res::kResourceTableVersion, kEntries,
    sizeof kEntries / sizeof kEntries[0]};

namespace {

// Finds, loads and locks the resource, then copies SizeofResource bytes. A miss gives an empty
// vector.
std::vector<unsigned char> Bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr) return {};
    const auto* p = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    return std::vector<unsigned char>(p, p + SizeofResource(module, found));
}

struct Lookup {
    const char* what;
    LPCWSTR name;
    LPCWSTR type;
    std::vector<unsigned char> bytes; // empty: not found
    DWORD error;                      // last error when not found
};

// Each Lookup becomes one test named after its what text.
class ProgramResources : public ::testing::TestWithParam<Lookup> {};

// A case with no bytes and a nonzero error expects a miss with that error. Every other case must
// be found and match byte for byte.
TEST_P(ProgramResources, FindsByNumberAndNameOrSaysWhyNot) {
    const Lookup& c = GetParam();
    SetLastError(0);
    // A null module means the program's own table.
    HRSRC found = FindResourceW(nullptr, c.name, c.type);
    if (c.bytes.empty() && c.error != 0) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        return;
    }
    // The last error is printed when the lookup unexpectedly fails.
    ASSERT_NE(found, nullptr) << GetLastError();
    EXPECT_EQ(Bytes(nullptr, c.name, c.type), c.bytes);
}

// "gamma" matches "GAMMA", "#127" means the number 127, and plain "127" is a name that matches
// nothing. A known type with a wrong id, or a wrong type, gives the name-not-found or
// type-not-found error respectively.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramResources,
    ::testing::Values(
        Lookup{"dialog", MAKEINTRESOURCEW(107), RT_DIALOG,
               {'{', '"', 'i', 'd', '"', ':', '1', '0', '7', '}'}, 0},
        Lookup{"named type", MAKEINTRESOURCEW(127), u"GAMMA", {10, 20, 30, 40}, 0},
        Lookup{"type name in any case", MAKEINTRESOURCEW(127), u"gamma", {10, 20, 30, 40}, 0},
        Lookup{"number written as #text", u"#127", u"Gamma", {10, 20, 30, 40}, 0},
        Lookup{"named resource", u"linear", u"GAMMA", {20, 30}, 0},
        Lookup{"text name is not a number", u"127", u"GAMMA", {}, ERROR_RESOURCE_NAME_NOT_FOUND},
        Lookup{"missing id", MAKEINTRESOURCEW(108), RT_DIALOG, {}, ERROR_RESOURCE_NAME_NOT_FOUND},
        Lookup{"wrong type", MAKEINTRESOURCEW(107), RT_BITMAP, {}, ERROR_RESOURCE_TYPE_NOT_FOUND},
        Lookup{"number type is not a named one", MAKEINTRESOURCEW(127), MAKEINTRESOURCEW(10), {},
               ERROR_RESOURCE_NAME_NOT_FOUND},
        Lookup{"unknown named type", MAKEINTRESOURCEW(127), u"GAMMAX", {},
               ERROR_RESOURCE_TYPE_NOT_FOUND},
        Lookup{"null name", nullptr, RT_DIALOG, {}, ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<Lookup>& info) {
        std::string n;
        // gtest parameter names allow only letters, digits and underscores, so every other
        // character becomes an underscore.
        for (const char* p = info.param.what; *p != 0; ++p) n += std::isalnum(*p) ? *p : '_';
        return n;
    });

// Resource 5 has size 0 but is still found, and LoadResource still returns a non-null handle.
TEST(Resources, EmptyResourceIsFoundWithSizeZero) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(5), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, found), 0u);
    EXPECT_NE(LoadResource(nullptr, found), nullptr);
}

TEST(Resources, ExVariantTakesTypeFirstAndIgnoresTheLanguage) {
    // The Ex form takes the type before the name, and the language argument does not change which
    // entry is found.
    HRSRC a = FindResourceExW(nullptr, u"GAMMA", MAKEINTRESOURCEW(127), MAKELANGID(9, 1));
    EXPECT_EQ(a, FindResourceW(nullptr, MAKEINTRESOURCEW(127), u"GAMMA"));
    EXPECT_NE(a, nullptr);
}

TEST(Resources, NullHandlesFailAsThePlatformDoes) {
    SetLastError(0);
    // A null resource handle makes LoadResource fail with ERROR_INVALID_HANDLE. SizeofResource
    // then gives 0 and FreeResource gives FALSE.
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
    EXPECT_EQ(FreeResource(nullptr), FALSE);
}

// module has its own table (bitmap 211 and BIN 397). user links against module but has no table of
// its own.
class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryW(tlx::platform::ToUtf16(TLX_RESOURCE_MODULE).c_str());
        user = LoadLibraryW(tlx::platform::ToUtf16(TLX_RESOURCE_USER_MODULE).c_str());
        // Both loads run before the asserts, so TearDown frees whichever library did load.
        ASSERT_NE(module, nullptr);
        ASSERT_NE(user, nullptr);
    }
    void TearDown() override {
        // Freed in reverse load order: user depends on module.
        if (user != nullptr) FreeLibrary(user);
        if (module != nullptr) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    HMODULE user = nullptr;
};

TEST_F(ModuleResources, LoadedLibraryAnswersFromItsOwnTable) {
    EXPECT_EQ(Bytes(module, MAKEINTRESOURCEW(211), RT_BITMAP),
              (std::vector<unsigned char>{'m', 'o', 'd', 'u', 'l', 'e'}));
    EXPECT_EQ(Bytes(module, MAKEINTRESOURCEW(397), u"BIN"), (std::vector<unsigned char>{1, 2, 3}));
    // The program's resources are not the library's, and the other way round.
    SetLastError(0);
    // The library has no dialog type, so the program's dialog 107 is reported as a type miss.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(107), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    // A null module searches only the program's table, which has no bitmap 211.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(211), RT_BITMAP), nullptr);
}

TEST_F(ModuleResources, LibraryWithoutTableDoesNotBorrowItsDependencysTable) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(user, MAKEINTRESOURCEW(211), RT_BITMAP), nullptr);
    // A module with no table reports ERROR_RESOURCE_DATA_NOT_FOUND, which is distinct from a type
    // or name miss.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(tlx::res::ModuleResources(user), nullptr);
    EXPECT_NE(tlx::res::ModuleResources(module), nullptr);
}

// Icon payloads: the reader accepts exactly what fits the payload.
std::vector<unsigned char> IconPayload(std::vector<std::vector<unsigned char>> pngs) {
    // The layout is an 8-byte magic, a count byte and a zero byte, making a 10-byte header.
    std::vector<unsigned char> out(tlx::res::kIconGroupMagic, tlx::res::kIconGroupMagic + 8);
    out.push_back(static_cast<unsigned char>(pngs.size()));
    out.push_back(0);
    // With two images, the directory ends at 10 + 2*12 = 34, where the first image's bytes begin.
    std::size_t offset = 10 + 12 * pngs.size();
    unsigned side = 16;
    for (const auto& png : pngs) {
        // Each entry holds width and height as 16-bit little-endian values, then the offset (low
        // two bytes used) and the size (low byte used), each in four bytes.
        const unsigned char e[12] = {static_cast<unsigned char>(side), 0, static_cast<unsigned char>(side), 0,
                                     static_cast<unsigned char>(offset), static_cast<unsigned char>(offset >> 8), 0, 0,
                                     static_cast<unsigned char>(png.size()), 0, 0, 0};
        out.insert(out.end(), e, e + 12);
        offset += png.size();
        // Sides grow 16, 24 and so on, which is what the width and height checks below read back.
        side += 8;
    }
    // Image bytes follow the directory in the same order, at offsets 34 and 37 for the payload
    // below, for 39 bytes in all.
    for (const auto& png : pngs) out.insert(out.end(), png.begin(), png.end());
    return out;
}

TEST(IconGroup, ReadsEveryImageAndRejectsWhatDoesNotFit) {
    std::vector<unsigned char> good = IconPayload({{1, 2, 3}, {4, 5}});
    tlx::res::IconImage images[4];
    std::size_t count = 0;
    ASSERT_TRUE(tlx::res::ReadIconGroup(good.data(), good.size(), images, 4, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(images[0].width, 16u);
    EXPECT_EQ(images[1].height, 24u);
    EXPECT_EQ(images[1].size, 2u);
    EXPECT_EQ(images[1].png[0], 4);

    // Dropping the last byte leaves the second image running past the end.
    std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
    EXPECT_FALSE(tlx::res::ReadIconGroup(truncated.data(), truncated.size(), images, 4, &count));
    std::vector<unsigned char> badMagic = good;
    badMagic[0] = 'X';
    EXPECT_FALSE(tlx::res::ReadIconGroup(badMagic.data(), badMagic.size(), images, 4, &count));
    std::vector<unsigned char> tooMany = good;
    // A count of 200 exceeds the capacity of 4, and its directory would not fit in the payload.
    tooMany[8] = 200;
    EXPECT_FALSE(tlx::res::ReadIconGroup(tooMany.data(), tooMany.size(), images, 4, &count));
    std::vector<unsigned char> zeroWidth = good;
    // Byte 10 is the low byte of the first entry's width, so it becomes 0.
    zeroWidth[10] = 0;
    EXPECT_FALSE(tlx::res::ReadIconGroup(zeroWidth.data(), zeroWidth.size(), images, 4, &count));
    // Nine bytes is shorter than the 10-byte header.
    EXPECT_FALSE(tlx::res::ReadIconGroup(good.data(), 9, images, 4, &count));
}

} // namespace
