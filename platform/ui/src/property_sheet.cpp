// The print system's common property sheet: a frame with a tab control, the driver's pages and
// the buttons OK, Cancel, Apply and Help. The driver's sheet function is called with the
// initialise reason (it adds its pages through the sheet's callback), the sheet runs modally,
// pages report their result through the callback (the driver is called with the set-result
// reason), and the destroy reason ends it. Document properties with a prompt and the printer
// properties of the spooler run their driver's sheets through it.
#include "platform/commctrl.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/printdrv.h"
#include "platform/ui_front.h"
#include "platform/spooler.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The object an HPROPSHEETPAGE points to. record is a copy with pszTitle cleared and the title
// held in title. window is created on first need, and changed follows PSM_CHANGED and
// PSM_UNCHANGED.
struct TlxPropSheetPage {
    PROPSHEETPAGEW record{};
    std::u16string title;
    HWND window = nullptr;
    bool changed = false;
};

namespace {

// The frame's own metrics, in pixels at 96 DPI; the frame is laid out for the screen's DPI like the
// pages inside it.
constexpr int kMargin96 = 8;
constexpr int kTabHeader96 = 28;
constexpr int kButtonWidth96 = 88;
constexpr int kButtonHeight96 = 26;
constexpr int kButtonGap96 = 6;
// Integer scaling that truncates. At 144 DPI, 28 becomes 42. At 120 DPI, 26 * 120 / 96 is 32.5 and
// becomes 32.
int Scaled(int v) { return v * tlx::ui::ScreenDpi() / 96; }

// current stays -1 until the first page is shown. done ends the modal loop. The sheet owns its
// pages and its image list.
struct Sheet {
    PFNPROPSHEETUI driver = nullptr;
    PROPSHEETUI_INFO info{};
    std::vector<std::unique_ptr<TlxPropSheetPage>> pages;
    HWND frame = nullptr;
    HWND tab = nullptr;
    HIMAGELIST icons = nullptr;
    int current = -1;
    bool done = false;
    // Set by the first successful OK or Apply, so a Cancel after an Apply still ends with
    // CPSUI_OK.
    bool confirmed = false; // closed with OK, or applied at least once
};

// The innermost sheet running on this thread. RunSheet saves the outer value and restores it, so
// nested sheets unwind in order.
thread_local Sheet* tCurrentSheet = nullptr;

std::unique_ptr<TlxPropSheetPage> CopyPage(const PROPSHEETPAGEW* record) {
    auto page = std::make_unique<TlxPropSheetPage>();
    // At most the caller's dwSize bytes are copied. A shorter record leaves the later fields zero,
    // and dwSize is then set to the full size.
    std::memcpy(&page->record, record, std::min<std::size_t>(sizeof(PROPSHEETPAGEW), record->dwSize));
    page->record.dwSize = sizeof(PROPSHEETPAGEW);
    // Only a title given as a string is kept. A resource-id title gives an empty tab text.
    // pszTitle is cleared so the copy holds no pointer into the caller's memory.
    if ((record->dwFlags & PSP_USETITLE) && record->pszTitle != nullptr && !IS_INTRESOURCE(record->pszTitle))
        page->title = record->pszTitle;
    page->record.pszTitle = nullptr;
    return page;
}

// The callback the driver adds its pages and reports its result through.
LONG_PTR SheetFunction(HANDLE handle, UINT function, LPARAM a, LPARAM b) {
    auto* sheet = static_cast<Sheet*>(handle);
    if (sheet == nullptr) return 0;
    switch (function) {
    case CPSFUNC_ADD_PROPSHEETPAGEW: {
        const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(a);
        // The record must reach at least the pfnCallback field. Shorter records are refused with
        // 0.
        if (record == nullptr || record->dwSize < offsetof(PROPSHEETPAGEW, pfnCallback)) return 0;
        sheet->pages.push_back(CopyPage(record));
        return reinterpret_cast<LONG_PTR>(sheet->pages.back().get());
    }
    case CPSFUNC_ADD_HPROPSHEETPAGE: {
        auto* page = reinterpret_cast<TlxPropSheetPage*>(a);
        if (page == nullptr) return 0;
        // The sheet takes ownership of a page made by CreatePropertySheetPageW and deletes it with
        // the sheet. The caller must not destroy that page again.
        sheet->pages.emplace_back(page);
        return a;
    }
    case CPSFUNC_GET_PAGECOUNT: return static_cast<LONG_PTR>(sheet->pages.size());
    case CPSFUNC_SET_RESULT: {
        SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(a), static_cast<LRESULT>(b)};
        // Reason is left at SET_RESULT after the call. RunSheet sets DESTROY itself before the
        // final call.
        sheet->info.Reason = PROPSHEETUI_REASON_SET_RESULT;
        sheet->driver(&sheet->info, reinterpret_cast<LPARAM>(&result));
        return 1;
    }
    default: return 0;
    }
}

// Sends a sheet notification to a page and returns what the page answered.
LRESULT Notify(Sheet& sheet, HWND page, UINT code, LPARAM parameter) {
    // A missing page answers 0, which every caller treats as allowing the step.
    if (page == nullptr) return 0;
    PSHNOTIFY note{};
    note.hdr.hwndFrom = sheet.frame;
    note.hdr.idFrom = 0;
    note.hdr.code = code;
    note.lParam = parameter;
    return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

// The place of the pages inside the frame.
RECT PageArea(const Sheet& sheet) {
    RECT area{};
    GetClientRect(sheet.tab, &area);
    RECT tab{};
    GetWindowRect(sheet.tab, &tab);
    POINT origin{tab.left, tab.top};
    ScreenToClient(sheet.frame, &origin);
    // The page area is the tab's client rectangle placed at the tab's frame position, inset 4
    // pixels at the sides and bottom and below the tab header. At 96 DPI, a tab at (8,8) sized
    // 376x176 gives (12,36,380,180).
    return RECT{origin.x + Scaled(4), origin.y + Scaled(kTabHeader96), origin.x + area.right - Scaled(4),
                origin.y + area.bottom - Scaled(4)};
}

bool CreatePageWindow(Sheet& sheet, TlxPropSheetPage& page) {
    // Safe to call repeatedly. The dialog receives a pointer to the sheet's copy of the record as
    // its init parameter.
    if (page.window != nullptr) return true;
    page.window = CreateDialogParamW(page.record.hInstance, page.record.pszTemplate, sheet.frame,
                                     page.record.pfnDlgProc, reinterpret_cast<LPARAM>(&page.record));
    if (page.window == nullptr) return false;
    // Pages lie above the tab control, in its display area.
    RECT area = PageArea(sheet);
    // The page is only moved, never sized. It stays hidden until ShowPage.
    SetWindowPos(page.window, HWND_TOP, area.left, area.top, 0, 0, SWP_NOSIZE);
    ShowWindow(page.window, SW_HIDE);
    return true;
}

void ShowPage(Sheet& sheet, int index) {
    // Out-of-range indexes are ignored. If the page cannot be created, the current page stays
    // shown.
    if (index < 0 || index >= static_cast<int>(sheet.pages.size())) return;
    TlxPropSheetPage& page = *sheet.pages[static_cast<std::size_t>(index)];
    if (!CreatePageWindow(sheet, page)) return;
    if (sheet.current >= 0 && sheet.current != index)
        ShowWindow(sheet.pages[static_cast<std::size_t>(sheet.current)]->window, SW_HIDE);
    sheet.current = index;
    SendMessageW(sheet.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The page's answer to PSN_SETACTIVE is ignored; the page is shown regardless.
    Notify(sheet, page.window, PSN_SETACTIVE, 0);
    ShowWindow(page.window, SW_SHOW);
}

// Null until the first page has been shown.
HWND CurrentPage(const Sheet& sheet) {
    return sheet.current >= 0 ? sheet.pages[static_cast<std::size_t>(sheet.current)]->window : nullptr;
}

void UpdateApply(Sheet& sheet) {
    // Apply is enabled exactly while some page has reported a change.
    bool any = std::any_of(sheet.pages.begin(), sheet.pages.end(), [](const auto& p) { return p->changed; });
    EnableWindow(GetDlgItem(sheet.frame, IDC_SHEET_APPLY), any ? TRUE : FALSE);
}

// OK and Apply: the current page may refuse to be left, then every page applies.
bool ApplyPages(Sheet& sheet, bool closing) {
    // A nonzero answer to PSN_KILLACTIVE keeps the sheet as it is.
    if (Notify(sheet, CurrentPage(sheet), PSN_KILLACTIVE, 0) != 0) return false;
    for (std::size_t i = 0; i < sheet.pages.size(); ++i) {
        HWND window = sheet.pages[i]->window;
        // Pages never created are skipped, since they have nothing to apply.
        if (window == nullptr) continue;
        // lParam is 1 for OK and 0 for Apply. Pages earlier in the loop have already applied when
        // a later page refuses.
        LRESULT answer = Notify(sheet, window, PSN_APPLY, closing ? 1 : 0);
        // PSNRET_INVALID switches to the refusing page. PSNRET_INVALID_NOCHANGEPAGE leaves the
        // current page shown.
        if (answer == PSNRET_INVALID) {
            ShowPage(sheet, static_cast<int>(i));
            return false;
        }
        if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
    }
    for (auto& page : sheet.pages) page->changed = false;
    sheet.confirmed = true;
    UpdateApply(sheet);
    return true;
}

void Cancel(Sheet& sheet) {
    // A nonzero answer to PSN_QUERYCANCEL keeps the sheet open. Otherwise every created page gets
    // PSN_RESET.
    if (Notify(sheet, CurrentPage(sheet), PSN_QUERYCANCEL, 0) != 0) return;
    for (auto& page : sheet.pages)
        if (page->window) Notify(sheet, page->window, PSN_RESET, 0);
    sheet.done = true;
}

LRESULT FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* sheet = reinterpret_cast<Sheet*>(GetWindowLongPtrW(frame, GWLP_USERDATA));
    // The sheet pointer is stored only after CreateWindowExW returns, so messages sent during
    // creation go to DefWindowProcW.
    if (sheet == nullptr) return DefWindowProcW(frame, message, wParam, lParam);
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            if (ApplyPages(*sheet, true)) sheet->done = true;
            return 0;
        case IDCANCEL: Cancel(*sheet); return 0;
        case IDC_SHEET_APPLY: ApplyPages(*sheet, false); return 0;
        case IDC_SHEET_HELP: Notify(*sheet, CurrentPage(*sheet), PSN_HELP, 0); return 0;
        default: return 0;
        }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header == nullptr || header->hwndFrom != sheet->tab) return 0;
        // Returning nonzero from TCN_SELCHANGING keeps the current tab selected.
        if (header->code == TCN_SELCHANGING) return Notify(*sheet, CurrentPage(*sheet), PSN_KILLACTIVE, 0) != 0;
        if (header->code == TCN_SELCHANGE)
            ShowPage(*sheet, static_cast<int>(SendMessageW(sheet->tab, TCM_GETCURSEL, 0, 0)));
        return 0;
    }
    case WM_CLOSE: Cancel(*sheet); return 0;
    default: break;
    }
    if (message == PSM_CHANGED || message == PSM_UNCHANGED) {
        for (auto& page : sheet->pages)
            if (page->window == reinterpret_cast<HWND>(wParam)) page->changed = message == PSM_CHANGED;
        UpdateApply(*sheet);
        return 0;
    }
    if (message == PSM_SETCURSEL) {
        int index = static_cast<int>(wParam);
        for (std::size_t i = 0; i < sheet->pages.size(); ++i)
            if (reinterpret_cast<LPARAM>(sheet->pages[i].get()) == lParam) index = static_cast<int>(i);
        ShowPage(*sheet, index);
        return TRUE;
    }
    if (message == PSM_PRESSBUTTON) {
        // Any button other than OK or Cancel is treated as Apply. The command is posted, so it
        // runs after the current handler returns.
        int command = wParam == PSBTN_OK ? IDOK : wParam == PSBTN_CANCEL ? IDCANCEL : IDC_SHEET_APPLY;
        PostMessageW(frame, WM_COMMAND, static_cast<WPARAM>(command), 0);
        return 0;
    }
    if (message == PSM_GETTABCONTROL) return reinterpret_cast<LRESULT>(sheet->tab);
    if (message == PSM_GETCURRENTPAGEHWND) return reinterpret_cast<LRESULT>(CurrentPage(*sheet));
    return DefWindowProcW(frame, message, wParam, lParam);
}

const char16_t kFrameClass[] = u"TlxPropertySheet";

void RegisterFrameClass() {
    static bool registered = false;
    // The flag is set only on success, so a failed registration is tried again on the next sheet.
    if (registered) return;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = FrameProc;
    cls.lpszClassName = kFrameClass;
    registered = RegisterClassExW(&cls) != 0;
}

HWND AddButton(HWND frame, int id, const char16_t* text, int x, int y, DWORD style) {
    return CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, x, y,
                           Scaled(kButtonWidth96), Scaled(kButtonHeight96), frame, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)), nullptr,
                           nullptr);
}

// The frame around the pages: its size follows the first page's template.
bool BuildFrame(Sheet& sheet, HWND owner, const std::u16string& caption) {
    RegisterFrameClass();
    // The 400x300 frame and 300x200 tab are placeholders. Both are resized below once the first
    // page's size is known.
    sheet.frame = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFrameClass, caption.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 400, 300, owner, nullptr, nullptr,
                                  nullptr);
    if (sheet.frame == nullptr) return false;
    SetWindowLongPtrW(sheet.frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&sheet));
    const int margin = Scaled(kMargin96);
    sheet.tab = CreateWindowExW(0, WC_TABCONTROLW, nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, margin, margin,
                                300, 200, sheet.frame,
                                reinterpret_cast<HMENU>(static_cast<std::intptr_t>(IDC_SHEET_TAB)), nullptr, nullptr);
    if (sheet.tab == nullptr) return false;

    // Tabs with the pages' icons and titles.
    sheet.icons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int>(sheet.pages.size()), 1);
    SendMessageW(sheet.tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(sheet.icons));
    for (std::size_t i = 0; i < sheet.pages.size(); ++i) {
        TlxPropSheetPage& page = *sheet.pages[i];
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = page.title.data();
        if ((page.record.dwFlags & PSP_USEHICON) && page.record.hIcon != nullptr) {
            item.mask |= TCIF_IMAGE;
            item.iImage = ImageList_AddIcon(sheet.icons, page.record.hIcon);
        }
        SendMessageW(sheet.tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }

    // The page area: the first page's size, or a plain frame when there is no page.
    int pageWidth = 360, pageHeight = 120;
    // Page size defaults to 360x120 when there is no page or the first page cannot be created. At
    // 96 DPI, 360x120 gives a 368x152 tab, a client area of 384x202, and buttons at y 168.
    if (!sheet.pages.empty() && CreatePageWindow(sheet, *sheet.pages[0])) {
        RECT r{};
        GetWindowRect(sheet.pages[0]->window, &r);
        pageWidth = r.right - r.left;
        pageHeight = r.bottom - r.top;
    }
    int tabWidth = pageWidth + Scaled(8), tabHeight = pageHeight + Scaled(kTabHeader96) + Scaled(4);
    MoveWindow(sheet.tab, margin, margin, tabWidth, tabHeight, FALSE);
    int clientWidth = tabWidth + 2 * margin;
    int buttonsTop = margin + tabHeight + margin;
    int clientHeight = buttonsTop + Scaled(kButtonHeight96) + margin;
    RECT frameRect{0, 0, clientWidth, clientHeight};
    RECT client{};
    GetClientRect(sheet.frame, &client);
    RECT window{};
    GetWindowRect(sheet.frame, &window);
    // The decoration size is measured from the frame as it is, so the client area comes out at
    // exactly the computed size.
    int extraX = (window.right - window.left) - client.right, extraY = (window.bottom - window.top) - client.bottom;
    SetWindowPos(sheet.frame, nullptr, 0, 0, frameRect.right + extraX, frameRect.bottom + extraY,
                 SWP_NOMOVE | SWP_NOZORDER);
    if (!sheet.pages.empty() && sheet.pages[0]->window) {
        RECT area = PageArea(sheet);
        // The first page was placed before the tab was resized, so it is placed again.
        SetWindowPos(sheet.pages[0]->window, HWND_TOP, area.left, area.top, 0, 0, SWP_NOSIZE);
    }

    const int step = Scaled(kButtonWidth96) + Scaled(kButtonGap96);
    // The buttons are right-aligned. At 96 DPI with a client width of 384, step is 94 and x is 6,
    // so Help ends at 376, one margin from the right edge.
    int x = clientWidth - margin - 4 * step + Scaled(kButtonGap96);
    AddButton(sheet.frame, IDOK, u"OK", x, buttonsTop, BS_DEFPUSHBUTTON);
    AddButton(sheet.frame, IDCANCEL, u"Cancel", x + step, buttonsTop, BS_PUSHBUTTON);
    HWND apply = AddButton(sheet.frame, IDC_SHEET_APPLY, u"Apply", x + 2 * step, buttonsTop, BS_PUSHBUTTON);
    // Apply starts disabled, and UpdateApply enables it when a page reports a change.
    EnableWindow(apply, FALSE);
    HWND help = AddButton(sheet.frame, IDC_SHEET_HELP, u"Help", x + 3 * step, buttonsTop, BS_PUSHBUTTON);
    bool anyHelp = std::any_of(sheet.pages.begin(), sheet.pages.end(),
                               [](const auto& p) { return (p->record.dwFlags & PSP_HASHELP) != 0; });
    EnableWindow(help, anyHelp ? TRUE : FALSE);
    // Pages created before they are shown.
    for (auto& page : sheet.pages)
        if (page->record.dwFlags & PSP_PREMATURE) CreatePageWindow(sheet, *page);
    return true;
}

void RunModal(Sheet& sheet, HWND owner) {
    // The owner is disabled for the whole loop and enabled again afterwards.
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(sheet.frame, SW_SHOW);
    if (!sheet.pages.empty()) ShowPage(sheet, 0);
    MSG msg{};
    while (!sheet.done) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // A WM_QUIT is posted again so the caller's own loop also ends. A GetMessageW error
            // (-1) just leaves the loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (IsDialogMessageW(sheet.frame, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // What is already queued (the rest of the click that closed the sheet) is handled before the
    // sheet goes away, as the caller's own loop would handle it.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (owner) EnableWindow(owner, TRUE);
}

LONG RunSheet(HWND owner, PFNPROPSHEETUI driver, LPARAM parameter, const std::u16string& caption, DWORD* result) {
    // The driver sheet must not be null.
    if (driver == nullptr) return ERR_CPSUI_GETLASTERROR;
    Sheet sheet;
    sheet.driver = driver;
    sheet.info.cbSize = sizeof(PROPSHEETUI_INFO);
    sheet.info.Version = 0x0100;
    sheet.info.Reason = PROPSHEETUI_REASON_INIT;
    sheet.info.hComPropSheet = &sheet;
    sheet.info.pfnComPropSheet = SheetFunction;
    sheet.info.lParamInit = parameter;
    Sheet* outer = tCurrentSheet;
    // tCurrentSheet is set before the init call, so code the driver runs during init already sees
    // this sheet.
    tCurrentSheet = &sheet;
    // The driver is asked to initialise and add its pages. The sheet is shown only if it answers a
    // positive value.
    LONG built = driver(&sheet.info, parameter);
    LONG answer = ERR_CPSUI_GETLASTERROR;
    if (built > 0 && BuildFrame(sheet, owner, caption)) {
        RunModal(sheet, owner);
        answer = sheet.confirmed ? CPSUI_OK : CPSUI_CANCEL;
    }
    // The frame is destroyed before the destroy reason, and frame is reset so CurrentSheetFrame no
    // longer returns it.
    if (sheet.frame) DestroyWindow(sheet.frame);
    sheet.frame = nullptr;
    // Only a driver whose initialisation succeeded is told to destroy.
    if (built > 0) {
        sheet.info.Reason = PROPSHEETUI_REASON_DESTROY;
        driver(&sheet.info, parameter);
    }
    if (sheet.icons) ImageList_Destroy(sheet.icons);
    // The driver's Result is passed back even when the sheet was not shown.
    if (result) *result = static_cast<DWORD>(sheet.info.Result);
    tCurrentSheet = outer;
    return answer;
}

// A driver's entry point from its interface driver (the printer's configuration file).
template <typename Fn>
Fn DriverEntry(HANDLE printer, const char* name, HMODULE* module) {
    *module = nullptr;
    DWORD needed = 0;
    // The first call only reports the size needed for the level-3 driver information.
    GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
    if (needed == 0) return nullptr;
    std::vector<std::uint8_t> buffer(needed);
    if (!GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed)) return nullptr;
    const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
    if (info->pConfigFile == nullptr) return nullptr;
    *module = LoadLibraryW(info->pConfigFile);
    if (*module == nullptr) return nullptr;
    auto fn = reinterpret_cast<Fn>(GetProcAddress(*module, name));
    if (fn == nullptr) {
        FreeLibrary(*module);
        *module = nullptr;
    }
    return fn;
}

// dmSize + dmDriverExtra of a device mode (little-endian words at 68 and 70).
DWORD DeclaredRecordSize(const void* record) {
    const auto* p = static_cast<const std::uint8_t*>(record);
    // The two little-endian 16-bit words at offsets 68 and 70 are added, whatever the host's byte
    // order. For example, 220 and 16 give 236.
    return static_cast<DWORD>(p[68] | (p[69] << 8)) + static_cast<DWORD>(p[70] | (p[71] << 8));
}

std::u16string PrinterName(HANDLE printer) {
    DWORD needed = 0;
    // The first call only reports the buffer size. Anything smaller than PRINTER_INFO_2W yields an
    // empty name.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return {};
    std::vector<std::uint8_t> buffer(needed);
    if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    return info->pPrinterName ? std::u16string(info->pPrinterName) : std::u16string();
}

} // namespace

extern "C" HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) noexcept {
    try {
        if (page == nullptr || page->dwSize < offsetof(PROPSHEETPAGEW, pfnCallback)) return nullptr;
        // Hands out an owned heap copy. It is freed by DestroyPropertySheetPage, or by the sheet
        // once it is added there.
        return CopyPage(page).release();
    } catch (...) {
        return nullptr;
    }
}

extern "C" BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) noexcept {
    // Deleting null does nothing, and the call returns TRUE.
    delete page;
    return TRUE;
}

extern "C" LONG CommonPropertySheetUIW(HWND owner, PFNPROPSHEETUI driverSheet, LPARAM parameter,
                                       DWORD* result) noexcept {
    try {
        // The caption is always "Properties".
        return RunSheet(owner, driverSheet, parameter, u"Properties", result);
    } catch (...) {
        return ERR_CPSUI_GETLASTERROR;
    }
}

extern "C" LONG DocumentPropertiesW(HWND owner, HANDLE printer, LPWSTR deviceName, void* output,
                                    const void* input, DWORD mode) noexcept {
    try {
        HMODULE module = nullptr;
        auto sheets = DriverEntry<LONG (*)(void*, LPARAM)>(printer, "DrvDocumentPropertySheets", &module);
        if (sheets == nullptr) return -1;
        std::u16string name = deviceName ? std::u16string(deviceName) : PrinterName(printer);
        DOCUMENTPROPERTYHEADER header{};
        header.cbSize = sizeof header;
        header.hPrinter = printer;
        header.pszPrinterName = name.data();
        // The buffers are as large as the driver's record (what a call with no mode reports); an
        // input record declares its own size.
        LONG recordSize = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
        if (mode == 0 || recordSize <= 0) {
            FreeLibrary(module);
            return recordSize;
        }
        header.pdmIn = input;
        header.cbIn = input ? DeclaredRecordSize(input) : 0;
        header.pdmOut = output;
        // The output buffer is taken to be exactly the record size reported above.
        header.cbOut = output ? static_cast<DWORD>(recordSize) : 0;
        header.fMode = mode;
        LONG answer;
        if (mode & DM_IN_PROMPT) {
            std::u16string caption = name + u" Printing Preferences";
            DWORD result = 0;
            LONG shown = RunSheet(owner, reinterpret_cast<PFNPROPSHEETUI>(sheets),
                                  reinterpret_cast<LPARAM>(&header), caption, &result);
            // The answer is IDOK only when the sheet closed confirmed and the driver also reported
            // CPSUI_OK. A negative sheet result gives -1.
            answer = shown < 0 ? -1 : (shown == CPSUI_OK && result == CPSUI_OK) ? IDOK : IDCANCEL;
        } else {
            answer = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
            // Without a prompt, any positive driver answer becomes IDOK.
            if (mode != 0 && answer > 0) answer = IDOK;
        }
        FreeLibrary(module);
        return answer;
    } catch (...) {
        return -1;
    }
}

extern "C" BOOL PrinterProperties(HWND owner, HANDLE printer) noexcept {
    try {
        HMODULE module = nullptr;
        auto sheets = DriverEntry<LONG (*)(void*, LPARAM)>(printer, "DrvDevicePropertySheets", &module);
        if (sheets == nullptr) return FALSE;
        std::u16string name = PrinterName(printer);
        DEVICEPROPERTYHEADER header{};
        header.cbSize = sizeof header;
        header.hPrinter = printer;
        header.pszPrinterName = name.data();
        LONG shown = RunSheet(owner, reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header),
                              name + u" Properties", nullptr);
        FreeLibrary(module);
        // TRUE whenever the sheet ran, whether it was confirmed or cancelled.
        return shown >= 0 ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

namespace tlx::ui {

// The frame of the innermost sheet running on the calling thread. It is null outside a sheet,
// before the frame is built, and after it is destroyed.
HWND CurrentSheetFrame() noexcept { return tCurrentSheet ? tCurrentSheet->frame : nullptr; }

} // namespace tlx::ui
