// VKR57UI's own resources: the settings list icons, the what's-this menu, and the basic page's
// template with the tables generated beside it.
#include "picture.h"

#include "VKR57UI_dialogs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>

using tlx::test::ResourceBytes;

namespace {

// The interface library is loaded once for the whole suite and kept in the static module, which
// every test reads its resources from.
class InterfaceResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = LoadLibraryW(tlx::platform::ToUtf16(TLX_INTERFACE_LIBRARY).c_str());
        ASSERT_NE(module, nullptr) << TLX_INTERFACE_LIBRARY;
    }
    static void TearDownTestSuite() {
        if (module != nullptr) FreeLibrary(module);
        module = nullptr;
    }
    // Parsing runs with exceptions off, so bytes that are not JSON give a discarded value, which
    // callers check with is_discarded.
    static nlohmann::json Json(WORD id, LPCWSTR type) {
        const std::vector<unsigned char> bytes = ResourceBytes(module, MAKEINTRESOURCEW(id), type);
        return nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    }
    static HMODULE module;
};
HMODULE InterfaceResources::module = nullptr;

TEST_F(InterfaceResources, SettingsListAndFavouritesIconsAreThere) {
    // The settings list's image order, then the favourites list's icons.
    const int ids[] = {175, 176, 283, 173, 171, 145, 140, 177, 388, 386, 343, 342, 381, 142, 144, 143, 394,
                       291, 296, 298, 299};
    // Whole payloads go into the set, so the final size check fails if any two ids carry
    // byte-identical icon groups.
    std::set<std::vector<unsigned char>> distinct;
    for (int id : ids) {
        SCOPED_TRACE("icon " + std::to_string(id));
        const std::vector<unsigned char> payload = ResourceBytes(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_GROUP_ICON);
        // ReadIconGroup is given room for 16 entries, and the loop caps at 16 as well, so a larger
        // count never reads past the array.
        tlx::res::IconImage images[16];
        std::size_t count = 0;
        ASSERT_TRUE(tlx::res::ReadIconGroup(payload.data(), payload.size(), images, 16, &count));
        std::set<unsigned> sizes;
        for (std::size_t i = 0; i < count && i < 16; ++i) {
            const tlx::test::PngHeader h = tlx::test::ReadPngHeader(images[i].png, images[i].size);
            EXPECT_EQ(h.width, images[i].width);
            // PNG colour type 6 is truecolour with alpha, and each image's header width must match
            // the width its group entry records.
            EXPECT_EQ(h.colourType, 6);
            sizes.insert(h.width);
        }
        // Each icon must include the 16, 24, 32 and 48 pixel sizes, though further sizes are
        // allowed.
        for (unsigned s : {16u, 24u, 32u, 48u}) EXPECT_TRUE(sizes.count(s)) << s;
        distinct.insert(payload);
    }
    EXPECT_EQ(distinct.size(), std::size(ids));
}

TEST_F(InterfaceResources, WhatsThisMenuHasOnePopupWithItsCommand) {
    const nlohmann::json menu = Json(391, RT_MENU);
    ASSERT_FALSE(menu.is_discarded());
    EXPECT_EQ(menu["id"], 391);
    ASSERT_EQ(menu["items"].size(), 1u);
    // The menu has one top-level item, and the items under it form the popup checked below.
    const nlohmann::json& popup = menu["items"][0]["items"];
    ASSERT_EQ(popup.size(), 1u);
    EXPECT_EQ(popup[0]["id"], 40002);
    EXPECT_EQ(popup[0]["text"], "What's This?");
}

// The compiled template and the generated tables tell the same story.
TEST_F(InterfaceResources, BasicPageTemplateMatchesItsTables) {
    const nlohmann::json dialog = Json(107, RT_DIALOG);
    ASSERT_FALSE(dialog.is_discarded());
    EXPECT_TRUE(dialog["style"].is_number());
    const nlohmann::json& controls = dialog["controls"];
    const tlx::res::Layout& layout = tlx::res::kDialog107Layout;
    EXPECT_EQ(dialog["rect"], nlohmann::json({layout.x, layout.y, layout.width, layout.height}));
    ASSERT_EQ(controls.size(), layout.count);
    // texts and help advance separately, because only controls with a nonzero textItem or help
    // have an entry in those tables, listed in control order.
    std::size_t texts = 0, help = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const nlohmann::json& c = controls[i];
        const tlx::res::LayoutEntry& e = layout.entries[i];
        SCOPED_TRACE("control " + std::to_string(e.control));
        EXPECT_EQ(c["id"], e.control);
        EXPECT_EQ(c["rect"], nlohmann::json({e.x, e.y, e.width, e.height}));
        EXPECT_EQ(c.value("icon", 0), e.icon);
        const std::uint32_t style = c["style"];
        // 0x50000000 is WS_CHILD (0x40000000) plus WS_VISIBLE (0x10000000), and both bits must be
        // set.
        EXPECT_EQ(style & 0x50000000u, 0x50000000u) << "WS_CHILD | WS_VISIBLE";
        if (c.value("textItem", 0) != 0) {
            EXPECT_EQ(tlx::res::kDialog107Texts[texts].control, e.control);
            EXPECT_EQ(tlx::res::kDialog107Texts[texts].item, c["textItem"]);
            ++texts;
        }
        if (c.value("help", 0) != 0) {
            EXPECT_EQ(tlx::res::kDialog107Help[help].control, e.control);
            EXPECT_EQ(tlx::res::kDialog107Help[help].item, c["help"]);
            ++help;
        }
    }
    // Both tables end with an entry whose control is 0, so the counters must land exactly on that
    // terminator; a spare or missing table row fails here.
    EXPECT_EQ(tlx::res::kDialog107Texts[texts].control, 0);
    EXPECT_EQ(tlx::res::kDialog107Help[help].control, 0);
}

} // namespace
