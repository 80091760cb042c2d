// Setting and utility commands of a device-mode transform, issued by kind.
#include "transform.h"

namespace tlx::gd {

bool IsSettingCommand(DWORD kind) {
    return (kind >= 10 && kind <= 17) || (kind >= 19 && kind <= 24) || kind == 28 || kind == 29 ||
           (kind >= 31 && kind <= 42) || (kind >= 45 && kind <= 60);
}

BOOL SettingCommand(CommandTransform&, DWORD) {
    // The setting and utility commands (their documents and parameters) are not part of this
    // library yet: every such kind fails, so no caller mistakes it for a sent command.
    return FALSE;
}

} // namespace tlx::gd
