// The page model. A page opens with its set-up; the block size command names the plane cycle
// and the lines of one plane block; raster data and empty blocks go to the plane whose turn it
// is, blank lines to every plane of the cycle; the end of page evens the planes out and keeps at
// most the printable length.
#include "stream/page.h"

#include "stream/decompress.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

namespace tlx::stream {
namespace {

constexpr char kPrintOrder[] = "CMYKcm";
constexpr char kKnockOut = 'N';

bool IsInk(char letter) { return letter != 0 && std::string_view(kPrintOrder).find(letter) != std::string_view::npos; }

std::string Format(const char* fmt, auto... args) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

std::string WithoutKnockOut(std::string cycle) {
    std::erase(cycle, kKnockOut);
    return cycle;
}

} // namespace

std::uint64_t Plane::Dots() const {
    std::uint64_t n = 0;
    for (std::uint8_t b : bits) n += static_cast<unsigned>(std::popcount(b));
    return n;
}

const Plane* Page::Find(char letter) const {
    for (const Plane& p : planes)
        if (p.letter == letter) return &p;
    return nullptr;
}

std::string Page::PlaneLetters() const {
    std::string s;
    for (const Plane& p : planes) s += p.letter;
    return s;
}

struct Interpreter::Open {
    Page page;
    std::string cycle;           // letters of the plane cycle, N included
    std::size_t position = 0;    // cycle position
    std::uint32_t linesPerBlock = 0;
    bool blockSizeSeen = false;
    std::vector<Plane> planes;   // one per cycle letter named on this page
    // Per plane letter: the lines that came from skips (empty blocks, blank lines), which a job
    // of kind 2 takes from its stored form.
    std::map<char, std::vector<bool>> skipped;
    std::size_t storedBytes = 0;
    bool overLimit = false;
};

Interpreter::Interpreter(Limits limits) : limits_(limits) {}
Interpreter::Interpreter(Interpreter&&) noexcept = default;
Interpreter& Interpreter::operator=(Interpreter&&) noexcept = default;
Interpreter::~Interpreter() = default;

std::vector<Page> Interpreter::TakePages() { return std::exchange(pages_, {}); }

void Interpreter::Report(std::size_t offset, std::string message) {
    problems_.push_back({offset, std::move(message)});
}

void Interpreter::Refuse(std::size_t offset, std::string message) {
    if (!refusal_) refusal_ = Problem{offset, message};
    Report(offset, std::move(message));
}

Effect Interpreter::Apply(const Command& c, std::span<const std::uint8_t> stream) {
    Effect effect;
    if (auto* k = std::get_if<JobHeader>(&c.params)) {
        if (page_) {
            Report(page_->page.offset, "page not ended before the next job header: dropped");
            page_.reset();
        }
        if (k->kind > 4) Report(c.offset, Format("unknown job kind %u: printed as a normal job", k->kind));
        StartJob(k->kind);
    } else if (auto* b = std::get_if<Compression>(&c.params)) {
        compression_ = b->code;
        if (!IsKnownCompression(b->code)) Report(c.offset, Format("unknown compression code %u", b->code));
    } else if (auto* z = std::get_if<InternalPage>(&c.params)) {
        internalPage_ = z->type;
    } else if (auto* p = std::get_if<PageSetup>(&c.params)) {
        OpenPage(c, *p);
    } else if (auto* n = std::get_if<Copies>(&c.params)) {
        if (page_)
            page_->page.copies = n->copies ? n->copies : 1;
        else
            Report(c.offset, "copies outside a page");
    } else if (auto* u = std::get_if<BlockSize>(&c.params)) {
        SetBlockSize(c, *u);
    } else if (auto* e = std::get_if<BlankLines>(&c.params)) {
        if (NeedCycle(c)) {
            for (char letter : page_->cycle) {
                Plane* plane = PlaneFor(letter);
                effect.planes += letter;
                if (plane) Append(*plane, e->count, nullptr, {}, effect);
            }
            effect.lines = e->count;
        }
    } else if (auto* E = std::get_if<EmptyBlocks>(&c.params)) {
        if (NeedCycle(c)) {
            for (unsigned i = 0; i < E->count; ++i) {
                char letter = page_->cycle[page_->position];
                page_->position = (page_->position + 1) % page_->cycle.size();
                if (i < page_->cycle.size()) effect.planes += letter;
                if (Plane* plane = PlaneFor(letter)) Append(*plane, page_->linesPerBlock, nullptr, {}, effect);
            }
            effect.lines = page_->linesPerBlock;
        }
    } else if (auto* r = std::get_if<RasterData>(&c.params)) {
        if (NeedCycle(c)) {
            if (!IsKnownCompression(compression_))
                Report(c.offset, Format("raster data with the unknown compression code %u: left white", compression_));
            char letter = page_->cycle[page_->position];
            page_->position = (page_->position + 1) % page_->cycle.size();
            effect.planes += letter;
            effect.lines = page_->linesPerBlock;
            effect.blockBytes = std::uint64_t{page_->linesPerBlock} * page_->page.lineBytes;
            auto data = stream.subspan(std::min(r->dataOffset, stream.size()),
                                       std::min<std::size_t>(r->length, stream.size() - std::min(r->dataOffset, stream.size())));
            if (Plane* plane = PlaneFor(letter)) Append(*plane, page_->linesPerBlock, &c, data, effect);
        }
    } else if (auto* s = std::get_if<End>(&c.params)) {
        if (s->what == 1)
            EndPage(c);
        else if (s->what == 2)
            EndJob();
        else
            Report(c.offset, Format("end command of unknown type %u", s->what));
    } else if (auto* m = std::get_if<Setting>(&c.params)) {
        for (const SubCommand& sc : m->subCommands)
            if (auto* t = std::get_if<sub::Table>(&sc.params); t && t->kind == 2 && page_) page_->page.peaks = *t;
    }
    return effect;
}

void Interpreter::StartJob(std::uint8_t kind) {
    if (formJobOpen_) EndJob(); // a form job that never ended keeps what it sent
    jobKind_ = kind;
    compression_ = kCompressionNone;
    internalPage_.reset();
    jobPages_ = 0;
    if (kind == 1) {
        formJobOpen_ = true;
        formInProgress_.clear();
    }
}

void Interpreter::EndJob() {
    if (page_) {
        Report(page_->page.offset, "page not ended before the end of the job: dropped");
        page_.reset();
    }
    if (formJobOpen_) {
        storedForm_ = std::move(formInProgress_);
        formInProgress_.clear();
        formJobOpen_ = false;
    }
    jobPages_ = 0;
}

void Interpreter::Finish() {
    if (page_) {
        Report(page_->page.offset, "page not ended at the end of the data: dropped");
        page_.reset();
    }
    if (formJobOpen_) EndJob();
}

void Interpreter::OpenPage(const Command& c, const PageSetup& setup) {
    if (page_) Report(page_->page.offset, "page not ended before the next page set-up: dropped");
    page_ = std::make_unique<Open>();
    Page& p = page_->page;
    p.offset = c.offset;
    p.jobKind = jobKind_;
    p.role = jobKind_ == 1 ? PageRole::StoredForm : PageRole::Printed;
    p.setup = setup;
    p.lineBytes = setup.lineBytes;
    p.internalPage = std::exchange(internalPage_, std::nullopt);
    if (setup.lineBytes == 0) Report(c.offset, "page set-up with a raster line size of 0");
}

void Interpreter::SetBlockSize(const Command& c, const BlockSize& b) {
    if (!page_) {
        Report(c.offset, "block size command outside a page");
        return;
    }
    Open& o = *page_;
    if (limits_.strict) {
        const bool onePlane = (o.page.setup.flags & 0x08) != 0;
        if (onePlane ? b.letters != "K" : b.letters != "CMYK" && b.letters != "CMYKcm")
            Refuse(c.offset, Format("plane set %s on a page whose set-up names %s", b.letters.c_str(),
                                    onePlane ? "one plane (K)" : "colour planes (CMYK or CMYKcm)"));
    }
    std::string cycle = b.letters;
    // A monochrome page of a job merged by the driver with a colour form carries the form's
    // colour blocks too: the cycle is the form's plane set.
    if (jobKind_ == 2 && cycle == "K" && !storedForm_.empty()) {
        std::string form = WithoutKnockOut(storedForm_.front().cycle);
        if (form == "CMYK" || form == "CMYKcm") cycle = form;
    }
    if (jobKind_ == 4) cycle += kKnockOut; // the knock-out mask follows the job's planes
    if (cycle.empty()) {
        Report(c.offset, "block size command names no plane");
        return;
    }
    if (o.page.lineBytes == 0) {
        Report(c.offset, "block size command on a page without a raster line size");
        return;
    }
    if (b.blockSize % o.page.lineBytes != 0 || b.blockSize == 0)
        Report(c.offset, Format("block size %u is not a whole number of %u-byte lines", b.blockSize,
                                 o.page.lineBytes));
    o.linesPerBlock = b.blockSize / o.page.lineBytes;
    if (o.cycle != cycle) o.position = o.cycle.empty() ? 0 : o.position % cycle.size();
    o.cycle = cycle;
    o.page.cycle = cycle;
    o.blockSizeSeen = true;
    for (char letter : cycle) PlaneFor(letter);
}

Plane* Interpreter::PlaneFor(char letter) {
    if (!IsInk(letter) && letter != kKnockOut) return nullptr; // blocks for other letters are ignored
    for (Plane& p : page_->planes)
        if (p.letter == letter) return &p;
    page_->planes.push_back(Plane{letter, {}});
    return &page_->planes.back();
}

bool Interpreter::NeedCycle(const Command& c) {
    if (!page_) {
        Report(c.offset, "raster command outside a page");
        return false;
    }
    if (!page_->blockSizeSeen) {
        Report(c.offset, "raster command before the page's block size command");
        return false;
    }
    return true;
}

std::uint64_t Interpreter::Append(Plane& plane, std::uint64_t lines, const Command* raster,
                                  std::span<const std::uint8_t> data, Effect& effect) {
    Open& o = *page_;
    const std::size_t lineBytes = o.page.lineBytes;
    if (lineBytes == 0) return 0;
    // Lines past the printable length are dropped at the end of the page; never store them.
    std::uint64_t stored = plane.bits.size() / lineBytes;
    std::uint64_t room = o.page.setup.printableLength > stored ? o.page.setup.printableLength - stored : 0;
    std::uint64_t keep = std::min(lines, room);
    if (!o.overLimit && keep * lineBytes > limits_.maxPageBytes - o.storedBytes) {
        Report(raster ? raster->offset : o.page.offset,
                Format("page larger than %zu bytes of planes: the rest of its raster is ignored", limits_.maxPageBytes));
        o.overLimit = true;
    }
    if (o.overLimit) return 0;
    std::size_t bytes = static_cast<std::size_t>(keep * lineBytes);
    std::size_t start = plane.bits.size();
    std::vector<bool>& skips = o.skipped[plane.letter];
    skips.resize(start / lineBytes + keep, raster == nullptr);
    plane.bits.resize(start + bytes, 0);
    o.storedBytes += bytes;
    if (raster && IsKnownCompression(compression_) && limits_.strict) {
        // The whole block is decoded, also the lines past the printable length, so that the data
        // are checked against the block the printer fills.
        const std::size_t blockBytes = static_cast<std::size_t>(lines * lineBytes);
        std::vector<std::uint8_t> block(blockBytes, 0);
        DecodeResult d = Decompress(compression_, data, block);
        effect.dataBytes += std::min(d.written, bytes);
        if (bytes) std::memcpy(plane.bits.data() + start, block.data(), bytes);
        std::size_t padding = 0;
        while (d.consumed + padding < data.size() && data[d.consumed + padding] == 0x80) ++padding;
        if (d.written < blockBytes)
            Refuse(raster->offset, Format("raster data fill %zu of the block's %zu bytes", d.written, blockBytes));
        else if (d.consumed + padding < data.size() || padding > 3)
            Refuse(raster->offset, Format("%zu bytes left after the full block (only up to 3 bytes of 80 padding may follow)",
                                          data.size() - d.consumed));
    } else if (raster && IsKnownCompression(compression_)) {
        DecodeResult d = Decompress(compression_, data, std::span(plane.bits).subspan(start, bytes));
        effect.dataBytes += d.written;
    }
    return keep;
}

void Interpreter::EndPage(const Command& c) {
    if (!page_) {
        Report(c.offset, "end of page without a page set-up");
        return;
    }
    Open o = std::move(*page_);
    page_.reset();
    Page page = std::move(o.page);
    page.endOffset = c.offset;
    std::size_t lines = 0;
    if (page.lineBytes)
        for (const Plane& p : o.planes) lines = std::max(lines, p.bits.size() / page.lineBytes);
    page.lines = static_cast<std::uint32_t>(lines);
    for (Plane& p : o.planes) p.bits.resize(lines * page.lineBytes, 0); // shorter planes end white
    for (char letter : std::string_view(kPrintOrder))
        for (Plane& p : o.planes)
            if (p.letter == letter) page.planes.push_back(std::move(p));
    for (Plane& p : o.planes)
        if (p.letter == kKnockOut) page.knockOut = std::move(p);

    if (page.role == PageRole::StoredForm) {
        formInProgress_.push_back(page);
    } else if (jobKind_ >= 2 && jobKind_ <= 4 && !storedForm_.empty()) {
        page.formPage = FormPageFor(page);
        if (jobKind_ == 2) FillSkipsFromForm(page, o.skipped);
        else Merge(page);
    }
    ++jobPages_;
    pages_.push_back(std::move(page));
}

// The stored form page of a job page: the one whose number the page's set-up names (the driver
// writes it; recorded forms number their pages from the start page, 0 by default, so 0 is a page
// like any other), else, when the form has no page of that number, the pages in turn.
int Interpreter::FormPageFor(const Page& page) const {
    for (std::size_t i = 0; i < storedForm_.size(); ++i)
        if (storedForm_[i].setup.formPage == page.setup.formPage) return static_cast<int>(i);
    return static_cast<int>(jobPages_ % storedForm_.size());
}

// Kind 2: the driver merged the form into every block it sent; what it skipped (empty blocks,
// blank lines) the printer takes from the stored form page.
void Interpreter::FillSkipsFromForm(Page& page, const std::map<char, std::vector<bool>>& skipped) const {
    const Page& form = storedForm_[static_cast<std::size_t>(page.formPage)];
    const std::size_t lines = std::min(page.lines, form.lines);
    const std::size_t width = std::min(page.lineBytes, form.lineBytes);
    for (const Plane& f : form.planes) {
        auto it = std::find_if(page.planes.begin(), page.planes.end(), [&](const Plane& p) { return p.letter == f.letter; });
        auto skips = skipped.find(f.letter);
        if (it == page.planes.end() || skips == skipped.end()) continue; // not a plane of this page
        if (f.bits.size() < lines * form.lineBytes) continue;
        for (std::size_t y = 0; y < lines && y < skips->second.size(); ++y) {
            if (!skips->second[y]) continue;
            for (std::size_t x = 0; x < width; ++x) it->bits[y * page.lineBytes + x] |= f.bits[y * form.lineBytes + x];
        }
    }
}

// Kind 3 prints the form's dots and the page's; kind 4 prints the form's dots only where the
// page's knock-out plane has none.
void Interpreter::Merge(Page& page) const {
    const Page& form = storedForm_[static_cast<std::size_t>(page.formPage)];
    const bool behind = page.jobKind == 4;
    const std::size_t lines = std::min(page.lines, form.lines);
    const std::size_t width = std::min(page.lineBytes, form.lineBytes);
    for (const Plane& f : form.planes) {
        if (f.bits.size() < lines * form.lineBytes) continue; // a form handed in that is not whole
        auto it = std::find_if(page.planes.begin(), page.planes.end(), [&](const Plane& p) { return p.letter == f.letter; });
        if (it == page.planes.end()) {
            std::size_t order = std::string_view(kPrintOrder).find(f.letter);
            it = std::find_if(page.planes.begin(), page.planes.end(), [&](const Plane& p) {
                return std::string_view(kPrintOrder).find(p.letter) > order;
            });
            it = page.planes.insert(it, Plane{f.letter, std::vector<std::uint8_t>(std::size_t{page.lines} * page.lineBytes)});
        }
        for (std::size_t y = 0; y < lines; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                std::uint8_t dots = f.bits[y * form.lineBytes + x];
                if (behind && page.knockOut && page.knockOut->bits.size() > y * page.lineBytes + x)
                    dots &= static_cast<std::uint8_t>(~page.knockOut->bits[y * page.lineBytes + x]);
                it->bits[y * page.lineBytes + x] |= dots;
            }
    }
}

} // namespace tlx::stream
