/*
 * Sets up the library for tests: finds the driver folder, puts private copies of the DLL in fresh
 * temporary folders and loads them, writes their data files, and keeps a process-wide shared copy
 * and a once-loaded built library. Constructing a LibraryCopy creates its folder, copies and loads
 * the DLL and resolves the exports; destroying it frees the module and then deletes the folder.
 * NotificationRecorder swaps in a sink that stores each notification and restores the previous
 * sink when destroyed.
 */
#include "difm_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace tlxtest {

fs::path DriverDir() {
    // The TLX_DRIVER_DIR environment variable, when set, takes precedence over the compile-time
    // default.
    if (const char* env = std::getenv("TLX_DRIVER_DIR")) return env;
    return TLX_DEFAULT_DRIVER_DIR;
}

LibraryCopy::LibraryCopy(const std::string& relativeName)
    : LibraryCopy([&](const fs::path&) { return relativeName; }) {}

LibraryCopy::LibraryCopy(const std::function<std::string(const fs::path&)>& relativeName) {
    static std::atomic<int> serial{0};
    // Process id plus a per-process counter keeps the folders of simultaneous copies and processes
    // apart.
    root_ = fs::temp_directory_path() / ("tlxdi-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    // relativeName receives the new folder, so the copy's place may depend on it.
    fs::path target = root_ / relativeName(root_);
    fs::create_directories(target.parent_path());
    fs::copy_file(DriverDir() / "VKR57DI.dll", target, fs::copy_options::overwrite_existing);
    std::u16string wide = tlx::platform::ToUtf16(tlx::platform::ToPlatformPath(target.string()));
    module_ = LoadLibraryW(wide.c_str());
    loaded_ = api_.Load(module_);
}

// The module is freed before its folder is removed, and the error_code overload keeps a removal
// failure from throwing out of the destructor.
LibraryCopy::~LibraryCopy() {
    if (module_) FreeLibrary(module_);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// Always in the folder root, wherever relativeName put the DLL.
fs::path LibraryCopy::DataFile() const { return root_ / "VKR57DI.dif"; }

void LibraryCopy::WriteAt(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

LibraryCopy& SharedCopy() {
    static LibraryCopy copy;
    return copy;
}

const DifmApi& BuiltLibrary() {
    // Loaded once, on first call, straight from the driver folder rather than from a copy.
    static DifmApi api = [] {
        DifmApi a;
        std::u16string wide =
            tlx::platform::ToUtf16(tlx::platform::ToPlatformPath((DriverDir() / "VKR57DI.dll").string()));
        a.Load(LoadLibraryW(wide.c_str()));
        return a;
    }();
    return api;
}

NotificationRecorder::NotificationRecorder()
    : seen_(std::make_shared<std::vector<tlx::platform::Notification>>()) {
    auto seen = seen_;
    // The lambda holds its own shared_ptr to the vector, and answers every notification with IDOK.
    previous_ = tlx::platform::SetNotificationSink([seen](const tlx::platform::Notification& n) {
        seen->push_back(n);
        return IDOK;
    });
}

NotificationRecorder::~NotificationRecorder() { tlx::platform::SetNotificationSink(std::move(previous_)); }

} // namespace tlxtest
