// The printer's command templates as the installed device information file holds them: the
// bytes that the escape getters copy before appending a command's parameters. The decoder
// recognises commands by these bytes, so a stream is read by the same model data that wrote it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tlx::stream {

// Item ranges of the two template sections.
inline constexpr std::uint16_t kFirstCommandId = 6000;
inline constexpr std::uint16_t kLastCommandId = 6041;
inline constexpr std::uint16_t kFirstSettingId = 7000;
inline constexpr std::uint16_t kLastSettingId = 7026;

class Templates {
public:
    // Bytes of a template item; empty when the file has no such item (or an id out of range).
    std::span<const std::uint8_t> Bytes(std::uint16_t id) const;
    void Set(std::uint16_t id, std::vector<std::uint8_t> bytes);

    // The templates every decode depends on are there: the job header, the page set-up, the
    // raster commands, the skips, the block size, the end commands and the setting command.
    bool Usable() const;

private:
    std::vector<std::uint8_t>& Slot(std::uint16_t id);
    std::vector<std::vector<std::uint8_t>> commands_ =
        std::vector<std::vector<std::uint8_t>>(kLastCommandId - kFirstCommandId + 1);
    std::vector<std::vector<std::uint8_t>> settings_ =
        std::vector<std::vector<std::uint8_t>>(kLastSettingId - kFirstSettingId + 1);
};

// Reads every template of the installed device information file through VKR57DI (the file beside
// the loaded VKR57DI.dll). Nothing when the file cannot be mapped or lacks the templates the
// decoder needs; `error` then says why.
std::optional<Templates> LoadInstalledTemplates(std::string* error = nullptr);

} // namespace tlx::stream
