#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumora::server::bench {

// Builds the whole-Bible database next to the benchmark with the importer of the same build,
// and returns its path and the seconds the import took.
inline std::string buildDatabase(double& seconds)
{
    namespace fs = std::filesystem;
    const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
    const fs::path db = fs::temp_directory_path() / "lumora-bench.db";
    const std::string cmd = "\"" + (here / "lumora-import").string() + "\" --out \"" +
                            db.string() + "\" 2>/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "lumora-import failed\n");
        std::exit(1);
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return db.string();
}

}  // namespace lumora::server::bench
