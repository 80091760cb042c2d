// An interface driver whose initialise event fails, for the installer's clean-up test.
#include <cstdint>
extern "C" __attribute__((visibility("default"))) int DrvPrinterEvent(const char16_t*, int, unsigned,
                                                                      std::intptr_t) {
    return -1;
}
