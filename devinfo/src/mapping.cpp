// Mapping and unmapping of the device information file.
#include "mapping.h"
#include "common/bytes.h"
#include "common/records.h"
#include "platform/kernel.h"
#include "platform/user.h"

#include <new>
#include <string>
#include <string_view>

namespace difm {

std::uint32_t View::U32(std::size_t offset) const { return tlx::LoadLE32(data + offset); }

RecordTable::RecordTable(View section, std::size_t recordSize)
    : section_(section) {
    if (!section.Has(0, 4)) return;
    std::uint32_t n = section.U32(0);
    if (!section.Has(4, 4ull * n)) return; // a count the offset table cannot hold: damaged
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint64_t entry = 4 + 4ull * i;
        if (!section.Has(entry, 4) || !section.Has(section.U32(entry), recordSize)) break;
        usable_ = i + 1;
    }
}

const std::uint8_t* RecordTable::Record(std::uint32_t i) const {
    return section_.data + section_.U32(4 + 4ull * i);
}

std::uint32_t RecordTable::CountNonZeroKeys(std::size_t keyOffset) const {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < usable_; ++i)
        if (tlx::LoadLE32(Record(i) + keyOffset) != 0) ++n;
    return n;
}

} // namespace difm

namespace {

constexpr DWORD kHeaderSize = 68;
constexpr char16_t kReadFailedText[] =
    u"Failed to read or write the printer driver information. Please restart Windows.";
constexpr char16_t kCaption[] = u"Tarnovelle TLX-7200K";

// The library's own module, recorded when it is loaded into a process.
HMODULE g_module = nullptr;
__attribute__((constructor)) void RecordOwnModule() {
    g_module = tlx::platform::ModuleFromAddress(reinterpret_cast<const void*>(&RecordOwnModule));
}

// The data file's path: the module path with its first lower-case "dll" replaced by "dif" and
// cut there, converted to the ANSI code page.
bool DataFilePath(std::string& ansi) {
    WCHAR module[1024] = {};
    DWORD n = GetModuleFileNameW(g_module, module, 1024);
    if (n == 0 || n >= 1024) return false;
    std::u16string path(module, n);
    size_t at = path.find(u"dll");
    if (at == std::u16string::npos) return false;
    path = path.substr(0, at) + u"dif";
    ansi = tlx::platform::ToUtf8(path);
    return true;
}

class File {
public:
    explicit File(const std::string& path) {
        OFSTRUCT info{};
        fd_ = OpenFile(path.c_str(), &info, OF_READ);
        if (fd_ != HFILE_ERROR) {
            LONG end = _llseek(fd_, 0, 2);
            size_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
    }
    ~File() {
        if (fd_ != HFILE_ERROR) _lclose(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return fd_ != HFILE_ERROR; }
    // Reads exactly `size` bytes at `offset`; a block that reaches past the end of the file is
    // unreadable (a truncated file must not map with silently zeroed tails).
    bool ReadExactly(std::uint64_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) {
        if (offset > size_ || size > size_ - offset || offset > 0x7FFFFFFF) return false;
        out.assign(size, 0);
        if (_llseek(fd_, static_cast<LONG>(offset), 0) != static_cast<LONG>(offset)) return false;
        return size == 0 || _lread(fd_, out.data(), size) == size;
    }
    bool Close() {
        HFILE fd = fd_;
        fd_ = HFILE_ERROR;
        return _lclose(fd) == 0;
    }

private:
    HFILE fd_ = HFILE_ERROR;
    std::uint64_t size_ = 0;
};

bool Contains(std::string_view text, std::string_view what) {
    return text.find(what) != std::string_view::npos;
}

// "VKR57" in the first text of the block; after byte 5, zero bytes skipped, the next text
// holds the version. Nothing outside the block is looked at.
bool SignatureMatches(const std::vector<std::uint8_t>& block) {
    auto textAt = [&](size_t from) {
        size_t end = from;
        while (end < block.size() && block[end] != 0) ++end;
        return std::string_view(reinterpret_cast<const char*>(block.data()) + from, end - from);
    };
    if (!Contains(textAt(0), "VKR57")) return false;
    size_t at = 5;
    while (at < block.size() && block[at] == 0) ++at;
    if (at >= block.size()) return false;
    return Contains(textAt(at), "Version 2.05");
}

HDIFM Map(DWORD flags, LPCWSTR name) {
    if (name == nullptr || name[0] == 0) return nullptr;
    std::string path;
    if (!DataFilePath(path)) return nullptr;
    File file(path);
    if (!file.IsOpen()) return nullptr;

    std::vector<std::uint8_t> header;
    if (!file.ReadExactly(0, kHeaderSize, header)) return nullptr;
    difm::View h{header.data(), header.size()};

    std::vector<std::uint8_t> signature;
    if (!file.ReadExactly(h.U32(8), h.U32(4), signature) || !SignatureMatches(signature)) {
        MessageBoxW(nullptr, kReadFailedText, kCaption, MB_OK | MB_ICONERROR);
        return nullptr;
    }

    flags &= DIFM_ALL;
    if (flags == 0) return nullptr;
    auto mapping = std::make_unique<DifmMapping>();
    mapping->sections = std::make_unique<std::array<std::vector<std::uint8_t>, difm::kSectionCount>>();
    for (int s = 0; s < difm::kSectionCount; ++s) {
        if (!(flags & (1u << s))) continue;
        std::uint32_t size = h.U32(12 + 8 * s);
        std::uint32_t offset = h.U32(16 + 8 * s);
        if (size == 0 || !file.ReadExactly(offset, size, (*mapping->sections)[s])) return nullptr;
    }
    if (!file.Close()) return nullptr;

    mapping->paperCount =
        difm::RecordTable(mapping->SectionView(difm::kPapers), tlx::paper::kSize).CountNonZeroKeys(tlx::paper::kId);
    return mapping.release();
}

} // namespace

DIFM_API HDIFM DifmMapper(DWORD flags, LPCWSTR name) noexcept {
    try {
        return Map(flags, name);
    } catch (...) { // out of memory: nothing half-built reaches the caller
        return nullptr;
    }
}

DIFM_API DWORD DifmUnMapper(DWORD flags, HDIFM handle) noexcept {
    if (handle == nullptr) return 0;
    DWORD result = 0;
    for (int s = 0; s < difm::kSectionCount; ++s) {
        if (!(flags & (1u << s))) continue;
        if (handle->sections) std::vector<std::uint8_t>().swap((*handle->sections)[s]);
        result = 1;
    }
    WORD low = static_cast<WORD>(flags);
    if (low == 127 || low == 48) {
        handle->sections.reset();
        result = 1;
    }
    delete handle;
    return result;
}
