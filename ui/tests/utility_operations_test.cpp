// Operations of the utility page against the printer emulator (in this process, over loopback,
// maintenance shortened), through the printer properties and the scripted user: a cleaning after
// the pre-check wait, the sleep timer set and read back from the printer, a user who may not
// administer the printer, a powerful cleaning cut short by a paper jam.
#include "dialog_finder.h"
#include "message_boxes.h"
#include "sheet_runner.h"
#include "ui_fixture.h"

#include "printer.h"
#include "server.h"

#include "common/bytes.h"
#include "platform/compstui.h"
#include "platform/spooler.h"
#include "platform/spooler_testing.h"
#include "platform/ui_front.h"
#include "platform/winuser.h"
#include "stream/templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace tlxtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class UtilityOperations : public InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        static int counter = 0;
        run_ = fs::temp_directory_path() / ("tlx-utility-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(run_);
        ::setenv("TLX_WAIT_SCALE", "0.2", 1);
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        emulator_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), run_ / "out", tlx::printer::Identity{},
                                                            [this](const std::string& line) {
                                                                std::lock_guard g(logLock_);
                                                                log_.push_back(line);
                                                            });
        emulator_->maintenance.scale = 0.05;
        server_ = std::make_unique<tlx::printer::Server>(*emulator_);
        server_->idleTimeout = std::chrono::seconds(10);
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        thread_ = std::thread([this] { server_->Run(-1); });
        SetPort("socket://127.0.0.1:" + std::to_string(server_->Port()));
    }
    void TearDown() override {
        tlx::spooler::testing::ActAsUserForTesting(std::nullopt);
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        ::unsetenv("TLX_WAIT_SCALE");
        std::error_code ec;
        fs::remove_all(run_, ec);
        InstalledPrinter::TearDown();
    }
    void SetPort(const std::string& port) {
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<std::uint8_t> buf(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        std::u16string wide = tlx::platform::ToUtf16(port);
        info->pPortName = wide.data();
        ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
    }
    // True once a log line of the emulator contains `text` (waiting up to 20 s).
    bool Logged(const std::string& text) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard g(logLock_);
                for (const auto& l : log_)
                    if (l.find(text) != std::string::npos) return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    std::string Log() {
        std::lock_guard g(logLock_);
        std::string all;
        for (const auto& l : log_) all += l + "\n";
        return all;
    }

    fs::path run_;
    std::unique_ptr<tlx::printer::Printer> emulator_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread thread_;
    std::mutex logLock_;
    std::vector<std::string> log_;
};

TEST_F(UtilityOperations, CleaningRunsAfterThePreCheckWait) {
    MessageBoxes boxes;
    boxes.Expect({IDYES});
    PropertiesRun sheet(printer);
    ASSERT_TRUE(sheet.Press(1075));
    EXPECT_TRUE(Logged("cleaning")) << Log();
    ASSERT_EQ(boxes.Shown().size(), 1u) << (boxes.Shown().size() > 1 ? boxes.Shown()[1] : "");
    EXPECT_EQ(boxes.Shown()[0].rfind("Do you want to start head cleaning?", 0), 0u);
    // Answered No, nothing reaches the printer.
    {
        std::lock_guard g(logLock_);
        log_.clear();
    }
    boxes.Expect({IDNO});
    ASSERT_TRUE(sheet.Press(1076));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Log(), ""); // no connection to the printer at all
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

TEST_F(UtilityOperations, SleepTimerIsSetAndReadBack) {
    MessageBoxes boxes; // every question answered Yes
    {
        PropertiesRun sheet(printer);
        ASSERT_TRUE(tlx::ui::Click(sheet.Control(1080)));
        HWND first = sheet.DialogControl(1221, 1221);
        HWND second = sheet.DialogControl(1221, 1224);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(StateAfterIdle(first).text, "4");
        EXPECT_EQ(StateAfterIdle(second).text, "240");
        ASSERT_TRUE(tlx::ui::Type(first, "75", true));
        EXPECT_EQ(StateAfterIdle(first).text, "60"); // beyond the limit: the limit
        ASSERT_TRUE(tlx::ui::Type(first, "5", true));
        ASSERT_TRUE(tlx::ui::Type(second, "720", true));
        ASSERT_TRUE(tlx::ui::Click(sheet.DialogControl(1221, 6001), 60s));
        EXPECT_TRUE(WaitForDialogGone("Sleep Timer")); // applied: the dialog closed
        EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
    }
    auto [type, bytes] = Value(u"APUI_DWSLEEPTIMER");
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x05, 0x00, 0x02, 0xD0}));
    EXPECT_TRUE(Logged("sleep timer 5")) << Log();
    // Opened again, the dialog shows what the printer now reports.
    PropertiesRun sheet(printer);
    ASSERT_TRUE(tlx::ui::Click(sheet.Control(1080)));
    EXPECT_EQ(StateAfterIdle(sheet.DialogControl(1221, 1221)).text, "5");
    EXPECT_EQ(StateAfterIdle(sheet.DialogControl(1221, 1224)).text, "720");
    ASSERT_TRUE(tlx::ui::Click(sheet.DialogControl(1221, 6003)));
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

TEST_F(UtilityOperations, AUserWhoMayNotAdministerGetsTheMessage) {
    tlx::spooler::testing::ActAsUserForTesting(std::string("guest-of-the-printer"));
    MessageBoxes boxes;
    PropertiesRun sheet(printer);
    ASSERT_NE(sheet.Frame(), nullptr);
    for (int id : {6006, 1080, 1082, 1089, 1091, 1090}) {
        SCOPED_TRACE(id);
        boxes.Expect();
        ASSERT_TRUE(sheet.Press(id));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].rfind("You need permission to manage this printer", 0), 0u) << boxes.Shown()[0];
    }
    // The maintenance commands need no such right.
    boxes.Expect({IDYES});
    ASSERT_TRUE(sheet.Press(1075));
    EXPECT_TRUE(Logged("cleaning")) << Log();
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

// A paper jam in the middle of a powerful cleaning (while the end wait watches it): the wait
// fails, the printer's status asks for a retry, and Cancel ends the operation.
TEST_F(UtilityOperations, AJamCutsAPowerfulCleaningShort) {
    MessageBoxes boxes;
    boxes.Expect({IDYES, IDCANCEL});
    PropertiesRun sheet(printer);
    ASSERT_NE(sheet.Frame(), nullptr);
    // The jam comes once the end wait (the one with the progress bar) watches the cleaning.
    std::thread jam([this] {
        auto bar = WaitForWindow(
            [](const tlx::ui::WindowState& s) {
                if (s.id != 1335 || !s.visible) return false;
                auto parent = tlx::ui::StateOf(tlx::ui::ToHwnd(s.parent));
                return parent && parent->visible && parent->parent == 0;
            },
            20s);
        if (bar) emulator_->Control("state jam");
    });
    ASSERT_TRUE(sheet.Press(1091));
    jam.join();
    for (int i = 0; i < 400 && boxes.Shown().size() < 2; ++i) std::this_thread::sleep_for(50ms);
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u) << Log();
    EXPECT_EQ(shown[0].rfind("Do you want to start powerful cleaning?", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1].rfind("The printer asks for powerful cleaning to be repeated", 0), 0u) << shown[1];
    EXPECT_TRUE(Logged("failed")) << Log();
    emulator_->Control("state ready");
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

// A printer that no longer answers: the pre-check wait gives up after its time limit and the
// cleaning is not sent.
TEST_F(UtilityOperations, APrinterThatStopsAnsweringEndsThePreCheck) {
    server_->Stop();
    thread_.join();
    MessageBoxes boxes;
    boxes.Expect({IDYES});
    PropertiesRun sheet(printer);
    ASSERT_TRUE(sheet.Press(1075));
    for (int i = 0; i < 600 && boxes.Shown().size() < 2; ++i) std::this_thread::sleep_for(50ms);
    auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].rfind("The printer did not become ready.", 0), 0u) << shown[1];
    EXPECT_EQ(Log().find("control operation"), std::string::npos) << Log();
    EXPECT_TRUE(tlx::ui::Close(sheet.Frame()));
}

} // namespace
