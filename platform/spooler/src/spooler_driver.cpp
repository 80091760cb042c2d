// The printer's driver (its files in the driver directory, named as the platform presents paths)
// and the ports of the store.
#include "spooler_internal.h"

#include <cstring>
#include <set>

namespace tlx::spooler::detail {

namespace {

// Stored in the fType member of every level 2 port record that EnumPortsW returns, whatever kind
// the port is.
constexpr DWORD kPortTypeWrite = 0x1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds only the ASCII letters a to z to upper case by subtracting 32, so "file:" equals "FILE:"
// while other bytes must match exactly; texts of different lengths never match.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Takes one to five decimal digits with a value from 1 to 65535: "9100" passes, while "0",
// "65536", "+80" and "123456" fail. Five digits at most keeps the unsigned sum far from
// overflowing.
bool ValidTcpPort(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Refuses an empty host and any byte at or below space (controls, blanks), '/', '@' or a bracket,
// so a host cannot carry a path, a user part or a second bracket pair.
bool ValidHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@' || c == '[' || c == ']') return false;
    return true;
}

// Joins a directory in platform form and a file name with one backslash.
std::u16string InDirectory(const std::u16string& directory, std::u16string_view file) {
    // An empty directory still gets the separator: "" plus "a.dll" gives "\a.dll", while "D\" plus
    // "a.dll" gives "D\a.dll" with no doubled backslash.
    std::u16string out = directory;
    if (out.empty() || out.back() != u'\\') out += u'\\';
    out += file;
    return out;
}

} // namespace

std::vector<std::string> SplitPorts(std::string_view list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs while start is at most the size so that the last entry, which has no comma after it, is
    // still read. "a, ,b," yields "a" and "b": the blank and trailing entries trim to empty and
    // are skipped. An empty list yields no entries.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view entry = list.substr(start, comma - start);
        while (!entry.empty() && IsBlank(entry.front())) entry.remove_prefix(1);
        while (!entry.empty() && IsBlank(entry.back())) entry.remove_suffix(1);
        if (!entry.empty()) out.emplace_back(entry);
        start = comma + 1;
    }
    return out;
}

std::optional<Port> ParsePort(std::string_view entry) {
    // Matches the whole entry in any case, so a lowercase "file:" with no path is also the
    // ask-for-file port rather than a file port with an empty path.
    if (EqualsIgnoringAsciiCase(entry, "FILE:")) return Port{PortKind::AskForFile, {}, {}, {}};
    // The path form needs the lowercase prefix and an absolute path: "file:/tmp/out.prn" gives a
    // File port with path "/tmp/out.prn", while "file:out.prn" is refused.
    if (entry.starts_with("file:")) {
        std::string_view path = entry.substr(5);
        if (path.empty() || path[0] != '/') return std::nullopt;
        return Port{PortKind::File, std::string(path), {}, {}};
    }
    if (entry.starts_with("socket://")) {
        std::string_view rest = entry.substr(9);
        std::string_view host, service;
        if (!rest.empty() && rest[0] == '[') {
            auto close = rest.find(']');
            if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
                return std::nullopt;
            host = rest.substr(1, close - 1);
            service = rest.substr(close + 2);
        } else {
            auto colon = rest.rfind(':');
            if (colon == std::string_view::npos) return std::nullopt;
            host = rest.substr(0, colon);
            service = rest.substr(colon + 1);
            if (host.find(':') != std::string_view::npos) return std::nullopt; // IPv6 needs brackets
        }
        if (!ValidHost(host) || !ValidTcpPort(service)) return std::nullopt;
        return Port{PortKind::Socket, {}, std::string(host), std::string(service)};
    }
    return std::nullopt;
}

// An empty list, or one whose entries are all blank, is invalid, as is a list in which any single
// entry fails to parse.
bool ValidPortList(std::string_view list) {
    auto entries = SplitPorts(list);
    if (entries.empty()) return false;
    for (const auto& entry : entries)
        if (!ParsePort(entry)) return false;
    return true;
}

} // namespace tlx::spooler::detail

using namespace tlx::spooler::detail;

// Only level 3 is served, and the environment argument is not read. The texts are first packed
// after the fixed record, then copied into the caller's buffer, and only then are the record's
// pointers made from their offsets, because they must point into the caller's buffer. The record
// itself is copied in last, over the space reserved at the start.
extern "C" BOOL GetPrinterDriverW(HANDLE printer, LPCWSTR, DWORD level, BYTE* buffer, DWORD size,
                                  DWORD* needed) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        auto handle = HandleOrThrow(printer);
        if (level != 3) throw StoreError{ERROR_INVALID_LEVEL};
        std::lock_guard guard(handle->lock);
        std::u16string directory = Utf16(tlx::platform::ToPlatformPath(CurrentPrinter(*handle).driverDirectory));

        PackedBuffer packed(sizeof(DRIVER_INFO_3W));
        std::size_t name = packed.Text(kDriverName);
        std::size_t environment = packed.Text(u"Linux");
        std::size_t driverPath = packed.Text(InDirectory(directory, u"VKR57GI.dll"));
        std::size_t dataFile = packed.Text(InDirectory(directory, u"VKR57DI.dif"));
        std::size_t configFile = packed.Text(InDirectory(directory, u"VKR57UI.dll"));
        std::size_t helpFile = packed.Text(InDirectory(directory, u"VKR57SH.chm"));
        // Packed as one block: each path zero-terminated, then a final zero ending the list.
        std::size_t dependent = packed.TextList({InDirectory(directory, u"VKR57DI.dll"),
                                                 InDirectory(directory, u"VKR57GD.dll"),
                                                 InDirectory(directory, u"VKR57CC.dll"),
                                                 InDirectory(directory, u"VKR57RD.dll")});
        std::size_t datatype = packed.Text(u"RAW");
        // Sets *needed to the full packed size before anything is written to the caller's buffer.
        FitsCallerBuffer(packed.Size(), buffer, size, needed);

        packed.CopyInto(buffer);
        DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = TextAt(buffer, name);
        info.pEnvironment = TextAt(buffer, environment);
        info.pDriverPath = TextAt(buffer, driverPath);
        info.pDataFile = TextAt(buffer, dataFile);
        info.pConfigFile = TextAt(buffer, configFile);
        info.pHelpFile = TextAt(buffer, helpFile);
        info.pDependentFiles = TextAt(buffer, dependent);
        // No monitor is reported for the driver.
        info.pMonitorName = nullptr;
        info.pDefaultDataType = TextAt(buffer, datatype);
        std::memcpy(buffer, &info, sizeof(info));
        return TRUE;
    });
}

// A non-empty server name is refused, and *returned is zeroed first, so any failure after that
// point reports no ports.
extern "C" BOOL EnumPortsW(LPCWSTR serverName, DWORD level, BYTE* buffer, DWORD size, DWORD* needed,
                           DWORD* returned) noexcept {
    return Guarded(FALSE, [&]() -> BOOL {
        if (needed == nullptr || returned == nullptr) throw StoreError{ERROR_INVALID_PARAMETER};
        *returned = 0;
        if (serverName != nullptr && serverName[0] != 0) throw StoreError{ERROR_INVALID_PARAMETER}; // this machine only
        if (level != 1 && level != 2) throw StoreError{ERROR_INVALID_LEVEL};

        // The set starts with "FILE:", so at least one port is always listed. It also drops
        // duplicates across printers and sorts the names, so a port shared by two printers appears
        // once.
        std::set<std::string> names{"FILE:"};
        // Opened without creating: a missing store lists only "FILE:".
        if (auto db = Database::Open(tlx::spooler::StorePath(), false)) {
            Statement st(db->Raw(), "SELECT port FROM printers");
            while (st.Step())
                for (auto& entry : SplitPorts(st.Text(0))) names.insert(std::move(entry));
        }

        // All records come first, one per name at i times the record size, with the texts packed
        // after them.
        std::size_t recordSize = level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
        PackedBuffer packed(recordSize * names.size());
        struct Offsets {
            std::size_t name, monitor, description;
        };
        std::vector<Offsets> offsets;
        for (const auto& entry : names) {
            Offsets o{packed.Text(Utf16(entry)), 0, 0};
            if (level == 2) {
                // Names that do not parse still appear, with empty monitor and description texts.
                auto port = ParsePort(entry);
                std::u16string_view monitor = u"", description = u"";
                if (port && port->kind == PortKind::Socket) {
                    monitor = u"tlx raw TCP port";
                    description = u"Raw TCP (port 9100 protocol)";
                } else if (port) {
                    monitor = u"tlx file port";
                    description = port->kind == PortKind::File ? u"File" : u"Print to file";
                }
                o.monitor = packed.Text(monitor);
                o.description = packed.Text(description);
            }
            offsets.push_back(o);
        }
        FitsCallerBuffer(packed.Size(), buffer, size, needed);

        packed.CopyInto(buffer);
        // The offsets are turned into pointers only after the packed texts are in the caller's
        // buffer, and each record is written into its own slot.
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (level == 1) {
                PORT_INFO_1W info{TextAt(buffer, offsets[i].name)};
                std::memcpy(buffer + i * recordSize, &info, sizeof(info));
            } else {
                PORT_INFO_2W info{TextAt(buffer, offsets[i].name), TextAt(buffer, offsets[i].monitor),
                                  TextAt(buffer, offsets[i].description), kPortTypeWrite, 0};
                std::memcpy(buffer + i * recordSize, &info, sizeof(info));
            }
        }
        *returned = static_cast<DWORD>(offsets.size());
        return TRUE;
    });
}
