// Test fixtures: the built library with the real device information file, and a private copy of
// the library whose data file each test writes itself.
#pragma once

#include "dif_builder.h"
#include "difm_api.h"
#include "platform/user.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tlxtest {

// The driver directory of the build (build/driver).
std::filesystem::path DriverDir();

// A copy of VKR57DI.dll in a folder of its own; the data file is <folder>/VKR57DI.dif.
class LibraryCopy {
public:
    // `relativeName` places the copy below a fresh temporary folder (e.g. "dlls/VKR57DI.dll").
    explicit LibraryCopy(const std::string& relativeName = "VKR57DI.dll");
    // The same, with the place chosen once the folder is known.
    explicit LibraryCopy(const std::function<std::string(const std::filesystem::path&)>& relativeName);
    ~LibraryCopy();
    LibraryCopy(const LibraryCopy&) = delete;
    LibraryCopy& operator=(const LibraryCopy&) = delete;

    bool Loaded() const { return loaded_; }
    const DifmApi& api() const { return api_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path DataFile() const; // beside the copy
    void WriteData(const Bytes& bytes) const { WriteAt(DataFile(), bytes); }
    static void WriteAt(const std::filesystem::path& path, const Bytes& bytes);

private:
    std::filesystem::path root_;
    HMODULE module_ = nullptr;
    DifmApi api_;
    bool loaded_ = false;
};

// The copy every fixture test shares within one process.
LibraryCopy& SharedCopy();

// The built library, reading build/driver/VKR57DI.dif.
const DifmApi& BuiltLibrary();

// A mapping released at the end of the scope.
class Mapping {
public:
    Mapping(const DifmApi& api, DWORD flags = DIFM_ALL) : api_(api), flags_(flags) {
        h_ = api.DifmMapper(flags, u"Tarnovelle TLX-7200K");
    }
    ~Mapping() {
        if (h_) api_.DifmUnMapper(flags_, h_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    HDIFM get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    const DifmApi& api_;
    DWORD flags_;
    HDIFM h_ = nullptr;
};

// Records the message boxes shown while it lives.
class NotificationRecorder {
public:
    NotificationRecorder();
    ~NotificationRecorder();
    const std::vector<tlx::platform::Notification>& seen() const { return *seen_; }

private:
    std::shared_ptr<std::vector<tlx::platform::Notification>> seen_;
    tlx::platform::NotificationSink previous_;
};

} // namespace tlxtest
