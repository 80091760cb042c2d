// Output: every byte of a job leaves through WritePrinter, or goes to the form file while a form
// is recorded.
#include "platform/kernel.h"
#include "platform/spooler.h"
#include "transform.h"

#include <algorithm>

namespace tlx::gd {
namespace {

// A spooler that keeps reporting success without taking a byte would hold the job for ever;
// after this many such calls in a row the write fails.
constexpr int kMaxStalledWrites = 16;

} // namespace

bool SpoolWrite(HANDLE printer, const BYTE* data, std::size_t bytes) {
    int stalled = 0;
    while (bytes > 0) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes, 0x7FFFFFFF));
        DWORD written = 0;
        if (!WritePrinter(printer, data, ask, &written)) {
            (void)GetLastError(); // the reason is not reported further
            return false;
        }
        if (written > ask) {
            SetLastError(ERROR_WRITE_FAULT); // a spooler that claims more than it was given
            return false;
        }
        if (written == 0) {
            if (++stalled >= kMaxStalledWrites) {
                SetLastError(ERROR_WRITE_FAULT);
                return false;
            }
            continue;
        }
        stalled = 0;
        data += written;
        bytes -= written;
    }
    return true;
}

bool Send(CommandTransform& t, const BYTE* data, std::size_t bytes) {
    if (!Recording(t)) return SpoolWrite(t.printer, data, bytes);
    // While a form is recorded everything goes to the form file; a failed write closes it.
    DEVINSTANCE& di = *t.instance;
    if (di.overlayFile == nullptr) return false;
    while (bytes > 0) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes, 0x7FFFFFFF));
        DWORD written = 0;
        if (!WriteFile(di.overlayFile, data, ask, &written, nullptr) || written != ask) {
            CloseHandle(di.overlayFile);
            di.overlayFile = nullptr;
            return false;
        }
        data += ask;
        bytes -= ask;
    }
    return true;
}

} // namespace tlx::gd
