// VKR57AN: the exported functions. The status record keeps 32-bit addresses (the entry list, each
// entry's text and help topic), so everything a record points to lives in one block of this
// library's own below 2 GiB (mmap with MAP_32BIT): the texts for as long as the library is
// loaded, the entry lists until the record they were made for gets its next list.
#include "vkr57an.h"

#include "status.h"

#include "platform/kernel.h"
#include "platform/spooler.h"
#include "platform/winuser.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace vkr57an;

// A record holds at most 16 entries; longer lists are cut.
constexpr std::size_t kMaxEntries = 16;
constexpr std::size_t kListBytes = kMaxEntries * kEntrySize;
// 32 list slots of 384 bytes follow 16384 bytes of text, 28672 bytes in all, so at most 32 records
// can hold one of these lists at a time.
constexpr std::size_t kLists = 32;
constexpr std::size_t kTextBytes = 16384;
constexpr std::size_t kArenaBytes = kTextBytes + kLists * kListBytes;

struct Text {
    std::uint32_t code;
    const char16_t* text;
    const char16_t* help;
};

// Each code's text and help topic, copied into the arena once; codes missing here show the unknown
// status text.
const Text kTexts[] = {
    {kCodePaperOut, u"Paper out: load labels and close the lever", u"/STATUS_PAPER.html"},
    {kCodePaperJam, u"Paper jam: open the cover and remove the jammed labels", u"/STATUS_JAM.html"},
    {kCodeCoverOpen, u"The cover is open", u"/STATUS_COVER.html"},
    {kCodeHeadError, u"Print head error: switch the printer off and on", u"/STATUS_HEAD.html"},
    {kCodeInkOut + 0, u"Cyan ink is out: replace the cartridge", u"/STATUS_INK.html"},
    {kCodeInkOut + 1, u"Magenta ink is out: replace the cartridge", u"/STATUS_INK.html"},
    {kCodeInkOut + 2, u"Yellow ink is out: replace the cartridge", u"/STATUS_INK.html"},
    {kCodeInkOut + 3, u"Black ink is out: replace the cartridge", u"/STATUS_INK.html"},
    {kCodeLeverOpen, u"The lever is open", u"/STATUS_LEVER.html"},
    {kCodeReady, u"Ready", u""},
    {kCodeSleep, u"Ready (sleep mode)", u""},
    {kCodeMaintenance, u"Maintenance in progress", u"/STATUS_MAINTENANCE.html"},
    {kCodePrinting, u"Printing", u""},
    {kCodeJobSpooled, u"The job has been sent to the printer", u""},
    {kCodeNoReply, u"No reply from the printer", u"/STATUS_NOREPLY.html"},
    {kCodePortCondition, u"The printer's port is not available", u"/STATUS_NOREPLY.html"},
    {kCodeWaiting, u"Waiting for the printer", u""},
    {kCodeCommunicationError, u"Communication error", u"/STATUS_NOREPLY.html"},
    {kCodeUnknownStatus, u"Unknown printer status", u""},
    {kCodeInkLow + 0, u"Cyan ink is low", u"/STATUS_INK.html"},
    {kCodeInkLow + 1, u"Magenta ink is low", u"/STATUS_INK.html"},
    {kCodeInkLow + 2, u"Yellow ink is low", u"/STATUS_INK.html"},
    {kCodeInkLow + 3, u"Black ink is low", u"/STATUS_INK.html"},
};

struct Arena {
    BYTE* base = nullptr;
    std::size_t textUsed = 0;
    // Maps each code to the 32-bit addresses of its text and help copies in the arena.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> texts; // code -> text, help
    // Marks the list slots that a record still points to.
    bool listUsed[kLists] = {};
};

// GetCommandData and SetWindowHandle hold this lock while they use the arena, the view and the
// window.
std::mutex g_lock;
Arena* g_arena = nullptr; // made on first use, kept while the library is loaded
// One view shared by all calls; it is replaced only when a call succeeds.
PrinterView g_view;
HWND g_window = nullptr;

// Keeps the low 32 bits of the address; arena addresses fit because the block is mapped with
// MAP_32BIT.
std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Copies a text, with its terminating zero, into the arena and returns its 32-bit address, or 0
// when the text area is full.
std::uint32_t Intern(Arena& a, const char16_t* text) {
    const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    if (a.textUsed + bytes > kTextBytes) return 0;
    BYTE* at = a.base + a.textUsed;
    std::memcpy(at, text, bytes);
    // Advances in 4-byte steps: "Ready" takes 12 bytes, and the empty help text uses 2 bytes but
    // takes 4.
    a.textUsed += (bytes + 3) & ~std::size_t{3};
    return Address(at);
}

// Maps and fills the arena on the first call, and later calls return the same arena; it is called
// with g_lock held.
Arena* TheArena() {
    if (g_arena != nullptr) return g_arena;
#ifdef MAP_32BIT
    // MAP_32BIT places the block in the first 2 GiB, so every address that the record stores fits
    // in 32 bits.
    void* block = ::mmap(nullptr, kArenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    auto* a = new (std::nothrow) Arena;
    if (a == nullptr) {
        ::munmap(block, kArenaBytes);
        return nullptr;
    }
    a->base = static_cast<BYTE*>(block);
    // Interns all texts at once, so building entries later only looks up their addresses.
    for (const Text& t : kTexts) a->texts[t.code] = {Intern(*a, t.text), Intern(*a, t.help)};
    g_arena = a;
    return a;
#else
    return nullptr; // no way to keep addresses in 32 bits on this machine
#endif
}

// The block goes with the library: records still pointing into it must not outlive it.
__attribute__((destructor)) void ReleaseArena() {
    // Unmaps the block when the library is unloaded; nothing happens if the arena was never made.
    if (g_arena == nullptr) return;
    ::munmap(g_arena->base, kArenaBytes);
    delete g_arena;
    g_arena = nullptr;
}

void Put16(BYTE* p, std::uint16_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, std::uint32_t v) {
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint32_t Get32(const BYTE* p) {
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// Gives the record a new entry list of this library's own; the earlier one is released when it
// was one of ours.
bool WriteEntries(Arena& a, const std::vector<Entry>& entries, BYTE* record) {
    // The record's present list address, which may be 0, another library's list, or one of this
    // library's slots.
    const std::uint32_t old = Get32(record + kEntries);
    const std::uint32_t lists = Address(a.base + kTextBytes);
    // A list is freed only when the address points exactly at the start of one of the slots; with
    // the lists at L, the address L + 768 frees slot 2.
    if (old >= lists && old < lists + kLists * kListBytes && (old - lists) % kListBytes == 0)
        a.listUsed[(old - lists) / kListBytes] = false;
    // Takes the lowest free slot; a slot freed just above is free again, so all 32 are taken only
    // when the record held none of them.
    std::size_t slot = 0;
    while (slot < kLists && a.listUsed[slot]) ++slot;
    if (slot == kLists) return false;
    a.listUsed[slot] = true;
    BYTE* list = a.base + kTextBytes + slot * kListBytes;
    // Zeroes the slot so that unused entries keep no data from an earlier list.
    std::memset(list, 0, kListBytes);
    const std::size_t count = entries.size() < kMaxEntries ? entries.size() : kMaxEntries;
    for (std::size_t i = 0; i < count; ++i) {
        BYTE* e = list + i * kEntrySize;
        Put32(e + kEntryCode, entries[i].code);
        Put16(e + kEntryDisplay, entries[i].display);
        Put16(e + kEntryIcon, entries[i].icon);
        auto text = a.texts.find(entries[i].code);
        // A code without a text gets the unknown status text and help.
        Put32(e + kEntryText, text != a.texts.end() ? text->second.first : a.texts[kCodeUnknownStatus].first);
        Put16(e + kEntryValue, entries[i].value);
        Put32(e + kEntryHelp, text != a.texts.end() ? text->second.second : a.texts[kCodeUnknownStatus].second);
    }
    // The count and the address are written only after the list is complete.
    Put32(record + kEntryCount, static_cast<std::uint32_t>(count));
    Put32(record + kEntries, Address(list));
    return true;
}

// Saved options: $XDG_CONFIG_HOME/tlx/monitor/NAME.options and NAME.window (else ~/.config),
// the folder 0700. NAME is the printer name with bytes outside [A-Za-z0-9._-] written %XX; a long
// one is cut and gets a hash of the whole name.
std::string OptionsFile(LPCWSTR printer, const char* extension) {
    // A missing name, or having neither an absolute XDG_CONFIG_HOME nor an absolute HOME, gives an
    // empty path, which the read and write helpers refuse.
    if (printer == nullptr || printer[0] == 0) return {};
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/') config = xdg;
    else if (home != nullptr && home[0] == '/') config = std::string(home) + "/.config";
    else return {};
    // The two upper folders may exist already; only the last mkdir is checked, and EEXIST is
    // accepted there.
    std::string folder = config + "/tlx";
    ::mkdir(config.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    folder += "/monitor";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    std::string utf8 = tlx::platform::ToUtf8(printer);
    static const char* hex = "0123456789ABCDEF";
    std::string name;
    // Encodes each UTF-8 byte, so "Label Printer" becomes "Label%20Printer".
    for (unsigned char c : utf8) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '-') name += static_cast<char>(c);
        else {
            name += '%';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    // A leading dot is encoded too, so the name is never hidden and is never "." or "..".
    if (name[0] == '.') name = "%2E" + name.substr(1);
    // A name over 180 characters keeps its first 160, then gets '~' and the hash as 16 hex digits,
    // 177 characters before the extension.
    if (name.size() > 180) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : utf8) h = (h ^ c) * 0x100000001b3ull;
        name.resize(160);
        name += '~';
        for (int shift = 60; shift >= 0; shift -= 4) name += hex[(h >> shift) & 15];
    }
    return folder + "/" + name + extension;
}

bool WriteWhole(const std::string& path, const void* bytes, std::size_t size) {
    if (path.empty()) return false;
    // Writes beside the file and then renames over it, so a reader sees either the old contents or
    // the new ones, never a partial file.
    std::string temporary = path + ".new";
    // O_NOFOLLOW makes the open fail when the temporary path is a symbolic link; O_TRUNC drops
    // anything left by an earlier failed write.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The one write must take all the bytes; a short write counts as a failure, and so does a
    // failing close.
    bool ok = ::write(fd, bytes, size) == static_cast<ssize_t>(size);
    ok = ::close(fd) == 0 && ok;
    // On any failure the temporary file is removed and the old file stays in place.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Reads exactly `size` bytes; a file of any other size is not a saved value.
bool ReadWhole(const std::string& path, void* bytes, std::size_t size) {
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Asks for one byte more than wanted, so a 17-byte window file reads 17 bytes and is refused.
    std::vector<BYTE> buffer(size + 1);
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    // A shorter file also fails here and leaves `bytes` untouched.
    if (n != static_cast<ssize_t>(size)) return false;
    std::memcpy(bytes, buffer.data(), size);
    return true;
}

} // namespace

extern "C" BOOL GetCommandData(HMODULE, DWORD kind, const BYTE* data, DWORD length, BYTE* record) {
    // Empty data is refused before the lock is taken.
    if (record == nullptr || data == nullptr || length == 0) return FALSE;
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        Arena* arena = TheArena();
        if (arena == nullptr) return FALSE;
        // Works on a copy; g_view changes only after the record has been written.
        PrinterView view = g_view;
        std::optional<Notice> notice;
        switch (kind) {
        case kKindReply:
            if (!ReadReply(data, length, view)) return FALSE;
            break;
        case kKindNotice:
            notice = ReadNotice(data, length);
            if (!notice) return FALSE;
            // Kind 1 only marks the job as spooled; kinds 0 and 2 start a job, and kind 2 starts
            // it without an identifier.
            if (notice->kind == 1) {
                view.jobSpooled = true;
            } else {
                view.jobId = notice->kind == 0 ? notice->jobId : 0;
                view.overlay = notice->overlay;
                view.jobSpooled = false;
                // The count stops at 255, the largest value the record's one byte can hold.
                if (view.jobsSeen < 255) ++view.jobsSeen;
            }
            break;
        case kKindStateCode:
            // Only state codes 0 to 3 are known.
            if (data[0] > 3) return FALSE;
            view.stateCode = data[0];
            break;
        default: return FALSE;
        }
        // When every list slot is taken, the call fails and both the view and the record stay
        // unchanged.
        if (!WriteEntries(*arena, EntriesOf(view), record)) return FALSE;
        FillRecord(view, record);
        g_view = view;
        // A job that starts is told to the window: its identifier, and the job-watch flag when the
        // job has none to watch by.
        if (notice && notice->kind != 1 && g_window != nullptr)
            PostMessageW(g_window, WM_APP + 8, notice->kind == 0 ? notice->jobId : 0, notice->kind == 2 ? 1 : 0);
        return TRUE;
    } catch (...) {
        // Exceptions, such as allocation failures, are turned into FALSE instead of passing out
        // through the C interface.
        return FALSE;
    }
}

// Set under the lock, so a job start that is being reported sees either the old window or the new
// one.
extern "C" void SetWindowHandle(HWND window) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_window = window;
}

extern "C" BOOL GetDriverFilePath(LPCWSTR printer, LPWSTR buffer, DWORD bufferBytes, DWORD* length) {
    if (printer == nullptr || length == nullptr) return FALSE;
    *length = 0;
    HANDLE h = nullptr;
    // Every failure from here on leaves *length at 0, except a missing or too-small buffer at the
    // end.
    if (!OpenPrinterW(printer, &h, nullptr)) return FALSE;
    DWORD needed = 0;
    // The first call only learns how many bytes the driver information needs.
    GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
    // 8-byte words give the structure its alignment, and one extra word covers the rounding; for
    // example, 100 bytes get 14 words, which is 112 bytes.
    std::vector<std::uint64_t> info((needed + 7) / 8 + 1);
    BOOL ok = needed > 0 && GetPrinterDriverW(h, nullptr, 3, reinterpret_cast<BYTE*>(info.data()),
                                              static_cast<DWORD>(info.size() * 8), &needed);
    ClosePrinter(h);
    if (!ok) return FALSE;
    // The driver path is copied out of the buffer before the buffer goes away.
    std::u16string path = reinterpret_cast<const DRIVER_INFO_3W*>(info.data())->pDriverPath;
    std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) return FALSE;
    // Keeps everything before the last backslash, so C:\drv\x\a.dll becomes C:\drv\x; a path
    // without a backslash fails above.
    path.resize(slash);
    *length = static_cast<DWORD>((path.size() + 1) * sizeof(char16_t));
    // A 12-character directory needs 26 bytes; a null or smaller buffer gets only that length.
    if (buffer == nullptr || bufferBytes < *length) return FALSE;
    std::memcpy(buffer, path.c_str(), *length);
    return TRUE;
}

extern "C" BOOL SetWindowPoint(LPCWSTR printer, DWORD what, const LONG* rectangle, DWORD size) {
    // Only what 3 with a 16-byte rectangle is accepted.
    if (what != 3 || size != 16 || rectangle == nullptr) return FALSE;
    try {
        return WriteWhole(OptionsFile(printer, ".window"), rectangle, 16) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" BOOL GetWindowPoint(LPCWSTR printer, LONG* rectangle, DWORD size) {
    if (size != 16 || rectangle == nullptr) return FALSE;
    try {
        LONG r[4];
        if (!ReadWhole(OptionsFile(printer, ".window"), r, sizeof r)) return FALSE;
        // Equal edges pass, so an empty rectangle is returned.
        if (r[2] < r[0] || r[3] < r[1]) return FALSE; // not a rectangle
        std::memcpy(rectangle, r, sizeof r);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" BOOL CheckAccess(LPCWSTR printer) {
    // Asks for the administer right; the handle is only opened and then closed again.
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    HANDLE h = nullptr;
    if (printer == nullptr || !OpenPrinterW(printer, &h, &defaults)) return FALSE;
    ClosePrinter(h);
    return TRUE;
}

extern "C" BOOL SetWakeUpModeRegistratop(LPCWSTR printer, const DWORD* options) {
    if (options == nullptr) return FALSE;
    try {
        // Stores the first 12 bytes of options as they are; nothing is checked until they are read
        // back.
        return WriteWhole(OptionsFile(printer, ".options"), options, 12) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

extern "C" BOOL GetWakeUpModeRegistratop(LPCWSTR printer, DWORD* options) {
    if (options == nullptr) return FALSE;
    try {
        DWORD o[3];
        if (!ReadWhole(OptionsFile(printer, ".options"), o, sizeof o)) return FALSE;
        // All three values must be among the listed ones; otherwise the call returns FALSE and
        // leaves options untouched.
        if ((o[0] != 40008 && o[0] != 40009) || (o[1] != 0 && o[1] != 2013) || o[2] < 40010 || o[2] > 40012)
            return FALSE;
        std::memcpy(options, o, sizeof o);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
