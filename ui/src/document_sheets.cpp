// The printing preferences and the printer properties: building the sheet session, adding the
// pages through the common sheet's callback, handing the edited device mode back, and the
// calls without a sheet (size, default or merge a device mode).
#include "common/devmode.h"
#include "common/printer_data.h"
#include "pages.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"
#include "sheet.h"
#include "utility_page.h"
#include "vkr57ui.h"

#include <algorithm>
#include <cstring>

using namespace tlx;

namespace vkr57ui {
namespace {

// The common sheet's reasons and the document property header's bits the sheets read.
constexpr DWORD kUserDefaultBit = 0x40;
constexpr DWORD kPageFlags = PSP_USEHICON | PSP_USETITLE | PSP_HASHELP | PSP_USEFUSIONCONTEXT;

// A page of the printing preferences, in the order added.
struct PageEntry {
    WORD templateId;
    WORD iconId;
    WORD titleItem;
    DLGPROC procedure; // null for a page this library does not build yet
    DWORD extraFlags;
};

// The pages the printing preferences may show; the utility page comes with its own dialogs.
enum class Condition { Always, PrintLayout, Utility };
struct DocumentPage {
    PageEntry page;
    Condition condition;
};
const DocumentPage kDocumentPages[] = {
    {{107, 151, 5295, BasicPageProc, 0}, Condition::Always},
    {{109, 152, 5296, ColourPageProc, 0}, Condition::Always},
    {{392, 455, 5298, OverlayPageProc, PSP_PREMATURE}, Condition::Always},
    {{332, 355, 5299, LayoutPageProc, 0}, Condition::PrintLayout},
    {{5101, 150, 5300, UtilityPageProc, 0}, Condition::Utility},
};

// A library from the driver directory of the session's caller printer.
HMODULE LoadDriverLibrary(const SheetSession& s, const char16_t* name) {
    std::u16string dir = DriverDirectory(s.callerPrinter);
    if (dir.empty()) dir = DriverDirectory(s.ownPrinter);
    if (dir.empty()) return nullptr;
    return LoadLibraryW((dir + u"\\" + name).c_str());
}

// The activation context of the pages: looked up at run time; without the system's functions the
// pages go on without one.
void SetUpActivationContext(SheetSession& s) {
    s.systemLibrary = LoadLibraryW(u"kernel32.dll");
    if (s.systemLibrary == nullptr) return;
    s.createActCtx = GetProcAddress(s.systemLibrary, "CreateActCtxW");
    s.releaseActCtx = GetProcAddress(s.systemLibrary, "ReleaseActCtx");
    if (s.createActCtx == nullptr || s.releaseActCtx == nullptr) {
        FreeLibrary(s.systemLibrary);
        s.systemLibrary = nullptr;
        s.createActCtx = s.releaseActCtx = nullptr;
    }
}

// Adds one page through the sheet's callback; false when the sheet refused it.
bool AddPage(SheetSession& s, PROPSHEETUI_INFO& info, const PageEntry& entry) {
    std::u16string title = DifText(entry.titleItem);
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = kPageFlags | entry.extraFlags;
    page.hInstance = s.module;
    page.pszTemplate = MAKEINTRESOURCEW(entry.templateId);
    page.hIcon = static_cast<HICON>(LoadImageW(s.resourceLibrary, MAKEINTRESOURCEW(entry.iconId), IMAGE_ICON,
                                               16, 16, LR_SHARED | LR_VGACOLOR));
    page.pszTitle = title.c_str();
    page.pfnDlgProc = entry.procedure;
    page.hActCtx = s.activationContext;
    LONG_PTR handle = info.pfnComPropSheet(info.hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                           reinterpret_cast<LPARAM>(&page), 0);
    if (handle == 0) return false;
    for (auto& slot : s.pages)
        if (slot == nullptr) {
            slot = reinterpret_cast<HANDLE>(handle);
            break;
        }
    return true;
}

bool PageWanted(const SheetSession& s, Condition c) {
    switch (c) {
    case Condition::Always: return true;
    case Condition::PrintLayout: return ReadNumber(s.ownPrinter, value::kPrintLayout) != 0;
    case Condition::Utility: return ReadNumber(s.ownPrinter, value::kUtility) == 1;
    }
    return false;
}

LONG CreateDocumentSheet(PROPSHEETUI_INFO& info, DOCUMENTPROPERTYHEADER& header) {
    LONG begun = BeginSession(header.hPrinter, header.pszPrinterName);
    if (begun != 1) return begun;
    SheetSession& s = *CurrentSession();
    if (!ReadSessionLists(s)) return 0;
    TakeWorkingDevMode(s, static_cast<const std::uint8_t*>(header.pdmIn), header.pdmIn ? header.cbIn : 0);
    s.userDefault = (header.fMode & kUserDefaultBit) != 0;
    s.resourceLibrary = LoadDriverLibrary(s, u"VKR57RD.dll");
    if (s.resourceLibrary == nullptr) return 0;
    SetUpActivationContext(s);
    if (info.pfnComPropSheet == nullptr) return 0;
    s.colourLibrary = LoadDriverLibrary(s, u"VKR57CC.dll");
    if (s.colourLibrary == nullptr) return 0;
    for (const auto& entry : kDocumentPages) {
        if (entry.page.procedure == nullptr || !PageWanted(s, entry.condition)) continue;
        if (entry.condition == Condition::Utility) {
            s.maintenanceLibrary = LoadDriverLibrary(s, u"VKR57GS.dll");
            if (s.maintenanceLibrary == nullptr) return 0;
            s.utilityFromDocument = true;
        }
        if (!AddPage(s, info, entry.page)) return 0;
    }
    s.sheet = info.hComPropSheet;
    s.sheetCallback = info.pfnComPropSheet;
    return 1;
}

// Hands the result back when the reporting page is one of this session's.
LONG SetResult(PROPSHEETUI_INFO& info, const SETRESULT_INFO* result, DOCUMENTPROPERTYHEADER* header) {
    SheetSession* s = CurrentSession();
    if (s == nullptr) return -1;
    if (result == nullptr) return 1;
    for (HANDLE page : s->pages) {
        if (page == nullptr) break;
        if (page != result->hSetResult) continue;
        info.Result = static_cast<ULONG_PTR>(result->Result);
        // The caller's buffer takes at most what it declares it can hold.
        if (header && (header->fMode & DM_COPY) && header->pdmOut != nullptr)
            std::memcpy(header->pdmOut, s->working.data(),
                        std::min<std::size_t>(header->cbOut, devmode::kSize));
        break;
    }
    return 1;
}

// Without a sheet: size, default or merge a device mode.
LONG DocumentPropertiesWithoutSheet(DOCUMENTPROPERTYHEADER* header) {
    if (header == nullptr) return -1;
    if (header->fMode == 0 || header->pdmOut == nullptr) {
        header->cbOut = devmode::kSize;
        return static_cast<LONG>(devmode::kSize);
    }
    if (!(header->fMode & DM_COPY) || (header->fMode & DM_NOPERMISSION)) return 1;
    // Merge into a full record, then hand back what the caller's buffer holds.
    std::uint8_t record[devmode::kSize];
    if (!ResolveDevMode(header->hPrinter, static_cast<const std::uint8_t*>(header->pdmIn),
                        header->pdmIn ? header->cbIn : 0, record, header->fMode))
        return -1; // no record at all (no device information file): the caller's buffer stays
    std::memcpy(header->pdmOut, record, std::min<std::size_t>(header->cbOut, devmode::kSize));
    return 1;
}

} // namespace
} // namespace vkr57ui

using namespace vkr57ui;

VKR57UI_API LONG DrvDocumentPropertySheets(void* sheetInfo, LPARAM parameter) noexcept {
    try {
        MeasureScreenDpi();
        auto* info = static_cast<PROPSHEETUI_INFO*>(sheetInfo);
        if (info == nullptr) return DocumentPropertiesWithoutSheet(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(parameter));
        auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
        switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            if (header == nullptr) return -1;
            LONG result = CreateDocumentSheet(*info, *header);
            // A sheet that is not shown gets no destroy call: free what was built.
            if (result != 1) EndSession();
            return result;
        }
        case PROPSHEETUI_REASON_DESTROY: return EndSession() ? 1 : -1;
        case PROPSHEETUI_REASON_SET_RESULT:
            return SetResult(*info, reinterpret_cast<const SETRESULT_INFO*>(parameter), header);
        default: return 1;
        }
    } catch (...) {
        return -1;
    }
}

VKR57UI_API LONG DrvDevicePropertySheets(void* sheetInfo, LPARAM) noexcept {
    try {
        MeasureScreenDpi();
        auto* info = static_cast<PROPSHEETUI_INFO*>(sheetInfo);
        if (info == nullptr) return -1;
        auto* header = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
        switch (info->Reason) {
        case PROPSHEETUI_REASON_INIT: {
            if (header == nullptr) return -1;
            LONG begun = BeginSession(header->hPrinter, header->pszPrinterName);
            if (begun != 1) return begun;
            SheetSession& s = *CurrentSession();
            s.working.fill(0);
            if (!GetPrinterDefaultDevMode(header->hPrinter, s.working.data(), nullptr)) {
                EndSession();
                return -1;
            }
            s.resourceLibrary = LoadDriverLibrary(s, u"VKR57RD.dll");
            if (s.resourceLibrary == nullptr) {
                EndSession();
                return 0;
            }
            SetUpActivationContext(s);
            s.maintenanceLibrary = LoadDriverLibrary(s, u"VKR57GS.dll");
            if (s.maintenanceLibrary == nullptr || info->pfnComPropSheet == nullptr) {
                EndSession();
                return 0;
            }
            s.utilityFromDocument = false;
            if (!AddPage(s, *info, {5101, 150, 4692, UtilityPageProc, 0})) {
                EndSession();
                return 0;
            }
            s.sheet = info->hComPropSheet;
            s.sheetCallback = info->pfnComPropSheet;
            return 1;
        }
        case PROPSHEETUI_REASON_DESTROY: return EndSession() ? 1 : -1;
        default: return 1;
        }
    } catch (...) {
        return -1;
    }
}
