// tlx stream dump|render: a command stream (or a recorded form file) read the way the printer
// reads it, with the command templates of the installed device information file.
#include "commands.h"

#include "stream/page.h"
#include "stream/parser.h"
#include "stream/render.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tlx::cli {
namespace {

using namespace tlx::stream;

// Same contract as the other commands: one "tlx: " line on stderr, status 1.
int Fail(const std::string& message) {
    std::fprintf(stderr, "tlx: %s\n", message.c_str());
    return 1;
}

// Lines after the first start `n` spaces in.
std::string Indented(const std::string& text, std::size_t n) {
    // For example, "a\nb" with n=2 gives "a\n  b". A trailing newline also gets n spaces after it.
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(n, ' ');
    }
    return out;
}

// One " letter=dots" item per plane in plane order, for example " C=120 M=0"; empty when the page
// has no planes.
std::string DotsText(const Page& page) {
    std::string s;
    for (const Plane& p : page.planes) s += " " + std::string(1, p.letter) + "=" + std::to_string(p.Dots());
    return s;
}

// snprintf truncates at 160 bytes instead of overflowing. The copy count picks "1 copy" or "2
// copies". formPage is zero-based and printed one-based; a negative value means the page has no
// form.
std::string PageLine(const Page& page, int number) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "page %d%s: %s, %u x %u dots, %u cop%s, dots", number,
                  page.role == PageRole::StoredForm ? " (stored form page, not printed)" : "",
                  page.planes.empty() ? "no planes" : page.PlaneLetters().c_str(), page.Width(), page.lines,
                  page.copies, page.copies == 1 ? "y" : "ies");
    std::string line = buf + DotsText(page);
    if (page.formPage >= 0) line += ", with stored form page " + std::to_string(page.formPage + 1);
    if (page.internalPage) line += ", internal page " + std::to_string(*page.internalPage);
    return line;
}

// A stream read into memory and its commands.
struct Reading {
    std::vector<std::uint8_t> data;
    ParsedStream parsed;
};

// Read fails only when the file cannot be opened or the templates cannot be loaded;
// LoadInstalledTemplates fills error itself. A framing error in the stream is not a failure here:
// it stays in parsed.error for Finish.
bool Read(const std::string& path, Reading& r, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Reads the whole file. An empty file gives empty data and, in the end, a summary of zero
    // commands.
    r.data.assign(std::istreambuf_iterator<char>(in), {});
    auto templates = LoadInstalledTemplates(&error);
    if (!templates) return false;
    // data is kept next to the parse result because Interpret passes it back to Apply with each
    // command.
    r.parsed = Parse(r.data, *templates);
    return true;
}

// Runs the page model over the commands: `onCommand` sees each command with what it did, `onPage`
// each completed page; problems are printed as they arise. The result is their number.
template <typename OnCommand, typename OnPage>
std::size_t Interpret(const Reading& r, OnCommand onCommand, OnPage onPage) {
    // reported counts problems already printed, so each report() call prints only the new ones.
    // The count it finally holds is the return value.
    Interpreter interpreter;
    std::size_t reported = 0;
    int pageNumber = 0;
    auto report = [&] {
        for (; reported < interpreter.Problems().size(); ++reported) {
            const Problem& p = interpreter.Problems()[reported];
            std::printf("        problem at offset %zu: %s\n", p.offset, p.message.c_str());
        }
    };
    for (const Command& c : r.parsed.commands) {
        Effect effect = interpreter.Apply(c, r.data);
        onCommand(c, effect);
        report();
        // Pages completed by this command are handed over right away. Their numbers run from 1
        // across the whole stream.
        for (const Page& page : interpreter.TakePages()) onPage(page, ++pageNumber);
    }
    // Finish may add closing problems, so report() runs once more afterwards.
    interpreter.Finish();
    report();
    return reported;
}

// A framing error takes precedence: it returns 1 and skips the summary even when there are no
// problems. Otherwise the status is 1 exactly when a problem was reported.
int Finish(const Reading& r, std::size_t problems, int pages) {
    if (r.parsed.error) {
        const FramingError& e = *r.parsed.error;
        std::printf("framing error at offset %zu (%s): %s\n", e.offset, ErrorKindName(e.kind), e.message.c_str());
        return 1;
    }
    std::printf("%zu commands, %d page%s, %zu problem%s\n", r.parsed.commands.size(), pages, pages == 1 ? "" : "s",
                problems, problems == 1 ? "" : "s");
    return problems ? 1 : 0;
}

int Dump(const std::string& path) {
    Reading r;
    std::string error;
    if (!Read(path, r, error)) return Fail(error);
    // formFile is decided by the parser and only changes this heading line.
    std::printf("%s: %zu bytes, %s\n", path.c_str(), r.data.size(),
                r.parsed.formFile ? "recorded form file (76-byte header, column counts after raster data)"
                                  : "command stream");
    int pages = 0;
    std::size_t problems = Interpret(
        r,
        [](const Command& c, const Effect& effect) {
            // The offset is right-aligned in 8 columns. The arrow part appears only for commands
            // that touched at least one plane.
            std::printf("%8zu  %s", c.offset, Describe(c).c_str());
            if (!effect.planes.empty()) {
                std::printf("  -> %s +%llu lines", effect.planes.c_str(), static_cast<unsigned long long>(effect.lines));
                if (std::holds_alternative<RasterData>(c.params))
                    std::printf(", %llu of %llu bytes decoded", static_cast<unsigned long long>(effect.dataBytes),
                                static_cast<unsigned long long>(effect.blockBytes));
            }
            std::printf("\n");
            if (auto* p = std::get_if<PageSetup>(&c.params))
                std::printf("%13s%s\n", "", Indented(Describe(*p), 13).c_str());
            if (auto* m = std::get_if<Setting>(&c.params))
                for (const SubCommand& s : m->subCommands)
                    std::printf("%8zu    %s\n", s.offset, Indented(Describe(s), 15).c_str());
        },
        [&](const Page& page, int number) {
            // Numbers arrive in order, so after the run pages holds the total.
            pages = number;
            std::printf("        %s\n", PageLine(page, number).c_str());
        });
    return Finish(r, problems, pages);
}

// Writes PREFIX-N.json for every page and PREFIX-N.png only for pages with raster lines. A failed
// write marks the run but does not stop later pages.
int Render(const std::string& path, const std::string& prefix) {
    Reading r;
    std::string error;
    if (!Read(path, r, error)) return Fail(error);
    int pages = 0;
    bool written = true;
    std::size_t problems = Interpret(
        r, [](const Command&, const Effect&) {},
        [&](const Page& page, int number) {
            pages = number;
            std::string base = prefix + "-" + std::to_string(number);
            std::ofstream json(base + ".json");
            json << Summary(page, number).dump(2) << "\n";
            // Checked after writing, so a file that could not be opened or written is caught here
            // too.
            if (!json) written = false;
            std::string why;
            // A page without lines gets no PNG, and that is not counted as a failure.
            if (page.lines == 0) {
                std::printf("%s.json  %s (no raster: no picture)\n", base.c_str(), PageLine(page, number).c_str());
            } else if (WritePng(page, base + ".png", &why)) {
                std::printf("%s.png  %s\n", base.c_str(), PageLine(page, number).c_str());
            } else {
                std::fprintf(stderr, "tlx: %s\n", why.c_str());
                written = false;
            }
        });
    // The summary is printed first. A write failure then replaces its status with Fail's 1 and
    // adds one more message.
    int status = Finish(r, problems, pages);
    if (!written) return Fail("some pages could not be written");
    return status;
}

} // namespace

// render needs "-o" exactly as the third argument; any other shape gives the usage line.
int Stream(const Args& args) {
    if (args.size() == 2 && args[0] == "dump") return Dump(args[1]);
    if (args.size() == 4 && args[0] == "render" && args[2] == "-o") return Render(args[1], args[3]);
    return Fail("usage: tlx stream dump FILE | tlx stream render FILE -o PREFIX");
}

} // namespace tlx::cli
