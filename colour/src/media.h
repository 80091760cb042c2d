// Media classes of the printer: the built-in tables each one uses and its default duty limits.
// Shared by the library and by the table generator, which fits the tables to these limits.
#pragma once

#include <cstdint>

namespace vkr57cc {

struct MediaClassInfo {
    std::uint32_t mediaClass;
    unsigned lut, ucabg, trc;   // table identifiers
    std::uint8_t single[4];     // duty limits, black, cyan, magenta, yellow
    std::uint8_t multi[4];      // multi-ink duty limits, same order
};

// Class 4 has no tables in this library.
inline constexpr MediaClassInfo kMediaClasses[] = {
    {1, 102, 113, 120, {127, 153, 153, 153}, {127, 127, 127, 127}},
    {2, 104, 114, 121, {127, 153, 153, 153}, {102, 102, 102, 102}},
    {5, 108, 116, 123, {127, 127, 127, 127}, {102, 102, 102, 102}},
    {7, 110, 117, 124, {127, 153, 153, 153}, {127, 127, 127, 127}},
    {8, 112, 118, 125, {127, 127, 127, 127}, {127, 127, 127, 127}},
};

// Duty limits of a class without an entry above.
inline constexpr std::uint8_t kOtherSingle[4] = {127, 153, 153, 153};
inline constexpr std::uint8_t kOtherMulti[4] = {127, 127, 127, 127};

// Tables that device flags select whatever the media class.
inline constexpr unsigned kUcabgBlackOnly = 119; // device flag 0x0010
inline constexpr unsigned kTrcRaw = 126;         // device flag 0x0001

inline const MediaClassInfo* FindMediaClass(std::uint32_t mediaClass) {
    for (const MediaClassInfo& m : kMediaClasses)
        if (m.mediaClass == mediaClass) return &m;
    return nullptr;
}

} // namespace vkr57cc
