// Mailslots: one reader receives whole messages that any number of writers send. A mailslot of
// this computer ("\\.\mailslot\NAME") is a Unix datagram socket in the user's runtime folder,
// which only the same user can write to. Writers open it with CreateFileW (GENERIC_WRITE,
// OPEN_EXISTING) and send each message with one WriteFile; the reader's handle is read with
// ReadFile, one message per call. Handles are closed with CloseHandle.
#pragma once

#include "platform/windef.h"

#include <string>
#include <string_view>

inline constexpr DWORD MAILSLOT_WAIT_FOREVER = 0xFFFFFFFFu;
inline constexpr DWORD MAILSLOT_NO_MESSAGE = 0xFFFFFFFFu;
inline constexpr DWORD ERROR_INVALID_NAME = 123;

extern "C" {
// Creates the mailslot and returns the reader's handle, or INVALID_HANDLE_VALUE:
// ERROR_ALREADY_EXISTS while another reader has it, ERROR_INVALID_NAME for a name that is not a
// mailslot of this computer, ERROR_ACCESS_DENIED when no private runtime folder can be had.
// `maxMessageSize` 0 means no limit; `readTimeout` in milliseconds or MAILSLOT_WAIT_FOREVER
// (how long ReadFile waits for a message). The security argument is not used: the mailslot is
// writable by its own user only.
HANDLE CreateMailslotW(LPCWSTR name, DWORD maxMessageSize, DWORD readTimeout, void* security) noexcept;
// The size of the next message (MAILSLOT_NO_MESSAGE when none waits) and the number of waiting
// messages (0 or 1 here: "at least one" is all the socket tells without reading). Any pointer
// may be null.
BOOL GetMailslotInfo(HANDLE mailslot, DWORD* maxMessageSize, DWORD* nextSize, DWORD* messageCount,
                     DWORD* readTimeout) noexcept;
// Changes the read time-out.
BOOL SetMailslotInfo(HANDLE mailslot, DWORD readTimeout) noexcept;
}

namespace tlx::ipc {
// Where the socket of a "\\.\mailslot\..." name lives; empty for a name that is not a mailslot of
// this computer or without a private runtime folder.
std::string MailslotSocketPath(std::u16string_view name);
} // namespace tlx::ipc
