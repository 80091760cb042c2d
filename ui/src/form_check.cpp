// The form-overlay check of the printing preferences and the description of a form file.
#include "form_check.h"

#include "common/bytes.h"
#include "common/devmode.h"
#include "formpreview/preview.h"
#include "pages.h"
#include "platform/compstui.h"
#include "platform/kernel.h"
#include "platform/prsht.h"
#include "platform/winuser.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace vkr57ui {
namespace {

namespace dm = tlx::devmode;
namespace fs = std::filesystem;

// Top bit of the overlay mode field: set means the overlay is on. CheckOverlay reads the overlay
// kind from the low four bits of the same field.
constexpr DWORD kOverlayOn = 0x80000000u;
constexpr std::size_t kPathUnits = 260;
// ReadFormFileFacts reads the whole file into memory. A file larger than 64 MiB gives invalid
// facts instead of being read.
constexpr std::size_t kLargestFormFile = std::size_t{64} << 20;

// Reads the form file path field as little-endian UTF-16, at most 260 units, and stops at the
// first zero unit. If the field has no zero, all 260 units are taken as the path.
std::u16string PathOf(const std::uint8_t* devMode) {
    std::u16string path;
    for (std::size_t i = 0; i < kPathUnits; ++i) {
        char16_t c = static_cast<char16_t>(tlx::LoadLE16(devMode + dm::kFormFilePath + 2 * i));
        if (c == 0) break;
        path.push_back(c);
    }
    return path;
}

// The path split into its folder (drive and folder, with the last separator), the file name and
// the extension (from the last dot of the file name on).
struct SplitPath {
    std::u16string folder, name, extension;
};
// The cut is at the last slash or backslash. With neither, a drive prefix counts as the folder.
// Example: "C:\forms\a.b.ofe" gives folder "C:\forms\", name "a.b" and extension ".ofe". "C:x.ofe"
// gives folder "C:" and name "x". A name without a dot has an empty extension.
SplitPath Split(const std::u16string& path) {
    SplitPath s;
    std::size_t cut = path.find_last_of(u"/\\");
    if (cut == std::u16string::npos && path.size() >= 2 && path[1] == u':') cut = 1;
    std::u16string file = path;
    if (cut != std::u16string::npos) {
        s.folder = path.substr(0, cut + 1);
        file = path.substr(cut + 1);
    }
    std::size_t dot = file.rfind(u'.');
    if (dot == std::u16string::npos) {
        s.name = file;
    } else {
        s.name = file.substr(0, dot);
        s.extension = file.substr(dot);
    }
    return s;
}

bool FolderExists(const std::u16string& folder) {
    // An empty folder is never taken as existing, so a bare file name fails the record check for
    // kinds 1 and 3.
    if (folder.empty()) return false;
    std::error_code ec;
    return fs::is_directory(FormFileSystemPath(folder), ec);
}

bool FileExists(const std::u16string& path) {
    // Errors are passed through the error code, so the status reports no file and the result is
    // false, not an exception.
    std::error_code ec;
    fs::file_status status = fs::status(FormFileSystemPath(path), ec);
    return fs::exists(status) && !fs::is_directory(status);
}

} // namespace

std::string FormFileSystemPath(const std::u16string& path) {
    return tlx::platform::ToPosixPath(tlx::platform::ToUtf8(path));
}

DWORD CheckOverlay(const std::uint8_t* devMode) noexcept {
    try {
        if (devMode == nullptr) return 0;
        // The result packs several facts. The on or off bit comes from the mode's top bit. The
        // kind (1 to 3) goes in bits 20 to 23 and the placement (1 or 2) in bits 16 to 17. The
        // consistent bit is cleared whenever any part is rejected. Example: mode 0x80000002,
        // placement 1 and an existing "x.ofe" give consistent | on | 2<<20 | 1<<16.
        const DWORD mode = tlx::LoadLE32(devMode + dm::kOverlayMode);
        const DWORD sub = tlx::LoadLE32(devMode + dm::kOverlaySub);
        DWORD result = kOverlayConsistent | ((mode & kOverlayOn) ? kOverlayOnBit : kOverlayOffBit);
        const DWORD kind = mode & 0xF;
        if (kind >= 1 && kind <= 3) {
            result |= kind << 20;
        } else {
            result &= ~kOverlayConsistent;
            result += kOverlayBadMode;
        }
        if (sub == 1 || sub == 2) {
            result |= sub << 16;
        } else {
            result &= ~kOverlayConsistent;
            result += kOverlayBadSub;
        }
        const std::u16string path = PathOf(devMode);
        const SplitPath split = Split(path);
        bool fileUsable = true;
        // Kinds 1 and 3 only need a place to record to: the folder exists, the name is not empty
        // and the extension is exactly ".ofe" (case-sensitive). Kind 2 needs the file itself to
        // exist. For any other kind the path is not checked.
        if (kind == 1 || kind == 3)
            fileUsable = FolderExists(split.folder) && !split.name.empty() && split.extension == u".ofe";
        else if (kind == 2)
            fileUsable = !path.empty() && FileExists(path) && split.extension == u".ofe";
        if (!fileUsable) {
            result &= ~kOverlayConsistent;
            result |= kOverlayFileProblem;
        }
        return result;
    } catch (...) {
        return kOverlayOnBit | kOverlayFileProblem;
    }
}

bool OverlayCheckFails(DWORD result) noexcept {
    // A bad mode or placement alone does not block. With the overlay off, nothing blocks.
    return (result & kOverlayOnBit) != 0 && (result & kOverlayFileProblem) != 0;
}

bool FormOverlayAllowsApply(const std::uint8_t* devMode) noexcept {
    return !OverlayCheckFails(CheckOverlay(devMode));
}

LONG_PTR ApplyPageWithOverlayCheck(HWND page, SheetSession& s) {
    // With the overlay on and its file unusable no result goes back, so the sheet hands back no
    // device mode; the form overlay page itself tells the user why.
    if (!FormOverlayAllowsApply(s.working.data())) return PSNRET_NOERROR;
    // The result is reported with the second page's handle when there is one, otherwise with the
    // first. PSM_UNCHANGED then clears the page's changed state. Both paths return PSNRET_NOERROR,
    // so the page never refuses the notification itself.
    HANDLE reporter = s.pages[1] != nullptr ? s.pages[1] : s.pages[0];
    if (s.sheetCallback) s.sheetCallback(s.sheet, CPSFUNC_SET_RESULT, reinterpret_cast<LPARAM>(reporter), 1);
    SendMessageW(GetParent(page), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
    return PSNRET_NOERROR;
}

FormFileFacts ReadFormFileFacts(const std::u16string& path) {
    FormFileFacts facts;
    // Every early return gives the default facts (valid false). This happens for an empty path, a
    // file that is not regular, a size error, a file over the cap, a failed open, or data that
    // Describe does not take for a form file.
    if (path.empty()) return facts;
    const std::string file = FormFileSystemPath(path);
    std::error_code ec;
    fs::file_status status = fs::status(file, ec);
    if (!fs::is_regular_file(status)) return facts;
    const auto size = fs::file_size(file, ec);
    if (ec || size > kLargestFormFile) return facts;
    std::ifstream in(file, std::ios::binary);
    if (!in) return facts;
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tlx::formpreview::FormSummary summary = tlx::formpreview::Describe(image);
    if (!summary.formFile) return facts;
    facts.valid = true;
    facts.formName = summary.name;
    // Only the first page's set-up is used.
    if (!summary.pageList.empty()) {
        const tlx::formpreview::PageInfo& p = summary.pageList.front().info;
        facts.hasPageSetup = true;
        facts.paperKind = p.paperKind;
        // Any resolution other than 1200 is taken as 600, so the divisor in DescribeFormFile is
        // never zero.
        facts.resolution = p.yResolution == 1200 ? 1200 : 600;
        facts.paperWidth = p.paperWidth;
        facts.paperLength = p.paperLength;
        facts.topMargin = p.topMargin;
        facts.leftOffset = p.leftOffset;
        facts.printableWidth = p.printableWidth;
        facts.printableLength = p.printableLength;
    }
    return facts;
}

std::u16string DescribeFormFile(const FormFileFacts& facts, DWORD measureUnit) {
    // Returns empty text without valid facts and page set-up. Unit 0 means millimetres; any other
    // value means inches. The form name and the printable area are not part of the text.
    if (!facts.valid || !facts.hasPageSetup) return {};
    // Dots to tenths of a millimetre, then written in the user's unit.
    auto length = [&](int dots) {
        // Example: 4960 dots at 600 dpi give 4960*254/600 = 2099 tenths, shown as "209.9 mm". In
        // inches, (2099*100+127)/254 = 826 hundredths, shown as "8.26 in".
        const long tenths = static_cast<long>(dots) * 254 / facts.resolution;
        char buffer[32];
        if (measureUnit == 0)
            std::snprintf(buffer, sizeof buffer, "%ld.%ld mm", tenths / 10, tenths % 10);
        else {
            const long hundredths = (tenths * 100 + 127) / 254;
            std::snprintf(buffer, sizeof buffer, "%ld.%02ld in", hundredths / 100, hundredths % 100);
        }
        return tlx::platform::ToUtf16(buffer);
    };
    std::u16string text = u"Paper kind: " + tlx::platform::ToUtf16(std::to_string(facts.paperKind));
    text += u"\r\nResolution: " + tlx::platform::ToUtf16(std::to_string(facts.resolution)) + u" dpi";
    text += u"\r\nPaper: " + length(facts.paperWidth) + u" x " + length(facts.paperLength);
    text += u"\r\nMargins: top " + length(facts.topMargin) + u", left " + length(facts.leftOffset);
    return text;
}

} // namespace vkr57ui
