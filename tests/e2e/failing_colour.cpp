// A colour library for tests, installed as VKR57CC.dll in a driver directory of its own: it
// hands every call to the real VKR57CC.dll and fails the line conversion once
// TLX_E2E_COLOUR_LINES lines were converted (never when the variable is missing). When
// TLX_E2E_COLOUR_COUNT names a file, the number of lines converted is written there when the
// library is unloaded.
#include "vkr57cc.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Real {
    void* module = dlopen(TLX_REAL_COLOUR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    PFN_MCC4Init init = module ? reinterpret_cast<PFN_MCC4Init>(dlsym(module, "MCC4Init")) : nullptr;
    PFN_MCC4Reset reset = module ? reinterpret_cast<PFN_MCC4Reset>(dlsym(module, "MCC4Reset")) : nullptr;
    PFN_MCC4Execution execution = module ? reinterpret_cast<PFN_MCC4Execution>(dlsym(module, "MCC4Execution")) : nullptr;
    PFN_MCC4Close close = module ? reinterpret_cast<PFN_MCC4Close>(dlsym(module, "MCC4Close")) : nullptr;
    PFN_MCC4Preview preview = module ? reinterpret_cast<PFN_MCC4Preview>(dlsym(module, "MCC4Preview")) : nullptr;
    long limit = std::getenv("TLX_E2E_COLOUR_LINES") ? std::atol(std::getenv("TLX_E2E_COLOUR_LINES")) : -1;
    long lines = 0;

    ~Real() {
        if (const char* path = std::getenv("TLX_E2E_COLOUR_COUNT")) {
            if (std::FILE* f = std::fopen(path, "w")) {
                std::fprintf(f, "%ld\n", lines);
                std::fclose(f);
            }
        }
        if (module) dlclose(module);
    }
};

Real& Library() {
    static Real real;
    return real;
}

} // namespace

extern "C" {

HMCC4 MCC4Init(MCC4PARAM* param) noexcept { return Library().init ? Library().init(param) : nullptr; }

HMCC4 MCC4Reset(HMCC4 context, MCC4PARAM* param) noexcept {
    return Library().reset ? Library().reset(context, param) : nullptr;
}

BOOL MCC4Execution(HMCC4 context, const BYTE* input, BYTE* output) noexcept {
    Real& real = Library();
    if (real.execution == nullptr || (real.limit >= 0 && real.lines >= real.limit)) return FALSE;
    ++real.lines;
    return real.execution(context, input, output);
}

BOOL MCC4Close(HMCC4 context) noexcept { return Library().close ? Library().close(context) : FALSE; }

LONG MCC4Preview(const BYTE* source, BYTE* destination, const LONG* settings) noexcept {
    return Library().preview ? Library().preview(source, destination, settings) : MCC4_PREVIEW_NULL;
}

} // extern "C"
