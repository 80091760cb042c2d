// What each command template item is: the getter family that emits it and the bytes the getter
// writes over the template. The template bytes themselves come from the device information file.
#pragma once

#include "stream/templates.h"

#include <cstddef>
#include <cstdint>

namespace tlx::stream {

enum class Family {
    JobHeader,    // 6000
    NoOperation,  // reserved ids
    BlankLines,   // 6003
    BlockSize,    // 6004-6009
    RasterShort,  // 6010
    RasterLong,   // 6011
    EmptyBlocks,  // 6012
    End,          // 6013, 6014
    PageSetup,    // 6017
    Copies,       // 6020
    Compression,  // 6021, 6022
    Setting,      // 6024
    InternalPage, // 6025-6028, 6036, 6037
    Control,      // 6029-6035, 6038-6041
};

inline Family FamilyOf(std::uint16_t id) {
    switch (id) {
    case 6000: return Family::JobHeader;
    case 6003: return Family::BlankLines;
    case 6004: case 6005: case 6006: case 6007: case 6008: case 6009: return Family::BlockSize;
    case 6010: return Family::RasterShort;
    case 6011: return Family::RasterLong;
    case 6012: return Family::EmptyBlocks;
    case 6013: case 6014: return Family::End;
    case 6017: return Family::PageSetup;
    case 6020: return Family::Copies;
    case 6021: case 6022: return Family::Compression;
    case 6024: return Family::Setting;
    case 6025: case 6026: case 6027: case 6028: case 6036: case 6037: return Family::InternalPage;
    case 6029: case 6030: case 6031: case 6032: case 6033: case 6034: case 6035:
    case 6038: case 6039: case 6040: case 6041: return Family::Control;
    default: return Family::NoOperation;
    }
}

// Template bytes that the getter replaces: the job kind of the job header, the level of the end
// commands.
inline bool OverwrittenByGetter(std::uint16_t id, std::size_t index) {
    if (id == 6000) return index == 4;
    if (id == 6013 || id == 6014) return index == 4 || index == 5;
    return false;
}

// The bytes that decide how a command is framed: ESC, the letter of the long raster data command
// (32-bit length) and the letter of the setting command (counted sub-commands).
struct Letters {
    std::uint8_t esc = 0, longRaster = 0, setting = 0;
};

inline Letters FramingLetters(const Templates& t) {
    auto at = [&](std::uint16_t id, std::size_t i) -> std::uint8_t {
        auto b = t.Bytes(id);
        return i < b.size() ? b[i] : 0;
    };
    return {at(6000, 0), at(6011, 1), at(6024, 1)};
}

} // namespace tlx::stream
