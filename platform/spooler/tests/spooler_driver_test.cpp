// The printer's driver files as the driver finds them, and the ports of the store.
#include "spooler_fixture.h"

#include <set>

using namespace spooltest;

namespace {

// Reads a list of zero-terminated texts, each one advancing past its own zero, and stops at the
// empty text that ends the list. A list that is only a zero gives no items.
std::vector<std::u16string> TextList(LPCWSTR list) {
    std::vector<std::u16string> out;
    while (*list != 0) {
        out.emplace_back(list);
        list += out.back().size() + 1;
    }
    return out;
}

} // namespace

// The driver directory keeps its trailing '/', yet each path has a single backslash before the
// file name: every '/' becomes '\\'.
TEST_F(StoreTest, DriverFilesInTheDriverDirectoryWithBackslashes) {
    tlx::spooler::PrinterRecord record{u"P", "/opt/tlx/driver/", u"FILE:", {}, PRINTER_ATTRIBUTE_LOCAL};
    ASSERT_TRUE(tlx::spooler::AddPrinter(record));
    Printer p = Open(u"P", PRINTER_ACCESS_USE);

    DWORD needed = 0;
    // Level 2 is refused with ERROR_INVALID_LEVEL; only level 3 is answered.
    EXPECT_FALSE(GetPrinterDriverW(p.get(), nullptr, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    // A null buffer of size 0 reports the required size in `needed`.
    ASSERT_FALSE(GetPrinterDriverW(p.get(), nullptr, 3, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    // One byte short still fails, with the same error.
    EXPECT_FALSE(GetPrinterDriverW(p.get(), nullptr, 3, buffer.data(), needed - 1, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(GetPrinterDriverW(p.get(), nullptr, 3, buffer.data(), needed, &needed));

    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    EXPECT_EQ(std::u16string(info->pName), u"Tarnovelle TLX-7200K");
    EXPECT_EQ(std::u16string(info->pDriverPath), u"\\opt\\tlx\\driver\\VKR57GI.dll");
    EXPECT_EQ(std::u16string(info->pHelpFile), u"\\opt\\tlx\\driver\\VKR57SH.chm");
    EXPECT_EQ(std::u16string(info->pDataFile), u"\\opt\\tlx\\driver\\VKR57DI.dif");
    EXPECT_EQ(std::u16string(info->pConfigFile), u"\\opt\\tlx\\driver\\VKR57UI.dll");
    auto dependent = TextList(info->pDependentFiles);
    EXPECT_EQ(dependent.size(), 4u);
    for (const auto& file : dependent) EXPECT_EQ(file.rfind(u"\\opt\\tlx\\driver\\VKR57", 0), 0u);
    // Every text, the final zero of the list included, lies in the buffer.
    const auto* end = reinterpret_cast<const WCHAR*>(buffer.data() + buffer.size());
    // Walks to the empty text that ends the dependent-file list, then checks that its zero lies
    // inside the buffer.
    const WCHAR* last = info->pDependentFiles;
    while (*last != 0) last += std::u16string_view(last).size() + 1;
    EXPECT_LT(last, end);
}

// A comma-separated list is accepted, but not one holding FILE:. A socket port must be digits from
// 1 to 65535, and an IPv6 host must be in brackets. Rejected forms set ERROR_UNKNOWN_PORT.
TEST_F(StoreTest, PortForms) {
    struct Case {
        const char16_t* port;
        bool accepted;
    } cases[] = {
        {u"FILE:", true},
        {u"file:/var/spool/out.prn", true},
        {u"socket://printer.local:9100", true},
        {u"socket://192.168.1.20:9100", true},
        {u"socket://[fe80::1]:9100", true},
        {u"socket://printer.local:9100, file:/tmp/copy", true},
        {u"file:", true}, // port names ignore case: this is FILE:
        {u"file:relative", false},
        {u"socket://printer.local", false},
        {u"socket://:9100", false},
        {u"socket://fe80::1:9100", false},
        {u"socket://host:0", false},
        {u"socket://host:65536", false},
        {u"socket://host:91a", false},
        {u"USB001", false},
        {u" , ", false},
        {u"FILE:,LPT1:", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Names P0, P1, … keep each case its own printer, since printer names are the primary key.
        tlx::spooler::PrinterRecord record{u"P" + tlx::platform::ToUtf16(std::to_string(n++)), "/d", c.port, {},
                                           PRINTER_ATTRIBUTE_LOCAL};
        EXPECT_EQ(tlx::spooler::AddPrinter(record), c.accepted) << tlx::platform::ToUtf8(c.port);
        if (!c.accepted) {
            EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
        }
    }
}

// Ports are split out of each printer's list and listed once, with FILE: included: three ports
// from three printers here.
TEST_F(StoreTest, EnumPortsListsTheDistinctPortsAndFile) {
    AddPrinter(u"A", "file:/tmp/a");
    AddPrinter(u"B", "socket://printer:9100, file:/tmp/a");
    AddPrinter(u"C", "FILE:");
    const std::set<std::u16string> expected{u"FILE:", u"file:/tmp/a", u"socket://printer:9100"};

    // `returned` starts at 7 so the check below proves the failed call sets it to 0.
    DWORD needed = 0, returned = 7;
    EXPECT_FALSE(EnumPortsW(nullptr, 3, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
    // Both levels must give the same set of port names.
    for (DWORD level : {1u, 2u}) {
        SCOPED_TRACE(level);
        ASSERT_FALSE(EnumPortsW(nullptr, level, nullptr, 0, &needed, &returned));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(returned, 0u);
        std::vector<BYTE> buffer(needed);
        EXPECT_FALSE(EnumPortsW(nullptr, level, buffer.data(), needed - 1, &needed, &returned));
        ASSERT_TRUE(EnumPortsW(nullptr, level, buffer.data(), needed, &needed, &returned));
        ASSERT_EQ(returned, expected.size());
        std::set<std::u16string> names;
        for (DWORD i = 0; i < returned; ++i) {
            if (level == 1) {
                names.insert(reinterpret_cast<const PORT_INFO_1W*>(buffer.data())[i].pName);
            } else {
                const auto& port = reinterpret_cast<const PORT_INFO_2W*>(buffer.data())[i];
                names.insert(port.pPortName);
                EXPECT_FALSE(std::u16string_view(port.pMonitorName).empty());
                EXPECT_FALSE(std::u16string_view(port.pDescription).empty());
            }
        }
        EXPECT_EQ(names, expected);
    }
}

// With no store, the only port listed is FILE:, and listing ports does not create the store file.
TEST_F(StoreTest, EnumPortsOfAnAbsentStoreIsFileAlone) {
    DWORD needed = 0, returned = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const PORT_INFO_1W*>(buffer.data())->pName), u"FILE:");
    EXPECT_FALSE(fs::exists(store_));
}
