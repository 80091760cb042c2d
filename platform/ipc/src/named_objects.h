// Names of this computer's named objects (mailslots, mutexes) as entries of a private folder in
// the user's runtime folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tlx::ipc::detail {

// The entry name of an object: the bytes of its UTF-8 name after `prefix` (compared without regard
// to case), bytes outside [A-Za-z0-9._-] written %XX. When that is longer than `limit`, the
// start of it is kept and a 64-bit hash of the whole name is added, so that long names stay
// apart. Empty when the name does not start with the prefix or names nothing after it.
std::string EntryName(std::u16string_view name, std::string_view prefix, std::size_t limit);

// RUNTIME/`folder`, made 0700 and checked to be private; empty when that cannot be had.
std::string PrivateSubfolder(const char* folder);

// True for a folder we own, not a link, that nobody else can enter.
bool IsPrivateFolder(const std::string& path);

} // namespace tlx::ipc::detail
