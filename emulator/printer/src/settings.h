// The settings a TLX-7200K keeps in its own memory: what the setting command's store
// sub-commands (`ESC m`, group 'w') set, kept across jobs and across restarts in one JSON file.
#pragma once

#include "stream/commands.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tlx::printer {

struct Settings {
    std::uint16_t sleepFirst = 4;    // minutes, first timer
    std::uint16_t sleepSecond = 240; // minutes, second timer, 0 = off
    std::array<std::int8_t, 20> registration{}; // head registration bytes as sent
    std::uint16_t registrationPaperClass = 0;
    std::uint8_t s1 = 0x05, s2 = 0x04, s3 = 0x00; // special settings: buzzer on, pre-feed automatic
    std::uint8_t tearOff = 0;                     // 0 tear-off on, 1 off
    std::uint8_t cutStop = 0, cutPosition = 0;
    std::int64_t clockOffsetMinutes = 0; // printer clock minus the host's local time
    std::uint8_t serviceMode = 0;
    std::array<std::int16_t, 3> serviceParameters{}; // by parameter number 0, 1, 2
    bool crInkMode = false;
    std::array<std::uint8_t, 8> reserveArea{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // erased
    std::uint64_t printedPages = 0; // the printer's page counter

    bool operator==(const Settings&) const = default;
};

// The settings as the settings file holds them.
nlohmann::json ToJson(const Settings& settings);

// The settings file: `printer-settings.json` in the emulator's output folder.
class SettingsStore {
public:
    explicit SettingsStore(std::filesystem::path file);

    // Reads the file. A missing file gives the factory settings; a damaged one (not JSON, a
    // value of the wrong type or out of range) is kept beside as `.damaged`, replaced by the
    // factory settings, and described in the result. Nothing on a clean load.
    std::optional<std::string> Load();
    // Writes the file atomically (a temporary file renamed over it); false with `error`.
    bool Save(std::string* error = nullptr) const;

    // Stores what a store sub-command carries. The text says what changed ("sleep timer 5 / 720
    // min"); nothing for sub-commands that store no setting.
    std::optional<std::string> Apply(const stream::SubCommand& sub);

    Settings& Current() { return settings_; }
    const Settings& Current() const { return settings_; }
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
    Settings settings_;
};

// The printer clock runs as the host's local clock (GetLocalTime, so TLX_FIXED_TIME fixes it)
// moved by the offset that the last clock setting left. Texts are yyyyMMddHHmm.
std::string LocalClockDigits();
std::string PrinterClockDigits(const Settings& settings);
// Minutes since 1970-01-01 00:00 of a yyyyMMddHHmm text (nothing for an invalid date), and back.
std::optional<std::int64_t> MinutesOf(const std::string& digits);
std::string DigitsOf(std::int64_t minutes);

} // namespace tlx::printer
