// The device information file the build produces: its layout, and model data that agrees with
// itself and with what the driver's readers expect of it.
#include "common/bytes.h"
#include "common/records.h"
#include "difm_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

using namespace tlxtest;
using json = nlohmann::json;

namespace {

// Maps the device information file of the build once per test; the Mapping lives in the fixture,
// so the handle h stays valid until the fixture is destroyed.
class BuiltModel : public ::testing::Test {
protected:
    void SetUp() override {
        // A null DifmMapper means the library of the build did not load or did not export the
        // mapper.
        ASSERT_NE(api.DifmMapper, nullptr) << "VKR57DI.dll of the build did not load";
        mapping = std::make_unique<Mapping>(api);
        ASSERT_TRUE(*mapping);
        h = mapping->get();
    }
    // Reads a four-byte setting value; v starts at 0, so an item that copies nothing reads as 0.
    DWORD Value(WORD id) const {
        DWORD v = 0;
        api.DifmLoadRegData(h, id, &v, 4);
        return v;
    }
    // Loads record r of an item, counting up from 0 until a load returns 0 bytes, and trims each
    // record to the byte count returned.
    std::vector<Bytes> Records(WORD id) const {
        std::vector<Bytes> out;
        for (DWORD r = 0;; ++r) {
            Bytes b(4096);
            DWORD n = api.DifmLoadValues(h, id, r, b.data(), 4096);
            if (n == 0) break;
            b.resize(n);
            out.push_back(b);
        }
        return out;
    }
    std::vector<Bytes> Papers() const {
        // With a null buffer the call returns only the paper count, which sizes the buffer for the
        // second call.
        DWORD n = api.DifmGetPaperInfo(h, nullptr, 0);
        Bytes all(n * tlx::paper::kSize);
        api.DifmGetPaperInfo(h, all.data(), 0);
        std::vector<Bytes> out;
        // Splits the contiguous buffer into one tlx::paper::kSize record per paper.
        for (DWORD i = 0; i < n; ++i)
            out.emplace_back(all.begin() + i * tlx::paper::kSize, all.begin() + (i + 1) * tlx::paper::kSize);
        return out;
    }
    // Calls a command getter with a 4096-byte buffer, expects it to return 1, and trims the result
    // to the length the getter wrote.
    Bytes Emit(const std::function<BOOL(BYTE*, DWORD*)>& getter) const {
        Bytes b(4096);
        DWORD len = 0;
        EXPECT_EQ(getter(b.data(), &len), 1);
        b.resize(len);
        return b;
    }

    const DifmApi& api = BuiltLibrary();
    std::unique_ptr<Mapping> mapping;
    HDIFM h = nullptr;
};

// Reads a little-endian field as signed, so paper dimensions compare against signed limits.
std::int32_t I32(const Bytes& b, std::size_t at) { return static_cast<std::int32_t>(GetLE32(&b[at])); }

Bytes ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// One command of the stream, framed by its own bytes; returns its size or 0 when malformed.
std::size_t FrameSize(const Bytes& b, std::size_t at) {
    // A frame needs the ESC byte and a four-byte head; anything shorter, or any other first byte,
    // counts as malformed.
    if (at + 4 > b.size() || b[at] != 0x1B) return 0;
    std::uint8_t letter = b[at + 1];
    if (letter == 'F') {
        if (at + 8 > b.size()) return 0;
        // Long form: a 32-bit little-endian length at bytes 2-5 after an 8-byte head, so a length
        // of 100000 gives a frame of 100008 bytes.
        return 8 + GetLE32(&b[at + 2]);
    }
    if (letter == 'm') {
        // Bytes 2-3 hold the sub-command count in little-endian; each sub-command has a 4-byte
        // head with its data length in big-endian at bytes 2-3, so one sub-command with 2 data
        // bytes gives 4 + 4 + 2 = 10.
        std::size_t n = b[at + 2] | b[at + 3] << 8, p = at + 4;
        for (std::size_t i = 0; i < n; ++i) {
            if (p + 4 > b.size()) return 0;
            p += 4 + (b[p + 2] << 8 | b[p + 3]);
        }
        return p - at;
    }
    // Any other letter has a 4-byte head with a 16-bit little-endian length, so 100 data bytes
    // give 104.
    return 4 + (b[at + 2] | b[at + 3] << 8);
}

} // namespace

TEST(BuiltModelFile, LayoutCoversEveryIdentifierOfEachRange) {
    Bytes file = ReadFile(DriverDir() / "VKR57DI.dif");
    // 68 is the 12-byte start plus a size and offset pair of 8 bytes for each of the seven
    // sections.
    ASSERT_GE(file.size(), 68u);
    // The signature size and offset are the fields at bytes 4 and 8; section s then has its size
    // at 12 + 8s and its offset at 16 + 8s.
    std::uint32_t sigSize = GetLE32(&file[4]), sigAt = GetLE32(&file[8]);
    ASSERT_LE(sigAt + sigSize, file.size());
    EXPECT_EQ(std::string(file.begin() + sigAt, file.begin() + sigAt + 5), "VKR57");
    struct {
        int section;
        unsigned count;
        std::size_t minItem; // smallest item header of the range
    } directories[] = {{0, 1000, 12}, {1, 1000, 12}, {3, 2000, 8}, {4, 1000, 4}, {5, 1000, 4}};
    for (auto d : directories) {
        std::uint32_t size = GetLE32(&file[12 + 8 * d.section]), at = GetLE32(&file[16 + 8 * d.section]);
        // The sum is taken in 64 bits, so a huge offset or size cannot wrap around and pass the
        // check.
        ASSERT_LE(static_cast<std::uint64_t>(at) + size, file.size()) << d.section;
        ASSERT_GE(size, 12u * d.count) << d.section;
        for (unsigned i = 0; i < d.count; ++i) {
            std::uint32_t item = GetLE32(&file[at + 12 * i + 8]);
            // Each entry must point at a place where at least the smallest item header of its
            // range still fits inside the section.
            EXPECT_LE(item + d.minItem, size) << "section " << d.section + 1 << " entry " << i;
        }
    }
    // A record section starts with its count n and then n offsets; record i lies at 4 + 4n + size
    // × i, so with 224-byte records and n = 3, record 1 lies at 16 + 224 = 240.
    for (int s : {2, 6}) { // record sections: offset table and contiguous records agree
        std::uint32_t at = GetLE32(&file[16 + 8 * s]);
        std::uint32_t n = GetLE32(&file[at]);
        std::size_t record = s == 2 ? 224 : 180;
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(GetLE32(&file[at + 4 + 4 * i]), 4 + 4 * n + record * i) << "section " << s + 1;
    }
}

TEST_F(BuiltModel, EveryTemplateIsPresentAndFramed) {
    // Templates cover 6000-6041 and 7000-7026; the gap between them is skipped, and the loop stops
    // after 7026.
    for (unsigned id = 6000; id <= 7999; ++id) {
        if (id > 6041 && id < 7000) continue;
        if (id > 7026) break;
        Bytes t(256);
        DWORD n = api.DifmLoadDefValues(h, static_cast<WORD>(id), t.data(), 256);
        ASSERT_GT(n, 0u) << id;
        t.resize(n);
        if (id < 7000) {
            // Templates of the 6000 range are whole commands, so each starts with ESC.
            EXPECT_EQ(t[0], 0x1B) << id;
            if (id == 6010 || id == 6011 || id == 6024) {
                EXPECT_EQ(n, 2u) << id; // ESC and the letter
            }
        } else if (id == 7002 || id == 7004) {
            EXPECT_EQ(n, 2u) << id; // the getter writes the length
        } else {
            ASSERT_EQ(n, 4u) << id; // two bytes and a big-endian length
        }
    }
}

TEST_F(BuiltModel, EmittedCommandsCarryWhatTheDriverReadsBack) {
    // Job header: byte 4 is the job kind byte.
    Bytes k = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_K(h, 4096, b, l); });
    ASSERT_GE(k.size(), 5u);
    EXPECT_EQ(FrameSize(k, 0), k.size());

    // Raster block size: the job's plane letters at bytes 4 to 11.
    const std::pair<DWORD, std::string> planes[] = {{1, "K"}, {2, "K"}, {3, "CMYK"}, {4, "CMYK"}, {5, "CMYKcm"}, {6, "CMYKcm"}};
    for (const auto& plane : planes) {
        const DWORD type = plane.first;
        const std::string& letters = plane.second;
        Bytes u = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_u(h, 4096, b, l, 0x01020304, type); });
        // 16 bytes are the four-byte head and 12 parameter bytes.
        ASSERT_EQ(u.size(), 16u);
        std::string field(u.begin() + 4, u.begin() + 12);
        EXPECT_EQ(field, letters + std::string(8 - letters.size(), '\0')) << type;
        EXPECT_EQ(FrameSize(u, 0), u.size());
    }

    // Page set-up: exactly the 40-byte block after a four-byte head.
    Bytes dm(tlx::devmode::kSize, 0);
    const char16_t sig[] = u"VKR57";
    // Only the signature is filled in, written as UTF-16 little-endian characters at kSignature;
    // the rest of the block stays zero.
    for (int i = 0; i < 5; ++i) tlx::StoreLE16(&dm[tlx::devmode::kSignature + 2 * i], sig[i]);
    Bytes p = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_p(h, 4096, b, l, dm.data(), 1); });
    // 44 bytes are the four-byte head and the 40-byte page set-up block, and the little-endian
    // length at bytes 2-3 must be 40.
    ASSERT_EQ(p.size(), 44u);
    EXPECT_EQ(p[1], 'p');
    EXPECT_EQ(p[2] | p[3] << 8, 40);

    // Every other getter's command is one frame of its own.
    std::vector<Bytes> commands = {
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_b(h, 4096, b, l, 1); }),
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_e(h, 4096, b, l, 300); }),
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_E(h, 4096, b, l, 3); }),
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_n(h, 4096, b, l, 2); }),
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_s(h, 4096, b, l, 20, 1); }),
        Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_s(h, 4096, b, l, 0, 2); }),
    };
    for (DWORD c : {0u, 1u, 2u, 4u, 5u, 7u, 8u, 9u, 10u, 11u, 12u})
        commands.push_back(Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_c(h, 4096, b, l, c); }));
    for (BYTE z : {0, 1, 3, 4, 5, 10})
        commands.push_back(Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_z(h, 4096, b, l, &z); }));
    // A command equal to one frame has a length field that matches exactly the data the getter
    // wrote; the streamed size identifies the failing one.
    for (const auto& c : commands) EXPECT_EQ(FrameSize(c, 0), c.size()) << c.size();

    // Raster data: the length names the data that follows.
    Bytes f = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_f(h, 4096, b, l, 100); });
    Bytes F = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_F(h, 4096, b, l, 100000); });
    EXPECT_EQ(FrameSize(f, 0), 4u + 100);
    // 100000 exceeds the 16-bit limit of 65535, so this length needs the long form with its 8-byte
    // head.
    EXPECT_EQ(FrameSize(F, 0), 8u + 100000);
}

TEST_F(BuiltModel, SettingCommandsWalkAsSubRecords) {
    // Two entries for each of the six planes, matching tableEntryCount 2; the values are zero
    // because only the framing is checked.
    static const DWORD table[2 * 6] = {};
    DIFM_SETTING_PARAMS p;
    std::memset(&p, 0, sizeof p);
    p.subCommandCount = 14;
    p.sleepTimerPresent = 1, p.sleepTimerValue = 5, p.registrationPresent = 1, p.tableKind = 2;
    p.tableEntryCount = 2, p.firstTable = table, p.specialSettingsPresent = 1, p.dateTimePresent = 1;
    p.cutPositionPresent = 1, p.commitPresent = 1, p.regPaperTypePresent = 1, p.modeSelector = '$';
    p.tearOffSelector = '+', p.reserveBlockFlag = 1, p.flag7022 = 1, p.flag7025 = 1, p.trailingValue = 0x7201;
    Bytes m = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_m(h, 4096, b, l, &p); });
    // FrameSize walks every sub-command, so equality means each sub-command head announces exactly
    // the data that follows it.
    EXPECT_EQ(FrameSize(m, 0), m.size());
    p.subCommandCount = 1;
    std::memset(&p, 0, sizeof p);
    // The second case sends a single sleep timer sub-command with the value 255.
    p.subCommandCount = 1, p.sleepTimerPresent = 1, p.sleepTimerValue = 255;
    Bytes sleep = Emit([&](BYTE* b, DWORD* l) { return api.DifmGetEsc_m(h, 4096, b, l, &p); });
    EXPECT_EQ(FrameSize(sleep, 0), sleep.size());
}

TEST_F(BuiltModel, TextsAreThoseOfTheModelSource) {
    std::ifstream in(std::filesystem::path(TLX_MODEL_DIR) / "texts.json");
    json texts = json::parse(in);
    ASSERT_FALSE(texts.at("messages").empty());
    for (const auto& [key, m] : texts.at("messages").items()) {
        WORD id = static_cast<WORD>(std::stoi(key));
        DWORD tl = 0, cl = 0;
        // With null buffers the call reports only the text and caption lengths in bytes.
        api.DifmGetRealDataMsg(h, id, nullptr, &tl, nullptr, &cl, nullptr);
        ASSERT_GT(tl, 0u) << key;
        // Lengths are in bytes, so halving gives WCHAR units, and the extra zero-initialised unit
        // terminates the string for ToUtf8.
        std::vector<WCHAR> t(tl / 2 + 1), c(cl / 2 + 1);
        WORD style = 0;
        api.DifmGetRealDataMsg(h, id, t.data(), &tl, c.data(), &cl, &style);
        EXPECT_EQ(tlx::platform::ToUtf8(t.data()), m.at("text").get<std::string>()) << key;
        EXPECT_EQ(tlx::platform::ToUtf8(c.data()), m.at("caption").get<std::string>()) << key;
        // Base 0 lets the JSON hold the style values in hexadecimal with a 0x prefix.
        DWORD a = std::stoul(m.at("styleA").get<std::string>(), nullptr, 0);
        DWORD b = std::stoul(m.at("styleB").get<std::string>(), nullptr, 0);
        // The stored style is the two source values combined with OR, cut to 16 bits.
        EXPECT_EQ(style, static_cast<WORD>((a | b) & 0xFFFF)) << key;
    }
    for (const auto& [key, s] : texts.at("strings").items()) {
        WORD id = static_cast<WORD>(std::stoi(key));
        DWORD len = 0;
        api.DifmGetRealDataStr(h, id, nullptr, &len);
        ASSERT_GT(len, 0u) << key;
        std::vector<WCHAR> t(len / 2 + 1, 0);
        api.DifmGetRealDataStr(h, id, t.data(), &len);
        EXPECT_EQ(tlx::platform::ToUtf8(t.data()), s.at("text").get<std::string>()) << key;
    }
    // The favourite name of the default settings fits its 128-byte field with its terminator.
    DWORD len = 0;
    // Item 4713 holds the favourite name of the default settings.
    api.DifmGetRealDataStr(h, 4713, nullptr, &len);
    EXPECT_GT(len, 0u);
    EXPECT_LE(len, 126u);
}

TEST_F(BuiltModel, CapabilitiesAndDefaultsAgreeWithTheTables) {
    // Item 1006 holds the two resolutions, 600 by 600 and 1200 by 1200.
    auto res = Records(1006);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0], U32Record({600, 600}));
    EXPECT_EQ(res[1], U32Record({1200, 1200}));
    EXPECT_EQ(api.DifmGetCopiesInf(h), 999u);
    EXPECT_EQ(api.DifmGetColorDeviceInf(h), 1u);
    // Each of the items 2032-2039 has at least one record, and every record is 64 bytes.
    for (WORD id = 2032; id <= 2039; ++id) {
        auto list = Records(id);
        ASSERT_FALSE(list.empty()) << id;
        for (const auto& r : list) EXPECT_EQ(r.size(), 64u) << id;
    }
    for (WORD id : {2000, 2001, 2004, 2005, 2006, 2008, 2009, 2010, 2011, 2012, 2013, 2015, 2016, 2017, 2018,
                    2019, 2020, 2021, 2024, 2025, 2026, 2027, 2028, 2029, 2030})
        EXPECT_EQ(Records(id).size(), 1u) << id;

    auto papers = Papers();
    ASSERT_FALSE(papers.empty());
    // Items 2026 and 2024 both hold the paper count.
    EXPECT_EQ(Value(2026), papers.size());
    EXPECT_EQ(Value(2024), papers.size());
    EXPECT_LE(Value(2025), 50u);
    EXPECT_LE(Value(2029), 10u);
    EXPECT_GE(Value(2018), 40u);
    EXPECT_GT(Value(2015), 0u);
    // The last paper is the custom size: id 256, with a kind from 128 to 132.
    const Bytes& custom = papers.back();
    EXPECT_EQ(GetLE32(&custom[tlx::paper::kId]), 256u);
    std::uint32_t customKind = GetLE32(&custom[tlx::paper::kKind]);
    EXPECT_TRUE(customKind >= 128 && customKind <= 132);

    // Each extent packs the width into the low 16 bits and the length into the high 16 bits, so
    // 0x0BB80352 means width 850 and length 3000.
    DWORD minExt = api.DifmGetDeviceCapsMinExtentInf(h), maxExt = api.DifmGetDeviceCapsMaxExtentInf(h);
    std::set<std::uint32_t> ids, kinds;
    bool defaultFound = false, hasFourBySix = false;
    for (const auto& r : papers) {
        std::uint32_t id = GetLE32(&r[tlx::paper::kId]), kind = GetLE32(&r[tlx::paper::kKind]);
        std::int32_t w = I32(r, tlx::paper::kWidth), l = I32(r, tlx::paper::kLength);
        // insert returns false for an id already seen, which catches duplicate paper ids.
        EXPECT_TRUE(ids.insert(id).second) << id;
        EXPECT_FALSE(id >= 336 && id <= 385) << id;
        kinds.insert(kind);
        // The default paper id from item 2030 must be one of the papers.
        defaultFound |= id == Value(2030);
        hasFourBySix |= w == 1016 && l == 1524;
        EXPECT_GT(I32(r, tlx::paper::kPrintableWidth), 0) << id;
        EXPECT_GT(I32(r, tlx::paper::kPrintableLength), 0) << id;
        EXPECT_GE(w, static_cast<std::int32_t>(minExt & 0xFFFF)) << id;
        EXPECT_LE(w, static_cast<std::int32_t>(maxExt & 0xFFFF)) << id;
        EXPECT_GE(l, static_cast<std::int32_t>(minExt >> 16)) << id;
        EXPECT_LE(l, static_cast<std::int32_t>(maxExt >> 16)) << id;
        if (kind >= 128) { // the roll-label limits of the custom size
            EXPECT_TRUE(w >= 850 && w <= 1200) << id;
            // Kinds 130 and 132 need a length of at least 730, the other custom kinds at least
            // 490, and all of them at most 3000.
            EXPECT_TRUE(l >= (kind == 130 || kind == 132 ? 730 : 490) && l <= 3000) << id;
        }
    }
    EXPECT_TRUE(defaultFound);
    EXPECT_TRUE(hasFourBySix);
    // Each of these kinds must appear on at least one paper.
    for (std::uint32_t k : {0u, 8u, 128u, 129u, 130u, 131u, 132u}) EXPECT_TRUE(kinds.count(k)) << "kind " << k;
}

TEST_F(BuiltModel, MediaTable) {
    DWORD n = api.DifmGetMediaDataCnt(h);
    ASSERT_GT(n, 0u);
    Bytes all(n * tlx::media::kSize);
    // The call returns the number of records it wrote.
    EXPECT_EQ(api.DifmGetMediaData(h, all.data()), n);
    std::set<std::uint32_t> classes;
    bool defaultMedia = false;
    for (DWORD i = 0; i < n; ++i) {
        // Records are 180 bytes, the record size of the seventh section, with the key at byte 0.
        std::uint32_t key = GetLE32(&all[i * 180]), cls = GetLE32(&all[i * 180 + tlx::media::kClass]);
        EXPECT_NE(key, 0u);
        EXPECT_FALSE(key >= 262 && key <= 271) << key;
        EXPECT_NE(cls, 4u) << key;
        classes.insert(cls);
        defaultMedia |= key == 1 && cls == 1;
        // Each of the eight duty values is a percentage and must not exceed 100.
        for (int d = 0; d < 8; ++d) EXPECT_LE(GetLE32(&all[i * 180 + tlx::media::kDutyPercent + 4 * d]), 100u);
    }
    EXPECT_TRUE(defaultMedia);
    // The classes present must be exactly this set, no more and no fewer.
    EXPECT_EQ(classes, (std::set<std::uint32_t>{1, 2, 5, 7, 8}));
}
