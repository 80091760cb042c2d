// Head position adjustment: the arithmetic of the readings and the registration record, and the
// two step-by-step dialogs (templates 5110 and 5111) that print the pattern, collect the readings
// and send the new record.
#pragma once

#include "platform/windef.h"
#include "sheet.h"

#include <array>
#include <cstdint>

namespace vkr57ui::headadjust {

using Registration = std::array<std::int8_t, 12>;

struct Range {
    int low = 0;
    int high = 0;
};

// Wide mode: a byte of the record outside its normal limit (r0..r3 and r6..r9 in the adjustment
// dialog, r0..r3 in the detail dialog).
VKR57UI_INTERNAL bool NeedsWideMode(const Registration& r, bool detail) noexcept;

// The readings of the adjustment dialog, in table order.
enum Reading { A2, B2, A3, B3, A4, A4p, B4, B4p, kReadingCount };
// Limits of a reading given the record and the readings it depends on (A2, B2, A3, B3).
VKR57UI_INTERNAL Range AdjustmentLimits(Reading reading, const Registration& r, const int values[kReadingCount],
                                        bool wide) noexcept;
// The initial value of a reading: 0 when within the limits, else the limit nearest to 0.
VKR57UI_INTERNAL int InitialValue(Range range) noexcept;
// The record after sending the adjustment dialog's readings.
VKR57UI_INTERNAL Registration ApplyAdjustment(const Registration& r, const int values[kReadingCount], bool wide) noexcept;

// Mean of three readings rounded half away from zero.
VKR57UI_INTERNAL int RoundedMean(int x, int y, int z) noexcept;
// Limits of the detail dialog's rows 1..3 (m1 the rounded mean of row 1).
VKR57UI_INTERNAL Range DetailLimits(int row, const Registration& r, int m1, bool wide) noexcept;
// The record after sending the detail dialog's three row means.
VKR57UI_INTERNAL Registration ApplyDetail(const Registration& r, int m1, int m2, int m3) noexcept;

// The paper class (4, 5 or 6) of a private device mode's current paper.
VKR57UI_INTERNAL std::uint8_t PaperClassOf(const std::uint8_t* devMode) noexcept;

} // namespace vkr57ui::headadjust
