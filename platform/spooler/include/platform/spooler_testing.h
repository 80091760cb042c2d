// Test hook of the printer store: acting as another user in the store's access checks.
//
// The store's identity is the account of the process's effective uid; nothing read from outside
// (environment, command line, files) can change it. Tests that need a second user (an
// administrator and a plain user of one store) call this hook in their own process; it changes
// only the name this process presents to the store's checks, never file permissions.
#pragma once

#include <optional>
#include <string>

namespace tlx::spooler::testing {

// From now on this process acts as `user`; nullopt returns to the real account.
void ActAsUserForTesting(std::optional<std::string> user);

} // namespace tlx::spooler::testing
