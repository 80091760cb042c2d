// tlx-file-dialog-demo: the common Open (or Save As) dialog shown through the browser front.
//
//   tlx-file-dialog-demo [--save] [--dir FOLDER] [--no-browser] [--wait SECONDS]
//
// Prints the page's URL on a line of its own, then "ready" when the dialog is about to open, and
// when it closes "chosen <path>" (the platform path, filter index after it) or "cancelled <error>"
// (CommDlgExtendedError). The filters are the form files, text files and every file; the
// default extension is "ofe".
#include "platform/browser.h"
#include "platform/commdlg.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    bool openBrowser = true;
    bool save = false;
    int waitSeconds = 300;
    std::u16string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-browser") {
            openBrowser = false;
        } else if (a == "--save") {
            save = true;
        } else if (a == "--wait" && i + 1 < argc) {
            waitSeconds = std::atoi(argv[++i]);
        } else if (a == "--dir" && i + 1 < argc) {
            folder = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: tlx-file-dialog-demo [--save] [--dir FOLDER] [--no-browser] [--wait SECONDS]\n");
            return 2;
        }
    }
    tlx::browser::Front front;
    std::string url;
    try {
        url = front.Start();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tlx-file-dialog-demo: %s\n", e.what());
        return 1;
    }
    std::printf("%s\n", url.c_str());
    std::fflush(stdout);
    if (openBrowser && !front.OpenInBrowser()) std::fprintf(stderr, "Open %s in a browser on this machine.\n", url.c_str());
    if (!front.WaitForPage(std::chrono::seconds(waitSeconds))) {
        std::fprintf(stderr, "tlx-file-dialog-demo: no page came within %d s\n", waitSeconds);
        return 3;
    }
    static const char16_t filters[] = u"Form files (*.ofe)\0*.ofe\0Text files (*.txt)\0*.txt\0All files (*.*)\0*.*\0";
    WCHAR file[260] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filters;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrDefExt = u"ofe";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    std::printf("ready\n");
    std::fflush(stdout);
    const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (ok) std::printf("chosen %s %u\n", tlx::platform::ToUtf8(file).c_str(), static_cast<unsigned>(ofn.nFilterIndex));
    else std::printf("cancelled %u\n", static_cast<unsigned>(CommDlgExtendedError()));
    std::fflush(stdout);
    front.Stop();
    return 0;
}
