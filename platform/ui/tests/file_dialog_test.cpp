// The common Open and Save As dialogs through the scripted user: a temporary folder with forms,
// a sub-folder, a text file, a hidden file and a folder nobody may read; the dialog runs on a UI
// thread of its own while the test clicks, types and answers its message boxes.
#include "platform/commctrl.h"
#include "platform/commdlg.h"
#include "platform/kernel.h"
#include "platform/ui_front.h"
#include "platform/user.h"
#include "platform/winuser.h"

#include "ui_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace uitest;
using namespace std::string_literals;
namespace ids = tlx::commdlg;
using tlx::platform::ToUtf16;
using tlx::platform::ToUtf8;

// Pairs of a label and a pattern list, each ended by NUL, with an extra NUL at the end of the
// list. The s suffix keeps the embedded NULs, which a pointer-based constructor would stop at.
// Filter 1 is *.ofe, 2 is *.txt;*.TEXT and 3 is *.*.
const std::u16string kFilters = u"Form files (*.ofe)\0*.ofe\0Text files (*.txt)\0*.txt;*.TEXT\0All files (*.*)\0*.*\0\0"s;

// Inputs for one dialog call. The default flags keep the process's current folder unchanged and
// hide the read-only box. filterIndex is 1-based.
struct Request {
    bool save = false;
    DWORD flags = OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    std::u16string filter = kFilters;
    DWORD filterIndex = 1;
    // nullopt passes a null lpstrDefExt; an engaged value passes its text.
    std::optional<std::u16string> defExt;
    std::u16string initialDir;
    std::u16string first;
    // Passed as nMaxFile. Call allocates one unit more, so the case where the buffer is too small
    // can be measured.
    DWORD maxFile = 260;
    std::u16string title = u"Choose a form";
    // Can be set wrong on purpose, to test the check on lStructSize.
    DWORD structSize = sizeof(OPENFILENAMEW);
};

// What the dialog leaves in the OPENFILENAMEW record and in the title buffer after the call.
struct Outcome {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::u16string file;    // lpstrFile after the call, up to its terminator
    // Kept apart from `file` because FNERR_BUFFERTOOSMALL puts the size needed into the buffer's
    // first unit.
    WCHAR firstUnit = 0;    // lpstrFile[0]
    WORD offset = 0;
    WORD extension = 0;
    DWORD filterIndex = 0;
    std::u16string fileTitle;
};

// Builds the record from the request, runs the dialog on the calling thread until it ends, then
// copies out the results and the extended error.
Outcome Call(const Request& r) {
    // One zeroed unit beyond nMaxFile. The dialog is never given that unit, so reading the buffer
    // as a string stops there at the latest.
    std::vector<WCHAR> file(r.maxFile + 1, 0);
    std::copy(r.first.begin(), r.first.end(), file.begin());
    WCHAR title[64] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = r.structSize;
    // An empty filter is passed as null.
    ofn.lpstrFilter = r.filter.empty() ? nullptr : r.filter.c_str();
    ofn.nFilterIndex = r.filterIndex;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = r.maxFile;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 64;
    ofn.lpstrInitialDir = r.initialDir.empty() ? nullptr : r.initialDir.c_str();
    ofn.lpstrTitle = r.title.c_str();
    ofn.Flags = r.flags;
    ofn.lpstrDefExt = r.defExt ? r.defExt->c_str() : nullptr;
    Outcome o;
    o.ok = r.save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Read straight after the call. The tests expect 0 after success and after a cancel.
    o.error = CommDlgExtendedError();
    // Copies up to the first NUL only.
    o.file = file.data();
    o.firstUnit = file[0];
    o.offset = ofn.nFileOffset;
    o.extension = ofn.nFileExtension;
    o.filterIndex = ofn.nFilterIndex;
    o.fileTitle = title;
    return o;
}

// Turns a POSIX path into the platform's form as UTF-16; for example "/" is shown as "\\".
// Expected folder texts and chosen files are built with it.
std::u16string Platform(const std::string& posix) { return ToUtf16(tlx::platform::ToPlatformPath(posix)); }

// Writes `bytes` copies of 'x'. Sizes matter: a.ofe's 3000 bytes are expected to show as "3 KB".
void WriteFile(const std::string& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's, so every test gets a fresh folder of its own.
        char pattern[] = "/tmp/tlx-file-dialog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // ".cache" is hidden by its leading dot. "locked" is made unreadable below.
        for (const char* folder : {"/forms", "/forms/sub", "/locked", "/.cache"})
            ASSERT_EQ(mkdir((root_ + folder).c_str(), 0700), 0);
        // The files are chosen to test the filters: B.OFE differs only in case, .hidden.ofe is
        // hidden, notes.txt matches filter 2, and the two files at the top are *.txt and *.TEXT.
        WriteFile(root_ + "/forms/a.ofe", 3000);
        WriteFile(root_ + "/forms/B.OFE", 10);
        WriteFile(root_ + "/forms/notes.txt", 0);
        WriteFile(root_ + "/forms/.hidden.ofe", 10);
        WriteFile(root_ + "/forms/sub/c.ofe", 10);
        WriteFile(root_ + "/report.txt", 2048);
        WriteFile(root_ + "/readme.TEXT", 5);
        // Mode 0 is set after the folders are made. TearDown puts 0700 back before remove_all, so
        // the folder can be listed again.
        chmod((root_ + "/locked").c_str(), 0);
        // Message boxes must appear as windows. The sink only counts, and TearDown expects that
        // count to be zero.
        tlx::ui::AttachFront();
        previousSink_ = tlx::platform::SetNotificationSink([this](const tlx::platform::Notification&) {
            ++sinkCalls_;
            return IDCANCEL;
        });
    }
    void TearDown() override {
        EXPECT_EQ(sinkCalls_, 0) << "a message box went to the sink instead of the screen";
        tlx::platform::SetNotificationSink(std::move(previousSink_));
        tlx::ui::DetachFront();
        chmod((root_ + "/locked").c_str(), 0700);
        std::filesystem::remove_all(root_);
    }

    // Runs the call on the UI thread; the dialog shows up there.
    std::future<Outcome> Start(Request r) {
        // The future becomes ready when Call returns on the UI thread, that is, when the dialog
        // ends.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto result = promise->get_future();
        // r is copied into the task, so the test may change its own Request and start again.
        ui_.Post([promise, r] { promise->set_value(Call(r)); });
        return result;
    }
    static HWND Dialog(const std::string& title = "Choose a form") {
        // The dialog window class is matched, message boxes are left out, and the window must
        // carry this title and be shown and modal.
        auto s = WaitFor([&](const tlx::ui::WindowState& w) {
            return w.className == "#32770" && !w.isMessageBox && w.text == title && w.visible && w.modal;
        });
        if (!s) return nullptr;
        HWND dialog = H(s->hwnd);
        // Waits for the UI thread to go idle so the folder, the list and the name field are filled
        // before they are read.
        tlx::ui::WaitIdle(dialog);
        return dialog;
    }
    static std::string Text(HWND dialog, int id) {
        tlx::ui::WaitIdle(dialog);
        auto s = tlx::ui::StateOf(GetDlgItem(dialog, id));
        // "<gone>" marks a control that could not be found.
        return s ? s->text : "<gone>";
    }
    static std::vector<std::string> Rows(HWND dialog) {
        tlx::ui::WaitIdle(dialog);
        std::vector<std::string> names;
        // Row texts in list order; empty if the list cannot be found.
        if (auto s = tlx::ui::StateOf(GetDlgItem(dialog, ids::kList)))
            for (const auto& item : s->items) names.push_back(item.text);
        return names;
    }
    static int Row(HWND dialog, const std::string& name) {
        const auto rows = Rows(dialog);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == name) return static_cast<int>(i);
        // -1 when no row has that name.
        return -1;
    }
    // Types into the name field and presses Enter (or clicks Open/Save).
    static void Enter(HWND dialog, const std::string& text, bool click = false) {
        HWND name = GetDlgItem(dialog, ids::kFileName);
        ASSERT_TRUE(tlx::ui::Type(name, text, true));
        // click selects the Open/Save button instead of Enter, so both ways of confirming are
        // tested.
        ASSERT_TRUE(click ? tlx::ui::Click(GetDlgItem(dialog, IDOK)) : tlx::ui::Key(name, VK_RETURN));
    }
    // The message box in front: its handle and text.
    static std::pair<HWND, std::string> Box() {
        auto s = WaitFor([](const tlx::ui::WindowState& w) { return w.isMessageBox && w.visible; });
        if (!s) return {nullptr, ""};
        HWND box = H(s->hwnd);
        tlx::ui::WaitIdle(box);
        // The box's label is looked up as item 0xFFFF.
        auto label = tlx::ui::StateOf(GetDlgItem(box, 0xFFFF));
        return {box, label ? label->text : ""};
    }
    static Outcome Done(std::future<Outcome>& f) {
        // Waits at most 10 s. On a timeout the default Outcome is returned, with ok FALSE.
        if (f.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the dialog did not end";
            return {};
        }
        return f.get();
    }
    // Does not wait: true only if the dialog has already returned.
    static bool Ended(std::future<Outcome>& f) { return f.wait_for(0s) == std::future_status::ready; }

    std::string root_;
    // One UI thread per test. Every Start posts to it, so the dialogs of a test run one after
    // another.
    UiThread ui_;
    int sinkCalls_ = 0;
    tlx::platform::NotificationSink previousSink_;
};

TEST_F(FileDialogs, DoubleClicksOpenAFolderAndChooseAFile) {
    Request r;
    r.initialDir = Platform(root_);
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_)));
    // Folders first (hidden ones left out), then the files of the filter.
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"forms", "locked"}));
    auto list = tlx::ui::StateOf(GetDlgItem(dialog, ids::kList));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->columns.size(), 3u);
    EXPECT_EQ(list->columns[0].text, "Name");
    // Two images: 0 for a folder and 1 for a file, as the row checks below show.
    EXPECT_EQ(list->images.size(), 2u);

    HWND lv = GetDlgItem(dialog, ids::kList);
    ASSERT_TRUE(tlx::ui::Select(lv, Row(dialog, "forms")));
    ASSERT_TRUE(tlx::ui::DoubleClick(lv));
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_ + "/forms")));
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"sub", "a.ofe", "B.OFE"}));
    list = tlx::ui::StateOf(lv);
    ASSERT_TRUE(list);
    // Row 1 is a.ofe: 3000 bytes shown as "3 KB". The folder in row 0 has an empty size.
    EXPECT_EQ(list->items[1].subItems.at(0), "3 KB");
    EXPECT_EQ(list->items[1].image, 1);
    EXPECT_EQ(list->items[0].image, 0);
    EXPECT_EQ(list->items[0].subItems.at(0), "");
    // Only the length of the time column is compared, against a fixed-format pattern, so the check
    // does not depend on when the file was written.
    EXPECT_EQ(list->items[1].subItems.at(1).size(), std::string("2026-12-15 20:31").size());

    // Selecting a file names it; the double click chooses it.
    ASSERT_TRUE(tlx::ui::Select(lv, Row(dialog, "B.OFE")));
    EXPECT_EQ(Text(dialog, ids::kFileName), "B.OFE");
    ASSERT_TRUE(tlx::ui::DoubleClick(lv));
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.error, 0u);
    const std::u16string want = Platform(root_ + "/forms/B.OFE");
    EXPECT_EQ(o.file, want);
    // "B.OFE" is 5 units, so the name starts at size − 5. The extension starts after the dot, at
    // size − 3.
    EXPECT_EQ(o.offset, want.size() - 5);
    EXPECT_EQ(o.extension, want.size() - 3);
    EXPECT_EQ(o.fileTitle, u"B.OFE");
    // The filter index comes back unchanged.
    EXPECT_EQ(o.filterIndex, 1u);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(FileDialogs, TypedPathsAreTakenInEitherFormRelativeToTheFolderShown) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // HOME points at forms, so a typed "~" is expected to open that folder. The old value is
    // restored at the end.
    setenv("HOME", (root_ + "/forms").c_str(), 1);
    const std::string rootPlatform = ToUtf8(Platform(root_));
    struct Case {
        std::vector<std::string> typed; // each followed by Enter; the last one chooses
        std::string folderBeforeLast;   // the folder shown before the last step
        std::string chosen;
    } cases[] = {
        {{"forms\\a.ofe"}, root_, root_ + "/forms/a.ofe"},
        {{"forms/sub/../B.OFE"}, root_, root_ + "/forms/B.OFE"},
        {{rootPlatform + "\\report.txt"}, root_, root_ + "/report.txt"},
        {{root_ + "/forms/sub/c.ofe"}, root_, root_ + "/forms/sub/c.ofe"},
        {{"~\\a.ofe"}, root_, root_ + "/forms/a.ofe"},
        {{"forms", "sub", "c.ofe"}, root_ + "/forms/sub", root_ + "/forms/sub/c.ofe"},
        {{"~", "..\\report.txt"}, root_ + "/forms", root_ + "/report.txt"},
        {{"\"forms\\new one.ofe\""}, root_, root_ + "/forms/new one.ofe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.back());
        Request r;
        r.initialDir = Platform(root_);
        // Filter 3 (*.*) is set, and the checks expect the same index to come back.
        r.filterIndex = 3;
        auto call = Start(r);
        HWND dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            if (i + 1 == c.typed.size()) {
                EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(c.folderBeforeLast)));
            }
            // Odd steps click Open instead of pressing Enter. For {"forms", "sub", "c.ofe"}: Enter
            // with "forms", a click with "sub", then Enter with "c.ofe".
            Enter(dialog, c.typed[i], i % 2 == 1);
            if (i + 1 < c.typed.size()) {
                EXPECT_FALSE(Ended(call));
                EXPECT_EQ(Text(dialog, ids::kFileName), ""); // a folder typed opens it
            }
        }
        // Only the last typed entry ends the dialog; the earlier ones just open folders.
        const Outcome o = Done(call);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.file, Platform(c.chosen));
        EXPECT_EQ(o.filterIndex, 3u);
    }
    if (home.empty()) unsetenv("HOME");
    else setenv("HOME", home.c_str(), 1);
}

TEST_F(FileDialogs, TheFilterDecidesWhichFilesAreListed) {
    Request r;
    r.initialDir = Platform(root_ + "/forms");
    r.filterIndex = 2;
    // Hidden names are listed because of this flag.
    r.flags |= OFN_FORCESHOWHIDDEN;
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    HWND type = GetDlgItem(dialog, ids::kType);
    auto combo = tlx::ui::StateOf(type);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->items.size(), 3u);
    // The combo's selection is 0-based: filterIndex 2 shows as selection 1.
    EXPECT_EQ(combo->selection, 1);
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"sub", "notes.txt"}));
    struct Step {
        int filter;
        std::vector<std::string> rows;
    } steps[] = {
        {0, {"sub", ".hidden.ofe", "a.ofe", "B.OFE"}}, // case does not matter; hidden names shown on request
        {2, {"sub", ".hidden.ofe", "a.ofe", "B.OFE", "notes.txt"}},
        {1, {"sub", "notes.txt"}},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(tlx::ui::Select(type, s.filter));
        EXPECT_EQ(Rows(dialog), s.rows) << s.filter;
    }
    // A pattern typed as the name lists what matches it, and stays in the field.
    Enter(dialog, "*.ofe;*.txt");
    EXPECT_FALSE(Ended(call));
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"sub", ".hidden.ofe", "a.ofe", "B.OFE", "notes.txt"}));
    EXPECT_EQ(Text(dialog, ids::kFileName), "*.ofe;*.txt");
    // A filter chosen again replaces the typed pattern.
    ASSERT_TRUE(tlx::ui::Select(type, 2));
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"sub", ".hidden.ofe", "a.ofe", "B.OFE", "notes.txt"}));
    ASSERT_TRUE(tlx::ui::Select(type, 1));
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"sub", "notes.txt"}));
    // Its second pattern matches "*.TEXT" in the parent folder.
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(dialog, ids::kUp)));
    // At the top, the flag also shows .cache. readme.TEXT matches *.TEXT and report.txt matches
    // *.txt.
    EXPECT_EQ(Rows(dialog), (std::vector<std::string>{".cache", "forms", "locked", "readme.TEXT", "report.txt"}));
    Enter(dialog, "report.txt");
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    // Combo row 1, returned 1-based as 2.
    EXPECT_EQ(o.filterIndex, 2u);
    EXPECT_EQ(o.file, Platform(root_ + "/report.txt"));
}

TEST_F(FileDialogs, UpOneLevelSelectsTheFolderItCameFrom) {
    Request r;
    // The trailing slash makes this a folder: the dialog opens in it, and the name field stays
    // empty.
    r.first = Platform(root_ + "/forms/sub/");
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_ + "/forms/sub")));
    EXPECT_EQ(Text(dialog, ids::kFileName), "");
    HWND up = GetDlgItem(dialog, ids::kUp);
    ASSERT_TRUE(tlx::ui::Click(up));
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_ + "/forms")));
    auto list = tlx::ui::StateOf(GetDlgItem(dialog, ids::kList));
    ASSERT_TRUE(list);
    // After going up, the folder just left is selected: row 0, "sub".
    EXPECT_EQ(list->selection, 0);
    EXPECT_EQ(list->items.at(0).text, "sub");
    // Backspace in the list goes up too.
    ASSERT_TRUE(tlx::ui::Key(GetDlgItem(dialog, ids::kList), VK_BACK));
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_)));
    // At the top of the file system the button is off.
    Enter(dialog, "/");
    EXPECT_EQ(Text(dialog, ids::kFolder), "\\");
    EXPECT_FALSE(IsWindowEnabled(up));
    Enter(dialog, root_);
    EXPECT_TRUE(IsWindowEnabled(up));
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_FALSE(Done(call).ok);
}

TEST_F(FileDialogs, CancelReturnsFalseWithoutAnError) {
    enum How { kButton, kEscape, kCloseBox };
    for (How how : {kButton, kEscape, kCloseBox}) {
        Request r;
        r.initialDir = Platform(root_);
        // The buffer starts with a name, which must come back unchanged after every kind of
        // cancel.
        r.first = u"keep.ofe";
        auto call = Start(r);
        HWND dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(dialog, ids::kFileName), "keep.ofe");
        const bool acted = how == kButton   ? tlx::ui::Click(GetDlgItem(dialog, IDCANCEL))
                           : how == kEscape ? tlx::ui::Key(GetDlgItem(dialog, ids::kFileName), VK_ESCAPE)
                                            : tlx::ui::Close(dialog);
        ASSERT_TRUE(acted);
        const Outcome o = Done(call);
        EXPECT_FALSE(o.ok) << how;
        EXPECT_EQ(o.error, 0u) << how;
        EXPECT_EQ(o.file, u"keep.ofe") << how;
    }
}

TEST_F(FileDialogs, OpenRefusesWhatDoesNotExistAndSaysWhy) {
    Request r;
    r.initialDir = Platform(root_ + "/forms");
    r.flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    // The default extension is added before the existence check, so a typed "missing" is reported
    // as missing.ofe.
    r.defExt = u"ofe";
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    struct Refusal {
        std::string typed;
        std::string message;
    } refusals[] = {
        {"missing.ofe", "missing.ofe\nFile not found.\nCheck the file name and try again."},
        {"missing", "missing.ofe\nFile not found.\nCheck the file name and try again."},
        {"nowhere\\x.ofe", ToUtf8(Platform(root_ + "/forms/nowhere")) + "\nPath does not exist.\nCheck the path and try again."},
        {"nowhere\\", ToUtf8(Platform(root_ + "/forms/nowhere")) + "\nPath does not exist.\nCheck the path and try again."},
    };
    for (const Refusal& f : refusals) {
        Enter(dialog, f.typed);
        auto [box, text] = Box();
        ASSERT_NE(box, nullptr) << f.typed;
        EXPECT_EQ(text, f.message);
        auto state = tlx::ui::StateOf(box);
        ASSERT_TRUE(state);
        // The box's caption is the dialog's title.
        EXPECT_EQ(state->text, "Choose a form");
        // The file dialog is disabled while the box is up and enabled again after OK. It keeps
        // running.
        EXPECT_FALSE(IsWindowEnabled(dialog));
        ASSERT_TRUE(tlx::ui::AnswerMessageBox(box, IDOK));
        tlx::ui::WaitIdle(dialog);
        EXPECT_FALSE(Ended(call)) << f.typed;
        EXPECT_TRUE(IsWindowEnabled(dialog));
    }
    // The default extension finds the file.
    Enter(dialog, "a", true);
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file, Platform(root_ + "/forms/a.ofe"));
}

TEST_F(FileDialogs, OpenWithoutMustExistTakesANewName) {
    Request r;
    r.initialDir = Platform(root_);
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    // Without the must-exist flags, both the missing folder and the new file are accepted. The
    // path is built from the folder shown.
    Enter(dialog, "nowhere\\new.ofe");
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file, Platform(root_ + "/nowhere/new.ofe"));
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAFile) {
    Request r;
    r.save = true;
    r.title = u"Record a form";
    r.initialDir = Platform(root_ + "/forms");
    r.flags |= OFN_OVERWRITEPROMPT;
    r.defExt = u"ofe";
    auto call = Start(r);
    HWND dialog = Dialog("Record a form");
    ASSERT_NE(dialog, nullptr);
    // The & marks the button's access key.
    EXPECT_EQ(Text(dialog, IDOK), "&Save");
    // "a" becomes a.ofe through the default extension, and that file exists, so the replace prompt
    // appears.
    Enter(dialog, "a"); // a.ofe exists
    auto [box, text] = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text, "a.ofe already exists.\nDo you want to replace it?");
    auto state = tlx::ui::StateOf(box);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->text, "Confirm Save As");
    EXPECT_EQ(state->buttons, (std::vector<int>{IDYES, IDNO}));
    // No closes the box but not the file dialog.
    ASSERT_TRUE(tlx::ui::AnswerMessageBox(box, IDNO));
    tlx::ui::WaitIdle(dialog);
    EXPECT_FALSE(Ended(call));
    // The same name again, replaced this time; chosen from the list.
    HWND lv = GetDlgItem(dialog, ids::kList);
    ASSERT_TRUE(tlx::ui::Select(lv, Row(dialog, "a.ofe")));
    ASSERT_TRUE(tlx::ui::DoubleClick(lv));
    // Choosing from the list asks the same question again.
    auto [again, text2] = Box();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(text2, text);
    ASSERT_TRUE(tlx::ui::AnswerMessageBox(again, IDYES));
    Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file, Platform(root_ + "/forms/a.ofe"));

    // Without the flag, and for a new name, nobody is asked.
    for (const char* name : {"a.ofe", "fresh.ofe"}) {
        Request plain = r;
        plain.flags &= ~OFN_OVERWRITEPROMPT;
        if (std::string(name) == "fresh.ofe") plain.flags |= OFN_OVERWRITEPROMPT;
        auto next = Start(plain);
        HWND d = Dialog("Record a form");
        ASSERT_NE(d, nullptr);
        Enter(d, name);
        o = Done(next);
        EXPECT_TRUE(o.ok) << name;
        EXPECT_EQ(o.file, Platform(root_ + "/forms/" + name));
    }
}

TEST_F(FileDialogs, SaveAddsTheDefaultExtensionToANameWithoutOne) {
    struct Case {
        std::optional<std::u16string> defExt;
        std::string typed;
        std::string name;
    } cases[] = {
        {u"ofe", "label", "label.ofe"},
        {u"ofe", "label.txt", "label.txt"},
        {u".bin", "ReceiptColor", "ReceiptColor.bin"},
        {std::nullopt, "label", "label"},
        {u"txt", "my.notes", "my.notes"},
        {u"txt", "setting.", "setting."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Request r;
        r.save = true;
        r.initialDir = Platform(root_);
        r.defExt = c.defExt;
        auto call = Start(r);
        HWND dialog = Dialog();
        ASSERT_NE(dialog, nullptr);
        Enter(dialog, c.typed);
        const Outcome o = Done(call);
        ASSERT_TRUE(o.ok);
        const std::u16string want = Platform(root_ + "/" + c.name);
        EXPECT_EQ(o.file, want);
        EXPECT_EQ(o.offset, want.size() - c.name.size());
        const std::size_t dot = c.name.rfind('.');
        // No dot means the extension offset equals the full length (the terminator). A trailing
        // dot gives 0. Otherwise the offset is offset + dot + 1: "label.ofe" has its dot at 5, so
        // the extension starts at offset + 6.
        const std::size_t ext = dot == std::string::npos ? want.size() : dot + 1 == c.name.size() ? 0 : o.offset + dot + 1;
        EXPECT_EQ(o.extension, ext);
    }
}

TEST_F(FileDialogs, ABufferTooSmallFailsWithTheSizeNeeded) {
    Request r;
    r.initialDir = Platform(root_ + "/forms");
    // 12 units cannot hold the full path.
    r.maxFile = 12;
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    Enter(dialog, "a.ofe");
    const Outcome o = Done(call);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, FNERR_BUFFERTOOSMALL);
    // The size needed counts the terminator: the path length + 1.
    EXPECT_EQ(o.firstUnit, Platform(root_ + "/forms/a.ofe").size() + 1);

    // Exactly large enough works.
    r.maxFile = static_cast<DWORD>(Platform(root_ + "/forms/a.ofe").size() + 1);
    call = Start(r);
    dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    Enter(dialog, "a.ofe");
    const Outcome fits = Done(call);
    EXPECT_TRUE(fits.ok);
    EXPECT_EQ(fits.error, 0u);
}

TEST_F(FileDialogs, AFolderThatCannotBeOpenedIsExplained) {
    struct Case {
        std::string folder;
        std::string reason;
    };
    std::vector<Case> cases = {{"gone", "The folder does not exist."}};
    // Root reads every folder, so only others see the folder without permission.
    if (geteuid() != 0) cases.push_back({"locked", "Access is denied. You have no permission to open this folder."});
    ASSERT_EQ(mkdir((root_ + "/gone").c_str(), 0700), 0);
    Request r;
    r.initialDir = Platform(root_);
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    // The row stays listed, because the list is not refreshed after the folder is removed.
    ASSERT_EQ(rmdir((root_ + "/gone").c_str()), 0); // listed, then removed behind the dialog's back
    HWND lv = GetDlgItem(dialog, ids::kList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A double click reports the folder's path, then an empty line, then the reason.
        const std::string message = ToUtf8(Platform(root_ + "/" + c.folder)) + "\n\n" + c.reason;
        ASSERT_TRUE(tlx::ui::Select(lv, Row(dialog, c.folder)));
        ASSERT_TRUE(tlx::ui::DoubleClick(lv));
        auto [box, text] = Box();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(text, message);
        ASSERT_TRUE(tlx::ui::AnswerMessageBox(box, IDOK));
        // After OK, the dialog stays in the same folder, and the list still shows "gone".
        EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_)));
        EXPECT_EQ(Rows(dialog), (std::vector<std::string>{"forms", "gone", "locked"}));
        // Typed as a folder, the same for the folder without permission.
        Enter(dialog, c.folder + "\\");
        auto [box2, text2] = Box();
        ASSERT_NE(box2, nullptr);
        // Typed, "gone" gives the path-not-found text. "locked" gives the same text as the double
        // click.
        EXPECT_EQ(text2, c.folder == "gone" ? ToUtf8(Platform(root_ + "/gone")) + "\nPath does not exist.\nCheck the path and try again." : message);
        ASSERT_TRUE(tlx::ui::AnswerMessageBox(box2, IDOK));
        EXPECT_FALSE(Ended(call));
    }
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_FALSE(Done(call).ok);
}

TEST_F(FileDialogs, TheKeyboardReachesEverything) {
    Request r;
    r.initialDir = Platform(root_);
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    HWND name = GetDlgItem(dialog, ids::kFileName);
    auto focused = [](HWND h) {
        tlx::ui::WaitIdle(h);
        auto s = tlx::ui::StateOf(h);
        return s && s->focused;
    };
    // The name field has the focus when the dialog opens.
    EXPECT_TRUE(focused(name));
    // Tab goes on to the filter, Shift+Tab back.
    ASSERT_TRUE(tlx::ui::Key(name, VK_TAB));
    EXPECT_TRUE(focused(GetDlgItem(dialog, ids::kType)));
    ASSERT_TRUE(tlx::ui::Key(GetDlgItem(dialog, ids::kType), VK_TAB, tlx::ui::kShift));
    EXPECT_TRUE(focused(name));
    // Arrows in the list, Enter opens the folder, then chooses the file.
    HWND lv = GetDlgItem(dialog, ids::kList);
    // Home selects row 0, "forms", and Enter opens it without ending the dialog.
    ASSERT_TRUE(tlx::ui::Key(lv, VK_HOME));
    EXPECT_EQ(tlx::ui::StateOf(lv)->selection, 0);
    ASSERT_TRUE(tlx::ui::Key(lv, VK_RETURN));
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_ + "/forms")));
    EXPECT_FALSE(Ended(call));
    ASSERT_TRUE(tlx::ui::Key(lv, VK_DOWN)); // sub
    ASSERT_TRUE(tlx::ui::Key(lv, VK_DOWN)); // a.ofe
    // Moving the selection onto a file copies its name into the name field.
    EXPECT_EQ(Text(dialog, ids::kFileName), "a.ofe");
    ASSERT_TRUE(tlx::ui::Key(lv, VK_RETURN));
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file, Platform(root_ + "/forms/a.ofe"));
}

TEST_F(FileDialogs, StartsInTheFolderOfTheFirstNameAndMovesTheCurrentFolderUnlessAsked) {
    const std::string before = std::filesystem::current_path().string();
    Request r;
    r.initialDir = Platform(root_);
    // The folder of a full first name wins over initialDir. The field shows only the name part.
    r.first = Platform(root_ + "/forms/B.OFE");
    r.flags = OFN_HIDEREADONLY; // no OFN_NOCHANGEDIR
    auto call = Start(r);
    HWND dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, ids::kFolder), ToUtf8(Platform(root_ + "/forms")));
    EXPECT_EQ(Text(dialog, ids::kFileName), "B.OFE");
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(dialog, IDOK)));
    const Outcome o = Done(call);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.file, Platform(root_ + "/forms/B.OFE"));
    // Without OFN_NOCHANGEDIR, the process's current folder moves to the chosen file's folder. The
    // old one is put back before the second run.
    EXPECT_EQ(std::filesystem::current_path().string(), root_ + "/forms");
    std::filesystem::current_path(before);

    r.flags |= OFN_NOCHANGEDIR;
    call = Start(r);
    dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(tlx::ui::Click(GetDlgItem(dialog, IDOK)));
    EXPECT_TRUE(Done(call).ok);
    // With the flag, the current folder is left as it was.
    EXPECT_EQ(std::filesystem::current_path().string(), before);
}

// These calls fail before any dialog appears, so they run directly on the test thread.
TEST_F(FileDialogs, AMalformedRecordShowsNoDialog) {
    Request r;
    // A size 4 short is refused with CDERR_STRUCTSIZE.
    r.structSize = sizeof(OPENFILENAMEW) - 4;
    Outcome o = Call(r);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, CDERR_STRUCTSIZE);
    r.structSize = sizeof(OPENFILENAMEW);
    // A file buffer of 0 units is refused with CDERR_INITIALIZATION.
    r.maxFile = 0;
    o = Call(r);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, CDERR_INITIALIZATION);
    // A null record also fails, with CDERR_INITIALIZATION.
    EXPECT_FALSE(GetOpenFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

} // namespace
