// VKR57GD, the printer command library: the command transform that turns a job's settings and
// rendered bands into the printer's command stream.
//
// A rendering job: OpenCommandTransform(device instance, printer), kind 1 (start of document),
// per page kind 2 (start of page) and kind 3 once per band (the last band closes the page),
// kind 4 (end of document), then CloseCommandTransform. A device-mode transform (opened on a
// private device mode) issues setting and utility commands by kind.
#pragma once

#include "platform/windef.h"

#if defined(VKR57GD_BUILD)
#define VKR57GD_API extern "C" __attribute__((visibility("default")))
#else
#define VKR57GD_API extern "C"
#endif

struct CommandTransform;
struct DEVINSTANCE;
typedef CommandTransform* HCOMMANDTRANSFORM;

// Job operations of ExecCommandTransform.
inline constexpr DWORD CT_START_DOC = 1;
inline constexpr DWORD CT_START_PAGE = 2;
inline constexpr DWORD CT_BAND = 3;
inline constexpr DWORD CT_END_DOC = 4;

// `source` is a device instance (it begins with the wide text "APPDEV") or a private device mode
// of this driver ("VKR57" after the 220-byte public part). Null on failure.
VKR57GD_API HCOMMANDTRANSFORM OpenCommandTransform(void* source, HANDLE printer) noexcept;
// 1 for success, 0 for failure. `extra` is not read. On a device-mode transform the setting and
// utility kinds (10-17, 19-24, 28, 29, 31-42, 45-60) each send one spool document of their own.
VKR57GD_API BOOL ExecCommandTransform(HCOMMANDTRANSFORM transform, DWORD kind, void* extra) noexcept;
// The caller value of a device-mode transform, read by setting kind 20 (its low byte); 0 until
// set. 0 for a null or rendering transform.
VKR57GD_API BOOL SetCommandTransformCallerValue(HCOMMANDTRANSFORM transform, DWORD value) noexcept;
VKR57GD_API BOOL CloseCommandTransform(HCOMMANDTRANSFORM transform) noexcept;
// Points the transform at `instance` (which may have moved since the transform was opened), then
// closes it. A null instance returns 0 and leaves the transform open.
VKR57GD_API BOOL CloseCommandTransformPDEV(HCOMMANDTRANSFORM transform, DEVINSTANCE* instance) noexcept;
// Points an open transform at another device instance that took over its document (the
// rendering driver's device instance is replaced while a document is open). 0 for null arguments.
VKR57GD_API BOOL RebindCommandTransform(HCOMMANDTRANSFORM transform, DEVINSTANCE* instance) noexcept;
