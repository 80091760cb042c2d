// Reading the command templates from the installed device information file.
#include "stream/templates.h"

#include "common/devmode.h"
#include "vkr57di.h"

#include <initializer_list>

namespace tlx::stream {

// Chooses storage by range alone: ids from kFirstSettingId up go to settings_, all others to
// commands_. It checks nothing else, so the id must lie in one of the two ranges; Set makes sure
// of this before calling it.
std::vector<std::uint8_t>& Templates::Slot(std::uint16_t id) {
    if (id >= kFirstSettingId) return settings_[id - kFirstSettingId];
    return commands_[id - kFirstCommandId];
}

// Unlike Slot, this checks both ranges. Any other id yields an empty span, which Usable counts as
// a missing template.
std::span<const std::uint8_t> Templates::Bytes(std::uint16_t id) const {
    if (id >= kFirstCommandId && id <= kLastCommandId) return commands_[id - kFirstCommandId];
    if (id >= kFirstSettingId && id <= kLastSettingId) return settings_[id - kFirstSettingId];
    return {};
}

void Templates::Set(std::uint16_t id, std::vector<std::uint8_t> bytes) {
    if ((id >= kFirstCommandId && id <= kLastCommandId) || (id >= kFirstSettingId && id <= kLastSettingId))
        Slot(id) = std::move(bytes);
}

bool Templates::Usable() const {
    // Job header, skips, block sizes, raster data, end commands, page set-up, copies, setting
    // command: each at least ESC and its letter.
    for (std::uint16_t id : {6000, 6003, 6004, 6005, 6006, 6010, 6011, 6012, 6013, 6014, 6017, 6020, 6024})
        if (Bytes(id).size() < 2) return false;
    return true;
}

// On failure this returns nullopt and, when error is not null, writes a reason. A file that maps
// but lacks a template Usable needs is refused the same way.
std::optional<Templates> LoadInstalledTemplates(std::string* error) {
    constexpr DWORD kSections = DIFM_COMMANDS | DIFM_SETTING_TEMPLATES;
    HDIFM h = DifmMapper(kSections, kModelName);
    if (h == nullptr) {
        if (error) *error = "cannot read the device information file beside VKR57DI.dll";
        return std::nullopt;
    }
    Templates t;
    std::uint8_t buffer[256];
    auto load = [&](std::uint16_t first, std::uint16_t last) {
        // A 32-bit counter keeps id <= last finite even if last were 0xFFFF, where a 16-bit
        // counter would wrap to 0.
        for (std::uint32_t id = first; id <= last; ++id) {
            DWORD n = DifmLoadDefValues(h, static_cast<WORD>(id), buffer, sizeof buffer);
            t.Set(static_cast<std::uint16_t>(id), std::vector<std::uint8_t>(buffer, buffer + n));
        }
    };
    load(kFirstCommandId, kLastCommandId);
    load(kFirstSettingId, kLastSettingId);
    // The mapping is released after both ranges are read and before the check, so neither later
    // return keeps it open.
    DifmUnMapper(kSections, h);
    if (!t.Usable()) {
        if (error) *error = "the device information file lacks command templates";
        return std::nullopt;
    }
    return t;
}

} // namespace tlx::stream
