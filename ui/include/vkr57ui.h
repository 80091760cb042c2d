// VKR57UI, the printer interface driver: the calls the print system makes without a user
// interface (capabilities, device mode conversion and checks, job attributes, printer events,
// document properties without a sheet) and the text helper the command library uses.
#pragma once

#include "platform/printdrv.h"
#include "platform/windef.h"
#include "vkr57di.h"

#if defined(VKR57UI_BUILD)
#define VKR57UI_API extern "C" __attribute__((visibility("default")))
#else
#define VKR57UI_API extern "C"
#endif

VKR57UI_API DWORD DrvDeviceCapabilities(HANDLE printer, LPCWSTR printerName, WORD index, void* output,
                                        const void* devMode) noexcept;
// Converts or defaults a device mode; `inputSize` is the size of the buffer holding `input`,
// `*outputSize` that of `output`.
VKR57UI_API BOOL DrvConvertDevMode(LPCWSTR printerName, const void* input, DWORD inputSize, void* output,
                                   LONG* outputSize, DWORD mode) noexcept;
VKR57UI_API BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* query) noexcept;
VKR57UI_API BOOL DrvQueryJobAttributes(HANDLE printer, const void* devMode, DWORD devModeSize, DWORD level,
                                       void* attributes) noexcept;
VKR57UI_API BOOL DrvUpgradePrinter(DWORD level, BYTE* data) noexcept;
VKR57UI_API BOOL DrvDriverEvent(DWORD event, DWORD level, BYTE* data, LPARAM parameter) noexcept;
// TRUE, FALSE, or -1 when the device information file cannot be read.
VKR57UI_API BOOL DrvPrinterEvent(LPCWSTR printerName, INT event, DWORD flags, LPARAM parameter) noexcept;
// Document events (start of a document: 13, the job id as input; device context deleted: 10):
// -1 refuses a job whose form overlay cannot be used; the status monitor is started for each port
// and told of the job through its mailslot.
VKR57UI_API int DrvDocumentEvent(HANDLE printer, HDC dc, int event, DWORD inputSize, void* input, DWORD outputSize,
                                 void* output) noexcept;
// The printing preferences. With `sheetInfo` null, `parameter` is a DOCUMENTPROPERTYHEADER: size,
// default or merge a device mode; otherwise `sheetInfo` is the common sheet's PROPSHEETUI_INFO
// (its lParamInit the header) and the call initialises, reports a result to or destroys the
// sheet by its reason.
VKR57UI_API LONG DrvDocumentPropertySheets(void* sheetInfo, LPARAM parameter) noexcept;
// The printer properties: `sheetInfo` is the common sheet's PROPSHEETUI_INFO, its lParamInit a
// DEVICEPROPERTYHEADER.
VKR57UI_API LONG DrvDevicePropertySheets(void* sheetInfo, LPARAM parameter) noexcept;
// Text item `id` of the device information file into `buffer` (`bufferBytes` long, zero-filled,
// always terminated).
VKR57UI_API BOOL LoadOneString2(HDIFM dif, WORD id, WCHAR* buffer, DWORD bufferBytes) noexcept;
