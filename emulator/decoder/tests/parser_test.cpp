// Commands built by the real escape getters come back with their parameters; framing errors are
// found at the right offsets; the commands are recognised by the installed templates.
#include "stream/parser.h"
#include "stream_builder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>

using namespace tlx::stream;
using namespace streamtest;

namespace {

// Parses data, expecting exactly one command and no framing error. When nothing parsed, it returns
// a default Command, so the caller's checks fail instead of reading an empty vector.
Command Only(const Bytes& data) {
    ParsedStream parsed = Parse(data, InstalledTemplates());
    EXPECT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_EQ(parsed.commands.size(), 1u);
    return parsed.commands.empty() ? Command{} : parsed.commands.front();
}

// Copies a template's bytes so they can be parsed as a stream on their own. An id outside the
// templates gives an empty vector.
Bytes TemplateBytes(std::uint16_t id) {
    auto t = InstalledTemplates().Bytes(id);
    return Bytes(t.begin(), t.end());
}

} // namespace

TEST(Parser, CommandsComeBackWithTheirParameters) {
    // 70000 is more than a 16-bit length field can hold, so this raster data needs the long form.
    const Bytes longData(70000, 0x80);
    // size is the whole command: for most commands a 4-byte head of ESC, letter and 16-bit length,
    // then the parameters, such as 8 for the job header and 6 for compression. templateId
    // separates templates sharing a letter by their fixed parameter bytes: compression 0 matches
    // 6021 and 1 matches 6022, and block size types 5, 1 and 4 match 6004, 6006 and 6005.
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        std::uint16_t templateId;
        std::size_t size;
        std::function<void(const Params&)> check;
    } cases[] = {
        {"job header kind 3", [](auto& s) { s.K(3); }, 6000, 8,
         [](auto& p) { EXPECT_EQ(std::get<JobHeader>(p).kind, 3); }},
        {"compression none", [](auto& s) { s.b(0); }, 6021, 6,
         [](auto& p) { EXPECT_EQ(std::get<Compression>(p).code, 0); }},
        {"compression run-length", [](auto& s) { s.b(1); }, 6022, 6,
         [](auto& p) { EXPECT_EQ(std::get<Compression>(p).code, 1); }},
        {"control 2", [](auto& s) { s.c(2); }, 6029, 6, [](auto& p) { EXPECT_EQ(std::get<Control>(p).operation, 2); }},
        {"control 12", [](auto& s) { s.c(12); }, 6041, 6,
         [](auto& p) { EXPECT_EQ(std::get<Control>(p).operation, 12); }},
        {"blank lines 258", [](auto& s) { s.e(258); }, 6003, 8,
         [](auto& p) { EXPECT_EQ(std::get<BlankLines>(p).count, 258); }},
        {"empty blocks 3", [](auto& s) { s.E(3); }, 6012, 8,
         [](auto& p) { EXPECT_EQ(std::get<EmptyBlocks>(p).count, 3); }},
        {"copies 5", [](auto& s) { s.n(5); }, 6020, 8, [](auto& p) { EXPECT_EQ(std::get<Copies>(p).copies, 5); }},
        {"end of page level 4660", [](auto& s) { s.s(4660, 1); }, 6013, 8,
         [](auto& p) {
             EXPECT_EQ(std::get<End>(p).level, 4660);
             EXPECT_EQ(std::get<End>(p).what, 1);
         }},
        {"end of job", [](auto& s) { s.s(0, 2); }, 6014, 8, [](auto& p) { EXPECT_EQ(std::get<End>(p).what, 2); }},
        {"block size CMYKcm", [](auto& s) { s.u(0x01020304, 5); }, 6004, 16,
         [](auto& p) {
             EXPECT_EQ(std::get<BlockSize>(p).letters, "CMYKcm");
             // The four bytes of the block size all differ, so reading them in the wrong order
             // would give another value.
             EXPECT_EQ(std::get<BlockSize>(p).blockSize, 0x01020304u);
         }},
        {"block size K", [](auto& s) { s.u(512, 1); }, 6006, 16,
         [](auto& p) { EXPECT_EQ(std::get<BlockSize>(p).letters, "K"); }},
        {"block size CMYK of a knock-out job", [](auto& s) { s.u(512, 4); }, 6005, 16,
         [](auto& p) { EXPECT_EQ(std::get<BlockSize>(p).letters, "CMYK"); }},
        {"internal page 10", [](auto& s) { s.z(10); }, 6037, 28,
         [](auto& p) {
             const auto& z = std::get<InternalPage>(p);
             EXPECT_EQ(z.type, 10);
             ASSERT_EQ(z.dateTime.size(), 12u);
             for (char d : z.dateTime) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(d))) << z.dateTime;
         }},
        {"raster data, short", [](auto& s) { s.Raster(Bytes{0xFE, 0, 1, 1, 2, 0x80, 0x80, 0x80}); }, 6010, 12,
         [](auto& p) {
             // The short form has a 4-byte head, so its data start at offset 4, and the size of 12
             // is that head plus 8 data bytes.
             EXPECT_EQ(std::get<RasterData>(p).dataOffset, 4u);
             EXPECT_EQ(std::get<RasterData>(p).length, 8u);
             EXPECT_FALSE(std::get<RasterData>(p).longForm);
         }},
        {"raster data, long", [&](auto& s) { s.Raster(longData); }, 6011, 70008,
         [](auto& p) {
             // The long form's head is 8 bytes, so its size is 70000 + 8.
             EXPECT_EQ(std::get<RasterData>(p).dataOffset, 8u);
             EXPECT_EQ(std::get<RasterData>(p).length, 70000u);
             EXPECT_TRUE(std::get<RasterData>(p).longForm);
         }},
    };
    // Each case builds one command with the real getter and checks the template it matched, its
    // size and its decoded parameters.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder s;
        c.build(s);
        Command cmd = Only(s.data());
        EXPECT_EQ(cmd.templateId, c.templateId);
        EXPECT_EQ(cmd.size, c.size);
        c.check(cmd.params);
    }

    // Commands that no getter emits: the reserved no-operation items, letters outside the
    // language, the end-of-data mark.
    Command j = Only(TemplateBytes(6019));
    // A template's own bytes parse back as that template; 6019 decodes to a NoOperation carrying
    // the id.
    EXPECT_EQ(j.templateId, 6019);
    EXPECT_EQ(std::get<NoOperation>(j.params).value, 6019);
    // Letter d is not in the language. The command is still framed by its length of 2 parameter
    // bytes and kept as Other.
    Command d = Only({0x1B, 'd', 2, 0, 0xAA, 0xBB});
    EXPECT_TRUE(std::holds_alternative<Other>(d.params));
    EXPECT_EQ(d.size, 6u);
    // ESC followed by 0 marks the end of data. The two bytes after it are never read, so they
    // cause no error.
    ParsedStream stop = Parse(Bytes{0x1B, 0x00, 0x42, 0x42}, InstalledTemplates());
    ASSERT_EQ(stop.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<EndOfData>(stop.commands[0].params));
    EXPECT_FALSE(stop.error); // nothing after the end-of-data mark is read
    // A control operation without a template is still decoded, and said to have none.
    Command c3 = Only({0x1B, 0x63, 2, 0, 3, 0});
    EXPECT_EQ(c3.templateId, 0);
    EXPECT_EQ(std::get<Control>(c3.params).operation, 3);
}

TEST(Parser, PageSetUpBlockFields) {
    StreamBuilder s;
    s.p(SmallPageDevMode());
    Command cmd = Only(s.data());
    EXPECT_EQ(cmd.templateId, 6017);
    // A 4-byte head and the 40-byte set-up block.
    EXPECT_EQ(cmd.size, 44u);
    const auto& p = std::get<PageSetup>(cmd.params);
    // Paper kind 2 at 1200 dpi: 101.6 x 25.4 mm paper, 10.0 x 1.0 mm printable, 2.0 mm left margin,
    // 1.5 mm top and bottom margins.
    EXPECT_EQ(p.paperKind, 2);
    EXPECT_EQ(p.format, 3);
    // Paper length 1200 and width 4800 are 25.4 and 101.6 mm at 1200 dots per inch, that is 1 and
    // 4 inches.
    EXPECT_EQ(p.paperLength, 1200);
    EXPECT_EQ(p.paperWidth, 4800);
    EXPECT_EQ(p.topMargin, 72);
    // The printable length and line bytes match the constants the other tests build pages with.
    EXPECT_EQ(p.printableLength, kPrintableLines);
    EXPECT_EQ(p.leftOffset, 94);
    EXPECT_EQ(p.printableWidth, 471);
    EXPECT_EQ(p.lineBytes, kLineBytes);
    EXPECT_EQ(p.feed, 0x10); // paper source 4
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(p.fixed22, 0x10);
    EXPECT_EQ(p.adjustLevel, 30);
    EXPECT_EQ(p.formPage, 0);
    EXPECT_EQ(p.xResolution, 1200);
    EXPECT_EQ(p.yResolution, 1200);
    EXPECT_EQ(p.headXResolution, 1200);
    EXPECT_EQ(p.headYResolution, 1200);

    // With SmallPageDevMode(1), flags become 8 instead of 0.
    StreamBuilder mono;
    mono.p(SmallPageDevMode(1));
    EXPECT_EQ(std::get<PageSetup>(Only(mono.data()).params).flags, 8);
}

TEST(Parser, SettingSubCommands) {
    static const DWORD kPeaks[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0x01020304};
    // Each case fills one field group of a DIFM_SETTING_PARAMS whose count is 1, then checks which
    // sub-command template the single sub-command matches; 0 means it matched none.
    struct Case {
        const char* name;
        std::function<void(DIFM_SETTING_PARAMS&)> set;
        std::uint16_t templateId;
        std::function<void(const sub::Params&)> check;
    } cases[] = {
        {"sleep timer", [](auto& q) { q.sleepTimerPresent = 1, q.sleepTimerValue = 0xF0000004; }, 7000,
         [](auto& p) {
             // The value 0xF0000004 reads back as first 4 and second 240, which is 0xF0.
             EXPECT_EQ(std::get<sub::SleepTimer>(p).first, 4);
             EXPECT_EQ(std::get<sub::SleepTimer>(p).second, 240);
         }},
        {"sleep now", [](auto& q) { q.sleepTimerPresent = 1, q.sleepTimerValue = 255; }, 7013,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::SleepNow>(p)); }},
        {"registration",
         [](auto& q) {
             q.registrationPresent = 1;
             // i * 13 - 40 runs from -40 to 207 and is narrowed to BYTE. Read back as signed bytes
             // it gives -40, -27 and so on, wrapping once it passes 127.
             for (int i = 0; i < 20; ++i) q.registrationData[i] = static_cast<BYTE>(i * 13 - 40);
         },
         7001,
         [](auto& p) {
             const auto& r = std::get<sub::Registration>(p);
             for (int i = 0; i < 20; ++i) EXPECT_EQ(r.bytes[i], static_cast<std::int8_t>(i * 13 - 40)) << i;
         }},
        {"peak table", [](auto& q) { q.tableKind = 2, q.tableEntryCount = 2, q.firstTable = kPeaks; }, 7004,
         [](auto& p) {
             // Kind 2 with 2 blocks gives back all 12 values of kPeaks, in order.
             const auto& t = std::get<sub::Table>(p);
             EXPECT_EQ(t.kind, 2);
             EXPECT_EQ(t.blocks, 2);
             EXPECT_EQ(t.values, std::vector<std::uint32_t>(kPeaks, kPeaks + 12));
         }},
        {"reserved table", [](auto& q) { q.tableKind = 1, q.tableEntryCount = 2, q.firstTable = kPeaks; }, 7002,
         [](auto& p) { EXPECT_EQ(std::get<sub::Table>(p).kind, 1); }},
        {"special settings",
         [](auto& q) { q.specialSettingsPresent = 1, q.specialSetting1 = 0x26, q.specialSetting2 = 0x05, q.specialSetting3 = 0x40; },
         7006,
         [](auto& p) {
             const auto& s = std::get<sub::SpecialSettings>(p);
             EXPECT_EQ(s.s1, 0x26);
             EXPECT_EQ(s.s2, 0x05);
             EXPECT_EQ(s.s3, 0x40);
         }},
        {"tear-off off", [](auto& q) { q.tearOffSelector = '+', q.tearOffValue = 0x101; }, 7018,
         [](auto& p) { EXPECT_EQ(std::get<sub::TearOff>(p).value, 1); }},
        {"tear-off request", [](auto& q) { q.tearOffSelector = '*'; }, 7021,
         [](auto& p) { EXPECT_EQ(std::get<sub::InformationRequest>(p).item, 0x1F); }},
        {"clock", [](auto& q) { q.dateTimePresent = 1; }, 7003,
         [](auto& p) { EXPECT_EQ(std::get<sub::Clock>(p).digits.size(), 12u); }},
        {"cut position", [](auto& q) { q.cutPositionPresent = 1, q.cutPosition[0] = 3, q.cutPosition[1] = 7; }, 7007,
         [](auto& p) {
             EXPECT_EQ(std::get<sub::CutPosition>(p).stop, 3);
             EXPECT_EQ(std::get<sub::CutPosition>(p).position, 7);
         }},
        {"commit", [](auto& q) { q.commitPresent = 1; }, 7014,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::Commit>(p)); }},
        {"registration paper class", [](auto& q) { q.regPaperTypePresent = 1, q.regPaperType = 0x0102; }, 7005,
         [](auto& p) { EXPECT_EQ(std::get<sub::RegistrationPaperClass>(p).paperClass, 0x0102); }},
        {"raw information request", [](auto& q) { q.trailingValue = 0x7201; }, 0,
         [](auto& p) { EXPECT_EQ(std::get<sub::InformationRequest>(p).item, 0x01); }},
        {"raw value outside the requests", [](auto& q) { q.trailingValue = 5; }, 0,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::Unknown>(p)); }},
        {"service parameter", [](auto& q) { q.modeSelector = '$', q.modeValue = -5; }, 7016,
         [](auto& p) {
             // A negative modeValue comes back as -5, so the value keeps its sign.
             EXPECT_EQ(std::get<sub::ServiceParameter>(p).parameter, 1);
             EXPECT_EQ(std::get<sub::ServiceParameter>(p).value, -5);
         }},
        {"service mode", [](auto& q) { q.modeSelector = '('; }, 7015,
         [](auto& p) { EXPECT_EQ(std::get<sub::ServiceMode>(p).mode, 2); }},
        {"service reset", [](auto& q) { q.modeSelector = '#'; }, 7017,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::ServiceReset>(p)); }},
        {"reserve area clear", [](auto& q) { q.reserveBlockFlag = 1; }, 7019,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::ReserveAreaClear>(p)); }},
        {"CR ink mode on", [](auto& q) { q.flag7022 = 1; }, 7022,
         [](auto& p) { EXPECT_TRUE(std::get<sub::CrInkMode>(p).on); }},
        {"CR ink mode off", [](auto& q) { q.flag7022 = 2; }, 7022,
         [](auto& p) { EXPECT_FALSE(std::get<sub::CrInkMode>(p).on); }},
        {"CR exchange enter", [](auto& q) { q.flag7025 = 1; }, 7025,
         [](auto& p) { EXPECT_TRUE(std::get<sub::CrExchangeMode>(p).enter); }},
        {"CR exchange leave", [](auto& q) { q.flag7025 = 2; }, 7025,
         [](auto& p) { EXPECT_FALSE(std::get<sub::CrExchangeMode>(p).enter); }},
        {"CR acknowledge", [](auto& q) { q.flag7023 = 1; }, 7023,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::CrAcknowledge>(p)); }},
        {"CR exchange control", [](auto& q) { q.flag7024 = 1; }, 7024,
         [](auto& p) {
             EXPECT_EQ(std::get<sub::CrExchangeControl>(p).function, 1);
             EXPECT_EQ(std::get<sub::CrExchangeControl>(p).value, 3);
         }},
        {"CR exchange prepare", [](auto& q) { q.flag7026 = 1; }, 7026,
         [](auto& p) { EXPECT_TRUE(std::holds_alternative<sub::CrExchangePrepare>(p)); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DIFM_SETTING_PARAMS q{};
        q.subCommandCount = 1;
        c.set(q);
        StreamBuilder s;
        // m emits the whole setting command, which matches template 6024 whatever its sub-command.
        s.m(q);
        Command cmd = Only(s.data());
        EXPECT_EQ(cmd.templateId, 6024);
        const auto& m = std::get<Setting>(cmd.params);
        EXPECT_EQ(m.count, 1);
        ASSERT_EQ(m.subCommands.size(), 1u);
        // Sub-command offsets count from the start of the data. The single one follows the setting
        // command's 4-byte head.
        EXPECT_EQ(m.subCommands[0].offset, 4u);
        EXPECT_EQ(m.subCommands[0].templateId, c.templateId);
        c.check(m.subCommands[0].params);
    }
}

TEST(Parser, SettingCommandWithSeveralSubCommandsAndAShortCountAtTheEnd) {
    DIFM_SETTING_PARAMS q{};
    q.subCommandCount = 2;
    q.sleepTimerPresent = 1;
    q.sleepTimerValue = 0x000A0003;
    q.commitPresent = 1;
    StreamBuilder s;
    s.K().m(q);
    // The reserve bytes only size the command: announcing three sub-commands, it carries only the
    // commit. The printer waits for the two it never gets (strict reading: cut short at the end);
    // read by the framing alone, the short count ends with the data.
    DIFM_SETTING_PARAMS reserve{};
    reserve.subCommandCount = 3;
    reserve.reserveBytes[0] = reserve.reserveBytes[1] = 9;
    reserve.commitPresent = 1;
    s.K().m(reserve);
    ParsedStream strict = Parse(s.data(), InstalledTemplates());
    ASSERT_TRUE(strict.error);
    EXPECT_EQ(strict.error->kind, ErrorKind::Truncated);
    // Strict reading reports the missing sub-commands at the end of the data.
    EXPECT_EQ(strict.error->offset, s.size());
    ParsedStream parsed = Parse(s.data(), InstalledTemplates(), {.strict = false});
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    // Read leniently, the stream gives a job header and a setting command, twice.
    ASSERT_EQ(parsed.commands.size(), 4u);
    const auto& two = std::get<Setting>(parsed.commands[1].params);
    ASSERT_EQ(two.subCommands.size(), 2u);
    EXPECT_EQ(std::get<sub::SleepTimer>(two.subCommands[0].params).first, 3);
    // 8 for the first job header, 4 for the setting command's head and 8 for the sleep-timer
    // sub-command.
    EXPECT_EQ(two.subCommands[1].offset, 8u + 4 + 8);
    EXPECT_TRUE(std::holds_alternative<sub::Commit>(two.subCommands[1].params));
    const auto& shortCount = std::get<Setting>(parsed.commands[3].params);
    EXPECT_EQ(shortCount.count, 3);
    ASSERT_EQ(shortCount.subCommands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sub::Commit>(shortCount.subCommands[0].params));
    // The short-count command's size ends with the data: 8 bytes.
    EXPECT_EQ(parsed.commands[3].size, 8u);
}

TEST(Parser, FirstFramingErrorAndItsOffset) {
    StreamBuilder prefix;
    prefix.K().b(1); // 14 bytes that parse
    const std::size_t at = prefix.size();
    StreamBuilder fullPage;
    fullPage.p(SmallPageDevMode());
    Bytes page32(fullPage.data().begin(), fullPage.data().begin() + 4 + 32); // announces 40, carries 32
    StreamBuilder end;
    end.s(0, 2);
    // A setting command announcing 2 sub-commands but carrying one 4-byte sub-command. The count
    // makes it read the end of job that follows as the second, so the error lands 8 bytes in, at
    // the start of that end command.
    Bytes countThenCommand = {0x1B, 0x6D, 0x02, 0x00, 0x78, 0x01, 0x00, 0x00};
    countThenCommand.insert(countThenCommand.end(), end.data().begin(), end.data().end());

    // offset is where the error is reported, counted from the end of the prefix. For a cut or
    // badly sized command it is the command's start, for a cut sub-command the sub-command's start
    // at 4, and for a reserved byte the byte itself. In the long raster cases the length bytes
    // 0x70 0x11 0x01 0x00 read little-endian as 70000.
    struct Case {
        const char* name;
        Bytes tail;
        std::size_t offset; // from the end of the prefix
        ErrorKind kind;
    } cases[] = {
        {"a byte that starts no command", {0x42, 0x1B, 0x4B}, 0, ErrorKind::NotACommand},
        {"ESC as the last byte", {0x1B}, 0, ErrorKind::Truncated},
        {"job header cut after 5 bytes", {0x1B, 0x4B, 0x04, 0x00, 0x00}, 0, ErrorKind::Truncated},
        {"page set-up carrying 32 of its 40 bytes", page32, 0, ErrorKind::Truncated},
        {"short raster data", {0x1B, 0x66, 0x10, 0x00, 0xFE, 0, 1, 1, 2, 0x80, 0x80, 0x80}, 0, ErrorKind::Truncated},
        {"long raster head cut", {0x1B, 0x46, 0x70, 0x11, 0x01}, 0, ErrorKind::Truncated},
        {"long raster data cut", {0x1B, 0x46, 0x70, 0x11, 0x01, 0x00, 0x00, 0x00, 0x81, 0x00}, 0,
         ErrorKind::Truncated},
        {"blank lines with length 5", {0x1B, 0x65, 0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 0, ErrorKind::BadLength},
        {"page set-up announcing 32 bytes", [&] {
             Bytes b = page32;
             // Byte 2 is the low byte of the length: 0x20 announces 32 where the set-up block
             // needs 40.
             b[2] = 0x20;
             return b;
         }(), 0, ErrorKind::BadLength},
        {"sub-command past the end", {0x1B, 0x6D, 0x01, 0x00, 0x77, 0x01, 0x00, 0x04, 0x04, 0x00}, 4,
         ErrorKind::Truncated},
        {"sub-command head cut", {0x1B, 0x6D, 0x01, 0x00, 0x77, 0x01}, 4, ErrorKind::Truncated},
        {"sleep timer with length 5", {0x1B, 0x6D, 0x01, 0x00, 0x77, 0x01, 0x00, 0x05, 1, 2, 3, 4, 5}, 4,
         ErrorKind::BadLength},
        {"peak table shorter than its block count",
         {0x1B, 0x6D, 0x01, 0x00, 0x74, 0x02, 0x00, 0x08, 0x00, 0x02, 0, 0, 0, 0, 0, 0}, 4, ErrorKind::BadLength},
        // A count larger than the sub-commands reads the next command as one: only at the end of
        // the data may a count be short.
        {"short count before another command", countThenCommand, 8, ErrorKind::Truncated},
        // The printer's rules beyond the framing (strict reading, the default).
        {"short count at the end of the data", {0x1B, 0x6D, 0x02, 0x00, 0x78, 0x01, 0x00, 0x00}, 8,
         ErrorKind::Truncated},
        {"job header with a reserved byte set", {0x1B, 0x4B, 0x04, 0x00, 0x00, 0x01, 0x00, 0x00}, 5,
         ErrorKind::Reserved},
        {"end of page with its reserved byte set", {0x1B, 0x73, 0x04, 0x00, 0x00, 0x00, 0x01, 0x05}, 7,
         ErrorKind::Reserved},
        {"raster data not padded to 4 bytes", {0x1B, 0x66, 0x03, 0x00, 0xC1, 0x00, 0x80}, 0, ErrorKind::BadLength},
        {"long raster form for 4 bytes", {0x1B, 0x46, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0x00, 0x80, 0x80}, 0,
         ErrorKind::BadLength},
        {"plane set CM", {0x1B, 0x75, 0x0C, 0x00, 'C', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, 0, ErrorKind::BadLength},
        {"a plane letter after the end of the set", {0x1B, 0x75, 0x0C, 0x00, 'K', 0, 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, 6,
         ErrorKind::Reserved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = prefix.data();
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        // Parsing stops at the first error and keeps only the commands before it.
        ParsedStream parsed = Parse(data, InstalledTemplates());
        ASSERT_TRUE(parsed.error);
        EXPECT_EQ(parsed.error->offset, at + c.offset) << parsed.error->message;
        EXPECT_EQ(parsed.error->kind, c.kind) << parsed.error->message;
        EXPECT_EQ(parsed.commands.size(), 2u); // the prefix, nothing of the bad command
    }
}

TEST(Parser, RecordedFormFileSkipsItsColumnCounts) {
    StreamBuilder s;
    s.K(1).b(1).PageHeader(SmallPageDevMode(1)).u(kLineBytes, 1).Raster(Pack(Bytes(kLineBytes, 0xF0)));
    // The first bytes of a recorded form header, padded with zeros to kFormHeaderBytes.
    Bytes form = {0x92, 0x00, 0x8C, 0x00, 0x99, 0x00, 0x8C, 0x00};
    form.resize(kFormHeaderBytes);
    form.insert(form.end(), s.data().begin(), s.data().end());
    form.insert(form.end(), kColumnCountBytes, 0x1B); // counts that look like commands
    StreamBuilder tail;
    tail.PageEnd().s(0, 2);
    form.insert(form.end(), tail.data().begin(), tail.data().end());

    // With default options the header is recognised, formFile is set, and the column-count bytes
    // are not read as commands.
    ParsedStream parsed = Parse(form, InstalledTemplates());
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    EXPECT_TRUE(parsed.formFile);
    // Eight commands, with the end of page seventh, so the 0x1B column-count bytes produced none.
    ASSERT_EQ(parsed.commands.size(), 8u);
    EXPECT_EQ(parsed.commands[0].offset, kFormHeaderBytes);
    EXPECT_TRUE(IsEndOfPage(parsed.commands[6]));

    // Cutting the tail and 10 more bytes makes the error name the start of command 5, not the
    // place of the cut.
    Bytes cut(form.begin(), form.end() - static_cast<std::ptrdiff_t>(tail.size() + 10));
    ParsedStream truncated = Parse(cut, InstalledTemplates());
    ASSERT_TRUE(truncated.error);
    EXPECT_EQ(truncated.error->kind, ErrorKind::Truncated);
    EXPECT_EQ(truncated.error->offset, parsed.commands[5].offset);
    // Read as a plain stream, the same bytes stop at the header.
    EXPECT_EQ(Parse(form, InstalledTemplates(), {FormFile::No}).error->offset, 0u);
}

// Recognition goes by the Templates passed in, not by fixed letters.
TEST(Parser, CommandsAreKnownByTheTemplatesOfTheFile) {
    Templates changed = InstalledTemplates();
    changed.Set(6000, {0x1B, 0x4A, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}); // job header on letter J
    // The first 8 bytes are a job header on the new letter J with kind 2; the next 8 are the old K
    // header.
    ParsedStream parsed = Parse(Bytes{0x1B, 0x4A, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x4B, 0x04, 0x00,
                                      0x00, 0x00, 0x00, 0x00},
                                changed);
    ASSERT_EQ(parsed.commands.size(), 2u);
    EXPECT_EQ(std::get<JobHeader>(parsed.commands[0].params).kind, 2);
    // With 6000 moved to J, the ESC K bytes match no template and parse as Other.
    EXPECT_TRUE(std::holds_alternative<Other>(parsed.commands[1].params));
}
