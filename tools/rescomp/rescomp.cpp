// rescomp: compiles a module's resources into one C++ source that the module is built with.
//
//   rescomp <resource list.json> <output.cpp> <output dialogs header>
//
// The resource list names the module and its resources:
//   { "module": "VKR57UI",
//     "dialogs": ["ui/dialogs/107.json", ...],           dialog sources (RT_DIALOG)
//     "menus":   ["ui/resources/menu_391.json", ...],    menu sources (RT_MENU)
//     "icons":   [{"id": 175, "prefix": "dir/paper"}],   dir/paper-16.png, -24, -32, -48 ... (RT_GROUP_ICON)
//     "bitmaps": [{"id": 211, "file": "pic.bmp"}],       .bmp files (RT_BITMAP)
//     "data":    [{"type": "BIN", "id": 397, "file": "x"}], raw bytes of any type
//     "lists":   ["more.json"] }                         further lists (written by generators)
// Relative paths are taken from the folder of the list that names them.
//
// Dialog sources are checked (known keys, classes and style names, unique control ids, numbers in
// range, every control inside its dialog) and embedded in their compiled form: the same JSON with
// every style turned into a number and WS_CHILD | WS_VISIBLE added to the controls. The header
// gets, per dialog N, kDialogNTexts, kDialogNHelp and kDialogNLayout (platform/resource_tables.h).
// Any fault stops the build with a message that names the file and the control.
#include "styles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace rescomp {
namespace {

constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr int kRtBitmap = 2;
constexpr int kRtMenu = 4;
constexpr int kRtDialog = 5;
constexpr int kRtGroupIcon = 14;
// Icon sizes looked for, and those every icon must have.
constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 96, 128, 256};
constexpr int kRequiredIconSizes[] = {16, 24, 32, 48};
// A drop-down combo box's rectangle includes its open list; its closed part is this high.
constexpr int kClosedComboHeight = 20;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path.string() + ": cannot be read");
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json ReadJson(const fs::path& path) {
    std::vector<unsigned char> bytes = ReadBytes(path);
    try {
        return json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception& e) {
        throw Failure(path.string() + ": not valid JSON: " + e.what());
    }
}

// A resource type or name: a number, or upper-case text.
struct Key {
    bool isText = false;
    std::uint32_t number = 0;
    std::string text;
    bool operator<(const Key& o) const {
        if (isText != o.isText) return !isText;
        return isText ? text < o.text : number < o.number;
    }
    std::string Describe() const { return isText ? "\"" + text + "\"" : std::to_string(number); }
};

Key KeyFrom(const json& v, const std::string& where) {
    Key k;
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 1 || n > 0xFFFF) throw Failure(where + ": number " + std::to_string(n) + " is outside 1..65535");
        k.number = static_cast<std::uint32_t>(n);
        return k;
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.empty()) throw Failure(where + ": empty name");
        for (char& c : s) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7F) throw Failure(where + ": names are plain ASCII text");
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        k.isText = true;
        k.text = s;
        return k;
    }
    throw Failure(where + ": expected a number or a name");
}

struct Resource {
    Key type;
    Key name;
    std::vector<unsigned char> data;
    std::string origin;
};

// ---- dialogs ---------------------------------------------------------------------------------

std::int64_t Integer(const json& object, const char* key, std::int64_t lo, std::int64_t hi,
                     const std::string& where) {
    const json& v = object.at(key);
    if (!v.is_number_integer())
        throw Failure(where + ": \"" + key + "\" must be a whole number");
    const auto n = v.get<std::int64_t>();
    if (n < lo || n > hi)
        throw Failure(where + ": \"" + key + "\" " + std::to_string(n) + " is outside " + std::to_string(lo) +
                      ".." + std::to_string(hi));
    return n;
}

std::uint32_t ParseStyle(const json& v, std::initializer_list<StyleSet> sets, const std::string& where,
                         const char* key) {
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > 0xFFFFFFFFll)
            throw Failure(where + ": \"" + key + "\" " + std::to_string(n) + " is not a 32-bit style");
        return static_cast<std::uint32_t>(n);
    }
    if (!v.is_string()) throw Failure(where + ": \"" + key + "\" must be style names joined by \"|\" or a number");
    const std::string text = v.get<std::string>();
    std::uint32_t value = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) bar = text.size();
        std::string part = text.substr(start, bar - start);
        part.erase(0, part.find_first_not_of(" \t"));
        part.erase(part.find_last_not_of(" \t") + 1);
        if (part.empty()) throw Failure(where + ": \"" + key + "\" has an empty part in \"" + text + "\"");
        std::uint32_t one = 0;
        bool known = false;
        if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(part.c_str() + 2, &end, 16);
            known = end != nullptr && *end == 0 && n <= 0xFFFFFFFFull;
            one = static_cast<std::uint32_t>(n);
        } else {
            for (const StyleSet& set : sets)
                if (Lookup(set, part, one)) {
                    known = true;
                    break;
                }
        }
        if (!known) throw Failure(where + ": unknown " + key + " name \"" + part + "\"");
        value |= one;
        start = bar + 1;
    }
    return value;
}

void CheckKeys(const json& object, std::initializer_list<const char*> allowed, const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* k) { return it.key() == k; }) ==
            allowed.end())
            throw Failure(where + ": unknown key \"" + it.key() + "\"");
    }
}

struct Rect {
    std::int64_t x, y, w, h;
};

Rect ReadRect(const json& object, const std::string& where, bool dialog) {
    if (!object.contains("rect")) throw Failure(where + ": \"rect\" is missing");
    const json& r = object.at("rect");
    if (!r.is_array() || r.size() != 4) throw Failure(where + ": \"rect\" must be [x, y, width, height]");
    std::int64_t v[4];
    for (int i = 0; i < 4; ++i) {
        if (!r[i].is_number_integer()) throw Failure(where + ": \"rect\" must hold whole numbers");
        v[i] = r[i].get<std::int64_t>();
        const std::int64_t lo = (i >= 2 && dialog) ? 1 : 0;
        if (v[i] < lo || v[i] > 32767)
            throw Failure(where + ": \"rect\" value " + std::to_string(v[i]) + " is outside " + std::to_string(lo) +
                          "..32767");
    }
    return {v[0], v[1], v[2], v[3]};
}

struct DialogTables {
    int id = 0;
    Rect rect{};
    std::vector<std::pair<int, int>> texts;
    std::vector<std::pair<int, int>> help;
    struct Entry {
        int control;
        Rect rect;
        int icon;
    };
    std::vector<Entry> layout;
};

Resource CompileDialog(const fs::path& path, DialogTables& tables) {
    const std::string file = path.string();
    json dialog = ReadJson(path);
    if (!dialog.is_object()) throw Failure(file + ": a dialog source is one JSON object");
    CheckKeys(dialog, {"id", "style", "exStyle", "caption", "text", "rect", "controls", "comment"}, file);
    if (!dialog.contains("id")) throw Failure(file + ": \"id\" is missing");
    tables.id = static_cast<int>(Integer(dialog, "id", 1, 0xFFFF, file));
    const std::string where = file + ": dialog " + std::to_string(tables.id);
    if (dialog.contains("caption") && dialog.contains("text"))
        throw Failure(where + ": give \"caption\" or \"text\", not both");
    for (const char* k : {"caption", "text"})
        if (dialog.contains(k) && !dialog[k].is_string()) throw Failure(where + ": \"" + k + "\" must be text");
    if (dialog.contains("style"))
        dialog["style"] = ParseStyle(dialog["style"], {Set(kWindowStyles), Set(kDialogStyles)}, where, "style");
    if (dialog.contains("exStyle"))
        dialog["exStyle"] = ParseStyle(dialog["exStyle"], {Set(kExtendedStyles)}, where, "exStyle");
    tables.rect = ReadRect(dialog, where, true);
    dialog.erase("comment");

    if (!dialog.contains("controls")) dialog["controls"] = json::array();
    json& controls = dialog["controls"];
    if (!controls.is_array()) throw Failure(where + ": \"controls\" must be a list");
    std::set<int> ids;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        json& c = controls[i];
        std::string at = file + ": control #" + std::to_string(i + 1);
        if (!c.is_object()) throw Failure(at + ": a control is a JSON object");
        if (!c.contains("id")) throw Failure(at + ": \"id\" is missing");
        const int id = static_cast<int>(Integer(c, "id", 1, 0xFFFF, at));
        if (!c.contains("class")) throw Failure(file + ": control " + std::to_string(id) + ": \"class\" is missing");
        if (!c["class"].is_string()) throw Failure(file + ": control " + std::to_string(id) + ": \"class\" must be text");
        const std::string cls = c["class"].get<std::string>();
        at = file + ": control " + std::to_string(id) + " (" + cls + ")";
        CheckKeys(c, {"id", "class", "style", "exStyle", "caption", "text", "textItem", "help", "rect", "icon", "comment"},
                  at);
        const ControlClass* known = FindClass(cls);
        if (known == nullptr) throw Failure(at + ": unknown class \"" + cls + "\"");
        if (!ids.insert(id).second) throw Failure(at + ": id " + std::to_string(id) + " is used twice");
        if (c.contains("caption") && c.contains("text")) throw Failure(at + ": give \"caption\" or \"text\", not both");
        for (const char* k : {"caption", "text"})
            if (c.contains(k) && !c[k].is_string()) throw Failure(at + ": \"" + k + "\" must be text");
        std::uint32_t style = c.contains("style") ? ParseStyle(c["style"], {Set(kWindowStyles), known->own}, at, "style") : 0;
        c["style"] = style | WS_CHILD | WS_VISIBLE;
        if (c.contains("exStyle")) c["exStyle"] = ParseStyle(c["exStyle"], {Set(kExtendedStyles)}, at, "exStyle");
        const int textItem = c.contains("textItem") ? static_cast<int>(Integer(c, "textItem", 0, 0xFFFF, at)) : 0;
        const int help = c.contains("help") ? static_cast<int>(Integer(c, "help", 0, 0xFFFF, at)) : 0;
        const int icon = c.contains("icon") ? static_cast<int>(Integer(c, "icon", 0, 0xFFFF, at)) : 0;
        const Rect r = ReadRect(c, at, false);
        const bool combo = cls == "ComboBox" || cls == "ComboBoxEx32";
        const std::int64_t shownHeight = combo ? std::min<std::int64_t>(r.h, kClosedComboHeight) : r.h;
        if (r.x + r.w > tables.rect.w || r.y + shownHeight > tables.rect.h)
            throw Failure(at + ": rect [" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
                          std::to_string(r.w) + ", " + std::to_string(r.h) + "] reaches outside the dialog (" +
                          std::to_string(tables.rect.w) + " x " + std::to_string(tables.rect.h) + ")");
        c.erase("comment");
        if (textItem != 0) tables.texts.emplace_back(id, textItem);
        if (help != 0) tables.help.emplace_back(id, help);
        tables.layout.push_back({id, r, icon});
    }
    const std::string compiled = dialog.dump();
    Resource res;
    res.type.number = kRtDialog;
    res.name.number = static_cast<std::uint32_t>(tables.id);
    res.data.assign(compiled.begin(), compiled.end());
    res.origin = file;
    return res;
}

// ---- menus -----------------------------------------------------------------------------------

void CheckMenuItems(json& items, const std::string& where) {
    if (!items.is_array() || items.empty()) throw Failure(where + ": \"items\" must be a list of entries");
    for (std::size_t i = 0; i < items.size(); ++i) {
        json& item = items[i];
        const std::string at = where + ", entry " + std::to_string(i + 1);
        if (!item.is_object()) throw Failure(at + ": an entry is a JSON object");
        CheckKeys(item, {"id", "text", "items", "separator", "checked", "grayed", "comment"}, at);
        item.erase("comment");
        if (item.contains("separator")) {
            if (!item["separator"].is_boolean() || item.size() != 1)
                throw Failure(at + ": a separator is {\"separator\": true} alone");
            continue;
        }
        if (!item.contains("text") || !item["text"].is_string()) throw Failure(at + ": \"text\" is missing");
        for (const char* flag : {"checked", "grayed"})
            if (item.contains(flag) && !item[flag].is_boolean()) throw Failure(at + ": \"" + flag + "\" is true or false");
        if (item.contains("items")) {
            if (item.contains("id")) throw Failure(at + ": a popup has no \"id\"");
            CheckMenuItems(item["items"], at);
        } else {
            if (!item.contains("id")) throw Failure(at + ": \"id\" is missing");
            Integer(item, "id", 1, 0xFFFF, at);
        }
    }
}

Resource CompileMenu(const fs::path& path) {
    const std::string file = path.string();
    json menu = ReadJson(path);
    if (!menu.is_object()) throw Failure(file + ": a menu source is one JSON object");
    CheckKeys(menu, {"id", "items", "comment"}, file);
    if (!menu.contains("id")) throw Failure(file + ": \"id\" is missing");
    const auto id = Integer(menu, "id", 1, 0xFFFF, file);
    menu.erase("comment");
    if (!menu.contains("items")) throw Failure(file + ": menu " + std::to_string(id) + ": \"items\" is missing");
    CheckMenuItems(menu["items"], file + ": menu " + std::to_string(id));
    const std::string compiled = menu.dump();
    Resource res;
    res.type.number = kRtMenu;
    res.name.number = static_cast<std::uint32_t>(id);
    res.data.assign(compiled.begin(), compiled.end());
    res.origin = file;
    return res;
}

// ---- icons and bitmaps -----------------------------------------------------------------------

std::uint32_t Be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t Le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
void PutLe16(std::vector<unsigned char>& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}
void PutLe32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Width and height of an RGBA PNG file.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::vector<unsigned char>& png, const std::string& file) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 33 || !std::equal(kSignature, kSignature + 8, png.begin()) ||
        std::string(png.begin() + 12, png.begin() + 16) != "IHDR")
        throw Failure(file + ": not a PNG file");
    if (png[24] != 8 || png[25] != 6) throw Failure(file + ": icon images are 8-bit RGBA PNG files");
    return {Be32(png.data() + 16), Be32(png.data() + 20)};
}

Resource PackIcon(const Key& name, const fs::path& prefix) {
    std::vector<std::pair<int, std::vector<unsigned char>>> images;
    for (int size : kIconSizes) {
        fs::path file = prefix;
        file += "-" + std::to_string(size) + ".png";
        if (!fs::exists(file)) continue;
        std::vector<unsigned char> png = ReadBytes(file);
        const auto [w, h] = PngSize(png, file.string());
        if (w != static_cast<std::uint32_t>(size) || h != static_cast<std::uint32_t>(size))
            throw Failure(file.string() + ": image is " + std::to_string(w) + " x " + std::to_string(h) + ", not " +
                          std::to_string(size) + " x " + std::to_string(size));
        images.emplace_back(size, std::move(png));
    }
    for (int size : kRequiredIconSizes)
        if (std::none_of(images.begin(), images.end(), [&](const auto& i) { return i.first == size; }))
            throw Failure("icon " + name.Describe() + ": " + prefix.string() + "-" + std::to_string(size) +
                          ".png is missing (every icon has 16, 24, 32 and 48 pixel images)");
    Resource res;
    res.type.number = kRtGroupIcon;
    res.name = name;
    res.origin = prefix.string();
    std::vector<unsigned char>& out = res.data;
    out.assign({'T', 'L', 'X', 'I', 'C', 'O', 'N', '1'});
    PutLe16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(10 + 12 * images.size());
    for (const auto& [size, png] : images) {
        PutLe16(out, static_cast<unsigned>(size));
        PutLe16(out, static_cast<unsigned>(size));
        PutLe32(out, offset);
        PutLe32(out, static_cast<std::uint32_t>(png.size()));
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& image : images) out.insert(out.end(), image.second.begin(), image.second.end());
    return res;
}

// A .bmp file as the platform stores bitmaps: file header, 40-byte information header, colour
// table, uncompressed rows.
Resource CheckBitmap(const Key& name, const fs::path& path) {
    const std::string file = path.string();
    std::vector<unsigned char> b = ReadBytes(path);
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') throw Failure(file + ": not a .bmp file");
    if (Le32(b, 2) != b.size()) throw Failure(file + ": the file header's size is not the file's size");
    if (Le32(b, 14) != 40) throw Failure(file + ": the information header is not the 40-byte one");
    const auto width = static_cast<std::int32_t>(Le32(b, 18));
    const auto height = static_cast<std::int32_t>(Le32(b, 22));
    const unsigned bits = Le16(b, 28);
    if (width <= 0 || height == 0 || width > 32767 || height > 32767 || height < -32767)
        throw Failure(file + ": bad width or height");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw Failure(file + ": " + std::to_string(bits) + " bits per pixel is not a bitmap depth");
    if (Le32(b, 30) != 0) throw Failure(file + ": compressed bitmaps are not used");
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const std::uint32_t offset = Le32(b, 10);
    std::uint64_t colours = bits <= 8 ? Le32(b, 46) : 0;
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    if (offset < 54 + colours * 4 || offset + stride * rows > b.size())
        throw Failure(file + ": the pixel rows do not fit the file");
    Resource res;
    res.type.number = kRtBitmap;
    res.name = name;
    res.data = std::move(b);
    res.origin = file;
    return res;
}

// ---- the resource list -----------------------------------------------------------------------

struct Module {
    std::string name;
    std::vector<Resource> resources;
    std::vector<DialogTables> dialogs;
};

fs::path Resolve(const fs::path& base, const json& v, const std::string& where) {
    if (!v.is_string()) throw Failure(where + ": a file path is text");
    fs::path p = v.get<std::string>();
    return p.is_absolute() ? p : base / p;
}

const json& ListOf(const json& list, const char* key, const std::string& where) {
    static const json kEmpty = json::array();
    if (!list.contains(key)) return kEmpty;
    if (!list[key].is_array()) throw Failure(where + ": \"" + std::string(key) + "\" must be a list");
    return list[key];
}

void ReadList(const fs::path& path, Module& module, int depth) {
    if (depth > 8) throw Failure(path.string() + ": resource lists nest too deeply");
    const std::string file = path.string();
    const json list = ReadJson(path);
    if (!list.is_object()) throw Failure(file + ": a resource list is one JSON object");
    CheckKeys(list, {"module", "dialogs", "menus", "icons", "bitmaps", "data", "lists", "comment"}, file);
    const fs::path base = path.parent_path();
    if (list.contains("module")) {
        if (!list["module"].is_string()) throw Failure(file + ": \"module\" must be text");
        if (module.name.empty()) module.name = list["module"].get<std::string>();
    }
    for (const json& d : ListOf(list, "dialogs", file)) {
        DialogTables tables;
        module.resources.push_back(CompileDialog(Resolve(base, d, file), tables));
        module.dialogs.push_back(std::move(tables));
    }
    for (const json& m : ListOf(list, "menus", file)) module.resources.push_back(CompileMenu(Resolve(base, m, file)));
    for (const json& i : ListOf(list, "icons", file)) {
        if (!i.is_object() || !i.contains("id") || !i.contains("prefix"))
            throw Failure(file + ": an icon is {\"id\": ..., \"prefix\": ...}");
        module.resources.push_back(PackIcon(KeyFrom(i["id"], file), Resolve(base, i["prefix"], file)));
    }
    for (const json& b : ListOf(list, "bitmaps", file)) {
        if (!b.is_object() || !b.contains("id") || !b.contains("file"))
            throw Failure(file + ": a bitmap is {\"id\": ..., \"file\": ...}");
        module.resources.push_back(CheckBitmap(KeyFrom(b["id"], file), Resolve(base, b["file"], file)));
    }
    for (const json& d : ListOf(list, "data", file)) {
        if (!d.is_object() || !d.contains("type") || !d.contains("id") || !d.contains("file"))
            throw Failure(file + ": data is {\"type\": ..., \"id\": ..., \"file\": ...}");
        Resource res;
        res.type = KeyFrom(d["type"], file);
        res.name = KeyFrom(d["id"], file);
        const fs::path data = Resolve(base, d["file"], file);
        res.data = ReadBytes(data);
        res.origin = data.string();
        module.resources.push_back(std::move(res));
    }
    for (const json& l : ListOf(list, "lists", file)) ReadList(Resolve(base, l, file), module, depth + 1);
}

// ---- output ----------------------------------------------------------------------------------

std::string Utf16Literal(const std::string& ascii) { return "u\"" + ascii + "\""; }

std::string Source(const Module& module) {
    std::ostringstream out;
    out << "// Resources of " << module.name << ", written by rescomp. Do not edit.\n"
        << "#include \"platform/resource.h\"\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < module.resources.size(); ++i) {
        const Resource& r = module.resources[i];
        out << "// " << r.origin << "\nalignas(16) const unsigned char kData" << i << "[] = {";
        if (r.data.empty()) out << "0";
        for (std::size_t j = 0; j < r.data.size(); ++j) {
            if (j % 24 == 0) out << "\n";
            out << static_cast<unsigned>(r.data[j]) << ",";
        }
        out << "\n};\n";
    }
    out << "\nconst tlx::res::ResourceEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < module.resources.size(); ++i) {
        const Resource& r = module.resources[i];
        out << "    {" << (r.type.isText ? Utf16Literal(r.type.text) : "nullptr") << ", " << r.type.number << ", "
            << (r.name.isText ? Utf16Literal(r.name.text) : "nullptr") << ", " << r.name.number << ", kData" << i
            << ", " << r.data.size() << "},\n";
    }
    if (module.resources.empty()) out << "    {nullptr, 0, nullptr, 0, nullptr, 0},\n";
    out << "};\n\n} // namespace\n\n"
        << "extern \"C\" const tlx::res::ResourceTable tlx_resource_table = {\n"
        << "    tlx::res::kResourceTableMagic, tlx::res::kResourceTableVersion, kEntries, "
        << module.resources.size() << "};\n";
    return out.str();
}

std::string DialogHeader(const Module& module) {
    std::ostringstream out;
    out << "// Tables of the dialog templates of " << module.name << ", written by rescomp. Do not edit.\n"
        << "#pragma once\n\n#include \"platform/resource_tables.h\"\n\nnamespace tlx::res {\n";
    for (const DialogTables& d : module.dialogs) {
        const std::string n = std::to_string(d.id);
        out << "\n// Dialog " << n << "\n";
        out << "inline constexpr TextEntry kDialog" << n << "Texts[] = {";
        for (const auto& [c, item] : d.texts) out << "{" << c << ", " << item << "}, ";
        out << "{0, 0}};\n";
        out << "inline constexpr TextEntry kDialog" << n << "Help[] = {";
        for (const auto& [c, item] : d.help) out << "{" << c << ", " << item << "}, ";
        out << "{0, 0}};\n";
        if (!d.layout.empty()) {
            out << "inline constexpr LayoutEntry kDialog" << n << "LayoutEntries[] = {\n";
            for (const auto& e : d.layout)
                out << "    {" << e.control << ", " << e.rect.x << ", " << e.rect.y << ", " << e.rect.w << ", "
                    << e.rect.h << ", " << e.icon << "},\n";
            out << "};\n";
        }
        out << "inline constexpr Layout kDialog" << n << "Layout = {" << d.rect.x << ", " << d.rect.y << ", "
            << d.rect.w << ", " << d.rect.h << ", "
            << (d.layout.empty() ? std::string("nullptr") : "kDialog" + n + "LayoutEntries") << ", "
            << d.layout.size() << "};\n";
    }
    out << "\n} // namespace tlx::res\n";
    return out.str();
}

// Writes only when the content changed, so that an unchanged module is not compiled again.
void WriteIfChanged(const fs::path& path, const std::string& content) {
    if (fs::exists(path)) {
        std::vector<unsigned char> old = ReadBytes(path);
        if (std::string(old.begin(), old.end()) == content) return;
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    const fs::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw Failure(temp.string() + ": cannot be written");
    }
    fs::rename(temp, path);
}

int Run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: rescomp <resource list.json> <output.cpp> <output dialogs header>\n";
        return 2;
    }
    Module module;
    ReadList(argv[1], module, 0);
    if (module.name.empty()) throw Failure(std::string(argv[1]) + ": \"module\" is missing");
    // One resource per type and name; a stable order.
    std::stable_sort(module.resources.begin(), module.resources.end(), [](const Resource& a, const Resource& b) {
        if (a.type < b.type || b.type < a.type) return a.type < b.type;
        return a.name < b.name;
    });
    for (std::size_t i = 1; i < module.resources.size(); ++i) {
        const Resource& a = module.resources[i - 1];
        const Resource& b = module.resources[i];
        if (!(a.type < b.type) && !(b.type < a.type) && !(a.name < b.name) && !(b.name < a.name))
            throw Failure(b.origin + ": resource " + b.name.Describe() + " of type " + b.type.Describe() +
                          " is also given by " + a.origin);
    }
    std::sort(module.dialogs.begin(), module.dialogs.end(),
              [](const DialogTables& a, const DialogTables& b) { return a.id < b.id; });
    WriteIfChanged(argv[2], Source(module));
    WriteIfChanged(argv[3], DialogHeader(module));
    return 0;
}

} // namespace
} // namespace rescomp

int main(int argc, char** argv) {
    try {
        return rescomp::Run(argc, argv);
    } catch (const rescomp::Failure& e) {
        std::cerr << "rescomp: " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "rescomp: " << e.what() << "\n";
    }
    return 1;
}
