// The browser front: serves the live window tree of this process to a web page on this machine
// and turns what the person does on the page into the window model's user input.
//
//   tlx::browser::Front front;
//   std::string url = front.Start();        // http://127.0.0.1:<port>/<token>/
//   front.OpenInBrowser();                  // or print the URL for the user
//   front.WaitForPage(std::chrono::seconds(60)); // the page told its pixel ratio; the screen DPI is set
//   DialogBoxParamW(...);                   // the program's own windows, shown on the page
//   front.Stop();
//
// The server listens on 127.0.0.1 only, on a free port. Every request must carry the token of the
// first URL as its first path segment (else 403), name this server in its Host header (else 421)
// and, when it changes something, come from this server's own page (Origin, else 403).
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tlx::browser {

class Source; // what the front shows and acts on; the window model unless a test gives another

class Front {
public:
    Front();
    explicit Front(std::unique_ptr<Source> source);
    ~Front(); // stops the server
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    // Starts serving on a free port of 127.0.0.1 and returns the page's URL (with the token).
    // Throws std::runtime_error when no port can be bound or no token made. Once only.
    std::string Start();

    // The URL Start returned (empty before).
    std::string Url() const;

    // Waits until a page has connected and reported its device pixel ratio; the screen DPI of
    // the window model is then 96 x that ratio (set before this returns), which is what a sheet
    // created afterwards measures. False when the time ran out first.
    bool WaitForPage(std::chrono::milliseconds timeout);

    // The device pixel ratio the first page reported (1 until one did).
    double DevicePixelRatio() const;

    // Opens the URL in the user's browser with xdg-open when a display is there (DISPLAY or
    // WAYLAND_DISPLAY set); true when the browser was started. Without a display nothing is
    // started and the caller prints the URL.
    bool OpenInBrowser() const;

    // How long the front waits after the last page went away before it closes the program's
    // top-level windows (which cancels a sheet or dialog). 10 s unless set; takes effect for the
    // next page that goes away.
    void SetGracePeriod(std::chrono::milliseconds grace);

    // Ends the event streams and the server; idempotent.
    void Stop();

    // Pages connected now (open event streams).
    int PagesConnected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tlx::browser
