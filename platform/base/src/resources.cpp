// Resources of a module, found through the table that the resource compiler generates into it.
#include "platform/kernel.h"
#include "platform/resource.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace {

// dlsym looks up this symbol name in each module to find its resource table.
constexpr char kTableSymbol[] = "tlx_resource_table";

// dlopen(nullptr) opens the main program; the static is initialized once, thread-safely, and the
// handle is kept for the life of the process.
void* ProgramHandle() noexcept {
    static void* const handle = dlopen(nullptr, RTLD_LAZY);
    return handle;
}

// The loader's record of a handle, or null.
link_map* LinkMapOf(void* handle) noexcept {
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
    return map;
}

// A name or type as it is looked up: a number, or upper-case text.
struct Key {
    bool isNumber = false;
    std::uint32_t number = 0;
    // This borrows the caller's string without copying it, so a Key is only good while that
    // argument lives; it is null for numeric keys.
    LPCWSTR text = nullptr;
};

// Only ASCII a–z are folded, so other letters must match exactly.
char16_t Upper(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

Key MakeKey(LPCWSTR value) noexcept {
    Key key;
    // An integer resource id travels as the pointer's value, so the number is read back from the
    // pointer itself.
    if (IS_INTRESOURCE(value)) {
        key.isNumber = true;
        key.number = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
        return key;
    }
    // "#123" names the number 123.
    if (value[0] == u'#' && value[1] != 0) {
        std::uint32_t n = 0;
        bool digits = true;
        for (LPCWSTR p = value + 1; *p != 0; ++p) {
            if (*p < u'0' || *p > u'9' || n > 0xFFFF) {
                digits = false;
                break;
            }
            n = n * 10 + static_cast<std::uint32_t>(*p - u'0');
        }
        if (digits && n <= 0xFFFF) {
            key.isNumber = true;
            key.number = n;
            return key;
        }
    }
    key.text = value;
    return key;
}

// A numeric key matches only entries that have no text and the same id. A text key matches only
// entries that have text, compared with ASCII case folding.
bool Matches(const Key& key, const char16_t* text, std::uint32_t number) noexcept {
    if (key.isNumber) return text == nullptr && number == key.number;
    if (text == nullptr) return false;
    LPCWSTR a = key.text;
    const char16_t* b = text;
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (Upper(*a) != Upper(*b)) return false;
    // Both strings must end together, so "ICON" does not match "ICONS".
    return *a == 0 && *b == 0;
}

} // namespace

namespace tlx::res {

// A null module means the main program. The table is returned only when the module itself defines
// it and its magic and version match.
const ResourceTable* ModuleResources(HMODULE module) noexcept {
    void* handle = module == nullptr ? ProgramHandle() : static_cast<void*>(module);
    if (handle == nullptr) return nullptr;
    // This clears any pending loader error, so a later dlerror describes only this lookup.
    dlerror();
    void* symbol = dlsym(handle, kTableSymbol);
    if (symbol == nullptr) return nullptr;
    // dlsym also searches the module's dependencies (and, for the program, every library loaded
    // with it): the table counts only when it is the module's own.
    Dl_info info{};
    link_map* owner = nullptr;
    // dladdr1 with RTLD_DL_LINKMAP gives the link map of the object that really holds the symbol,
    // and it must be the same record as the handle's own.
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
        owner == nullptr || owner != LinkMapOf(handle))
        return nullptr;
    const auto* table = static_cast<const ResourceTable*>(symbol);
    if (table->magic != kResourceTableMagic || table->version != kResourceTableVersion) return nullptr;
    return table;
}

// The count of entries is read from bytes 8–9, little-endian. Each entry holds a 16-bit width and
// height and a 32-bit offset and length, measured from the start of the payload. At most capacity
// images are stored, but *count reports all n, so a call with capacity 0 only counts. If a later
// entry is bad the call fails, even though earlier images were already written.
bool ReadIconGroup(const void* payload, std::size_t size, IconImage* images, std::size_t capacity,
                   std::size_t* count) noexcept {
    if (count != nullptr) *count = 0;
    if (payload == nullptr || size < kIconGroupHeaderSize) return false;
    const auto* bytes = static_cast<const unsigned char*>(payload);
    if (std::memcmp(bytes, kIconGroupMagic, sizeof kIconGroupMagic) != 0) return false;
    const std::size_t n = bytes[8] | (bytes[9] << 8);
    // Comparing n with the room left, rather than multiplying n by the entry size, cannot
    // overflow.
    if (n > (size - kIconGroupHeaderSize) / kIconGroupEntrySize) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* e = bytes + kIconGroupHeaderSize + i * kIconGroupEntrySize;
        const unsigned width = e[0] | (e[1] << 8);
        const unsigned height = e[2] | (e[3] << 8);
        const std::uint32_t offset = e[4] | (e[5] << 8) | (e[6] << 16) | (std::uint32_t{e[7]} << 24);
        const std::uint32_t length = e[8] | (e[9] << 8) | (e[10] << 16) | (std::uint32_t{e[11]} << 24);
        // offset is checked against size first, so size - offset cannot wrap. With size 100,
        // offset 90 and length 20, 20 > 10 is rejected.
        if (width == 0 || height == 0 || offset > size || length > size - offset) return false;
        if (i < capacity && images != nullptr) images[i] = {width, height, bytes + offset, length};
    }
    if (count != nullptr) *count = n;
    return true;
}

} // namespace tlx::res

// The table is searched front to back and the first entry matching both keys wins. The error code
// tells whether any entry of that type was seen. The HRSRC is the address of the table entry.
extern "C" HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) noexcept {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const tlx::res::ResourceTable* table = tlx::res::ModuleResources(module);
    if (table == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const Key typeKey = MakeKey(type);
    const Key nameKey = MakeKey(name);
    bool typeSeen = false;
    for (std::size_t i = 0; i < table->count; ++i) {
        const tlx::res::ResourceEntry& entry = table->entries[i];
        if (!Matches(typeKey, entry.typeName, entry.typeId)) continue;
        typeSeen = true;
        if (Matches(nameKey, entry.name, entry.id))
            return reinterpret_cast<HRSRC>(const_cast<tlx::res::ResourceEntry*>(&entry));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

// The language argument is ignored, and type comes before name in this variant's order.
extern "C" HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD) noexcept {
    return FindResourceW(module, name, type);
}

// Nothing is loaded or allocated: the entry's data pointer is handed back directly, and the module
// argument is unused.
extern "C" HGLOBAL LoadResource(HMODULE, HRSRC resource) noexcept {
    if (resource == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto* entry = reinterpret_cast<const tlx::res::ResourceEntry*>(resource);
    return const_cast<unsigned char*>(entry->data);
}

extern "C" LPVOID LockResource(HGLOBAL loaded) noexcept { return loaded; }

extern "C" DWORD SizeofResource(HMODULE, HRSRC resource) noexcept {
    if (resource == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return reinterpret_cast<const tlx::res::ResourceEntry*>(resource)->size;
}

// Resources are never allocated, so there is nothing to free.
extern "C" BOOL FreeResource(HGLOBAL) noexcept { return FALSE; }
