// The control port's lines: any bytes give an answer line and leave a condition that reads back.
#include "condition.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tlx::printer::Condition c;
    std::string line(reinterpret_cast<const char*>(data), size);
    std::string answer = tlx::printer::ControlCommand(line, c);
    if (answer.rfind("ok ", 0) != 0 && answer.rfind("error ", 0) != 0) std::abort();
    tlx::printer::Condition again;
    if (!tlx::printer::ApplyFacts(tlx::printer::Describe(c), false, again, nullptr) || !(again == c)) std::abort();
    (void)tlx::printer::ConditionData(c);
    return 0;
}
