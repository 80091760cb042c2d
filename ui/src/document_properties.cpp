// The text helper of the command library.
#include "common/devmode.h"
#include "vkr57ui.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace tlx;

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
