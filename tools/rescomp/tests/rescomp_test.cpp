// The resource compiler run as the build runs it: broken sources stop it with a message that
// names the file and the control; good ones give the dialog tables.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// status is the compiler's exit code, or -1 when popen failed or the process did not exit
// normally. output holds stdout and stderr merged.
struct Result {
    int status;
    std::string output;
};

class Compiler : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test runs apart, and the test name keeps tests within
        // one run apart.
        dir = fs::temp_directory_path() / ("rescomp_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Stale files from an earlier run with the same pid and name are cleared, since
        // BrokenDialog asserts that out.cpp is absent.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Creates parent directories so names such as dialogs/900.json work. The full path it returns
    // is what error messages are matched against.
    fs::path Write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Unlike Write, this creates no parent directories, so name must be a plain file name in dir.
    void WriteBytes(const std::string& name, const std::vector<unsigned char>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    }
    Result Run(const std::string& list) {
        Write("list.json", list);
        // The three arguments are the list, the generated source and the generated dialog header.
        // 2>&1 lets the test match error messages from output.
        const std::string command = std::string(TLX_RESCOMP) + " " + (dir / "list.json").string() + " " +
                                    (dir / "out.cpp").string() + " " + (dir / "out_dialogs.h").string() + " 2>&1";
        Result r{-1, {}};
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return r;
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) r.output += buffer.data();
        const int status = pclose(pipe);
        // A crash or signal gives -1, which can never pass an expected 0 or 1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir / name);
        // A missing file gives an empty string, so later find checks fail instead of throwing.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

// A dialog of 300 x 200 with the given controls.
std::string Dialog(const std::string& controls, const std::string& head = "\"id\": 900, \"style\": \"DS_CONTROL|WS_CHILD\"") {
    // The 300 x 200 size is what the edge checks in the broken cases measure against.
    return "{ " + head + ", \"rect\": [0, 0, 300, 200], \"controls\": [" + controls + "] }";
}

// what becomes the instance's test name, so each value must be unique and usable as a gtest name.
struct Broken {
    const char* what;
    std::string source;
    std::string message; // part of the message, after the file name
};

class BrokenDialog : public Compiler, public ::testing::WithParamInterface<Broken> {};

// Every case is written as dialogs/900.json. The message must follow "rescomp: <full path>: ", and
// a failed run must leave no out.cpp behind.
TEST_P(BrokenDialog, StopsWithAMessageNamingFileAndControl) {
    const Broken& c = GetParam();
    const fs::path source = Write("dialogs/900.json", c.source);
    const Result r = Run("{\"module\": \"T\", \"dialogs\": [\"dialogs/900.json\"]}");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("rescomp: " + source.string() + ": " + c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
}

// A valid control, id 10, that fits inside the dialog. It is reused wherever a case needs a
// harmless control.
const char* kStatic = R"({ "id": 10, "class": "Static", "style": "SS_LEFT", "rect": [10, 10, 100, 16] })";

// Worked edges: 250 + 60 = 310 passes the width 300, and 150 + 60 = 210 passes the height 200. The
// closed ComboBox at 190 + 120 = 310 is refused, while the drop-down combo in the good dialog
// below is accepted at 180 + 200. Control rects allow 0, but a dialog's rect needs 1 or more. An
// id outside range is reported by position ("#1") rather than by id.
INSTANTIATE_TEST_SUITE_P(
    Sources, BrokenDialog,
    ::testing::Values(
        Broken{"unknown_class", Dialog(R"({ "id": 11, "class": "Slider", "rect": [0, 0, 10, 10] })"),
               "control 11 (Slider): unknown class \"Slider\""},
        Broken{"misspelt_style",
               Dialog(R"({ "id": 12, "class": "ComboBox", "style": "CBS_DROPDOWNLST|WS_TABSTOP", "rect": [0, 0, 10, 10] })"),
               "control 12 (ComboBox): unknown style name \"CBS_DROPDOWNLST\""},
        Broken{"style_of_another_class",
               Dialog(R"({ "id": 13, "class": "Edit", "style": "BS_AUTOCHECKBOX", "rect": [0, 0, 10, 10] })"),
               "control 13 (Edit): unknown style name \"BS_AUTOCHECKBOX\""},
        Broken{"control_style_on_dialog", Dialog(kStatic, "\"id\": 900, \"style\": \"DS_CONTROL|SS_LEFT\""),
               "dialog 900: unknown style name \"SS_LEFT\""},
        Broken{"unknown_extended_style",
               Dialog(R"({ "id": 14, "class": "Static", "exStyle": "WS_EX_SHADOW", "rect": [0, 0, 10, 10] })"),
               "control 14 (Static): unknown exStyle name \"WS_EX_SHADOW\""},
        Broken{"id_used_twice", Dialog(std::string(kStatic) + ", " + R"({ "id": 10, "class": "Edit", "rect": [0, 40, 50, 20] })"),
               "control 10 (Edit): id 10 is used twice"},
        Broken{"right_edge_outside",
               Dialog(R"({ "id": 15, "class": "Button", "style": "BS_PUSHBUTTON", "rect": [250, 10, 60, 20] })"),
               "control 15 (Button): rect [250, 10, 60, 20] reaches outside the dialog (300 x 200)"},
        Broken{"bottom_edge_outside", Dialog(R"({ "id": 16, "class": "ListBox", "rect": [0, 150, 60, 60] })"),
               "control 16 (ListBox): rect [0, 150, 60, 60] reaches outside the dialog"},
        Broken{"closed_combo_outside", Dialog(R"({ "id": 17, "class": "ComboBox", "rect": [0, 190, 60, 120] })"),
               "control 17 (ComboBox): rect [0, 190, 60, 120] reaches outside the dialog"},
        Broken{"negative_rect", Dialog(R"({ "id": 18, "class": "Static", "rect": [-1, 0, 10, 10] })"),
               "control 18 (Static): \"rect\" value -1 is outside 0..32767"},
        Broken{"id_out_of_range", Dialog(R"({ "id": 70000, "class": "Static", "rect": [0, 0, 10, 10] })"),
               "control #1: \"id\" 70000 is outside 1..65535"},
        Broken{"text_item_out_of_range",
               Dialog(R"({ "id": 19, "class": "Static", "textItem": 65536, "rect": [0, 0, 10, 10] })"),
               "control 19 (Static): \"textItem\" 65536 is outside 0..65535"},
        Broken{"text_item_not_a_number",
               Dialog(R"({ "id": 20, "class": "Static", "textItem": "4329", "rect": [0, 0, 10, 10] })"),
               "control 20 (Static): \"textItem\" must be a whole number"},
        Broken{"misspelt_key", Dialog(R"({ "id": 21, "class": "Static", "textitem": 4329, "rect": [0, 0, 10, 10] })"),
               "control 21 (Static): unknown key \"textitem\""},
        Broken{"missing_rect", Dialog(R"({ "id": 22, "class": "Static" })"), "control 22 (Static): \"rect\" is missing"},
        Broken{"dialog_without_size", R"({ "id": 900, "rect": [0, 0, 0, 100], "controls": [] })",
               "dialog 900: \"rect\" value 0 is outside 1..32767"},
        Broken{"not_json", "{ \"id\": 900, ", "not valid JSON"}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.what); });

// Only nonzero textItems reach the Texts table, so control 12's 0 is left out. The Help table
// lists controls in order. Each table ends with {0, 0}. Control 12's layout entry carries its icon
// after the rect, and a numeric style is accepted.
TEST_F(Compiler, GoodDialogGivesItsTablesAndAcceptsAnOpenComboListBelowTheDialog) {
    Write("d/901.json", R"({ "id": 901, "style": "DS_CONTROL|WS_CHILD", "rect": [0, 0, 300, 200], "controls": [
        { "id": 10, "class": "Static", "style": "SS_LEFT", "textItem": 4329, "rect": [10, 10, 100, 16], "comment": "label" },
        { "id": 11, "class": "ComboBoxEx32", "style": "CBS_DROPDOWNLIST|WS_VSCROLL", "help": 5006, "rect": [10, 180, 120, 200] },
        { "id": 12, "class": "Button", "style": 11, "help": 4995, "textItem": 0, "rect": [150, 10, 140, 100], "icon": 151 } ] })");
    // 900 is listed after 901, yet its tables must come first in the header.
    Write("d/900.json", Dialog(kStatic));
    const Result r = Run(R"({"module": "T", "dialogs": ["d/901.json", "d/900.json"]})");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string header = Read("out_dialogs.h");
    EXPECT_NE(header.find("kDialog901Texts[] = {{10, 4329}, {0, 0}};"), std::string::npos) << header;
    EXPECT_NE(header.find("kDialog901Help[] = {{11, 5006}, {12, 4995}, {0, 0}};"), std::string::npos) << header;
    EXPECT_NE(header.find("{12, 150, 10, 140, 100, 151},"), std::string::npos) << header;
    EXPECT_NE(header.find("kDialog901Layout = {0, 0, 300, 200, kDialog901LayoutEntries, 3};"), std::string::npos);
    // Templates in id order.
    EXPECT_LT(header.find("kDialog900Texts"), header.find("kDialog901Texts"));
    EXPECT_NE(Read("out.cpp").find("tlx_resource_table"), std::string::npos);
}

TEST_F(Compiler, DialogWithoutControlsHasAnEmptyLayout) {
    // With no controls key, the layout has a null entry pointer and a count of 0.
    Write("d/5.json", R"({ "id": 5, "rect": [0, 0, 100, 50] })");
    ASSERT_EQ(Run(R"({"module": "T", "dialogs": ["d/5.json"]})").status, 0);
    EXPECT_NE(Read("out_dialogs.h").find("kDialog5Layout = {0, 0, 100, 50, nullptr, 0};"), std::string::npos);
}

TEST_F(Compiler, SameResourceTwiceIsRefused) {
    // Both files give dialog id 900, so the second is refused with a message naming the id and
    // type.
    Write("a.json", Dialog(kStatic));
    Write("b.json", Dialog(kStatic));
    const Result r = Run(R"({"module": "T", "dialogs": ["a.json", "b.json"]})");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("resource 900 of type 5 is also given by"), std::string::npos) << r.output;
}

TEST_F(Compiler, MenuEntriesAreChecked) {
    // The top-level entry has sub-items and no id and is accepted in the second run; only its leaf
    // without an id is refused. The path in the message counts entries from 1.
    Write("m.json", R"({ "id": 391, "items": [ { "text": "", "items": [ { "text": "What's This?" } ] } ] })");
    Result r = Run(R"({"module": "T", "menus": ["m.json"]})");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("menu 391, entry 1, entry 1: \"id\" is missing"), std::string::npos) << r.output;
    Write("m.json", R"({ "id": 391, "items": [ { "text": "", "items": [ { "id": 40002, "text": "What's This?" } ] } ] })");
    r = Run(R"({"module": "T", "menus": ["m.json"]})");
    EXPECT_EQ(r.status, 0) << r.output;
}

// The start of a PNG file: signature and header chunk (the compiler reads no further).
std::vector<unsigned char> PngHead(unsigned size, unsigned char colourType) {
    // Signature, then the header chunk's length of 13 and its type.
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width then height, each written big-endian in 32 bits with the top two bytes zero, so size
    // must stay below 65536.
    for (unsigned v : {size, size}) {
        b.push_back(0);
        b.push_back(0);
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v));
    }
    // The remaining bytes are bit depth 8, the colour type, zero compression, filter and interlace
    // bytes, and a CRC left as zeros.
    b.insert(b.end(), {8, colourType, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

TEST_F(Compiler, IconsNeedEveryRequiredSizeAsRgbaImages) {
    // Files are named prefix-size.png. Colour type 6 is RGBA; 24 is left missing on purpose so the
    // first run fails.
    for (unsigned s : {16u, 32u, 48u}) WriteBytes("i-" + std::to_string(s) + ".png", PngHead(s, 6));
    const std::string list = R"({"module": "T", "icons": [{"id": 175, "prefix": "i"}]})";
    Result r = Run(list);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("icon 175: " + (dir / "i").string() + "-24.png is missing"), std::string::npos) << r.output;

    WriteBytes("i-24.png", PngHead(32, 6));
    r = Run(list);
    EXPECT_NE(r.output.find("i-24.png: image is 32 x 32, not 24 x 24"), std::string::npos) << r.output;

    // Colour type 3 is palette-indexed, which the compiler refuses even at the right size.
    WriteBytes("i-24.png", PngHead(24, 3));
    r = Run(list);
    EXPECT_NE(r.output.find("i-24.png: icon images are 8-bit RGBA PNG files"), std::string::npos) << r.output;

    WriteBytes("i-24.png", PngHead(24, 6));
    r = Run(list);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(Compiler, BitmapWhoseRowsDoNotFitIsRefused) {
    // 54 is the 14-byte file header plus the 40-byte info header. 1024 is 256 palette entries of 4
    // bytes. 4 * 4 is four 8-bit rows of 4 pixels, each already a multiple of 4 bytes.
    std::vector<unsigned char> bmp(54 + 1024 + 4 * 4, 0);
    const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    // Little-endian header fields: file size at 2, pixel offset at 10, info header size at 14,
    // width at 18, height at 22, planes at 26 and bits per pixel at 28.
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    bmp[26] = 1;
    bmp[28] = 8;
    WriteBytes("b.bmp", bmp);
    const std::string list = R"({"module": "T", "bitmaps": [{"id": 211, "file": "b.bmp"}]})";
    EXPECT_EQ(Run(list).status, 0);
    // Height 5 needs 20 bytes of pixel rows, but only 16 follow the offset.
    put32(22, 5); // one row more than the file holds
    WriteBytes("b.bmp", bmp);
    const Result r = Run(list);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("b.bmp: the pixel rows do not fit the file"), std::string::npos) << r.output;
}

} // namespace
