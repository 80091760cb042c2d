// The common file dialogs of the platform layer: GetOpenFileNameW and GetSaveFileNameW with the
// OPENFILENAMEW record, the Windows names, numeric values and results.
//
// The dialog is a modal dialog of the window model ("#32770", shown by the fronts like every
// other dialog) over the user's own file system. Paths are the platform's: the POSIX path with
// backslashes ("\home\ann\forms\a.ofe"); slashes are taken too, "~" is the home folder, and a
// relative path is relative to the folder the dialog shows. There are no drive letters.
#pragma once

#include "platform/winuser.h"

extern "C" {

struct OPENFILENAMEW {
    DWORD lStructSize;          // sizeof(OPENFILENAMEW), else CDERR_STRUCTSIZE
    HWND hwndOwner;             // disabled while the dialog runs; null: centred on the screen
    HINSTANCE hInstance;        // not used
    LPCWSTR lpstrFilter;        // pairs "Name\0*.ext;*.ext2\0" ... ending in "\0\0"; null: every file
    LPWSTR lpstrCustomFilter;   // not used
    DWORD nMaxCustFilter;       // not used
    DWORD nFilterIndex;         // 1-based filter to start with (0: the first); the chosen one on return
    LPWSTR lpstrFile;           // in: the first file name, may hold a folder; out: the full path
    DWORD nMaxFile;             // size of lpstrFile in characters, terminator included
    LPWSTR lpstrFileTitle;      // optional: the file name alone on return
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;    // the folder to start in when lpstrFile names none
    LPCWSTR lpstrTitle;         // the caption; null: "Open" / "Save As"
    DWORD Flags;                // OFN_*
    WORD nFileOffset;           // on return: where the file name starts in lpstrFile
    WORD nFileExtension;        // on return: where the extension starts (after the dot); the
                                // terminator's offset without one, 0 when the name ends in a dot
    LPCWSTR lpstrDefExt;        // added (with a dot) to a typed name that has no extension
    LPARAM lCustData;           // not used
};

// Flags. The read-only check box is never shown, so OFN_HIDEREADONLY is always in effect.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;  // save: ask before replacing a file
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;      // keep the process's current folder
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;       // take the typed name as it stands
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;    // the folder of the name must exist
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;    // the file must exist (implies the path)
inline constexpr DWORD OFN_EXPLORER = 0x00080000;         // accepted; this is the only look
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;     // accepted; the dialog has a fixed size
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;        // accepted; names are always long
inline constexpr DWORD OFN_DONTADDTORECENT = 0x02000000;  // accepted; there is no recent list
inline constexpr DWORD OFN_FORCESHOWHIDDEN = 0x10000000;  // list names that begin with a dot

// CommDlgExtendedError: why the last call of this thread returned FALSE (0: the user cancelled).
inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
// lpstrFile is too small for the chosen path: its first two bytes (one WCHAR) then hold the
// number of characters needed, terminator included.
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE when the user chose a file (written to lpstrFile); FALSE when they cancelled or the call
// failed (CommDlgExtendedError tells which).
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) noexcept;
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) noexcept;
DWORD CommDlgExtendedError() noexcept;

} // extern "C"

namespace tlx::commdlg {

// The dialog's controls, for fronts and the scripted user of the tests.
inline constexpr int kLookInLabel = 1091;  // "Look in:"
inline constexpr int kFolder = 1153;       // read-only edit: the folder shown (platform path)
inline constexpr int kUp = 1184;           // button: up one level
inline constexpr int kList = 1120;         // report list view: Name, Size, Date modified
inline constexpr int kFileNameLabel = 1090;
inline constexpr int kFileName = 1152;     // edit: the name or path typed
inline constexpr int kTypeLabel = 1089;
inline constexpr int kType = 1136;         // drop-down list of the filters
// IDOK is Open or Save, IDCANCEL is Cancel.

} // namespace tlx::commdlg
