// The printer's answers as the wait library reads them: the snapshot of one status read (the
// condition record, item 0x0A, and the maintenance record, item 0x0B), the BSCC status record
// built from it, and the outputs of GetSettingStatus decoded from the items the printer keeps.
// No platform and no port here: these parse bytes the printer sent.
#pragma once

#include "vkr57gs/vkr57gs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vkr57gs {

inline constexpr std::uint8_t kItemCondition = 0x0A;
inline constexpr std::uint8_t kItemMaintenance = 0x0B;

// One status read of the printer.
struct Snapshot {
    std::uint8_t status = 0; // the status byte of the last "DBS:" record
    std::optional<std::array<std::uint8_t, 12>> condition; // item 0x0A data
    bool haveMaintenance = false;                           // item 0x0B answered (12 bytes or more)
    std::uint8_t state = 0, operation = 0xFF, step = 0, b0 = 0, b1 = 0, cr = 0, flags = 0, minutes = 0;
    std::vector<std::uint8_t> entries; // (code, flags) pairs, an even count
};

// Maintenance record layout (data bytes of item 0x0B).
inline constexpr std::size_t kMaintenanceHead = 12;
inline constexpr std::uint8_t kCrPrepared = 2, kCrRemoved = 6, kCrDrained = 8, kCrAwaitInsert = 9, kCrFilling = 10;
inline constexpr std::uint8_t kFlagExchangeDone = 0x01, kFlagDischarged = 0x02, kFlagCondition = 0x04,
                              kFlagTankReleased = 0x08;

// The snapshot in an exchange's answer area ("DAT:" records, each followed by a zero byte) and
// the status byte of the last status record; nullopt when neither record is there.
std::optional<Snapshot> ParseSnapshot(std::span<const std::uint8_t> answer, std::uint8_t status);

// Fills a zeroed record from a snapshot (layout in vkr57gs.h).
void FillRecord(const Snapshot& snapshot, BsccStatusRecord& record);

// The printer item a setting code is read from (0 for an unknown code).
std::uint8_t ItemOfSetting(int code);
// Decodes the item's data into GetSettingStatus's output for `code`; false when the data are
// too short or the code unknown (the output is then untouched).
bool DecodeSetting(int code, std::span<const std::uint8_t> data, void* output);
// The 12 registration bytes r0..r11 from the 20 bytes the printer keeps (item 0x13).
bool DecodeRegistration(std::span<const std::uint8_t> data, BYTE* record);

// The data bytes of the answer record of `item` in an answer area, or nullopt.
std::optional<std::span<const std::uint8_t>> ItemData(std::span<const std::uint8_t> answer, std::uint8_t item);

} // namespace vkr57gs
