// resgen: draws the driver's icons and bitmaps at build time.
//
//   resgen <set> <output folder> <photograph.jpg> [--preview <folder>]
//
// Sets: "rd" (the resource library VKR57RD: page and favourites icons, preview, button, pattern
// and sample bitmaps) and "ui" (the interface driver's settings list icons). The folder receives
// the pictures (icons as <name>-<size>.png, bitmaps as <name>.bmp, the sample as sample.dib), a
// resource list for rescomp (resources.json) and contents.txt (id, kind, size, what it shows).
// With --preview every picture is also written as a PNG file for people to look at, with one
// contact sheet of all of them (sheet.png).
#include "pictures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace resgen;

namespace {

// Every icon is drawn at each of these six sizes. The contents.txt line in Run spells the same
// sizes out as a literal, so the two must change together.
constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48};

// Each call draws onto a fresh square canvas. Cairo records drawing errors in the context instead
// of returning them, so the status is checked once after the design's draw. A failure throws with
// the icon id, which main reports with exit code 1.
std::unique_ptr<Canvas> DrawIcon(const IconDesign& icon, int size) {
    auto c = std::make_unique<Canvas>(size, size);
    icon.draw(c->cr(), size);
    if (cairo_status(c->cr()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("icon " + std::to_string(icon.id) + ": " + cairo_status_to_string(cairo_status(c->cr())));
    return c;
}

// Every picture side by side on a light ground, for people to look at.
class ContactSheet {
public:
    // Flow layout: a picture moves to a new row when its scaled right edge would pass kWidth -
    // kGap. The row must already hold something (x_ > kGap), so an oversized picture takes a row
    // of its own instead of wrapping forever. Example: at x_ = 1300 a 48-pixel icon at scale 2
    // ends at 1396 > 1392, so it starts the next row at y_ + rowHeight_ + 8.
    void Add(std::unique_ptr<Canvas> picture, int scale) {
        const int w = picture->width() * scale, h = picture->height() * scale;
        if (x_ + w > kWidth - kGap && x_ > kGap) {
            x_ = kGap;
            y_ += rowHeight_ + kGap;
            rowHeight_ = 0;
        }
        items_.push_back({std::move(picture), x_, y_, scale});
        x_ += w + kGap;
        rowHeight_ = std::max(rowHeight_, h);
    }
    // Does nothing on an empty row. Otherwise it leaves a double gap, which separates groups such
    // as icons from bitmaps.
    void NewRow() {
        if (x_ == kGap) return;
        x_ = kGap;
        y_ += rowHeight_ + 2 * kGap;
        rowHeight_ = 0;
    }
    // The height ends one gap below the tallest picture of the last row. Nearest-neighbour
    // filtering keeps scaled pixels as sharp blocks instead of blurring them.
    void Write(const std::string& path) {
        const int height = y_ + rowHeight_ + kGap;
        Canvas sheet(kWidth, height);
        FillRect(sheet.cr(), 0, 0, kWidth, height, Hex(0xFAFAFA));
        for (const Item& item : items_) {
            cairo_save(sheet.cr());
            cairo_translate(sheet.cr(), item.x, item.y);
            cairo_scale(sheet.cr(), item.scale, item.scale);
            cairo_set_source_surface(sheet.cr(), item.picture->surface(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(sheet.cr()), CAIRO_FILTER_NEAREST);
            cairo_paint(sheet.cr());
            cairo_restore(sheet.cr());
        }
        WriteFile(path, PngBytes(sheet));
    }

private:
    static constexpr int kWidth = 1400;
    static constexpr int kGap = 8;
    struct Item {
        std::unique_ptr<Canvas> picture;
        int x, y, scale;
    };
    std::vector<Item> items_;
    // x_ and y_ are the top-left corner for the next picture; rowHeight_ is the tallest scaled
    // height in the current row.
    int x_ = kGap, y_ = kGap, rowHeight_ = 0;
};

// A stored 8-bit .bmp read back, so that previews show what the colour table made of a picture.
std::unique_ptr<Canvas> ReadBack(const std::vector<unsigned char>& b) {
    auto le = [&b](std::size_t at) { return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24); };
    // Fields are read from the fixed BMP header offsets: width at 18, height at 22, pixel data
    // offset at 10 and colour count at 46. A positive height means rows are stored bottom-up,
    // hence h - 1 - y below.
    const int w = static_cast<int>(le(18)), h = static_cast<int>(le(22));
    const std::uint32_t offset = le(10), colours = le(46);
    // 8-bit rows are padded to a multiple of four bytes, e.g. width 30 gives a stride of 32.
    const std::size_t stride = (static_cast<std::size_t>(w) + 3) & ~std::size_t{3};
    auto c = std::make_unique<Canvas>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned index = b[offset + static_cast<std::size_t>(h - 1 - y) * stride + x];
            if (index >= colours) throw std::runtime_error("colour index outside the table");
            // The colour table follows the 14-byte file header and 40-byte info header. Its
            // entries are blue, green, red and a reserved byte, so they are reordered into red,
            // green, blue.
            const unsigned char* e = b.data() + 54 + index * 4;
            FillRect(c->cr(), x, y, 1, 1, {e[2] / 255.0, e[1] / 255.0, e[0] / 255.0, 1.0});
        }
    return c;
}

// The output pictures as the basic page puts them together: each inset copied into its base.
void WriteOutputPreviews(const fs::path& folder, const std::string& photo) {
    // Only Palette8 bitmaps are drawn, keyed by id. Unlike Run's output, they are used as drawn,
    // neither flattened nor read back from a stored file. The at() calls throw when a base or
    // inset id is missing.
    std::map<int, std::unique_ptr<Canvas>> drawn;
    for (const BitmapDesign& b : LibraryBitmaps(photo))
        if (b.storage == Storage::Palette8) drawn[b.id] = b.draw();
    ContactSheet sheet, large;
    for (const InsetLook& s : OutputInsets()) {
        const Canvas& base = *drawn.at(s.web ? 213 : 212);
        // A full-size crop copies the base, so the next inset starts from an untouched base.
        auto c = base.Crop(0, 0, base.width(), base.height());
        // Web insets are pasted at (18, 47) on base 213, the others at (4, 70) on base 212.
        cairo_set_source_surface(c->cr(), drawn.at(s.id)->surface(), s.web ? 18 : 4, s.web ? 47 : 70);
        cairo_paint(c->cr());
        // These four ids also go to the triple-scale sheet. Add takes ownership, so that sheet
        // gets its own copy before c moves into the normal sheet.
        if (s.id == 230 || s.id == 228 || s.id == 219 || s.id == 373) large.Add(c->Crop(0, 0, c->width(), c->height()), 3);
        sheet.Add(std::move(c), 1);
    }
    sheet.Write((folder / "output-pictures.png").string());
    large.Write((folder / "output-large.png").string());
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A wrong argument count returns 2. Every later error is thrown and becomes exit code 1 in main.
int Run(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::cerr << "usage: resgen rd|ui <output folder> <photograph.jpg> [--preview <folder>]\n";
        return 2;
    }
    const std::string set = argv[1];
    const fs::path out = argv[2];
    const std::string photo = argv[3];
    fs::path preview;
    if (argc == 6) {
        if (std::string(argv[4]) != "--preview") throw std::runtime_error("unknown option " + std::string(argv[4]));
        preview = argv[5];
        fs::create_directories(preview);
    }
    // The option is checked before the set name, so a bad option is reported first.
    if (set != "rd" && set != "ui") throw std::runtime_error("unknown set \"" + set + "\" (rd or ui)");
    fs::create_directories(out);

    // The three vectors gather the JSON entries for the icons, bitmaps and data arrays of
    // resources.json. contents gathers one tab-separated line per resource.
    std::vector<std::string> icons, bitmaps, data;
    std::ostringstream contents;
    // sheet shows everything, iconSheet shows icons enlarged and small shows small bitmaps
    // enlarged. They are filled and written only with --preview.
    ContactSheet sheet, iconSheet, small;
    const std::vector<IconDesign> iconDesigns = set == "rd" ? LibraryIcons() : InterfaceIcons();
    for (const IconDesign& icon : iconDesigns) {
        for (int size : kIconSizes) {
            std::unique_ptr<Canvas> c = DrawIcon(icon, size);
            // Every size is written to the output folder whether or not previews are wanted.
            WriteFile((out / (icon.name + "-" + std::to_string(size) + ".png")).string(), PngBytes(*c));
            if (!preview.empty()) {
                // c is moved into sheet on the next line, so iconSheet gets a separate drawing.
                // Scales 4, 3 and 2 (at 201) make 16, 24 and 48 pixels show as 64, 72 and 96.
                if (size == 16 || size == 24) iconSheet.Add(DrawIcon(icon, size), size == 16 ? 4 : 3);
                if (size == 16 || size == 24 || size == 48) sheet.Add(std::move(c), size == 16 ? 2 : 1);
            }
        }
        if (!preview.empty()) iconSheet.Add(DrawIcon(icon, 48), 2);
        icons.push_back("{\"id\": " + std::to_string(icon.id) + ", \"prefix\": " + Quoted(icon.name) + "}");
        contents << icon.id << "\ticon\t16 20 24 32 40 48\t" << icon.description << "\n";
    }
    sheet.NewRow();
    if (set == "rd") {
        for (const BitmapDesign& b : LibraryBitmaps(photo)) {
            std::unique_ptr<Canvas> c = b.draw();
            // 8-bit BMP and 24-bit DIB carry no alpha, so the picture is flattened onto white
            // before it is stored.
            c->Flatten(Hex(0xFFFFFF));
            std::string file;
            switch (b.storage) {
            case Storage::Palette8:
            case Storage::Grey8: {
                file = b.name + ".bmp";
                const std::vector<unsigned char> bmp = b.storage == Storage::Grey8 ? GreyBitmap8(*c) : Bitmap8(*c);
                WriteFile((out / file).string(), bmp);
                // With previews, c becomes the picture decoded from the stored bytes, so previews
                // and sheets show what the colour table made of it. The size written to
                // contents.txt is the same either way.
                if (!preview.empty()) c = ReadBack(bmp);
                break;
            }
            case Storage::Dib24Data:
                file = b.name + ".dib";
                WriteFile((out / file).string(), Dib24(*c));
                break;
            }
            const std::string id = std::to_string(b.id);
            // An empty type marks an ordinary bitmap; any other type goes to the data array
            // together with that type name.
            if (b.type.empty())
                bitmaps.push_back("{\"id\": " + id + ", \"file\": " + Quoted(file) + "}");
            else
                data.push_back("{\"type\": " + Quoted(b.type) + ", \"id\": " + id + ", \"file\": " + Quoted(file) + "}");
            contents << b.id << "\t" << (b.type.empty() ? "bitmap" : b.type) << "\t" << c->width() << " x "
                     << c->height() << "\t" << b.description << "\n";
            if (!preview.empty()) {
                WriteFile((preview / (id + "-" + b.name + ".png")).string(), PngBytes(*c));
                // Width up to 48 is shown at triple scale, and pictures up to 120 on both sides at
                // double scale. Larger ones appear only on the main sheet. The crop is a copy
                // because c moves into sheet just below.
                if (c->width() <= 48) small.Add(c->Crop(0, 0, c->width(), c->height()), 3);
                else if (c->width() <= 120 && c->height() <= 120) small.Add(c->Crop(0, 0, c->width(), c->height()), 2);
                sheet.Add(std::move(c), 1);
            }
        }
    }
    // Puts each entry on its own line indented four spaces, with commas between entries. An empty
    // vector gives an empty string, so the array prints as [].
    auto join = [](const std::vector<std::string>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ",\n    " : "\n    ") + v[i];
        return s;
    };
    // The list is written under a temporary name and renamed only at the very end. An interrupted
    // run therefore never leaves a resources.json behind.
    std::ofstream list(out / "resources.json.tmp");
    list << "{ \"comment\": \"Pictures drawn by resgen (set " << set << ")\",\n"
         << "  \"icons\": [" << join(icons) << "],\n"
         << "  \"bitmaps\": [" << join(bitmaps) << "],\n"
         << "  \"data\": [" << join(data) << "]\n}\n";
    list.close();
    // The stream state is checked after close, so a failed flush also counts as an error.
    if (!list) throw std::runtime_error("cannot write the resource list");
    std::ofstream(out / "contents.txt") << contents.str();
    if (!preview.empty()) {
        sheet.Write((preview / "sheet.png").string());
        iconSheet.Write((preview / "icons.png").string());
        if (set == "rd") small.Write((preview / "small-bitmaps.png").string());
        // LibraryBitmaps is evaluated and drawn again here for the composed output previews.
        if (set == "rd") WriteOutputPreviews(preview, photo);
    }
    // The list last: it is what the build waits for.
    fs::rename(out / "resources.json.tmp", out / "resources.json");
    return 0;
}

} // namespace

// Any std::exception from Run becomes a message prefixed with "resgen: " and exit code 1.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "resgen: " << e.what() << "\n";
        return 1;
    }
}
