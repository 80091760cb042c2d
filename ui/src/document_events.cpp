// Document events: at the start of each document the job is refused when its form overlay cannot
// be used, and the status monitor is started for each port of the printer and told through its
// mailslot that a job began; when the device context goes, the monitor is told that the job was
// spooled.
//
// Every printer of this platform is a printer of this machine, and no language monitor of a print
// server starts the status monitor here: so the driver starts it for every printer whose monitor
// switch (APUI_DWSTMONSTARTFLAG) is 0, as it does on the real platform for a shared printer reached
// through a server. The server-name and share-name tests are not made.
#include "common/bytes.h"
#include "common/records.h"
#include "form_check.h"
#include "vkr57ui.h"

#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/spooler.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace dm = tlx::devmode;

namespace {

constexpr int kStartDocPost = 13;
constexpr int kDeleteDc = 10;
constexpr int kFailure = -1;
constexpr DWORD kOverlayOn = 0x80000000u;

// The overlay flag of the last start that got as far as its notice; one word for the process.
std::atomic<DWORD> g_rememberedOverlay{0};

// A level-2 record packed by the spooler into an aligned buffer.
template <typename Info> struct Packed {
    std::vector<std::uint64_t> storage;
    const Info* info() const { return reinterpret_cast<const Info*>(storage.data()); }
};

bool ReadPrinter(HANDLE printer, Packed<PRINTER_INFO_2W>& out) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    out.storage.assign(needed / 8 + 1, 0);
    return GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(out.storage.data()),
                       static_cast<DWORD>(out.storage.size() * 8), &needed) != FALSE;
}

bool ReadJob(HANDLE printer, DWORD job, Packed<JOB_INFO_2W>& out) {
    DWORD needed = 0;
    GetJobW(printer, job, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    out.storage.assign(needed / 8 + 1, 0);
    return GetJobW(printer, job, 2, reinterpret_cast<BYTE*>(out.storage.data()),
                   static_cast<DWORD>(out.storage.size() * 8), &needed) != FALSE;
}

const std::uint8_t* DevModeOf(const JOB_INFO_2W* job) { return static_cast<const std::uint8_t*>(job->pDevMode); }

// The comma-separated ports, in order, blanks around each dropped.
std::vector<std::u16string> Ports(const char16_t* list) {
    std::vector<std::u16string> ports;
    if (list == nullptr) return ports;
    std::u16string all(list);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t comma = all.find(u',', start);
        std::u16string port = all.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
        while (!port.empty() && port.front() == u' ') port.erase(port.begin());
        while (!port.empty() && port.back() == u' ') port.pop_back();
        if (!port.empty()) ports.push_back(port);
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return ports;
}

// Text into a zero-filled ANSI field, cut at a character boundary so the field never ends in half
// a character (the field may then lack a terminating zero).
void PutAnsi(std::uint8_t* field, std::size_t size, const char16_t* text) {
    std::memset(field, 0, size);
    if (text == nullptr) return;
    std::string ansi = tlx::platform::ToUtf8(text);
    std::size_t n = ansi.size() < size ? ansi.size() : size;
    while (n > 0 && n < ansi.size() && (static_cast<unsigned char>(ansi[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, ansi.data(), n);
}

// Sends one notice to the mailslot of every port of the printer; a port without a monitor
// listening gets nothing.
void SendNotice(HANDLE printer, std::uint8_t kind, DWORD job, const JOB_INFO_2W* info, DWORD overlay) {
    Packed<PRINTER_INFO_2W> p;
    if (!ReadPrinter(printer, p) || p.info()->pPrinterName == nullptr) return;
    std::uint8_t message[125] = {};
    tlx::StoreLE32(message + 0, 105 + 20);
    tlx::StoreLE32(message + 12, 105);
    std::uint8_t* payload = message + 16;
    payload[0] = kind;
    if (kind == 0) {
        tlx::StoreLE32(payload + 1, job);
        PutAnsi(payload + 5, 64, info != nullptr ? info->pDocument : nullptr);
        PutAnsi(payload + 69, 32, info != nullptr ? info->pDatatype : nullptr);
    }
    if (kind != 2) tlx::StoreLE32(payload + 101, overlay);
    for (const std::u16string& port : Ports(p.info()->pPortName)) {
        std::u16string name = u"\\\\.\\mailslot\\" + std::u16string(p.info()->pPrinterName) + u"\\lmtosm\\" + port;
        HANDLE slot = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (slot == INVALID_HANDLE_VALUE) continue;
        DWORD written = 0;
        WriteFile(slot, message, sizeof message, &written, nullptr);
        CloseHandle(slot);
    }
}

// Loads a library of the driver directory and frees it again: false when it does not load.
bool Loads(const std::u16string& folder, const char16_t* name) {
    HMODULE m = LoadLibraryW((folder + u"\\" + name).c_str());
    if (m == nullptr) return false;
    FreeLibrary(m);
    return true;
}

int StartOfDocument(HANDLE printer, DWORD job) {
    Packed<JOB_INFO_2W> j;
    if (ReadJob(printer, job, j) && DevModeOf(j.info()) != nullptr &&
        vkr57ui::OverlayCheckFails(vkr57ui::CheckOverlay(DevModeOf(j.info()))))
        return kFailure;
    Packed<PRINTER_INFO_2W> p;
    if (!ReadPrinter(printer, p) || p.info()->pPrinterName == nullptr) return 0;
    DWORD flag = 1, type = 0, needed = 0;
    if (GetPrinterDataW(printer, u"APUI_DWSTMONSTARTFLAG", &type, reinterpret_cast<BYTE*>(&flag), 4, &needed) !=
            ERROR_SUCCESS ||
        needed != 4 || flag != 0)
        return 0;
    DWORD driverNeeded = 0;
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &driverNeeded);
    if (driverNeeded == 0) return 0;
    std::vector<std::uint64_t> driver(driverNeeded / 8 + 1);
    if (!GetPrinterDriverW(printer, nullptr, 3, reinterpret_cast<BYTE*>(driver.data()),
                           static_cast<DWORD>(driver.size() * 8), &driverNeeded))
        return 0;
    const char16_t* driverPath = reinterpret_cast<const DRIVER_INFO_3W*>(driver.data())->pDriverPath;
    if (driverPath == nullptr) return 0;
    std::u16string folder(driverPath);
    std::size_t slash = folder.rfind(u'\\');
    if (slash == std::u16string::npos) return 0;
    folder.resize(slash);
    if (!Loads(folder, u"VKR57AN.dll") || !Loads(folder, u"VKR57RS.dll")) return 0;

    if (!ReadJob(printer, job, j) || DevModeOf(j.info()) == nullptr) return 0;
    DWORD mode = tlx::LoadLE32(DevModeOf(j.info()) + dm::kOverlayMode);
    if ((mode & kOverlayOn) != 0 && (mode & 0xF) == 1) return 1; // recording a form: no monitor

    const std::string printerName = tlx::platform::ToUtf8(p.info()->pPrinterName);
    const std::string program = tlx::platform::ToUtf8(folder) + "\\VKR57SM.exe";
    for (const std::u16string& port : Ports(p.info()->pPortName)) {
        std::string line = "\"" + program + "\" " + printerName + ";" + tlx::platform::ToUtf8(port) + ";lmex;";
        UINT started = WinExec(line.c_str(), 1);
        if (started == 0 || started == 2 || started == 3 || started == 11) return 0;
    }

    if (!ReadJob(printer, job, j) || DevModeOf(j.info()) == nullptr) return 0;
    const std::uint8_t* devMode = DevModeOf(j.info());
    mode = tlx::LoadLE32(devMode + dm::kOverlayMode);
    DWORD overlay = 0;
    if ((mode & kOverlayOn) != 0) {
        if ((mode & 0xF) != 2) {
            g_rememberedOverlay.store(0);
            return 0;
        }
        overlay = 1;
    }
    g_rememberedOverlay.store(overlay);
    const DWORD eventWord = tlx::LoadLE32(devMode + dm::kDocumentEventWord);
    if (eventWord == 2 || eventWord == 3) {
        SendNotice(printer, 2, 0, nullptr, 0);
        return 0;
    }
    SendNotice(printer, 0, job, j.info(), overlay);
    return 1;
}

} // namespace

VKR57UI_API int DrvDocumentEvent(HANDLE printer, HDC, int event, DWORD inputSize, void* input, DWORD, void*) noexcept {
    try {
        switch (event) {
        case kStartDocPost: {
            if (input == nullptr || inputSize < 4) return 0;
            DWORD job = 0;
            std::memcpy(&job, input, 4);
            return StartOfDocument(printer, job);
        }
        case kDeleteDc: {
            Packed<PRINTER_INFO_2W> p;
            if (!ReadPrinter(printer, p)) return 0;
            SendNotice(printer, 1, 0, nullptr, g_rememberedOverlay.load());
            return 1;
        }
        default: return 1;
        }
    } catch (...) {
        return 0;
    }
}
