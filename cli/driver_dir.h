// Where the driver directory of this build is: $TLX_DRIVER_DIR, else <program folder>/../driver.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tlx::cli {

inline std::filesystem::path DriverDir() {
    if (const char* env = std::getenv("TLX_DRIVER_DIR"); env && *env) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return exe.parent_path().parent_path() / "driver";
}

} // namespace tlx::cli
