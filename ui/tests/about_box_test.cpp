// The about box of the basic settings page, opened by its button as a person does: the printer's
// identification and firmware from the emulator over loopback (on the printer's own port, and
// through the status monitor service), and the message of each failure.
#include "message_boxes.h"
#include "sheet_runner.h"
#include "ui_fixture.h"

#include "about_box.h"
#include "printer.h"
#include "server.h"
#include "status_service.h"

#include "platform/ipc.h"
#include "platform/spooler.h"
#include "platform/ui_front.h"
#include "platform/winsvc.h"
#include "platform/winuser.h"
#include "stream/templates.h"

#include <filesystem>
#include <thread>

namespace {

using namespace tlxtest;
namespace fs = std::filesystem;

// Control ids: the about button on the basic page and the two text controls inside the about box,
// matched by id under the box's window.
constexpr int kAboutButton = 1296, kIdentification = 1208, kFirmware = 1209;

// Each test gets its own runtime directory, an emulated printer served over loopback, and the
// installed printer's port pointed at that server; TearDown undoes these in reverse order.
class AboutBox : public InstalledPrinter {
protected:
    void SetUp() override {
        InstalledPrinter::SetUp();
        static int counter = 0;
        // The process id keeps parallel test processes apart and the static counter keeps tests
        // within one process apart, for example a second test in process 4120 gets
        // tlx-about-4120-2.
        run_ = fs::temp_directory_path() / ("tlx-about-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(run_);
        // The directory is replaced with owner-only permissions before it becomes XDG_RUNTIME_DIR,
        // as the XDG base directory rules require for a runtime directory.
        fs::permissions(run_, fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
        std::string error;
        auto templates = tlx::stream::LoadInstalledTemplates(&error);
        ASSERT_TRUE(templates) << error;
        // The emulator is built from the installed stream templates and writes what it receives
        // under run_/out; a default Identity is what gives the identification and firmware texts
        // the tests expect.
        emulator_ = std::make_unique<tlx::printer::Printer>(std::move(*templates), run_ / "out",
                                                            tlx::printer::Identity{}, nullptr);
        server_ = std::make_unique<tlx::printer::Server>(*emulator_);
        server_->idleTimeout = std::chrono::seconds(10);
        // Listening on port 0 lets the system pick a free port; Port() afterwards gives the real
        // one, which SetPort then puts into the printer's socket URL.
        ASSERT_TRUE(server_->Listen(0, &error)) << error;
        // The server runs on its own thread so the sheet can reach it while the test drives the
        // UI; TearDown's Stop and join end it.
        thread_ = std::thread([this] { server_->Run(-1); });
        SetPort("socket://127.0.0.1:" + std::to_string(server_->Port()));
    }
    void TearDown() override {
        // The pipe is stopped first so Serve can return and its thread can be joined, then the
        // server. The error_code overload of remove_all keeps a failed removal from throwing
        // during teardown.
        pipe_.Stop();
        if (serviceThread_.joinable()) serviceThread_.join();
        // server_ is null when SetUp stopped at a failed assertion before creating it.
        if (server_) server_->Stop();
        if (thread_.joinable()) thread_.join();
        std::error_code ec;
        fs::remove_all(run_, ec);
        InstalledPrinter::TearDown();
    }
    // Reads the printer's level 2 information, swaps only the port name and writes it back; wide
    // must outlive SetPrinterW because pPortName points into it.
    void SetPort(const std::string& port) {
        DWORD needed = 0;
        // The first call passes no buffer and only reports the size needed for the second.
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        std::vector<std::uint8_t> buf(needed);
        ASSERT_TRUE(GetPrinterW(printer, 2, buf.data(), needed, &needed));
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
        std::u16string wide = tlx::platform::ToUtf16(port);
        info->pPortName = wide.data();
        ASSERT_TRUE(SetPrinterW(printer, 2, buf.data(), 0));
    }
    // Registers the status service, listens on its pipe name and serves requests on a thread of
    // its own until TearDown stops the pipe.
    void StartService() {
        ASSERT_TRUE(tlx::services::InstallService({u"VKR57 Status Monitor Service", "tlx-status-service"}));
        std::string error;
        ASSERT_TRUE(pipe_.Listen(tlx::service::kPipeName, &error)) << error;
        serviceThread_ = std::thread([this] { service_.Serve(pipe_); });
    }

    // Clicks the about button; the box's two texts when it shows, then closes it with OK.
    std::optional<std::pair<std::string, std::string>> OpenAboutBox(PreferencesRun& run) {
        // The button's state is taken before the click so that a failed click can report whether
        // the button existed, was visible and was enabled.
        HWND button = run.Control(kAboutButton);
        auto st = run.State(button);
        if (!tlx::ui::Click(button)) {
            ADD_FAILURE() << "about button " << (button != nullptr) << " visible " << st.visible << " enabled " << st.enabled;
            return std::nullopt;
        }
        // The box is a top-level dialog (class #32770) titled About that must become visible
        // within five seconds.
        auto box = WaitForWindow([](const tlx::ui::WindowState& s) {
            return s.className == "#32770" && s.parent == 0 && s.text == "About" && s.visible;
        }, std::chrono::seconds(5));
        if (!box) return std::nullopt;
        // "(none)" stands in for a missing control so that the expectations fail with a readable
        // value instead of the helper crashing.
        auto text = [&](int id) {
            auto w = WaitForWindow([&](const tlx::ui::WindowState& s) { return s.parent == box->hwnd && s.id == id; });
            return w ? w->text : std::string("(none)");
        };
        std::pair<std::string, std::string> texts{text(kIdentification), text(kFirmware)};
        // The box is closed with OK so that AboutBoxGone can then see it disappear.
        auto ok = WaitForWindow([&](const tlx::ui::WindowState& s) { return s.parent == box->hwnd && s.id == IDOK; });
        if (ok) tlx::ui::Click(tlx::ui::ToHwnd(ok->hwnd));
        return texts;
    }
    // Waits until no about box is shown.
    bool AboutBoxGone() {
        // Polls at most 100 times, 50 ms apart, about five seconds in all.
        for (int i = 0; i < 100; ++i) {
            bool shown = false;
            for (const auto& w : tlx::ui::Snapshot().windows)
                shown = shown || (w.className == "#32770" && w.parent == 0 && w.text == "About" && w.visible);
            if (!shown) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path run_;
    std::unique_ptr<tlx::printer::Printer> emulator_;
    std::unique_ptr<tlx::printer::Server> server_;
    std::thread thread_;
    tlx::ipc::PipeServer pipe_;
    tlx::service::StatusService service_;
    std::thread serviceThread_;
};

TEST_F(AboutBox, ShowsThePrinterIdentificationOnBothRoads) {
    // The second pass starts the status service first, so one set of expectations covers both ways
    // of reaching the printer; the trailing space in the identification is part of the expected
    // text.
    for (bool service : {false, true}) {
        SCOPED_TRACE(service ? "through the service" : "on the printer's port");
        if (service) StartService();
        PreferencesRun run(printer, kPrinter, {});
        ASSERT_NE(run.Page(), nullptr);
        auto texts = OpenAboutBox(run);
        ASSERT_TRUE(texts);
        EXPECT_EQ(texts->first, "TLX-7200K ");
        EXPECT_EQ(texts->second, "Ver.01.07");
        EXPECT_TRUE(AboutBoxGone());
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
        EXPECT_EQ(run.Finish(), IDCANCEL);
    }
}

TEST_F(AboutBox, EachFailureShowsItsMessageAndNoBox) {
    MessageBoxes boxes;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message; // the start of the device information file's text
    } cases[] = {
        {"a busy printer", [this] { emulator_->Control("state maintenance"); }, "The printer is busy"},
        {"a port that cannot answer", [this] { SetPort("file:" + (run_ / "out.prn").string()); }, "The printer's status could not be read"},
    };
    // Cases are not undone between passes: the second case runs with the emulator still in
    // maintenance, but its port no longer leads to the emulator.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The message box catcher is armed before the sheet opens so that the message shown on the
        // click is recorded.
        boxes.Expect();
        PreferencesRun run(printer, kPrinter, {});
        ASSERT_NE(run.Page(), nullptr);
        ASSERT_TRUE(tlx::ui::Click(run.Control(kAboutButton)));
        for (int i = 0; i < 100 && boxes.Shown().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the case's text.
        EXPECT_EQ(boxes.Shown()[0].rfind(c.message, 0), 0u) << boxes.Shown()[0];
        EXPECT_TRUE(AboutBoxGone());
        ASSERT_TRUE(tlx::ui::Click(run.Button(IDCANCEL)));
        EXPECT_EQ(run.Finish(), IDCANCEL);
    }
    // The messages of the codes: 0, 1, 3 and -1 (and any other answer).
    EXPECT_EQ(vkr57ui::AboutMessage(0), 4073);
    EXPECT_EQ(vkr57ui::AboutMessage(1), 4074);
    EXPECT_EQ(vkr57ui::AboutMessage(3), 4079);
    EXPECT_EQ(vkr57ui::AboutMessage(-1), 4076);
    EXPECT_EQ(vkr57ui::AboutMessage(17), 4076);
}

} // namespace
