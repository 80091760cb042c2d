// The error row of an error diffusion, updated in place while a line is visited.
//
// A row holds, for every pixel j of the line, the error that pixel j of the next processed line
// receives from above; the value for pixel j lives in slot j + 2. A visited pixel x sends three
// shares to the next line: below (x), one step back and two steps back along the direction of
// visit. Pixel x - 2 dir is complete once x has sent its share, and its old value (slot x - 2 dir
// + 2) has already been read, so it is written there at once. Slots 0, 1, w + 2 and w + 3 take
// only the shares aimed outside the line. The cursor also keeps the carry to the next pixel and
// the remainders of the last two pixels.
#pragma once

#include <cstdint>

namespace vkr57cc {

class ErrorRow {
public:
    ErrorRow(std::int32_t* row, int dir) : row_(row + 2), dir_(dir) {}

    // The error from the previous line for pixel x.
    std::int32_t Above(int x) const { return row_[x]; }

    // Records the shares of pixel x for the next line.
    void Spread(int x, std::int32_t below, std::int32_t back1, std::int32_t back2) {
        row_[x - 2 * dir_] = pendB_ + back2;
        pendB_ = pendA_ + back1;
        pendA_ = below;
    }

    // Writes the last two pending values after the last visited pixel xl.
    void Finish(int xl) {
        row_[xl] = pendA_;
        row_[xl - dir_] = pendB_;
    }

    // Remainder carried to the pixel two steps ahead.
    std::int32_t TwoBack() const { return r2_; }
    void PushRemainder(std::int32_t r) {
        r2_ = r1_;
        r1_ = r;
    }

    std::int32_t carry = 0;

private:
    std::int32_t* row_;
    int dir_;
    std::int32_t pendA_ = 0; // pixel x - dir: its own share below so far
    std::int32_t pendB_ = 0; // pixel x - 2 dir: all but the share from x
    std::int32_t r1_ = 0;
    std::int32_t r2_ = 0;
};

// Remainder of an error after whole levels: v - 4096 trunc(v / 4096), with the sign of v.
inline std::int32_t FixRemainder(std::int32_t v) { return v % 4096; }

// Table index of an error value.
inline int ErrIndex(std::int32_t v) { return (v >> 12) & 255; }

} // namespace vkr57cc
