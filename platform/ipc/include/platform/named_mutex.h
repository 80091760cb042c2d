// Named mutexes, as far as programs use them to keep to one instance: CreateMutexW tells whether
// the name existed already (last error ERROR_ALREADY_EXISTS, the handle still returned). A name is
// a lock file in the user's runtime folder that the first opener holds locked (flock) until it
// closes its handle or ends; "Global\" and "Local\" before the name are both the user's own
// space. Closed with CloseHandle.
#pragma once

#include "platform/windef.h"

extern "C" {
// A handle, or null (ERROR_ACCESS_DENIED without a private runtime folder, ERROR_INVALID_NAME
// for an empty name after the space prefix). A null name makes an unnamed mutex that nobody else
// can find. The security and owner arguments are not used: other users cannot see the name.
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name) noexcept;
}
