// The conversation's pieces without a printer: request bytes, the pipe's request record, the
// status check, the answer record gathered from pieces, the about box's texts, and the exchange
// over a scripted port.
#include "printer_conversation.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

namespace talk = vkr57ui::talk;
using Bytes = std::vector<std::uint8_t>;

// The string's bytes as they stand, with no terminating zero.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// An answer record as the printer sends it: the tag "DAT:", 'r', the item, the data length as a
// high byte then a low byte, then the data. For example, Record(0x12, "TLX-7200K ") is 8 header
// bytes ending 0x00 0x0A, then 10 data bytes, 18 bytes in all.
Bytes Record(std::uint8_t item, std::string_view data) {
    Bytes r{'D', 'A', 'T', ':', 'r', item, static_cast<std::uint8_t>(data.size() >> 8),
            static_cast<std::uint8_t>(data.size())};
    for (char c : data) r.push_back(static_cast<std::uint8_t>(c));
    return r;
}

TEST(Conversation, RequestBytesAndThePipesRequestRecord) {
    Bytes request(talk::kRequestHead.begin(), talk::kRequestHead.end());
    auto item = talk::ItemRequest(0x12);
    request.insert(request.end(), item.begin(), item.end());
    // Each item request is 8 bytes after the 8-byte head, so the item 0x12 sits at offset 13 of
    // the 16 bytes.
    EXPECT_EQ(request, Bytes({0x1B, 0x4B, 0x04, 0, 0, 0, 0, 0, 0x1B, 0x6D, 0x01, 0x00, 0x72, 0x12, 0, 0}));

    talk::PipeRequest r{5, "PC1\\clerk", "LabelPrinter", "socket://127.0.0.1:9100"};
    Bytes record = talk::BuildPipeRequest(r);
    // The fixed record layout: the kind at 0 to 3 (low byte first), the client from 4, the printer
    // from 132, the port from 573. Unused bytes stay zero.
    ASSERT_EQ(record.size(), 1016u);
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 4), Bytes({5, 0, 0, 0}));
    EXPECT_EQ(std::string(record.begin() + 4, record.begin() + 13), "PC1\\clerk");
    EXPECT_EQ(record[13], 0);
    EXPECT_EQ(std::string(record.begin() + 132, record.begin() + 144), "LabelPrinter");
    EXPECT_EQ(std::string(record.begin() + 573, record.begin() + 596), "socket://127.0.0.1:9100");
    std::size_t written = 0;
    for (std::uint8_t b : record) written += b != 0;
    // 1 kind byte, 9 client bytes, 12 printer bytes and 23 port bytes are the only non-zero bytes,
    // so no terminator or padding is written as anything but zero.
    EXPECT_EQ(written, 1u + 9 + 12 + 23); // everything else is zero
    auto back = talk::ParsePipeRequest(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, 5u);
    EXPECT_EQ(back->client, r.client);
    EXPECT_EQ(back->printer, r.printer);
    EXPECT_EQ(back->port, r.port);

    // Texts are cut at their field: a long printer name never reaches the port field.
    talk::PipeRequest longName{0, std::string(300, 'c'), std::string(600, 'p'), "P"};
    record = talk::BuildPipeRequest(longName);
    // The 300-character client fills its field up to byte 131, and the 600-character printer fills
    // up to byte 572. The port field still starts clean at 573.
    EXPECT_EQ(record[131], 'c');
    EXPECT_EQ(record[132 + 440], 'p');
    EXPECT_EQ(record[573], 'P');
    // A field filled to its end has no terminating zero, and is read back at the full field width
    // of 441.
    EXPECT_EQ(talk::ParsePipeRequest(record)->printer.size(), 441u);
    // A record shorter than the layout parses to nothing.
    EXPECT_FALSE(talk::ParsePipeRequest(Bytes{1, 2, 3}));

    // Without a server name the pipe is local; with one, the pipe path is prefixed by that server.
    EXPECT_EQ(talk::PipeName(nullptr), u"\\\\.\\pipe\\VKR57\\StatusMonitor");
    EXPECT_EQ(talk::PipeName(u"\\\\SRV"), u"\\\\SRV\\pipe\\VKR57\\StatusMonitor");
}

// The status byte after "DBS:" decides: 0 and 7 mean ready, 1 and 0x10 mean busy. When the tag
// does not start the reply, these cases expect the result to follow byte 4 of the reply instead.
TEST(Conversation, StatusRecordSaysWhetherThePrinterIsReady) {
    struct Case {
        const char* name;
        Bytes reply;
        talk::Readiness expected;
    } cases[] = {
        {"ready", Cat({B("DBS:"), {0}, Record(0, "")}), talk::Readiness::Ready},
        {"sleeping counts as ready", Cat({B("DBS:"), {7}}), talk::Readiness::Ready},
        {"printing", Cat({B("DBS:"), {1}}), talk::Readiness::Busy},
        {"paper out", Cat({B("DBS:"), {0x10}}), talk::Readiness::Busy},
        {"no status record", Record(0x12, "TLX-7200K "), talk::Readiness::NoStatus},
        {"the tag without its byte", B("xxDBS:"), talk::Readiness::NoStatus},
        {"after other bytes, byte 4 zero", Cat({{1, 2, 3, 4, 0}, B("DBS:"), {7}}), talk::Readiness::Ready},
        {"after other bytes, byte 4 not zero", Cat({{1, 2, 3, 4, 9}, B("DBS:"), {0}}), talk::Readiness::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(talk::CheckStatus(c.reply, 5116), c.expected);
    }
    // The tag is searched among the first positions only.
    EXPECT_EQ(talk::CheckStatus(Cat({Bytes(20, 0), B("DBS:"), {0}}), 20), talk::Readiness::NoStatus);
    EXPECT_EQ(talk::CheckStatus(Cat({Bytes(20, 0), B("DBS:"), {0}}), 21), talk::Readiness::Ready);
}

// Feeds the pieces one after the other; the state after the last.
talk::RecordCollector::State Feed(talk::RecordCollector& c, const std::vector<Bytes>& pieces) {
    for (const Bytes& p : pieces) c.Add(p);
    return c.Current();
}

// The collector skips other items' records by their announced length, so a false header inside
// their data is never taken. A record longer than 4095 bytes is TooLong, as soon as its 8 header
// bytes announce it.
TEST(Conversation, TheAnswerRecordIsFoundWhateverComesAroundIt) {
    const Bytes wanted = Record(0x12, "TLX-7200K ");
    using State = talk::RecordCollector::State;
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        State expected;
    } cases[] = {
        {"whole, after the status record", {Cat({B("DBS:"), {0}, wanted})}, State::Found},
        {"another item's record first (the version while the identification is awaited)",
         {Cat({B("DBS:"), {0}, Record(0x06, "01.07"), wanted})}, State::Found},
        {"another item's record whose data look like the awaited one",
         {Cat({Record(0x06, std::string("DAT:r\x12\x00\x02zz", 10)), wanted})}, State::Found},
        {"garbage, a false tag and stray bytes", {Cat({B("\xFF\x00garbageDAT:x"), B("DAT"), wanted, B("tail")})}, State::Found},
        {"only the record of another item", {Record(0x06, "01.07")}, State::Waiting},
        {"the record's data not all in", {Bytes(wanted.begin(), wanted.end() - 1)}, State::Waiting},
        {"an over-long record", {Record(0x12, std::string(5000, 'x'))}, State::TooLong},
        {"an over-long record announced in its first bytes", {Bytes{'D', 'A', 'T', ':', 'r', 0x12, 0xFF, 0xFF}}, State::TooLong},
        {"nothing", {}, State::Waiting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        talk::RecordCollector collector(0x12, 4095);
        EXPECT_EQ(Feed(collector, c.pieces), c.expected);
        if (c.expected == State::Found) {
            EXPECT_EQ(collector.Record(), wanted);
        }
    }
    // Cut anywhere, in two pieces or byte by byte, behind another item's record.
    const Bytes reply = Cat({B("DBS:"), {0}, Record(0x06, "01.07"), B("DBS:"), {0}, wanted});
    // Every cut from 0 to the full size, so one of the two pieces may be empty.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        SCOPED_TRACE(cut);
        talk::RecordCollector collector(0x12, 4095);
        EXPECT_EQ(Feed(collector, {Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(cut)),
                                   Bytes(reply.begin() + static_cast<std::ptrdiff_t>(cut), reply.end())}),
                  State::Found);
        EXPECT_EQ(collector.Record(), wanted);
    }
    // One byte at a time: the header, the length and the data each arrive across many Add calls.
    talk::RecordCollector bytewise(0x12, 4095);
    for (std::uint8_t b : reply) bytewise.Add(Bytes{b});
    EXPECT_EQ(bytewise.Current(), State::Found);
}

// The text is the first record's data as it stands. The version is "Ver." followed by the second
// record's data.
TEST(Conversation, TheAboutBoxTextsComeFromTheFirstTwoRecords) {
    Bytes answer = Cat({Record(0x12, "TLX-7200K "), {0}, Record(0x06, "12345"), {0}});
    auto id = talk::ReadIdentification(answer);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text, "TLX-7200K ");
    EXPECT_EQ(id->version, "Ver.12345");
    // Short records give what they hold; a missing record gives nothing.
    id = talk::ReadIdentification(Cat({Record(0x12, "ABC"), {0}, Record(0x06, "1.2"), {0}}));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text, "ABC");
    // A short version is padded with spaces: "1.2" becomes "Ver.1.2  ", while a short text is not
    // padded.
    EXPECT_EQ(id->version, "Ver.1.2  ");
    EXPECT_FALSE(talk::ReadIdentification(Cat({Record(0x12, "TLX-7200K "), {0}})));
    // All zeros hold no record, so there is no identification.
    EXPECT_FALSE(talk::ReadIdentification(Bytes(4096, 0)));
}

// A port whose reads hand out scripted replies (an empty script entry with result -1 is silence).
struct Script {
    struct Read {
        int result;
        Bytes bytes;
    };
    std::deque<Read> reads;
    Bytes written;
    int opens = 0, closes = 0;
};
// The port functions are lambdas without captures, so they reach the case's script through this
// pointer, which each case sets before calling AskItems.
Script* g_script = nullptr;

talk::PortFunctions ScriptedPort() {
    talk::PortFunctions f;
    f.open = [](const char*, const char*, int mode, int one, HANDLE* h) {
        ++g_script->opens;
        *h = reinterpret_cast<HANDLE>(1);
        // Only mode 1 with a fourth argument of 1 counts as opened, so an exchange that opens the
        // port any other way fails.
        return mode == 1 && one == 1 ? 1 : -1;
    };
    f.read = [](HANDLE, BYTE* buffer, DWORD capacity, DWORD* count) {
        // An exhausted script answers -1 and leaves the count untouched, which stands for a
        // printer that says nothing.
        if (g_script->reads.empty()) return -1;
        Script::Read r = g_script->reads.front();
        g_script->reads.pop_front();
        *count = static_cast<DWORD>(std::min<std::size_t>(r.bytes.size(), capacity));
        std::copy_n(r.bytes.begin(), *count, buffer);
        return r.result;
    };
    f.write = [](HANDLE, const BYTE* bytes, DWORD count, DWORD* written) {
        g_script->written.insert(g_script->written.end(), bytes, bytes + count);
        *written = count;
        return 1;
    };
    f.close = [](HANDLE* h) {
        ++g_script->closes;
        *h = nullptr;
        return 1;
    };
    return f;
}

// Each asked item writes 16 bytes (head plus item request), so 32 means both items were asked, 16
// means the exchange stopped after the first, and 0 means the status check ended it before any
// request.
TEST(Conversation, ExchangeOverAScriptedPort) {
    const Bytes ready = Cat({B("DBS:"), {0}, Record(0, "")});
    const Bytes id = Cat({B("DBS:"), {0}, Record(0x12, "TLX-7200K ")});
    const Bytes version = Cat({B("DBS:"), {7}, Record(0x06, "01.07")});
    struct Case {
        const char* name;
        std::deque<Script::Read> reads;
        int code;
        std::size_t written; // request bytes sent
    } cases[] = {
        {"answered, the version split over two reads and behind a poll without a record",
         {{1, ready}, {1, B("DBS:")}, {1, id}, {1, Cat({B("DBS:"), {7}})}, {1, Bytes(version.begin(), version.begin() + 12)},
          {1, Bytes(version.begin() + 12, version.end())}},
         talk::kAnswered, 32},
        {"sleeping printer is ready", {{1, Cat({B("DBS:"), {7}})}, {1, id}, {1, ready}, {1, version}}, talk::kAnswered, 32},
        {"busy: nothing is asked", {{1, Cat({B("DBS:"), {1}})}}, talk::kBusy, 0},
        {"no status record", {{1, B("hello")}}, talk::kBusy, 0},
        {"silent printer", {}, talk::kNoAnswer, 0},
        {"the printer stops answering after the request", {{1, ready}}, talk::kNoAnswer, 16},
        {"an empty read after the request", {{1, ready}, {1, {}}}, talk::kNoAnswer, 16},
        {"a failed read after the request", {{1, ready}, {0, {}}}, talk::kNoAnswer, 16},
        {"an over-long record", {{1, ready}, {1, Cat({B("DBS:"), {0}, Record(0x12, std::string(4095, 'x'))})}}, talk::kNoAnswer, 16},
    };
    const std::uint8_t items[] = {0x12, 0x06};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.reads = c.reads;
        g_script = &script;
        talk::ExchangeOptions options;
        // A pause that returns at once keeps the polls from waiting. maxPolls bounds how often an
        // empty or recordless read is retried.
        options.pause = [] {};
        options.maxPolls = 5;
        talk::Exchange e = talk::AskItems(ScriptedPort(), "P", "socket://h:1", items, options);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(script.written.size(), c.written);
        // The port is opened and closed exactly once in every case, including busy and silent
        // ones.
        EXPECT_EQ(script.opens, 1);
        EXPECT_EQ(script.closes, 1);
        if (c.code == talk::kAnswered) {
            // The answer holds each awaited record followed by one zero byte, without the status
            // records or the polls.
            EXPECT_EQ(e.answer, Cat({Record(0x12, "TLX-7200K "), {0}, Record(0x06, "01.07"), {0}}));
            EXPECT_EQ(Bytes(script.written.begin() + 12, script.written.begin() + 16), Bytes({0x72, 0x12, 0, 0}));
            EXPECT_EQ(Bytes(script.written.begin() + 28, script.written.end()), Bytes({0x72, 0x06, 0, 0}));
        }
    }
    // The script was local to each case, so the pointer is cleared rather than left pointing at
    // it.
    g_script = nullptr;
}

} // namespace
