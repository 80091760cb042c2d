// The common Open and Save As dialogs: a modal dialog over the user's own file system with the
// folder shown, an up-one-level button, a report list of the folder's folders and files (icon,
// name, size, date), the name typed, and the drop-down list of the caller's filters. It is built
// in code for the screen's DPI from the same compiled template form as every other dialog, so
// the fronts show it and the scripted user drives it like any dialog.
//
// Paths reach the caller in the platform's form (the POSIX path with backslashes, as
// ToPlatformPath makes it); what the person types may use either separator, "~" for the home
// folder, and is relative to the folder shown.
#include "platform/commctrl.h"
#include "platform/commdlg.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"
#include "platform/user.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tlx::platform::ToUtf16;
using tlx::platform::ToUtf8;
namespace ids = tlx::commdlg;

thread_local DWORD tLastError = 0;

int Scaled(int v) { return v * tlx::ui::ScreenDpi() / 96; }

// ---------------------------------------------------------------------------------------------
// Paths (POSIX form inside this file).

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    return HomeFolder();
}

// An absolute path without ".", "..", doubled or trailing slashes.
std::string Normal(const std::string& absolute) {
    std::string out = std::filesystem::path(absolute).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out.empty() ? "/" : out;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Text the person typed or the caller handed in, in either form, as an absolute path: "~" is the
// home folder, a relative path is relative to `base`.
std::string Resolve(const std::string& posixText, const std::string& base) {
    std::string p = posixText;
    if (p == "~" || p.rfind("~/", 0) == 0) p = HomeFolder() + p.substr(1);
    else if (p.empty() || p[0] != '/') p = Join(base, p);
    return Normal(p);
}

std::string PosixOf(std::u16string_view text) { return tlx::platform::ToPosixPath(ToUtf8(text)); }
std::u16string PlatformOf(const std::string& posix) { return ToUtf16(tlx::platform::ToPlatformPath(posix)); }

bool IsFolder(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------------------------
// Filters.

struct Filter {
    std::u16string name;
    std::vector<std::string> patterns;
};

std::vector<std::string> SplitPatterns(std::u16string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(u';', start);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view one = text.substr(start, end - start);
        while (!one.empty() && one.front() == u' ') one.remove_prefix(1);
        while (!one.empty() && one.back() == u' ') one.remove_suffix(1);
        if (!one.empty()) {
            std::string p = ToUtf8(one);
            if (p == "*.*") p = "*"; // as on the desktop: names without a dot too
            out.push_back(p);
        }
        start = end + 1;
    }
    return out;
}

// "Name\0pattern\0" pairs up to an empty name; a name without its pattern ends the list.
std::vector<Filter> ParseFilters(LPCWSTR filter) {
    std::vector<Filter> out;
    if (filter != nullptr) {
        for (const WCHAR* p = filter; *p != 0;) {
            std::u16string name = p;
            p += name.size() + 1;
            if (*p == 0) break;
            std::u16string patterns = p;
            p += patterns.size() + 1;
            out.push_back(Filter{std::move(name), SplitPatterns(patterns)});
        }
    }
    if (out.empty()) out.push_back(Filter{u"All files (*.*)", {"*"}});
    return out;
}

bool Matches(const std::string& name, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0; });
}

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

// ---------------------------------------------------------------------------------------------
// Folder contents.

struct Entry {
    std::string name;
    bool folder = false;
    bool sized = false; // false for a link that leads nowhere
    long long size = 0;
    time_t modified = 0;
};

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folder's entries, folders first, each part by name; 0 or the errno of the failure.
// Names that begin with a dot are hidden unless `hidden`; names without an exact UTF-16 form
// (not UTF-8) are left out, since the caller could not get them back.
int ReadFolder(const std::string& folder, bool hidden, std::vector<Entry>& out) {
    out.clear();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return errno;
    const int fd = dirfd(dir);
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!hidden && name[0] == '.') continue;
        if (ToUtf8(ToUtf16(name)) != name) continue;
        Entry entry;
        entry.name = name;
        struct stat st{};
        if (fstatat(fd, name.c_str(), &st, 0) == 0) {
            entry.folder = S_ISDIR(st.st_mode);
            entry.sized = true;
            entry.size = static_cast<long long>(st.st_size);
            entry.modified = st.st_mtime;
        } else if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.modified = st.st_mtime;
        }
        out.push_back(std::move(entry));
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        if (a.folder != b.folder) return a.folder;
        const std::string la = Lower(a.name), lb = Lower(b.name);
        return la != lb ? la < lb : a.name < b.name;
    });
    return 0;
}

std::u16string SizeText(const Entry& e) {
    if (e.folder || !e.sized) return {};
    std::string digits = std::to_string((e.size + 1023) / 1024);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return ToUtf16(digits + " KB");
}

std::u16string DateText(const Entry& e) {
    if (e.modified == 0) return {};
    std::tm local{};
    if (localtime_r(&e.modified, &local) == nullptr) return {};
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return ToUtf16(text);
}

std::u16string ReasonOf(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return u"Access is denied. You have no permission to open this folder.";
    case ENOENT: return u"The folder does not exist.";
    case ENOTDIR: return u"This is not a folder.";
    default: return u"The folder cannot be opened: " + ToUtf16(std::strerror(error)) + u".";
    }
}

// ---------------------------------------------------------------------------------------------
// Icons of the list: a folder and a page, drawn for the list's size.

HICON MakeIcon(bool folder, int size) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size), 0);
    // The shapes are given on a 16 x 16 grid and tested in whole pixels of the icon's size.
    auto at = [size](double v) { return static_cast<int>(std::lround(v * size / 16.0)); };
    const int l = at(folder ? 1 : 3), r = at(folder ? 15 : 13), t = at(folder ? 4 : 1), b = at(folder ? 14 : 15);
    const int tabRight = at(7), tabTop = at(2.5), earLeft = at(9), earBottom = at(5);
    auto inside = [&](int x, int y) {
        if (folder) return (x >= l && x < tabRight && y >= tabTop && y < t) || (x >= l && x < r && y >= t && y < b);
        if (x < l || x >= r || y < t || y >= b) return false;
        return !(x >= earLeft && y < earBottom && (x - earLeft) > (y - t)); // the folded corner
    };
    const std::uint32_t fill = folder ? 0xFFF2C14Eu : 0xFFFFFFFFu;
    const std::uint32_t edge = folder ? 0xFFB3861Cu : 0xFF7A7A7Au;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!inside(x, y)) continue;
            const bool border = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            const bool ear = !folder && x >= earLeft && y < earBottom && (x == earLeft || y == earBottom - 1);
            pixels[static_cast<std::size_t>(y * size + x)] = border || ear ? edge : fill;
        }
    HBITMAP colour = CreateBitmap(size, size, 1, 32, pixels.data());
    if (colour == nullptr) return nullptr;
    ICONINFO info{TRUE, 0, 0, nullptr, colour};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colour);
    return icon;
}

// ---------------------------------------------------------------------------------------------
// The dialog.

struct Session {
    OPENFILENAMEW* ofn = nullptr;
    bool save = false;
    std::u16string title;
    std::vector<Filter> filters;
    int filter = 0;
    std::vector<std::string> typed; // patterns typed into the name field, until the filter changes
    std::string folder;             // shown
    std::vector<Entry> entries;     // of the folder
    std::vector<std::size_t> rows;  // the list's rows: indexes into entries
    std::string startFolder;
    std::u16string startName;
    std::string chosen;
};

Session* SessionOf(HWND dialog) { return reinterpret_cast<Session*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

int Tell(HWND dialog, const Session& s, const std::u16string& text, UINT type = MB_OK | MB_ICONWARNING) {
    return MessageBoxW(dialog, text.c_str(), s.title.c_str(), type);
}

std::u16string DefaultExtension(const Session& s) {
    std::u16string ext = s.ofn->lpstrDefExt != nullptr ? s.ofn->lpstrDefExt : u"";
    while (!ext.empty() && ext.front() == u'.') ext.erase(0, 1);
    return ext;
}

// The list shows the folders and the files that match the filter (or the typed patterns).
void Fill(HWND dialog, Session& s, const std::string& select) {
    HWND list = GetDlgItem(dialog, ids::kList);
    ListView_DeleteAllItems(list);
    s.rows.clear();
    const std::vector<std::string>& patterns = s.typed.empty() ? s.filters[static_cast<std::size_t>(s.filter)].patterns : s.typed;
    int selectRow = -1;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
        const Entry& e = s.entries[i];
        if (!e.folder && !Matches(e.name, patterns)) continue;
        const int row = static_cast<int>(s.rows.size());
        std::u16string name = ToUtf16(e.name);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = row;
        item.pszText = name.data();
        item.iImage = e.folder ? 0 : 1;
        ListView_InsertItem(list, &item);
        std::u16string size = SizeText(e), date = DateText(e);
        ListView_SetItemText(list, row, 1, size.data());
        ListView_SetItemText(list, row, 2, date.data());
        s.rows.push_back(i);
        if (!select.empty() && e.name == select) selectRow = row;
    }
    if (selectRow >= 0) {
        ListView_SetItemState(list, selectRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list, selectRow);
        ListView_EnsureVisible(list, selectRow, FALSE);
    }
}

// Shows a folder. A folder that cannot be read is explained in a message box and the folder
// shown before stays.
bool OpenFolder(HWND dialog, Session& s, const std::string& folder, const std::string& select = {}) {
    std::vector<Entry> entries;
    const int error = ReadFolder(folder, (s.ofn->Flags & OFN_FORCESHOWHIDDEN) != 0, entries);
    if (error != 0) {
        Tell(dialog, s, PlatformOf(folder) + u"\n\n" + ReasonOf(error), MB_OK | MB_ICONERROR);
        return false;
    }
    s.folder = folder;
    s.entries = std::move(entries);
    SetDlgItemTextW(dialog, ids::kFolder, PlatformOf(folder).c_str());
    HWND up = GetDlgItem(dialog, ids::kUp);
    const bool canGoUp = folder != "/";
    if (!canGoUp && GetFocus() == up) SetFocus(GetDlgItem(dialog, ids::kList));
    EnableWindow(up, canGoUp ? TRUE : FALSE);
    Fill(dialog, s, select);
    return true;
}

void GoUp(HWND dialog, Session& s) {
    if (s.folder != "/") OpenFolder(dialog, s, ParentOf(s.folder), NameOf(s.folder));
}

// The checks before a path is handed back; ends the dialog when it passes them.
void Finish(HWND dialog, Session& s, const std::string& path) {
    const DWORD flags = s.ofn->Flags;
    const std::string name = NameOf(path);
    if (!(flags & OFN_NOVALIDATE)) {
        if (name.empty() || name.size() > NAME_MAX) {
            Tell(dialog, s, ToUtf16(name) + u"\nThe file name is not valid.");
            return;
        }
        if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsFolder(ParentOf(path))) {
            Tell(dialog, s, PlatformOf(ParentOf(path)) + u"\nPath does not exist.\nCheck the path and try again.");
            return;
        }
        if ((flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
            Tell(dialog, s, ToUtf16(name) + u"\nFile not found.\nCheck the file name and try again.");
            return;
        }
    }
    if (s.save && (flags & OFN_OVERWRITEPROMPT) && Exists(path)) {
        const std::u16string question = ToUtf16(name) + u" already exists.\nDo you want to replace it?";
        if (MessageBoxW(dialog, question.c_str(), u"Confirm Save As", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return;
    }
    s.chosen = path;
    EndDialog(dialog, IDOK);
}

// A row chosen (double click, Enter in the list): a folder opens, a file is the answer.
void Activate(HWND dialog, Session& s, int row) {
    if (row < 0 || row >= static_cast<int>(s.rows.size())) return;
    const Entry& e = s.entries[s.rows[static_cast<std::size_t>(row)]];
    const std::string path = Join(s.folder, e.name);
    if (e.folder) {
        if (OpenFolder(dialog, s, path)) SetDlgItemTextW(dialog, ids::kFileName, u"");
        return;
    }
    Finish(dialog, s, path);
}

std::u16string Trimmed(std::u16string text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.erase(0, 1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.pop_back();
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') text = text.substr(1, text.size() - 2);
    return text;
}

std::u16string TextOf(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
    GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

// Open / Save (or Enter): the typed name decides, or the row selected when the name is empty.
void Confirm(HWND dialog, Session& s) {
    HWND list = GetDlgItem(dialog, ids::kList);
    const int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (GetFocus() == list && selected >= 0) {
        Activate(dialog, s, selected);
        return;
    }
    const std::u16string text = Trimmed(TextOf(GetDlgItem(dialog, ids::kFileName)));
    if (text.empty()) {
        if (selected >= 0 && s.entries[s.rows[static_cast<std::size_t>(selected)]].folder) Activate(dialog, s, selected);
        return;
    }
    const std::string typed = PosixOf(text);
    const std::size_t slash = typed.rfind('/');
    const std::string last = slash == std::string::npos ? typed : typed.substr(slash + 1);
    if (HasWildcard(ToUtf16(last))) {
        // A pattern lists the matching files (of the folder typed before it, if any).
        if (slash != std::string::npos) {
            const std::string folder = Resolve(typed.substr(0, slash + 1), s.folder);
            if (folder != s.folder && !OpenFolder(dialog, s, folder)) return;
        }
        s.typed = SplitPatterns(ToUtf16(last));
        Fill(dialog, s, {});
        SetDlgItemTextW(dialog, ids::kFileName, ToUtf16(last).c_str());
        return;
    }
    std::string path = Resolve(typed, s.folder);
    if (IsFolder(path)) {
        if (OpenFolder(dialog, s, path)) SetDlgItemTextW(dialog, ids::kFileName, u"");
        return;
    }
    if (!typed.empty() && typed.back() == '/') {
        // A folder was meant, and there is none.
        Tell(dialog, s, PlatformOf(path) + u"\nPath does not exist.\nCheck the path and try again.");
        return;
    }
    const std::u16string ext = DefaultExtension(s);
    if (!ext.empty() && NameOf(path).find('.') == std::string::npos) {
        // Save always adds it; Open adds it unless the name stands for a file as it is.
        if (s.save || !Exists(path)) path += "." + ToUtf8(ext);
    }
    Finish(dialog, s, path);
}

// A row to activate, posted so that what it opens (a message box) runs from the dialog's own
// loop rather than inside the list's mouse handling.
constexpr UINT kActivateRow = WM_APP + 0x0F00;
constexpr UINT kGoUp = WM_APP + 0x0F01;

INT_PTR DialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    Session* s = SessionOf(dialog);
    switch (msg) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<Session*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        HWND type = GetDlgItem(dialog, ids::kType);
        for (const Filter& f : s->filters) SendMessageW(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
        SendMessageW(type, CB_SETCURSEL, static_cast<WPARAM>(s->filter), 0);

        HWND list = GetDlgItem(dialog, ids::kList);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        const int small = Scaled(16);
        HIMAGELIST images = ImageList_Create(small, small, ILC_COLOR32 | ILC_MASK, 2, 0);
        for (bool folder : {true, false}) {
            HICON icon = MakeIcon(folder, small);
            ImageList_AddIcon(images, icon);
            DestroyIcon(icon);
        }
        ListView_SetImageList(list, images, LVSIL_SMALL); // the list destroys it with itself
        const struct {
            const char16_t* text;
            int width;
        } columns[] = {{u"Name", 300}, {u"Size", 90}, {u"Date modified", 150}};
        for (int c = 0; c < 3; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
            column.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
            column.cx = Scaled(columns[c].width);
            column.pszText = const_cast<LPWSTR>(columns[c].text);
            column.iSubItem = c;
            ListView_InsertColumn(list, c, &column);
        }
        // The first folder that can be read, of the one asked for, the current one and home.
        std::vector<Entry> entries;
        std::string start;
        for (const std::string& candidate : {s->startFolder, CurrentFolder(), HomeFolder(), std::string("/")}) {
            if (!candidate.empty() && ReadFolder(candidate, false, entries) == 0) {
                start = candidate;
                break;
            }
        }
        OpenFolder(dialog, *s, start.empty() ? std::string("/") : start);
        HWND name = GetDlgItem(dialog, ids::kFileName);
        SetWindowTextW(name, s->startName.c_str());
        SetFocus(name);
        SendMessageW(name, EM_SETSEL, 0, -1);
        return FALSE;
    }
    case WM_COMMAND: {
        if (s == nullptr) return FALSE;
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == IDOK && code == BN_CLICKED) Confirm(dialog, *s);
        else if (id == IDCANCEL && code == BN_CLICKED) EndDialog(dialog, IDCANCEL);
        else if (id == ids::kUp && code == BN_CLICKED) GoUp(dialog, *s);
        else if (id == ids::kType && code == CBN_SELCHANGE) {
            const int chosen = static_cast<int>(SendDlgItemMessageW(dialog, ids::kType, CB_GETCURSEL, 0, 0));
            if (chosen >= 0 && chosen < static_cast<int>(s->filters.size())) {
                s->filter = chosen;
                s->typed.clear();
                Fill(dialog, *s, {});
            }
        } else {
            return FALSE;
        }
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (s == nullptr || header == nullptr || header->idFrom != static_cast<UINT_PTR>(ids::kList)) return FALSE;
        if (header->code == LVN_ITEMCHANGED) {
            // A file the person selects becomes the name.
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED) && change->iItem >= 0 &&
                change->iItem < static_cast<int>(s->rows.size())) {
                const Entry& e = s->entries[s->rows[static_cast<std::size_t>(change->iItem)]];
                if (!e.folder) SetDlgItemTextW(dialog, ids::kFileName, ToUtf16(e.name).c_str());
            }
        } else if (header->code == NM_DBLCLK) {
            const int row = reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem;
            if (row >= 0) PostMessageW(dialog, kActivateRow, static_cast<WPARAM>(row), 0);
        } else if (header->code == NM_RETURN) {
            const int row = ListView_GetNextItem(header->hwndFrom, -1, LVNI_SELECTED);
            if (row >= 0) PostMessageW(dialog, kActivateRow, static_cast<WPARAM>(row), 0);
        } else if (header->code == LVN_KEYDOWN) {
            if (reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == VK_BACK) PostMessageW(dialog, kGoUp, 0, 0);
        }
        return TRUE;
    }
    case kActivateRow:
        if (s != nullptr) Activate(dialog, *s, static_cast<int>(wParam));
        return TRUE;
    case kGoUp:
        if (s != nullptr) GoUp(dialog, *s);
        return TRUE;
    default:
        return FALSE;
    }
}

// The compiled template of the dialog, laid out for the screen's DPI (rectangles in 96-DPI
// pixels here).
std::string Template(const Session& s) {
    auto rect = [](int x, int y, int w, int h) { return nlohmann::json::array({Scaled(x), Scaled(y), Scaled(w), Scaled(h)}); };
    auto control = [&](int id, const char* cls, DWORD style, const std::u16string& text, nlohmann::json r) {
        return nlohmann::json{{"id", id}, {"class", cls}, {"style", style}, {"text", ToUtf8(text)}, {"rect", std::move(r)}};
    };
    nlohmann::json t;
    t["style"] = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t["caption"] = ToUtf8(s.title);
    t["rect"] = rect(0, 0, 600, 370);
    nlohmann::json& c = t["controls"] = nlohmann::json::array();
    c.push_back(control(ids::kLookInLabel, "Static", SS_LEFT, u"Look &in:", rect(10, 15, 74, 16)));
    c.push_back(control(ids::kFolder, "Edit", ES_LEFT | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_GROUP,
                        u"", rect(86, 11, 398, 24)));
    c.push_back(control(ids::kUp, "Button", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, u"&Up one level", rect(492, 10, 98, 26)));
    c.push_back(control(ids::kList, "SysListView32",
                        LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_GROUP, u"",
                        rect(10, 46, 580, 240)));
    c.push_back(control(ids::kFileNameLabel, "Static", SS_LEFT, u"File &name:", rect(10, 304, 90, 16)));
    c.push_back(control(ids::kFileName, "Edit", ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, u"",
                        rect(104, 300, 380, 24)));
    c.push_back(control(ids::kTypeLabel, "Static", SS_LEFT, u"Files of &type:", rect(10, 338, 90, 16)));
    c.push_back(control(ids::kType, "ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, u"",
                        rect(104, 334, 380, 200)));
    c.push_back(control(IDOK, "Button", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, s.save ? u"&Save" : u"&Open",
                        rect(492, 299, 98, 26)));
    c.push_back(control(IDCANCEL, "Button", BS_PUSHBUTTON | WS_TABSTOP, u"Cancel", rect(492, 333, 98, 26)));
    return t.dump();
}

// Where the dialog starts: the folder of the first name when it names one, else the initial
// folder, else the current one; the name field gets the rest.
void StartingPoint(Session& s) {
    const OPENFILENAMEW& ofn = *s.ofn;
    std::u16string first;
    for (DWORD i = 0; i < ofn.nMaxFile && ofn.lpstrFile[i] != 0; ++i) first += ofn.lpstrFile[i];
    std::string base = CurrentFolder();
    if (ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != 0) {
        const std::string initial = Resolve(PosixOf(ofn.lpstrInitialDir), base);
        if (IsFolder(initial)) base = initial;
    }
    s.startFolder = base;
    s.startName = first;
    const std::string typed = PosixOf(first);
    if (typed.empty()) return;
    const std::string path = Resolve(typed, base);
    if (IsFolder(path)) {
        s.startFolder = path;
        s.startName.clear();
        return;
    }
    if (typed.find('/') != std::string::npos && IsFolder(ParentOf(path))) {
        s.startFolder = ParentOf(path);
        s.startName = ToUtf16(NameOf(path));
    }
}

// The chosen path into the caller's record.
BOOL Deliver(OPENFILENAMEW& ofn, const Session& s) {
    const std::u16string full = PlatformOf(s.chosen);
    if (full.size() + 1 > ofn.nMaxFile) {
        ofn.lpstrFile[0] = static_cast<WCHAR>(std::min<std::size_t>(full.size() + 1, 0xFFFF));
        tLastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(full.begin(), full.end(), ofn.lpstrFile);
    ofn.lpstrFile[full.size()] = 0;
    const std::size_t offset = full.rfind(u'\\') + 1;
    const std::size_t dot = full.rfind(u'.');
    ofn.nFileOffset = static_cast<WORD>(offset);
    if (dot == std::u16string::npos || dot < offset) ofn.nFileExtension = static_cast<WORD>(full.size());
    else if (dot + 1 == full.size()) ofn.nFileExtension = 0;
    else ofn.nFileExtension = static_cast<WORD>(dot + 1);
    if (ofn.lpstrFilter != nullptr) ofn.nFilterIndex = static_cast<DWORD>(s.filter + 1);
    if (ofn.lpstrFileTitle != nullptr && ofn.nMaxFileTitle > 0) {
        const std::u16string title = full.substr(offset, ofn.nMaxFileTitle - 1);
        std::copy(title.begin(), title.end(), ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[title.size()] = 0;
    }
    // As on the desktop, the process's current folder follows the dialog unless the caller
    // keeps it.
    // (A folder that went away meanwhile stays unchanged: the path handed back does not depend on it.)
    if (!(ofn.Flags & OFN_NOCHANGEDIR)) {
        const int changed = chdir(ParentOf(s.chosen).c_str());
        static_cast<void>(changed);
    }
    return TRUE;
}

BOOL Run(OPENFILENAMEW* ofn, bool save) noexcept {
    tLastError = 0;
    try {
        if (ofn == nullptr) {
            tLastError = CDERR_INITIALIZATION;
            return FALSE;
        }
        if (ofn->lStructSize != sizeof(OPENFILENAMEW)) {
            tLastError = CDERR_STRUCTSIZE;
            return FALSE;
        }
        if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
            tLastError = CDERR_INITIALIZATION;
            return FALSE;
        }
        Session s;
        s.ofn = ofn;
        s.save = save;
        s.title = ofn->lpstrTitle != nullptr && ofn->lpstrTitle[0] != 0 ? ofn->lpstrTitle : (save ? u"Save As" : u"Open");
        s.filters = ParseFilters(ofn->lpstrFilter);
        const DWORD index = ofn->nFilterIndex;
        s.filter = index >= 1 && index <= s.filters.size() ? static_cast<int>(index - 1) : 0;
        StartingPoint(s);
        const INT_PTR result = tlx::ui::DialogBoxFromJson(Template(s), ofn->hwndOwner, &DialogProc,
                                                          reinterpret_cast<LPARAM>(&s));
        if (result == -1) {
            tLastError = CDERR_DIALOGFAILURE;
            return FALSE;
        }
        if (result != IDOK || s.chosen.empty()) return FALSE;
        return Deliver(*ofn, s);
    } catch (...) {
        tLastError = CDERR_DIALOGFAILURE;
        return FALSE;
    }
}

} // namespace

extern "C" BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) noexcept { return Run(ofn, false); }
extern "C" BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) noexcept { return Run(ofn, true); }
extern "C" DWORD CommDlgExtendedError() noexcept { return tLastError; }
