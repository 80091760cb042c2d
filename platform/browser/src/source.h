// What the server needs of the window model, as JSON ready for the page. The real source reads
// the model through platform/ui_front.h (model_source.cpp); the server itself knows only this.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tlx::browser {

// A request the page made that cannot be carried out (unknown window, bad field): 400.
struct BadAction {
    std::string why;
};

class Source {
public:
    virtual ~Source() = default;

    // Every window now: {"seq": n, "dpi": d, "windows": [...]} (see model_source.cpp).
    virtual nlohmann::json Snapshot() = 0;

    // What changed after journal entry `after`, waiting up to `timeout` for something to change:
    // {"seq": n, "windows": [changed or new windows], "removed": [ids]}; nothing when nothing
    // changed in time.
    virtual std::optional<nlohmann::json> Changes(std::uint64_t after,
                                                  std::chrono::milliseconds timeout) = 0;

    // Carries out one user action of the page ({"kind": "click", "id": "..."} ...); the answer
    // goes back to the page. Throws BadAction.
    virtual nlohmann::json Act(const nlohmann::json& action) = 0;

    // PNG bytes: `kind` "picture" (an owner-drawn control's picture, `id` its window), "icon" or
    // "bitmap" (`id` the handle); nothing for an unknown handle.
    virtual std::optional<std::string> Picture(const std::string& kind, const std::string& id) = 0;

    // The screen the window model reports to the program from now on: its DPI and, when known
    // (not 0), its size in device pixels (the browser's window).
    virtual void SetScreen(int dpi, int width, int height) = 0;

    // Asks every top-level window to close (the page went away); gives up early once `stopped`
    // says the front is stopping.
    virtual void CloseTopLevels(const std::function<bool()>& stopped) = 0;

    // The front started (true) or stopped serving: while it serves, message boxes are windows
    // that the page shows.
    virtual void Attach(bool attached) = 0;
};

} // namespace tlx::browser
