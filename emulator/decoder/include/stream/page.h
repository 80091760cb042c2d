// The printer's page model: commands in, ink planes out. Follows how the TLX-7200K builds a page
// from its raster commands (plane cycle, plane blocks, blank lines, empty blocks), keeps the
// stored form of form jobs and merges it into the pages of the jobs that print with it.
#pragma once

#include "stream/commands.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tlx::stream {

// One ink plane: `lines` raster lines of the page's line size, one bit per dot, the first dot in
// the most significant bit; a set bit prints a dot.
struct Plane {
    char letter = 0; // C, M, Y, K, c (light cyan), m (light magenta), N (knock-out mask)
    std::vector<std::uint8_t> bits;
    std::uint64_t Dots() const;
};

enum class PageRole {
    Printed,    // printed by the printer
    StoredForm, // a page of a form definition job: kept by the printer, not printed
};

struct Page {
    std::size_t offset = 0;   // of the page's set-up command
    std::size_t endOffset = 0; // of its end-of-page command
    std::uint8_t jobKind = 0;
    PageRole role = PageRole::Printed;
    PageSetup setup;
    std::uint16_t copies = 1;
    std::string cycle;            // plane cycle letters of the page's last block size command
    std::uint32_t lineBytes = 0;  // raster line size
    std::uint32_t lines = 0;      // lines of every plane
    std::vector<Plane> planes;    // printed planes, in the order C M Y K c m
    std::optional<Plane> knockOut; // the N plane of a job of kind 4
    std::optional<std::uint8_t> internalPage; // page type of a page the printer draws itself
    int formPage = -1;            // stored form page merged into this page (kinds 2 to 4), -1 none
    std::optional<sub::Table> peaks; // peak dot table sent with the page

    std::uint32_t Width() const { return lineBytes * 8; } // dots per line
    const Plane* Find(char letter) const;
    std::string PlaneLetters() const;
};

// Something in the stream that the page model cannot follow (raster without a page or block size,
// an unknown compression code, a page larger than the limit, ...); the command is ignored.
struct Problem {
    std::size_t offset = 0;
    std::string message;
};

struct Limits {
    std::size_t maxPageBytes = std::size_t{1} << 30; // all planes of one page together
    // The printer's rules on raster: a block's data fill the block exactly (only the 80 padding,
    // fewer than 4 bytes, may follow), and the plane set of a page is the one its set-up names
    // (K for a one-plane page, CMYK or CMYKcm otherwise). A broken rule is a problem and, the
    // first one, the refusal of the stream.
    bool strict = true;
};

// What a raster command did, for tools that show it beside the command.
struct Effect {
    std::string planes;          // plane letters that received lines, in order
    std::uint64_t lines = 0;     // lines per plane added
    std::uint64_t dataBytes = 0; // raster data: decoded bytes (of the block size)
    std::uint64_t blockBytes = 0;
};

class Interpreter {
public:
    explicit Interpreter(Limits limits = {});
    Interpreter(Interpreter&&) noexcept;
    Interpreter& operator=(Interpreter&&) noexcept;
    ~Interpreter();

    // Applies one command; `stream` is the data the command was parsed from (for raster data).
    Effect Apply(const Command& command, std::span<const std::uint8_t> stream);
    // End of the input: a page that was opened and not ended is reported and dropped; a form job
    // that did not end stores its pages.
    void Finish();

    // Pages completed so far (by their end-of-page command), in stream order.
    const std::vector<Page>& Pages() const { return pages_; }
    std::vector<Page> TakePages();
    const std::vector<Problem>& Problems() const { return problems_; }
    // The first broken rule of the strict page model (Limits::strict), or null.
    const Problem* Refusal() const { return refusal_ ? &*refusal_ : nullptr; }

    // The printer's stored form: the pages of the last form definition job. A printer keeps it
    // between jobs and connections, so it can be handed in.
    const std::vector<Page>& StoredForm() const { return storedForm_; }
    void SetStoredForm(std::vector<Page> pages) { storedForm_ = std::move(pages); }

    std::uint8_t CompressionCode() const { return compression_; }
    bool PageOpen() const { return page_ != nullptr; }

private:
    struct Open; // the page being received

    void Report(std::size_t offset, std::string message);
    void Refuse(std::size_t offset, std::string message);
    void StartJob(std::uint8_t kind);
    void EndJob();
    void OpenPage(const Command& c, const PageSetup& setup);
    void EndPage(const Command& c);
    void SetBlockSize(const Command& c, const BlockSize& b);
    Plane* PlaneFor(char letter);
    // Appends `lines` lines to a plane: zeros, or (data != nullptr) decoded raster data.
    std::uint64_t Append(Plane& plane, std::uint64_t lines, const Command* raster, std::span<const std::uint8_t> data,
                         Effect& effect);
    bool NeedCycle(const Command& c);
    void Merge(Page& page) const;
    int FormPageFor(const Page& page) const;
    void FillSkipsFromForm(Page& page, const std::map<char, std::vector<bool>>& skipped) const;

    Limits limits_;
    std::uint8_t jobKind_ = 0;
    std::uint8_t compression_ = 0;
    std::optional<std::uint8_t> internalPage_;
    std::unique_ptr<Open> page_;
    std::vector<Page> pages_;
    std::vector<Problem> problems_;
    std::optional<Problem> refusal_;
    std::vector<Page> storedForm_;
    std::vector<Page> formInProgress_; // pages of the form job being received
    bool formJobOpen_ = false;
    std::size_t jobPages_ = 0;         // pages of the current job, for the form page rotation
};

} // namespace tlx::stream
