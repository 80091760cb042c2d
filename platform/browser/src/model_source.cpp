// The browser front's source over this process's window model: windows as JSON for the page, the
// page's actions as the model's user input.
#include "front_internal.h"
#include "model_json.h"

#include "platform/commctrl.h"
#include "platform/ui_front.h"

#include <charconv>

namespace tlx::browser {

namespace {

using namespace std::chrono_literals;

// How long one action of the page may take before the page is told it failed (a modal loop that
// the action opens counts as done once it waits for messages).
constexpr std::chrono::milliseconds kActionTimeout{5000};
constexpr std::chrono::milliseconds kCloseTimeout{500};

ui::Handle ParseHandle(const nlohmann::json& action, const char* key = "id") {
    auto it = action.find(key);
    if (it == action.end() || !it->is_string()) throw BadAction{std::string("missing ") + key};
    const std::string& text = it->get_ref<const std::string&>();
    ui::Handle handle = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), handle, 16);
    if (ec != std::errc() || end != text.data() + text.size() || handle == 0)
        throw BadAction{std::string("bad window ") + key};
    return handle;
}

int IntField(const nlohmann::json& action, const char* key) {
    auto it = action.find(key);
    if (it == action.end() || !it->is_number_integer()) throw BadAction{std::string("missing ") + key};
    return it->get<int>();
}

int IntField(const nlohmann::json& action, const char* key, int fallback) {
    auto it = action.find(key);
    return it != action.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

class ModelSource : public Source {
public:
    nlohmann::json Snapshot() override { return ChangesToJson(ui::Snapshot(), ui::ScreenDpi()); }

    std::optional<nlohmann::json> Changes(std::uint64_t after, std::chrono::milliseconds timeout) override {
        ui::ChangeSet changes = ui::Changes(after, timeout);
        if (changes.sequence == after && changes.windows.empty() && changes.destroyed.empty() && !changes.reset)
            return std::nullopt;
        return ChangesToJson(changes, ui::ScreenDpi());
    }

    nlohmann::json Act(const nlohmann::json& action) override {
        const std::string kind = action.value("kind", "");
        const auto t = kActionTimeout;
        bool ok = false;
        if (kind == "click") {
            ok = ui::Click(ui::ToHwnd(ParseHandle(action)), t);
        } else if (kind == "dblclick") {
            ok = ui::DoubleClick(ui::ToHwnd(ParseHandle(action)), t);
        } else if (kind == "check") {
            ok = ui::Check(ui::ToHwnd(ParseHandle(action)), IntField(action, "state"), t);
        } else if (kind == "select") {
            ok = ui::Select(ui::ToHwnd(ParseHandle(action)), IntField(action, "index"), t);
        } else if (kind == "type") {
            auto text = action.find("text");
            if (text == action.end() || !text->is_string()) throw BadAction{"missing text"};
            ok = ui::Type(ui::ToHwnd(ParseHandle(action)), std::string_view(text->get_ref<const std::string&>()),
                          action.value("replace", false), t);
        } else if (kind == "key") {
            int key = IntField(action, "key");
            if (key <= 0 || key > 0xFE) throw BadAction{"bad key"};
            ok = ui::Key(ui::ToHwnd(ParseHandle(action)), static_cast<UINT>(key),
                         static_cast<unsigned>(IntField(action, "mods", 0)) & (ui::kShift | ui::kControl | ui::kAlt), t);
        } else if (kind == "scroll") {
            ok = ui::Scroll(ui::ToHwnd(ParseHandle(action)), IntField(action, "code"), IntField(action, "pos", 0), t);
        } else if (kind == "focus") {
            ok = ui::Focus(ui::ToHwnd(ParseHandle(action)), t);
        } else if (kind == "hover") {
            ok = ui::Hover(ui::ToHwnd(ParseHandle(action)), IntField(action, "item", -1), t);
        } else if (kind == "dropdown") {
            ok = ui::DropDown(ui::ToHwnd(ParseHandle(action)), action.value("open", false), t);
        } else if (kind == "contextmenu") {
            std::optional<POINT> point;
            if (action.contains("x") && action.contains("y"))
                point = POINT{IntField(action, "x"), IntField(action, "y")};
            ok = ui::ContextMenu(ui::ToHwnd(ParseHandle(action)), point, t);
        } else if (kind == "help") {
            ok = ui::Help(ui::ToHwnd(ParseHandle(action)), t);
        } else if (kind == "close") {
            ok = ui::Close(ui::ToHwnd(ParseHandle(action)), t);
        } else if (kind == "answer") {
            ok = ui::AnswerMessageBox(ui::ToHwnd(ParseHandle(action)), IntField(action, "result"), t);
        } else if (kind == "menu") {
            int item = IntField(action, "item");
            if (item < 0) throw BadAction{"bad menu item"};
            ok = ui::ChooseMenuItem(ui::ToHwnd(ParseHandle(action)), static_cast<UINT>(item), t);
        } else {
            throw BadAction{"unknown action"};
        }
        // The journal position after the action: the page keeps its own state of the window
        // until its event stream has come this far.
        return {{"ok", ok}, {"seq", ui::Sequence()}};
    }

    std::optional<std::string> Picture(const std::string& kind, const std::string& id) override {
        ui::Handle handle = 0;
        auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), handle, 16);
        if (ec != std::errc() || end != id.data() + id.size() || handle == 0) return std::nullopt;
        std::vector<std::uint8_t> png;
        if (kind == "picture")
            png = ui::Picture(ui::ToHwnd(handle), kActionTimeout);
        else if (kind == "icon")
            png = ui::IconPng(handle);
        else if (kind == "bitmap")
            png = ui::BitmapPng(handle);
        if (png.empty()) return std::nullopt;
        return std::string(png.begin(), png.end());
    }

    void SetScreen(int dpi, int width, int height) override {
        ui::SetScreenDpi(dpi);
        if (width > 0 && height > 0) ui::SetScreenSize(width, height);
    }

    // Closes what a person would close: the enabled top-level windows, topmost first, round after
    // round (closing a dialog enables its owner again), until none is left or none would close.
    // Each close waits briefly: a program whose loop has ended (it is stopping the front) never
    // reports one as handled.
    void CloseTopLevels(const std::function<bool()>& stopped) override {
        for (int round = 0; round < 16 && !stopped(); ++round) {
            bool closed = false;
            bool any = false;
            for (const ui::WindowState& w : ui::Snapshot().windows) {
                if (w.parent != 0 || !w.visible) continue;
                any = true;
                if (!w.enabled || stopped()) continue;
                HWND hwnd = ui::ToHwnd(w.hwnd);
                bool done = w.isMessageBox ? ui::AnswerMessageBox(hwnd, CancelAnswer(w), kCloseTimeout)
                                           : ui::Close(hwnd, kCloseTimeout);
                closed = closed || done;
            }
            if (!any || !closed) return;
        }
    }

    void Attach(bool attached) override {
        if (attached)
            ui::AttachFront();
        else
            ui::DetachFront();
    }

private:
    // The answer of a message box that nobody answered: Cancel or No when it has one, else its
    // first button.
    static int CancelAnswer(const ui::WindowState& box) {
        for (int b : box.buttons)
            if (b == IDCANCEL) return b;
        for (int b : box.buttons)
            if (b == IDNO) return b;
        return box.buttons.empty() ? IDOK : box.buttons.front();
    }
};

} // namespace

std::unique_ptr<Source> MakeModelSource() { return std::make_unique<ModelSource>(); }

} // namespace tlx::browser
