// The browser front over the real window model: a dialog on a thread of its own, driven through
// the server the way the page drives it.
#include "platform/browser.h"

#include "model_json.h"

#include "platform/ui_front.h"
#include "platform/wingdi.h"
#include "platform/winuser.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <map>
#include <future>
#include <mutex>
#include <thread>

namespace tlx::browser {
namespace {

using namespace std::chrono_literals;

// A check box, an edit, an owner-drawn button and a button that asks a question.
constexpr const char* kTemplate = R"({"id": 1, "style": 2429026432, "caption": "Front test", "rect": [0, 0, 300, 200],
  "controls": [
    {"id": 11, "class": "Button", "style": 65539, "text": "&Check", "rect": [10, 10, 120, 20]},
    {"id": 12, "class": "Edit", "style": 8454144, "rect": [10, 40, 120, 24]},
    {"id": 13, "class": "Button", "style": 65547, "rect": [150, 10, 64, 48]},
    {"id": 14, "class": "Button", "style": 65536, "text": "Ask", "rect": [10, 80, 80, 26]}
  ]})";

// What the dialog procedure saw; it is written on the dialog's thread and read by the test thread,
// so every access holds `mutex`.
struct Record {
    std::mutex mutex;
    std::vector<std::pair<int, int>> commands; // control id, notification code
    // What MessageBoxW returned when the page answered the box.
    int answer = 0;
    // Set when WM_DRAWITEM ran, telling the picture test that the served picture came from the
    // procedure.
    bool drawn = false;
};
// TestProc is a plain function, so it reaches the fixture's Record through this pointer, which is
// set in SetUp and cleared in TearDown.
Record* g_record = nullptr;

INT_PTR TestProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND: {
        {
            std::lock_guard lock(g_record->mutex);
            // LOWORD of wParam is the control id, HIWORD the notification code.
            g_record->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        }
        // Control 14 asks its question from inside WM_COMMAND: MessageBoxW stays in its modal loop
        // until the page answers, and only then is the answer recorded.
        if (LOWORD(wParam) == 14) {
            int answer = MessageBoxW(dialog, u"Go on?", u"Front test", MB_YESNO);
            std::lock_guard lock(g_record->mutex);
            g_record->answer = answer;
        }
        return TRUE;
    }
    // Fills the item's rectangle with red and deletes the brush after use, then marks that drawing
    // happened.
    case WM_DRAWITEM: {
        const DRAWITEMSTRUCT* d = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(d->hDC, &d->rcItem, red);
        DeleteObject(red);
        std::lock_guard lock(g_record->mutex);
        g_record->drawn = true;
        return TRUE;
    }
    // Closing destroys the dialog, and WM_DESTROY posts the quit that ends the thread's
    // GetMessageW loop, so the thread can be joined.
    case WM_CLOSE:
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    default:
        return FALSE;
    }
}

class ModelFront : public ::testing::Test {
protected:
    void SetUp() override {
        g_record = &record;
        // The front starts before the dialog exists; `prefix` is "/<token>/" cut from the URL the
        // same way as in the front tests.
        url = front.Start();
        std::string rest = url.substr(std::string("http://127.0.0.1:").size());
        port = std::stoi(rest);
        prefix = "/" + rest.substr(rest.find('/') + 1, 32) + "/";
        std::promise<HWND> made;
        auto ready = made.get_future();
        // The dialog lives on its own thread with its own message loop, as a program's would; the
        // promise hands its handle back, and `made` still exists at set_value because SetUp blocks
        // on ready.get().
        ui = std::thread([&made] {
            HWND d = ui::CreateDialogFromJson(kTemplate, nullptr, TestProc, 0);
            made.set_value(d);
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                // IsDialogMessageW sees each message first, so the dialog's keyboard handling
                // works.
                if (!IsDialogMessageW(d, &m)) {
                    TranslateMessage(&m);
                    DispatchMessageW(&m);
                }
            }
        });
        dialog = ready.get();
        ASSERT_NE(dialog, nullptr);
        // Every test starts only after ui::WaitIdle has reported true for the new dialog.
        ASSERT_TRUE(ui::WaitIdle(dialog));
    }
    void TearDown() override {
        // If the dialog is still there, ui::Close is tried first and WM_CLOSE posted when it
        // fails; either way the loop ends before the join.
        if (IsWindow(dialog) && !ui::Close(dialog)) PostMessageW(dialog, WM_CLOSE, 0, 0);
        if (ui.joinable()) ui.join();
        front.Stop();
        // Puts the DPI back to 96 so a DPI that a hello set does not carry into the next test.
        ui::SetScreenDpi(96);
        g_record = nullptr;
    }

    httplib::Client Client() {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(10s);
        return c;
    }
    // Posts JSON with this server's Origin; any failed request or status other than 200 gives
    // null, which the tests read as refused.
    nlohmann::json Post(const std::string& what, const nlohmann::json& body) {
        auto c = Client();
        auto r = c.Post(prefix + what, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}}, body.dump(),
                        "application/json");
        if (!r || r->status != 200) return nullptr;
        return nlohmann::json::parse(r->body);
    }
    // The first event of the stream: every window.
    nlohmann::json Snapshot() {
        auto c = Client();
        std::string text;
        c.Get(prefix + "events", [&](const char* data, std::size_t size) {
            text.append(data, size);
            // Keeps reading until a blank line follows the first "data: "; while no data line has
            // come, find from npos stays npos and reading goes on. Returning false then closes the
            // stream.
            return text.find("\n\n", text.find("data: ")) == std::string::npos;
        });
        std::size_t at = text.find("data: ");
        // The JSON is the rest of that data line up to its newline.
        return nlohmann::json::parse(text.substr(at + 6, text.find('\n', at) - at - 6));
    }
    // The control's handle text, as the page sees it in "id".
    std::string Id(int control) { return HandleText(ui::ToHandle(GetDlgItem(dialog, control))); }
    std::vector<std::pair<int, int>> Commands() {
        std::lock_guard lock(record.mutex);
        return record.commands;
    }

    Record record;
    Front front;
    std::string url, prefix;
    int port = 0;
    std::thread ui;
    HWND dialog = nullptr;
};

TEST_F(ModelFront, TheStreamDescribesEveryWindowOfTheDialog) {
    nlohmann::json snapshot = Snapshot();
    EXPECT_EQ(snapshot["dpi"], 96);
    std::map<std::string, nlohmann::json> byId;
    // Indexes the snapshot's windows by their "id" text.
    for (const auto& w : snapshot["windows"]) byId[w["id"]] = w;
    const std::string top = HandleText(ui::ToHandle(dialog));
    ASSERT_TRUE(byId.count(top));
    EXPECT_TRUE(byId[top]["visible"].get<bool>());
    EXPECT_EQ(byId[top]["kind"], "dialog");
    EXPECT_EQ(byId[top]["text"], "Front test");
    EXPECT_EQ(byId[top]["parent"], "");
    struct Case {
        int control;
        const char* kind;
        std::array<int, 4> rect;
    } cases[] = {
        {11, "check", {10, 10, 120, 20}},
        {12, "edit", {10, 40, 120, 24}},
        {13, "ownerdraw", {150, 10, 64, 48}},
        {14, "button", {10, 80, 80, 26}},
    };
    // Each control is a child of the dialog with its template's kind, id and rectangle.
    for (const Case& c : cases) {
        const nlohmann::json& w = byId[Id(c.control)];
        EXPECT_EQ(w["kind"], c.kind) << c.control;
        EXPECT_EQ(w["ctl"], c.control);
        EXPECT_EQ(w["parent"], top) << c.control;
        EXPECT_EQ(w["rect"], nlohmann::json(c.rect)) << c.control;
        EXPECT_TRUE(w["visible"].get<bool>()) << c.control;
    }
    EXPECT_EQ(byId[Id(11)]["text"], "&Check");
    // The owner-drawn button has a picture to fetch.
    EXPECT_FALSE(byId[Id(13)]["picture"].is_null());
}

// A click on the check box checks it and sends BN_CLICKED to the dialog.
TEST_F(ModelFront, ActionsOfThePageAreThePersonsInput) {
    auto answer = Post("action", {{"kind", "click"}, {"id", Id(11)}});
    ASSERT_FALSE(answer.is_null());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(ui::StateOf(GetDlgItem(dialog, 11))->checked, BST_CHECKED);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{11, BN_CLICKED}}));

    EXPECT_EQ(Post("action", {{"kind", "type"}, {"id", Id(12)}, {"text", "12"}})["ok"], true);
    EXPECT_EQ(ui::StateOf(GetDlgItem(dialog, 12))->text, "12");
    // "\b" deletes the last character: "12" becomes "1".
    EXPECT_EQ(Post("action", {{"kind", "type"}, {"id", Id(12)}, {"text", "\b"}})["ok"], true);
    EXPECT_EQ(ui::StateOf(GetDlgItem(dialog, 12))->text, "1");
    // With "replace" the text is set as a whole rather than typed after what is there.
    EXPECT_EQ(Post("action", {{"kind", "type"}, {"id", Id(12)}, {"text", "7"}, {"replace", true}})["ok"], true);
    EXPECT_EQ(ui::StateOf(GetDlgItem(dialog, 12))->text, "7");

    // An action the control refuses is answered, not failed.
    EXPECT_EQ(Post("action", {{"kind", "select"}, {"id", Id(11)}, {"index", 3}})["ok"], false);
    // Malformed ones are refused.
    for (nlohmann::json bad : {nlohmann::json{{"kind", "click"}}, nlohmann::json{{"kind", "click"}, {"id", "xyz"}},
                               nlohmann::json{{"kind", "explode"}, {"id", Id(11)}},
                               nlohmann::json{{"kind", "select"}, {"id", Id(11)}}}) {
        // A missing id, an id that names no window, an unknown kind and a select without an index
        // are refused, so Post gives null.
        EXPECT_TRUE(Post("action", bad).is_null()) << bad.dump();
    }
}

TEST_F(ModelFront, TheOwnerDrawnPictureIsServedAsPng) {
    auto c = Client();
    auto r = c.Get(prefix + "picture/" + Id(13));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    const std::string& png = r->body;
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Reads a big-endian 32-bit number from the PNG bytes.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
    };
    // After the 8-byte signature, 4 bytes of length and the 4-byte IHDR type, width and height sit
    // at bytes 16 and 20: 64 × 48, the button's size.
    EXPECT_EQ(be32(16), 64);
    EXPECT_EQ(be32(20), 48);
    std::lock_guard lock(record.mutex);
    EXPECT_TRUE(record.drawn);
}

TEST_F(ModelFront, AMessageBoxIsAWindowOfThePageAndIsAnswered) {
    // The click opens the box's modal loop; the action is done once the box waits.
    ASSERT_EQ(Post("action", {{"kind", "click"}, {"id", Id(14)}})["ok"], true);
    nlohmann::json box;
    const nlohmann::json snapshot = Snapshot();
    // Finds the message box among the snapshot's windows.
    for (const auto& w : snapshot["windows"])
        if (w["kind"] == "messagebox") box = w;
    ASSERT_FALSE(box.is_null());
    // Its text is the box's caption, "Front test", and its owner is the dialog.
    EXPECT_EQ(box["text"], "Front test");
    EXPECT_EQ(box["box"]["buttons"], nlohmann::json({IDYES, IDNO}));
    EXPECT_EQ(box["owner"], HandleText(ui::ToHandle(dialog)));
    EXPECT_EQ(Post("action", {{"kind", "answer"}, {"id", box["id"]}, {"result", IDNO}})["ok"], true);
    // Waits until the dialog's thread is idle again, so the box's modal loop has ended and the
    // answer is recorded.
    ASSERT_TRUE(ui::WaitIdle(dialog));
    std::lock_guard lock(record.mutex);
    EXPECT_EQ(record.answer, IDNO);
}

TEST_F(ModelFront, ThePagesRatioSetsTheScreenDpi) {
    // No page has said hello yet.
    ASSERT_FALSE(front.WaitForPage(0ms));
    ASSERT_FALSE(Post("hello", {{"ratio", 1.5}, {"width", 1500}, {"height", 1000}}).is_null());
    EXPECT_TRUE(front.WaitForPage(0ms));
    // Ratio 1.5 gives 96 × 1.5 = 144 DPI, both in the window model and in the next snapshot.
    EXPECT_EQ(ui::ScreenDpi(), 144);
    EXPECT_EQ(Snapshot()["dpi"], 144);
}

TEST_F(ModelFront, APageThatStaysAwayClosesTheDialog) {
    front.SetGracePeriod(50ms);
    Snapshot(); // a page came and went
    // After the 50ms grace period the front closes the dialog, WM_DESTROY ends the thread's loop,
    // and the join returns.
    ui.join();  // the dialog was closed and its thread's loop ended
    // The destroyed dialog no longer has a state in the model.
    EXPECT_FALSE(ui::StateOf(dialog).has_value());
}

} // namespace
} // namespace tlx::browser
