// Resources of a module: bitmaps, icons, dialog templates, menus and raw data that the build
// compiles into a driver library or a program (tools/rescomp), found at run time by type and name.
//
// Every module that carries resources exports one table, `tlx_resource_table` (extern "C"), which
// the lookup finds with dlsym on the module's handle. A null module handle means the program
// itself; a program exports its table with the linker option that tlx_add_resources adds.
//
// Names and types are numbers (MAKEINTRESOURCEW) or upper-case text; text is compared without
// regard to case, and "#123" names the number 123, as the platform does.
#pragma once

#include "platform/windef.h"

#include <cstddef>
#include <cstdint>

// Resource types by number.
inline constexpr WORD TLX_RT_CURSOR = 1;
inline constexpr WORD TLX_RT_BITMAP = 2;
inline constexpr WORD TLX_RT_ICON = 3;
inline constexpr WORD TLX_RT_MENU = 4;
inline constexpr WORD TLX_RT_DIALOG = 5;
inline constexpr WORD TLX_RT_STRING = 6;
inline constexpr WORD TLX_RT_RCDATA = 10;
inline constexpr WORD TLX_RT_GROUP_CURSOR = 12;
inline constexpr WORD TLX_RT_GROUP_ICON = 14;
inline constexpr WORD TLX_RT_MANIFEST = 24;

inline const LPCWSTR RT_CURSOR = MAKEINTRESOURCEW(TLX_RT_CURSOR);
inline const LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(TLX_RT_BITMAP);
inline const LPCWSTR RT_ICON = MAKEINTRESOURCEW(TLX_RT_ICON);
inline const LPCWSTR RT_MENU = MAKEINTRESOURCEW(TLX_RT_MENU);
inline const LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(TLX_RT_DIALOG);
inline const LPCWSTR RT_STRING = MAKEINTRESOURCEW(TLX_RT_STRING);
inline const LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(TLX_RT_RCDATA);
inline const LPCWSTR RT_GROUP_CURSOR = MAKEINTRESOURCEW(TLX_RT_GROUP_CURSOR);
inline const LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(TLX_RT_GROUP_ICON);
inline const LPCWSTR RT_MANIFEST = MAKEINTRESOURCEW(TLX_RT_MANIFEST);

// Last-error codes of the lookup.
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812; // the module carries no resources
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813; // no resource of that type
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814; // the type is there, the name is not

// Languages: a module carries one language; every language asked for finds it.
inline constexpr WORD LANG_NEUTRAL = 0;
constexpr WORD MAKELANGID(WORD primary, WORD sub) noexcept {
    return static_cast<WORD>((sub << 10) | primary);
}

extern "C" {

// The resource of that name and type, or null (last error 1812 when the module carries no
// resources, 1813 or 1814; 87 for a null name or type).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept;
// The same with the arguments in the other order and a language, which is not looked at.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) noexcept;
// The resource's bytes: they live as long as the module stays loaded and are read-only.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) noexcept;
LPVOID LockResource(HGLOBAL loaded) noexcept;
// Byte count of the resource, 0 for a null resource (last error 6).
DWORD SizeofResource(HMODULE module, HRSRC resource) noexcept;
// Nothing to release: resources are part of the module's image. Returns FALSE as the platform does.
BOOL FreeResource(HGLOBAL loaded) noexcept;

} // extern "C"

namespace tlx::res {

// One resource of a generated table. A type or a name given as text has its text pointer set
// (upper case, zero-terminated UTF-16) and its number 0; one given as a number has a null text.
struct ResourceEntry {
    const char16_t* typeName;
    std::uint32_t typeId;
    const char16_t* name;
    std::uint32_t id;
    const unsigned char* data;
    std::uint32_t size;
};

// The table a module exports as `tlx_resource_table`.
inline constexpr std::uint32_t kResourceTableMagic = 0x52584c54u; // "TLXR"
inline constexpr std::uint32_t kResourceTableVersion = 1;
struct ResourceTable {
    std::uint32_t magic;
    std::uint32_t version;
    const ResourceEntry* entries;
    std::size_t count;
};

// The table of a module (null = the program), or null when it carries none.
const ResourceTable* ModuleResources(HMODULE module) noexcept;

// Payload of an RT_GROUP_ICON resource: "TLXICON1", u16 count, then count entries
// {u16 width, u16 height, u32 offset, u32 length} (little-endian; offsets from the start of the
// payload), then the PNG files.
inline constexpr char kIconGroupMagic[8] = {'T', 'L', 'X', 'I', 'C', 'O', 'N', '1'};
inline constexpr std::size_t kIconGroupHeaderSize = 10;
inline constexpr std::size_t kIconGroupEntrySize = 12;
struct IconImage {
    unsigned width;
    unsigned height;
    const unsigned char* png;
    std::size_t size;
};
// The images of an icon payload, checked against its size; false when the payload is malformed.
// `images` receives at most `capacity` images; `count` the number the payload holds.
bool ReadIconGroup(const void* payload, std::size_t size, IconImage* images, std::size_t capacity,
                   std::size_t* count) noexcept;

} // namespace tlx::res

// Declared for the generated sources that define it (exported even from a library built with
// hidden symbols); the lookup finds it with dlsym.
extern "C" __attribute__((visibility("default"))) const tlx::res::ResourceTable tlx_resource_table;
