// Printer data values, printer information, and adding and removing printers.
#include "spooler_fixture.h"

#include <cstring>

using namespace spooltest;

namespace {

// True only when the whole range from p for bytes bytes lies within the buffer. This is used to
// show that GetPrinterW packs strings and the device mode into the caller's buffer.
bool Inside(const void* p, const std::vector<BYTE>& buffer, std::size_t bytes) {
    auto* b = static_cast<const BYTE*>(p);
    return b >= buffer.data() && b + bytes <= buffer.data() + buffer.size();
}

// The level 2 information of a printer in a buffer of exactly the size asked for.
std::vector<BYTE> PrinterInfo(HANDLE h) {
    // Uses the two-call contract: the size query must fail with ERROR_INSUFFICIENT_BUFFER, then a
    // buffer of exactly needed bytes is filled.
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
    return buffer;
}

// The structure's pointers lead into the same buffer, so the vector must outlive the returned
// pointer.
PRINTER_INFO_2W* Info(std::vector<BYTE>& buffer) { return reinterpret_cast<PRINTER_INFO_2W*>(buffer.data()); }

} // namespace

TEST_F(StoreTest, GetPrinterDataSizeContract) {
    AddPrinter(u"P");
    Printer p = Open(u"P");
    // Three values cover a non-empty binary value, a two-character UTF-16 string stored as its raw
    // bytes, and a zero-length value.
    SetValue(p.get(), u"BIN", REG_BINARY, {1, 2, 3, 4, 5, 6});
    SetValue(p.get(), u"SZ", REG_SZ, {'a', 0, 'b', 0});
    SetValue(p.get(), u"EMPTY", REG_BINARY, {});

    // Each case gives the data pointer and size passed, plus the expected return code, size, type
    // and leading buffer bytes.
    struct Case {
        const char16_t* name;
        bool nullData;
        DWORD size;
        DWORD code;
        DWORD needed;
        DWORD type;
        std::vector<BYTE> content; // the first bytes of the buffer afterwards
    } cases[] = {
        {u"BIN", true, 0, ERROR_MORE_DATA, 6, REG_BINARY, {}},                   // size query
        {u"BIN", false, 5, ERROR_MORE_DATA, 6, REG_BINARY, {0xEE, 0xEE, 0xEE}},  // nothing copied
        {u"BIN", false, 6, ERROR_SUCCESS, 6, REG_BINARY, {1, 2, 3, 4, 5, 6}},
        {u"BIN", false, 64, ERROR_SUCCESS, 6, REG_BINARY, {1, 2, 3, 4, 5, 6, 0xEE}},
        {u"SZ", false, 4, ERROR_SUCCESS, 4, REG_SZ, {'a', 0, 'b', 0}},
        {u"EMPTY", true, 0, ERROR_SUCCESS, 0, REG_BINARY, {}},
        {u"bin", false, 64, ERROR_FILE_NOT_FOUND, 0, 0xAAAA, {0xEE}},            // names compare exactly
        {u"MISSING", true, 0, ERROR_FILE_NOT_FOUND, 0, 0xAAAA, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tlx::platform::ToUtf8(c.name) + " size " + std::to_string(c.size));
        // The 0xEE fill and the preset type and needed show which outputs a call actually wrote.
        std::vector<BYTE> buffer(64, 0xEE);
        DWORD type = 0xAAAA, needed = 12345;
        DWORD rc = GetPrinterDataW(p.get(), c.name, &type, c.nullData ? nullptr : buffer.data(), c.size, &needed);
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + c.content.size()), c.content);
    }
}

TEST_F(StoreTest, SetPrinterDataChecksTypeAndSize) {
    AddPrinter(u"P");
    Printer p = Open(u"P");
    // V starts as two bytes of 9; every refused call below must leave it so.
    SetValue(p.get(), u"V", REG_BINARY, {9, 9});
    const BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char16_t* name;
        DWORD type;
        const BYTE* data;
        DWORD size;
        DWORD code;
    } cases[] = {
        {u"V", REG_DWORD, bytes, 3, ERROR_INVALID_PARAMETER},
        {u"V", REG_DWORD, bytes, 8, ERROR_INVALID_PARAMETER},
        {u"V", 7, bytes, 8, ERROR_INVALID_PARAMETER}, // a string list is no type of ours
        {u"V", REG_BINARY, nullptr, 4, ERROR_INVALID_PARAMETER},
        {nullptr, REG_BINARY, bytes, 4, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetPrinterDataW(p.get(), c.name, c.type, c.data, c.size), c.code) << c.type << " " << c.size;
        EXPECT_EQ(GetValue(p.get(), u"V"), std::make_pair(DWORD{REG_BINARY}, std::vector<std::uint8_t>{9, 9}));
    }
    // A value is replaced whole, type included, and a new handle reads what the last write left.
    SetValue(p.get(), u"V", REG_BINARY, std::vector<std::uint8_t>(13880, 0x5A));
    SetValue(p.get(), u"V", REG_DWORD, {4, 3, 2, 1});
    // A second handle with use access only reads what the first wrote.
    Printer reader = Open(u"P", PRINTER_ACCESS_USE);
    EXPECT_EQ(GetValue(reader.get(), u"V"), std::make_pair(DWORD{REG_DWORD}, std::vector<std::uint8_t>{4, 3, 2, 1}));

    EXPECT_EQ(DeletePrinterDataW(p.get(), u"V"), ERROR_SUCCESS);
    EXPECT_FALSE(GetValue(reader.get(), u"V"));
    // Deleting an absent value reports ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(DeletePrinterDataW(p.get(), u"V"), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreTest, ClosedOrUnknownHandlesAreRefused) {
    AddPrinter(u"P");
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"P", &h, nullptr));
    ASSERT_TRUE(ClosePrinter(h));
    BYTE data[8] = {};
    DWORD needed = 0;
    // Three handles that must all be refused: one already closed, null, and a pointer to stack
    // bytes that OpenPrinterW never returned.
    for (HANDLE bad : {h, static_cast<HANDLE>(nullptr), static_cast<HANDLE>(data)}) {
        EXPECT_EQ(GetPrinterDataW(bad, u"V", nullptr, data, 8, &needed), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetPrinterDataW(bad, u"V", REG_BINARY, data, 8), ERROR_INVALID_HANDLE);
        EXPECT_EQ(DeletePrinterDataW(bad, u"V"), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetPrinterW(bad, 2, data, 8, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetPrinterDriverW(bad, nullptr, 3, data, 8, &needed));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // The null document info is never reached: the handle is rejected first with
        // ERROR_INVALID_HANDLE.
        EXPECT_EQ(StartDocPrinterW(bad, 1, nullptr), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // Closing any of them, the closed handle included, fails.
        EXPECT_FALSE(ClosePrinter(bad));
    }
    EXPECT_FALSE(OpenPrinterW(u"Unknown", &h, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(StoreTest, GetPrinterPacksTheInformationIntoTheBuffer) {
    auto devMode = DevMode(1384, 220, 1164);
    AddPrinter(u"Label printer", "file:/tmp/a, socket://host:9100", devMode,
               PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
    Printer p = Open(u"Label printer", PRINTER_ACCESS_USE);

    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(p.get(), 1, nullptr, 0, &needed));
    // Level 1 is not offered; only level 2 gets a size.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    ASSERT_FALSE(GetPrinterW(p.get(), 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed, 0xEE);
    // One byte short must fail again, and the buffer must stay all 0xEE, so nothing is written
    // before the size check passes.
    EXPECT_FALSE(GetPrinterW(p.get(), 2, buffer.data(), needed - 1, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buffer, std::vector<BYTE>(needed, 0xEE));

    ASSERT_TRUE(GetPrinterW(p.get(), 2, buffer.data(), needed, &needed));
    auto* info = Info(buffer);
    EXPECT_EQ(info->pServerName, nullptr);
    // Every string must be present and lie wholly inside the buffer, terminator included. For
    // example, "Label printer" has 13 units, so it takes 2 × 14 = 28 bytes.
    for (LPWSTR text : {info->pPrinterName, info->pPortName, info->pDriverName, info->pComment, info->pDatatype})
        EXPECT_TRUE(text != nullptr && Inside(text, buffer, 2 * (std::u16string_view(text).size() + 1)));
    EXPECT_EQ(std::u16string(info->pPrinterName), u"Label printer");
    // The port list comes back exactly as given, including the space after the comma.
    EXPECT_EQ(std::u16string(info->pPortName), u"file:/tmp/a, socket://host:9100");
    EXPECT_EQ(std::u16string(info->pDriverName), u"Tarnovelle TLX-7200K");
    EXPECT_EQ(info->Attributes, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);
    ASSERT_TRUE(Inside(info->pDevMode, buffer, devMode.size()));
    EXPECT_EQ(std::memcmp(info->pDevMode, devMode.data(), devMode.size()), 0);

    AddPrinter(u"Plain");
    auto plain = PrinterInfo(Open(u"Plain", PRINTER_ACCESS_USE).get());
    // A printer added without a device mode reports a null pDevMode.
    EXPECT_EQ(Info(plain)->pDevMode, nullptr);
}

TEST_F(StoreTest, SetPrinterStoresTheDeclaredDevModePortCommentAndAttributes) {
    AddPrinter(u"P", "FILE:", DevMode(1384, 220, 1164, 1));
    Printer p = Open(u"P");
    auto buffer = PrinterInfo(p.get());

    // A record followed by more bytes than it declares: only the declared 220 + 1164 are kept.
    auto longer = DevMode(2000, 220, 1164, 50);
    std::u16string port = u"socket://10.0.0.2:9100";
    std::u16string comment = u"Dock 4";
    // The change starts from the current level 2 data; its pointers still lead into buffer, which
    // stays alive.
    PRINTER_INFO_2W change = *Info(buffer);
    change.pDevMode = longer.data();
    change.pPortName = port.data();
    change.pComment = comment.data();
    change.Attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK;
    // With Command 0, SetPrinterW stores the fields of the level 2 structure.
    ASSERT_TRUE(SetPrinterW(p.get(), 2, reinterpret_cast<BYTE*>(&change), 0));
    auto after = PrinterInfo(p.get());
    EXPECT_EQ(std::u16string(Info(after)->pPortName), port);
    EXPECT_EQ(std::u16string(Info(after)->pComment), comment);
    EXPECT_EQ(Info(after)->Attributes, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_NETWORK);
    auto stored = tlx::spooler::FindPrinter(u"P")->devMode;
    // Of the 2000-byte buffer, only the 1384 bytes the record declares are kept.
    EXPECT_EQ(stored, std::vector<std::uint8_t>(longer.begin(), longer.begin() + 1384));

    // A record exactly as long as it declares is read to its end and no further.
    auto exact = DevMode(220 + 16, 220, 16, 90);
    // A zero-filled structure changes only the device mode, because the members left null keep
    // their stored values.
    PRINTER_INFO_2W small{};
    small.pDevMode = exact.data();
    ASSERT_TRUE(SetPrinterW(p.get(), 2, reinterpret_cast<BYTE*>(&small), 0));
    EXPECT_EQ(tlx::spooler::FindPrinter(u"P")->devMode, exact);
    EXPECT_EQ(tlx::spooler::FindPrinter(u"P")->port, port); // null members keep their values

    struct Refused {
        const char* what;
        std::vector<std::uint8_t> devMode;
        std::u16string port;
        DWORD level;
        DWORD error;
    } refused[] = {
        {"short public part", DevMode(1384, 219, 1164), {}, 2, ERROR_INVALID_PARAMETER},
        {"unknown port", {}, u"LPT1:", 2, ERROR_UNKNOWN_PORT},
        {"relative file port", {}, u"file:out.prn", 2, ERROR_UNKNOWN_PORT},
        {"level 1", {}, {}, 1, ERROR_INVALID_LEVEL},
    };
    for (auto& r : refused) {
        PRINTER_INFO_2W bad{};
        bad.pDevMode = r.devMode.empty() ? nullptr : r.devMode.data();
        bad.pPortName = r.port.empty() ? nullptr : r.port.data();
        EXPECT_FALSE(SetPrinterW(p.get(), r.level, reinterpret_cast<BYTE*>(&bad), 0)) << r.what;
        EXPECT_EQ(GetLastError(), r.error) << r.what;
        // A refused call changes nothing: the device mode and port stay as the last successful
        // call left them.
        EXPECT_EQ(tlx::spooler::FindPrinter(u"P")->devMode, exact) << r.what;
        EXPECT_EQ(tlx::spooler::FindPrinter(u"P")->port, port) << r.what;
    }
}

TEST_F(StoreTest, AddPrinterRefusesDamagedRecords) {
    AddPrinter(u"Taken");
    struct Case {
        const char* what;
        std::u16string name;
        std::string directory;
        std::u16string port;
        std::vector<std::uint8_t> devMode;
        DWORD error;
    } cases[] = {
        {"exists", u"Taken", "/d", u"FILE:", {}, ERROR_ALREADY_EXISTS},
        {"empty name", u"", "/d", u"FILE:", {}, ERROR_INVALID_PRINTER_NAME},
        {"comma", u"a,b", "/d", u"FILE:", {}, ERROR_INVALID_PRINTER_NAME},
        {"backslash", u"a\\b", "/d", u"FILE:", {}, ERROR_INVALID_PRINTER_NAME},
        {"lone surrogate", std::u16string(1, char16_t{0xDC00}), "/d", u"FILE:", {}, ERROR_INVALID_PRINTER_NAME},
        {"too long", std::u16string(221, u'n'), "/d", u"FILE:", {}, ERROR_INVALID_PRINTER_NAME},
        {"relative directory", u"N", "driver", u"FILE:", {}, ERROR_INVALID_PARAMETER},
        {"no port", u"N", "/d", u"", {}, ERROR_UNKNOWN_PORT},
        {"bad socket port", u"N", "/d", u"socket://host:99999", {}, ERROR_UNKNOWN_PORT},
        {"devmode shorter than declared", u"N", "/d", u"FILE:", DevMode(1000, 220, 1164), ERROR_INVALID_PARAMETER},
        {"devmode below public part", u"N", "/d", u"FILE:", DevMode(200, 200, 0), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        tlx::spooler::PrinterRecord record{c.name, c.directory, c.port, c.devMode, PRINTER_ATTRIBUTE_LOCAL};
        EXPECT_FALSE(tlx::spooler::AddPrinter(record)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Only Taken remains, so no refused record was stored even in part.
    EXPECT_EQ(tlx::spooler::ListPrinters().size(), 1u);

    // This record is accepted: trailing slashes on the directory, an IPv6 socket port in brackets
    // followed by a second port, and a buffer longer than declared.
    tlx::spooler::PrinterRecord good{u"Good", "/opt/driver//", u"socket://[::1]:9100,FILE:", DevMode(1500, 220, 1164),
                                     PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_TRUE(tlx::spooler::AddPrinter(good));
    auto found = tlx::spooler::FindPrinter(u"Good");
    ASSERT_TRUE(found);
    // The trailing slashes are dropped from the stored directory.
    EXPECT_EQ(found->driverDirectory, "/opt/driver");
    EXPECT_EQ(found->devMode.size(), 1384u); // what the record declares
    // ListPrinters returns Good before Taken, although Good was added later.
    auto names = tlx::spooler::ListPrinters();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].name, u"Good");
    EXPECT_EQ(names[1].name, u"Taken");
}

TEST_F(StoreTest, RemovePrinterTakesItsDataAndJobs) {
    AddPrinter(u"P");
    AddPrinter(u"Q");
    Printer p = Open(u"P");
    Printer q = Open(u"Q");
    SetValue(p.get(), u"V", REG_DWORD, {1, 0, 0, 0});
    SetValue(q.get(), u"V", REG_DWORD, {2, 0, 0, 0});
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"d"), nullptr, nullptr};
    ASSERT_NE(StartDocPrinterW(p.get(), 1, &doc), 0u);
    // P has one open job, and its spool file, when it is removed.
    ASSERT_EQ(tlx::spooler::ListJobs(u"P").size(), 1u);

    ASSERT_TRUE(tlx::spooler::RemovePrinter(u"P"));
    EXPECT_FALSE(tlx::spooler::FindPrinter(u"P"));
    EXPECT_TRUE(tlx::spooler::ListJobs(u"P").empty());
    EXPECT_TRUE(fs::is_empty(dir_ / "printers.db.spool")); // the open job's spool file went with it
    // A second removal fails with ERROR_INVALID_PRINTER_NAME.
    EXPECT_FALSE(tlx::spooler::RemovePrinter(u"P"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

    // The handle still open on the removed printer can write no more.
    DWORD written = 0;
    // The open document's job went with the printer, so the handle's next write reports
    // ERROR_PRINT_CANCELLED.
    EXPECT_FALSE(WritePrinter(p.get(), "x", 1, &written));
    EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
    // The printer's values are gone too, even through the old handle.
    EXPECT_FALSE(GetValue(p.get(), u"V"));

    // A printer of the same name starts empty; the other printer keeps its value.
    AddPrinter(u"P");
    // A new printer with the old name sees none of the old values.
    EXPECT_FALSE(GetValue(Open(u"P").get(), u"V"));
    EXPECT_TRUE(GetValue(q.get(), u"V"));
}
