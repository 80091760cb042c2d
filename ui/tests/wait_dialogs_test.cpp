// The maintenance wait dialogs with a stand-in wait function: the worker runs until the dialog
// asks it to stop, and the person (a second thread) plays the printer's notifications and the
// user's clicks. The texts are the device information file's.
#include "../src/wait_dialogs.h"
#include "message_boxes.h"
#include "sheet_fixture.h"
#include "sheet_runner.h"

#include "platform/threads.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace vkr57ui;
using namespace tlxtest;

// A wait function that waits for nothing: it sleeps until the dialog asks it to stop.
std::atomic<int> gWorkersRunning{0};
std::atomic<int> gWorkersStopped{0};
DWORD IdleWorker(LPVOID) {
    ++gWorkersRunning;
    while (SleepUnlessStopped(20)) {
    }
    if (ThreadStopRequested()) ++gWorkersStopped;
    --gWorkersRunning;
    return 0;
}

TEST(WaitProgress, StatusLineTexts) {
    struct Case {
        std::u16string format;
        WPARAM kind;
        std::uint8_t b0, b1;
        std::u16string expected;
    } cases[] = {
        {u"In progress (step %d of %d)", 3, 2, 5, u"In progress (step 5 of 2)"}, // b1 first, then b0
        {u"In progress (step %d of %d)", 3, 0, 5, u"In progress "},
        {u"Working", 3, 0, 7, u"Working"},                                        // no "(": the whole text
        {u"In progress (about %d minutes left)", 8, 12, 99, u"In progress (about 12 minutes left)"},
        {u"100%% (%d/%d)", 3, 4, 1, u"100% (1/4)"},
        // The text is data: anything but a number placeholder stays as it stands.
        {u"Step %s of %n %d", 3, 3, 1, u"Step %s of %n 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaitProgressText(c.format, c.kind, c.b0, c.b1), c.expected)
            << std::string(c.format.begin(), c.format.end());
}

TEST(WaitErrors, FillErrorListWalk) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> list;
        std::vector<int> answers; // answers of the boxes in order (IDOK ends the walk)
        std::vector<int> shown;   // message ids, -flags for the cartridge warning
    } cases[] = {
        {"tag first", {'D', 'S', 'C', ':', 1, 0}, {}, {}},
        {"each code's message", {1, 0, 4, 0, 5, 0, 7, 0, 9, 0, 10, 0, '#', 0, '+', 0, 'x', 0, 'D', 'S', 'C', ':'},
         {IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL, IDCANCEL},
         {4063, 4063, 4064, 4064, 4064, 4067, 4065, 4065, 4066}},
        {"OK ends the walk", {2, 0, 10, 0, 'D', 'S', 'C', ':'}, {IDOK}, {4063}},
        {"cartridge warning", {' ', 0x5, 3, 0, 'D', 'S', 'C', ':'}, {IDOK}, {-5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> shown;
        std::size_t next = 0;
        auto answer = [&] { return next < c.answers.size() ? c.answers[next++] : IDOK; };
        WalkFillErrors(
            c.list.data(), c.list.size(),
            [&](WORD id) {
                shown.push_back(id);
                return answer();
            },
            [&](std::uint8_t flags) {
                shown.push_back(-flags);
                return answer();
            });
        EXPECT_EQ(shown, c.shown);
    }
    // A list without its end tag is read no further than it reaches.
    std::vector<int> shown;
    const std::uint8_t unended[] = {1, 0, 2, 0};
    WalkFillErrors(unended, sizeof unended, [&](WORD id) { shown.push_back(id); return IDCANCEL; },
                   [&](std::uint8_t) { return IDCANCEL; });
    EXPECT_EQ(shown, (std::vector<int>{4063, 4063}));
}

class WaitDialogs : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        gWorkersRunning = 0;
        gWorkersStopped = 0;
    }
    // The open wait dialog: a live modal dialog not seen before (the window model may still
    // show the one of the previous run for a moment).
    HWND WaitDialog() {
        auto w = WaitForWindow([&](const tlx::ui::WindowState& s) {
            return s.parent == 0 && s.className == "#32770" && s.visible && s.modal && !seen_.count(s.hwnd) &&
                   IsWindow(tlx::ui::ToHwnd(s.hwnd));
        });
        if (!w) return nullptr;
        seen_.insert(w->hwnd);
        return tlx::ui::ToHwnd(w->hwnd);
    }
    std::set<tlx::ui::Handle> seen_;
    static tlx::ui::WindowState Child(HWND dialog, int id) {
        tlx::ui::WaitIdle(dialog);
        for (const auto& w : tlx::ui::Snapshot().windows)
            if (w.parent == tlx::ui::ToHandle(dialog) && w.id == id) return w;
        return {};
    }
    // Runs the dialog on this thread (it holds the session) while `user` acts from another.
    INT_PTR Run(WaitKind kind, std::function<void(HWND)> user, LPTHREAD_START_ROUTINE worker = IdleWorker) {
        std::atomic<bool> done{false};
        std::thread person([&] {
            if (HWND dialog = WaitDialog()) user(dialog);
            done = true;
        });
        INT_PTR result = RunWaitWith(nullptr, kind, worker, nullptr);
        while (!done) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        person.join();
        return result;
    }
};

TEST_F(WaitDialogs, CompletionEndsWithOneAndStopsTheWorker) {
    std::string caption, text, button;
    bool buttonShown = false;
    INT_PTR result = Run(WaitKind::PreCheck, [&](HWND dialog) {
        caption = tlx::ui::StateOf(dialog)->text;
        text = Child(dialog, kWaitText).text;
        auto b = Child(dialog, kWaitButton);
        button = b.text;
        buttonShown = b.visible && b.enabled;
        PostMessageW(dialog, kWaitDone, 0, 0);
    });
    EXPECT_EQ(result, kWaitCompleted);
    EXPECT_EQ(caption, "Tarnovelle TLX-7200K"); // no blank after the pre-check waits' caption
    EXPECT_EQ(text, "Waiting until the printer is ready. Please wait...");
    EXPECT_EQ(button, "Cancel");
    EXPECT_TRUE(buttonShown);
    // Asked to stop, the worker ended itself before the dialog returned.
    EXPECT_EQ(gWorkersStopped.load(), 1);
    EXPECT_EQ(gWorkersRunning.load(), 0);
}

// Which commands end which dialog, and with what.
TEST_F(WaitDialogs, EarlyEndsByKind) {
    MessageBoxes boxes;
    struct Case {
        WaitKind kind;
        int command;
        INT_PTR expected; // 0: the dialog keeps waiting
        std::vector<std::string> messages;
    } cases[] = {
        {WaitKind::PreCheck, IDCANCEL, kWaitCancelled, {}},
        {WaitKind::PreCheck, IDOK, 0, {}},
        {WaitKind::TankRelease, kWaitButton, kWaitCancelled, {}},
        {WaitKind::EndAfterTank, IDCANCEL, 0, {}},
        {WaitKind::EndAfterTank, IDOK, kWaitCancelled, {}},
        {WaitKind::CleaningStart, kWaitGoOn, kWaitGoOn, {}},
        {WaitKind::CleaningStart, IDCANCEL, kWaitCancelled, {}},
        {WaitKind::CrReplace, IDOK, kWaitCancelled, {}},
        {WaitKind::Drain, kWaitGoOn, kWaitCancelled, {"The printer reports a condition"}},
        {WaitKind::Drain, IDOK, kWaitCancelled, {"The CR ink exchange could not be carried out"}},
        {WaitKind::CrFill, kWaitButton, 0, {"Filling cannot be cancelled"}},
        {WaitKind::CrFill, IDOK, kWaitCancelled, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " command " + std::to_string(c.command));
        boxes.Expect();
        // The command, then the completion: a dialog the command did not end completes.
        INT_PTR result = Run(c.kind, [&](HWND dialog) {
            PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
            PostMessageW(dialog, kWaitDone, 0, 0);
        });
        EXPECT_EQ(result, c.expected == 0 ? kWaitCompleted : c.expected);
        auto shown = boxes.Shown();
        ASSERT_EQ(shown.size(), c.messages.size());
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].rfind(c.messages[i], 0), 0u) << shown[i];
        EXPECT_EQ(gWorkersRunning.load(), 0);
    }
}

TEST_F(WaitDialogs, CancelOfTheCrInkEndWaitAsksFirst) {
    MessageBoxes boxes;
    boxes.Expect({IDNO, IDYES});
    bool openAfterNo = false;
    std::string caption;
    INT_PTR result = Run(WaitKind::CrEnd, [&](HWND dialog) {
        caption = tlx::ui::StateOf(dialog)->text;
        HWND cancel = tlx::ui::ToHwnd(Child(dialog, kWaitButton).hwnd);
        tlx::ui::Click(cancel);
        openAfterNo = tlx::ui::StateOf(dialog).has_value();
        tlx::ui::Click(cancel);
    });
    EXPECT_TRUE(openAfterNo);
    EXPECT_EQ(result, kWaitCancelled);
    EXPECT_EQ(caption, "Tarnovelle TLX-7200K "); // a blank after the caption of every other wait
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0].rfind("Do you want to cancel the CR ink exchange?", 0), 0u);
    EXPECT_EQ(gWorkersStopped.load(), 1);
}

TEST_F(WaitDialogs, EndWaitShowsProgressAndCannotBeClosed) {
    std::string line3, line3Zero, line8;
    bool barShown = false, buttonHidden = false, closeRefused = false;
    INT_PTR result = Run(WaitKind::EndAfterTank, [&](HWND dialog) {
        barShown = Child(dialog, kWaitProgressBar).visible;
        auto button = Child(dialog, kWaitButton);
        buttonHidden = !button.visible && !button.enabled;
        closeRefused = !tlx::ui::Close(dialog, std::chrono::milliseconds(500));
        static const std::uint8_t steps[2] = {2, 5}, none[2] = {0, 5}, minutes[2] = {12, 0};
        PostMessageW(dialog, kWaitProgress, 3, reinterpret_cast<LPARAM>(steps));
        line3 = Child(dialog, kWaitStatusLine).text;
        PostMessageW(dialog, kWaitProgress, 3, reinterpret_cast<LPARAM>(none));
        line3Zero = Child(dialog, kWaitStatusLine).text;
        PostMessageW(dialog, kWaitProgress, 8, reinterpret_cast<LPARAM>(minutes));
        line8 = Child(dialog, kWaitStatusLine).text;
        PostMessageW(dialog, kWaitDone, 0, 0);
    });
    EXPECT_EQ(result, kWaitCompleted);
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(buttonHidden);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(line3, "In progress (step 5 of 2)");
    EXPECT_EQ(line3Zero, "In progress ");
    EXPECT_EQ(line8, "In progress (about 12 minutes left)");
}

TEST_F(WaitDialogs, FillWaitErrorListAndCartridgeWarning) {
    MessageBoxes boxes;
    static const std::uint8_t list[] = {' ', 0x5, 'D', 'S', 'C', ':'};
    static const std::uint8_t empty[] = {'D', 'S', 'C', ':'};
    bool openAfter = false;
    INT_PTR result = Run(WaitKind::CrFill, [&](HWND dialog) {
        PostMessageW(dialog, kWaitErrors, 0, reinterpret_cast<LPARAM>(empty));
        PostMessageW(dialog, kWaitErrors, 0, reinterpret_cast<LPARAM>(list));
        tlx::ui::WaitIdle(dialog);
        openAfter = tlx::ui::StateOf(dialog).has_value();
        PostMessageW(dialog, kWaitDone, 0, 0);
    });
    EXPECT_EQ(result, kWaitCompleted);
    EXPECT_TRUE(openAfter); // the dialog goes on waiting
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0], "Check the CR ink cartridge:\n- The CR ink cartridge is not installed.\n"
                                "- The CR ink needs to be exchanged.");
    EXPECT_EQ(boxes.Captions()[0], "CR Ink Cartridge");
}

// Without a worker, a wait that cannot be cancelled fails at once; one with a button waits for it.
TEST_F(WaitDialogs, WithoutAWorker) {
    EXPECT_EQ(RunWaitWith(nullptr, WaitKind::CleaningStart, nullptr, nullptr), kWaitCancelled);
    INT_PTR result = Run(
        WaitKind::PreCheck,
        [&](HWND dialog) { tlx::ui::Click(tlx::ui::ToHwnd(Child(dialog, kWaitButton).hwnd)); }, nullptr);
    EXPECT_EQ(result, kWaitCancelled);
}

} // namespace
