// check-update.php and the installer downloads, from a release folder:
// manifest.json {"version": "1.2.0", "file": "Lumora-Setup-1.2.0.exe", "changelog": "...",
//                "force": false, "min_version": "1.0.0"}
#include "service.h"

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

int versionCode(const std::string& version)
{
    std::string v = version.substr(0, version.find('+'));
    auto parts = split(v, '.');
    while (parts.size() < 3)
        parts.emplace_back("0");
    int code = 0;
    const int scale[3] = {10000, 100, 1};
    for (int i = 0; i < 3; ++i) {
        int n = 0;
        try {
            size_t used = 0;
            n = std::stoi(parts[static_cast<size_t>(i)], &used);
            if (used != parts[static_cast<size_t>(i)].size())
                n = 0;
        } catch (...) {
            n = 0;
        }
        code += n * scale[i];
    }
    return code;
}

bool safeName(const std::string& name)
{
    static const std::regex re(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$)");
    return std::regex_match(name, re);
}

struct Release {
    std::string version, file, changelog;
    bool force = false;
    int minCode = 0;
    uint64_t size = 0;
    std::string sha256;
};

// The manifest and the installer's digest, read again whenever the files change.
class ReleaseFolder {
public:
    explicit ReleaseFolder(std::string dir) : dir_(std::move(dir)) {}

    std::optional<Release> current()
    {
        if (dir_.empty())
            return std::nullopt;
        std::error_code ec;
        const fs::path manifest = fs::path(dir_) / "manifest.json";
        auto mtime = fs::last_write_time(manifest, ec);
        if (ec)
            return std::nullopt;
        std::lock_guard lock(mutex_);
        std::ifstream in(manifest);
        json j = json::parse(in, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.value("version", json()).is_string() ||
            !j.value("file", json()).is_string())
            return std::nullopt;
        Release r;
        r.version = j["version"].get<std::string>();
        r.file = j["file"].get<std::string>();
        r.changelog = j.value("changelog", std::string());
        r.force = j.value("force", false);
        r.minCode = versionCode(j.value("min_version", std::string("0")));
        if (!safeName(r.file))
            return std::nullopt;
        const fs::path file = fs::path(dir_) / r.file;
        r.size = fs::file_size(file, ec);
        if (ec)
            return std::nullopt;
        auto fileTime = fs::last_write_time(file, ec);
        const std::string stamp = std::to_string(mtime.time_since_epoch().count()) + "/" +
                                  std::to_string(fileTime.time_since_epoch().count()) + "/" +
                                  std::to_string(r.size) + "/" + r.file;
        if (stamp != stamp_) {
            digest_ = sha256Of(file);
            stamp_ = stamp;
        }
        r.sha256 = digest_;
        return r;
    }

    const std::string& dir() const { return dir_; }

private:
    static std::string sha256Of(const fs::path& file)
    {
        crypto_hash_sha256_state st;
        crypto_hash_sha256_init(&st);
        std::ifstream in(file, std::ios::binary);
        std::vector<char> buf(1 << 16);
        while (in) {
            in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            crypto_hash_sha256_update(&st, reinterpret_cast<unsigned char*>(buf.data()),
                                      static_cast<unsigned long long>(in.gcount()));
        }
        unsigned char h[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&st, h);
        char hex[2 * crypto_hash_sha256_BYTES + 1];
        sodium_bin2hex(hex, sizeof hex, h, sizeof h);
        return hex;
    }

    std::string dir_;
    std::mutex mutex_;
    std::string stamp_, digest_;
};

}  // namespace

void mountUpdates(Router& r, Service& s)
{
    auto folder = std::make_shared<ReleaseFolder>(s.options.updatesDir);

    r.get("/check-update.php", [folder](Call& c) {
        const std::string app = c.param("app").value_or("lumora");
        const int current = c.integer("current", 0, 0, 99999999);
        json none = okJson({{"update_available", false}, {"is_force", false}});
        if (app != "lumora")
            return none;
        auto rel = folder->current();
        if (!rel || versionCode(rel->version) <= current)
            return none;
        return okJson({{"update_available", true},
                       {"is_force", rel->force || current < rel->minCode},
                       {"latest_version_name", rel->version},
                       {"changelog", rel->changelog},
                       {"download_url", "http://" + c.host() + "/updates/" + rel->file},
                       {"file_size", rel->size},
                       {"sha256", rel->sha256}});
    });

    r.files("/updates/", [folder](Call&, const std::string& name) -> std::optional<FileAnswer> {
        auto rel = folder->current();
        if (!rel || name != rel->file)
            return std::nullopt;
        return FileAnswer{(fs::path(folder->dir()) / rel->file).string(), rel->size,
                          "application/octet-stream", rel->file};
    });
}

}  // namespace lumora::server
