// Document properties without a sheet, and the text helper of the command library.
#include "common/devmode.h"
#include "vkr57ui.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tlx;

VKR57UI_API LONG DrvDocumentPropertySheets(void* sheetInfo, LPARAM parameter) noexcept {
    try {
        if (sheetInfo != nullptr) return -1; // the property sheet is not part of this library yet
        auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(parameter);
        if (header == nullptr) return -1;
        if (header->fMode == 0 || header->pdmOut == nullptr) {
            header->cbOut = devmode::kSize;
            return static_cast<LONG>(devmode::kSize);
        }
        if (!(header->fMode & DM_COPY) || (header->fMode & DM_NOPERMISSION)) return 1;
        // Merge into a full record, then hand back what the caller's buffer holds.
        std::uint8_t record[devmode::kSize];
        ResolveDevMode(header->hPrinter, static_cast<const std::uint8_t*>(header->pdmIn),
                       header->pdmIn ? header->cbIn : 0, record, header->fMode);
        std::memcpy(header->pdmOut, record, std::min<std::size_t>(header->cbOut, devmode::kSize));
        return 1;
    } catch (...) {
        return -1;
    }
}

VKR57UI_API BOOL LoadOneString2(HDIFM dif, WORD id, WCHAR* buffer, DWORD bufferBytes) noexcept {
    try {
        if (dif == nullptr || buffer == nullptr || bufferBytes < 2) return FALSE;
        DWORD bytes = 0;
        DifmGetRealDataStr(dif, id, nullptr, &bytes);
        std::vector<std::uint8_t> text(bytes + 2, 0);
        DifmGetRealDataStr(dif, id, reinterpret_cast<WCHAR*>(text.data()), &bytes);
        std::memset(buffer, 0, bufferBytes);
        // The last unit stays zero so that the text is always terminated.
        std::memcpy(buffer, text.data(), std::min<DWORD>(bytes, (bufferBytes & ~1u) - 2));
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
