// The settings list: the settings of one private device mode shown as rows of label and value,
// each with a small icon. The settings-information dialog, the favourites editor and the receipt
// colour registration show it; the settings-information dialog also copies the same settings to
// the clipboard as text.
#pragma once

#include "platform/windef.h"
#include "sheet.h"
#include "vkr57di.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vkr57ui {

// Text items of the settings list.
namespace settings_text {
inline constexpr WORD kHeaderLabel = 4993;
inline constexpr WORD kHeaderValue = 4994;
inline constexpr WORD kYes = 4905;
inline constexpr WORD kNo = 4906;
inline constexpr WORD kNotApplicable = 5292;          // list
inline constexpr WORD kBalanceFormat = 5294;          // list
inline constexpr WORD kClipboardNotApplicable = 5317; // clipboard text
inline constexpr WORD kClipboardBalanceFormat = 5318; // clipboard text
inline constexpr WORD kLevelSeparator = 4957;
inline constexpr WORD kDriverLabel = 4687;
inline constexpr WORD kTitle = 4337;
} // namespace settings_text

// The 17 icons of the list, by image index (icon resource ids of VKR57UI).
inline constexpr int kSettingsIconIds[17] = {175, 176, 283, 173, 171, 145, 140, 177, 388,
                                             386, 343, 342, 381, 142, 144, 143, 394};
inline constexpr int kSettingsIconCount = 17;

// One row: the label's text item, the label, the value and the image index of its icon.
struct SettingsRow {
    WORD labelId = 0;
    std::u16string label;
    std::u16string value;
    int icon = 16;
};

// Where the words of the rows come from: text items, the names of the colour-morphing and gamma
// lists of the device information file, and the names of the printer's media.
class SettingsWords {
  public:
    virtual ~SettingsWords() = default;
    virtual std::u16string Text(WORD id) = 0;
    // Entry `index` of the first colour-morphing list, or of the second when `second`; empty
    // when the list has no such entry.
    virtual std::u16string ColourModeName(bool second, DWORD index) = 0;
    // Entry `index` (from 0) of the gamma list; empty when there is none.
    virtual std::u16string GammaName(std::int64_t index) = 0;
    // Name of the media record whose key is `key`; empty when none matches or the list cannot
    // be read.
    virtual std::u16string MediaName(DWORD key) = 0;
};

// The words of a device information file and a printer's media list. Each list is read when it
// is asked for and freed afterwards.
class VKR57UI_INTERNAL DifSettingsWords final : public SettingsWords {
  public:
    DifSettingsWords(HDIFM dif, HANDLE printer) : dif_(dif), printer_(printer) {}
    std::u16string Text(WORD id) override;
    std::u16string ColourModeName(bool second, DWORD index) override;
    std::u16string GammaName(std::int64_t index) override;
    std::u16string MediaName(DWORD key) override;

  private:
    HDIFM dif_;
    HANDLE printer_;
};

// The list shows a few values in its own words; the clipboard text words them slightly apart
// (its own "not applicable" and balance format, the level separator in front of the level).
enum class SettingsWording { List, Clipboard };

// The rows of a device mode (1384 bytes), in list order. `scalingRow` adds the scaling row
// (26 rows instead of 25).
VKR57UI_INTERNAL std::vector<SettingsRow>
BuildSettingsRows(const std::uint8_t* devMode, bool scalingRow, SettingsWords& words,
                  SettingsWording wording = SettingsWording::List);

// The clipboard text of the settings-information dialog, UTF-16: the driver and printer line
// (a printer name "\\server\name" is written "server\name"), a rule, the settings (no scaling
// row), a rule and the driver's model and version.
VKR57UI_INTERNAL std::u16string BuildSettingsClipboardText(const std::uint8_t* devMode,
                                                           std::u16string_view driverName,
                                                           std::u16string_view printerName,
                                                           SettingsWords& words);

// Fills the list view `listId` of `dialog` with the rows of `devMode`. With `fill` 1 the list
// is built from scratch: items deleted, the 17 icons of `module` in a new small image list, grid
// lines and full-row selection, two columns, then the rows inserted. With `fill` 0 only the texts
// of the rows that are already there are overwritten, row by row; pass the same
// `scalingAllowed` as the fill did.
VKR57UI_INTERNAL void FillSettingsList(HMODULE module, HWND dialog, DWORD scalingAllowed,
                                       int listId, const std::uint8_t* devMode, HDIFM dif,
                                       HANDLE printer, int fill) noexcept;

// `format` with each "%d" replaced in turn by the next of `numbers` (signed decimal; nothing once
// they run out); "%%" is a percent sign and any other "%" stays as it is. Formats come from the
// device information file, so nothing else is interpreted.
VKR57UI_INTERNAL std::u16string FormatNumbers(std::u16string_view format,
                                              std::initializer_list<std::int32_t> numbers);

} // namespace vkr57ui
