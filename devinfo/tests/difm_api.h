// Every export of VKR57DI, resolved by name from a loaded copy of the library. Tests load the
// library at run time so that a copy beside a fixture file reads that fixture.
#pragma once

#include "platform/kernel.h"
#include "vkr57di.h"

// The one list of export names; it is expanded once to declare typed pointers and once to resolve
// them, so a name added here is both declared and looked up.
#define DIFM_EXPORTS(X)                                                                            \
    X(DifmMapper) X(DifmUnMapper)                                                                  \
    X(DifmGetEsc_K) X(DifmGetEsc_b) X(DifmGetEsc_c) X(DifmGetEsc_e) X(DifmGetEsc_E)                \
    X(DifmGetEsc_n) X(DifmGetEsc_s) X(DifmGetEsc_f) X(DifmGetEsc_F) X(DifmGetEsc_u)                \
    X(DifmGetEsc_z) X(DifmGetEsc_p) X(DifmGetEsc_m)                                                \
    X(DifmLoadRegData) X(DifmLoadValues) X(DifmLoadDefValues)                                      \
    X(DifmGetBinNamesInf) X(DifmGetBinsInf) X(DifmGetEnumResolutionsInf) X(DifmGetMediaReadyInf)   \
    X(DifmGetNupInf) X(DifmGetPersonalityInf) X(DifmGetMaxExtentInf) X(DifmGetMinExtentInf)        \
    X(DifmGetColorMophingInf) X(DifmGetColorMophingMcc3Inf) X(DifmGetTargetTypeInf)                \
    X(DifmGetGammaMcc3Inf) X(DifmGetCurveMcc3Inf) X(DifmGetMatchingMcc3Inf) X(DifmGetGammaInf)     \
    X(DifmGetResolutionInf) X(DifmGetFileDependenciesInf)                                          \
    X(DifmGetCollateInf) X(DifmGetColorDeviceInf) X(DifmGetCopiesInf) X(DifmGetDuplexInf)          \
    X(DifmGetOrientationInf) X(DifmGetPrinterMemInf) X(DifmGetPrintRateInf)                        \
    X(DifmGetPrintRatePPMInf) X(DifmGetPrintRateUnitInf) X(DifmGetStapleInf)                       \
    X(DifmGetTrueTypeInf) X(DifmGetManufacturerInf) X(DifmGetDeviceCapsMaxExtentInf)               \
    X(DifmGetDeviceCapsMinExtentInf)                                                               \
    X(DifmGetPaperCnt) X(DifmGetPaperInfo) X(DifmGetPaperNamesInf) X(DifmGetPapersInf)             \
    X(DifmGetPaperSizeInf) X(DifmGetPaperIndex) X(DifmGetMediaDataCnt) X(DifmGetMediaData)         \
    X(DifmGetRealDataStr) X(DifmGetRealDataMsg) X(DifmGetRealDataSM)

// One function pointer per export, each null until Load finds it.
struct DifmApi {
// Each pointer's type comes from the function's declaration in vkr57di.h through decltype, so
// calls through it are checked against that prototype.
#define TLX_DIFM_DECLARE(name) decltype(&::name) name = nullptr;
    DIFM_EXPORTS(TLX_DIFM_DECLARE)
#undef TLX_DIFM_DECLARE

    // Resolves every export; false when one is missing.
    bool Load(HMODULE module) {
        // A null module makes the result false from the start.
        bool ok = module != nullptr;
// Looks the export up by its spelled name; once one is not found ok stays false, yet every later
// name is still resolved and kept.
#define TLX_DIFM_RESOLVE(name)                                                                     \
    name = reinterpret_cast<decltype(&::name)>(GetProcAddress(module, #name));                     \
    ok = ok && name != nullptr;
        DIFM_EXPORTS(TLX_DIFM_RESOLVE)
#undef TLX_DIFM_RESOLVE
        return ok;
    }
};
