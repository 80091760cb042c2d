// The entry points of the pictures as the pages call them: each finds the page's control, its
// client area and a context over its picture, and paints.
#include "preview_pictures.h"

#include "platform/wingdi.h"
#include "platform/winuser.h"

namespace vkr57ui {
namespace {

// Unit suffix texts handed to PaperPictureTexts, which picks one by the device mode's measure
// unit.
constexpr WORD kTextMillimetres = 4833;
constexpr WORD kTextInches = 4832;

} // namespace

// ---- entry points ----

int DrawPaperPicture(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept {
    try {
        int control = 0, background = 0;
        // Every path returns 1, including no device mode, an unknown target or a missing control,
        // so the caller cannot tell a drawn picture from a skipped one.
        if (devMode == nullptr || !PaperPictureTarget(target, &control, &background)) return 1;
        HWND window = GetDlgItem(page, control);
        RECT rc{};
        if (window == nullptr || !GetClientRect(window, &rc)) return 1;
        HDC dc = GetDC(window);
        if (dc == nullptr) return 1;
        const LibraryState& state = Library();
        // The texts are placed from the control's client size with the library's DPI and then
        // painted into the window DC, which is released afterwards.
        const PaperTexts texts = PaperPictureTexts(devMode, rc.right, rc.bottom, state.dpiX, state.dpiY,
                                                   LocaleUsesPoint(), DifText(kTextMillimetres), DifText(kTextInches));
        PaintPaperPicture(dc, rc.right, rc.bottom, library, background, devMode, texts);
        ReleaseDC(window, dc);
        return 1;
    } catch (...) {
        return 1;
    }
}

int DrawOutputPicture(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept {
    try {
        // Returns 0 only for a target other than the basic page or for no device mode; the output
        // picture belongs to the basic page alone.
        if (target != kPreviewBasic || devMode == nullptr) return 0;
        HWND window = GetDlgItem(page, kOutputPictureControl);
        RECT rc{};
        if (window == nullptr || !GetClientRect(window, &rc)) return 1;
        HDC dc = GetDC(window);
        if (dc == nullptr) return 1;
        PaintOutputPicture(dc, rc.right, rc.bottom, library, devMode);
        ReleaseDC(window, dc);
        return 1;
    } catch (...) {
        return 1;
    }
}

int DrawPagePreview(HMODULE library, HWND page, const std::uint8_t* devMode, int target) noexcept {
    // Draws both pictures for the target and ignores their results.
    DrawPaperPicture(library, page, devMode, target);
    DrawOutputPicture(library, page, devMode, target);
    return 1;
}

int DrawArrangementPicture(HMODULE library, HWND /*page*/, int /*controlId*/, HDC dc, const RECT& controlRect,
                           const LayoutPictureRecord& layout, const std::uint8_t* devMode) noexcept {
    try {
        // Draws into the caller's DC and rectangle; page and control id are not used.
        if (dc == nullptr || devMode == nullptr) return 1;
        const LibraryState& state = Library();
        PaintArrangementPicture(dc, controlRect, library, layout, devMode, state.dpiX, state.dpiY);
        return 1;
    } catch (...) {
        return 1;
    }
}

} // namespace vkr57ui
