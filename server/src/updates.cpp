// check-update.php and the installer downloads, from a release folder:
// manifest.json {"version": "1.2.0", "file": "Lumora-Setup-1.2.0.exe", "changelog": "...",
//                "force": false, "min_version": "1.0.0",
//                "files": {"linux": "lumora_1.2.0_amd64.deb"}}
// "files" names the installer of each platform the app reports; "file" serves the others.
#include "service.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <mutex>
#include <regex>

namespace lumora::server {

namespace fs = std::filesystem;

namespace {

// Packs the first three dotted parts into one number, so versions compare as integers: "1.4.2+7"
// loses its build suffix and gives 1 * 10000 + 4 * 100 + 2 = 10402. The second and third parts
// must stay below 100 for the order to hold.
int versionCode(const std::string& version)
{
    std::string v = version.substr(0, version.find('+'));
    auto parts = split(v, '.');
    // "2" is read as 2.0.0, giving 20000; a fourth part is ignored by the loop below.
    while (parts.size() < 3)
        parts.emplace_back("0");
    int code = 0;
    const int scale[3] = {10000, 100, 1};
    for (int i = 0; i < 3; ++i) {
        int n = 0;
        try {
            size_t used = 0;
            n = std::stoi(parts[static_cast<size_t>(i)], &used);
            // stoi stops at the first character that is no digit, so "2-rc1" would pass as 2;
            // comparing the length read turns such a part into 0.
            if (used != parts[static_cast<size_t>(i)].size())
                n = 0;
        } catch (...) {
            // An empty, wordy or overflowing part makes stoi throw; it counts as 0 instead of
            // failing the request.
            n = 0;
        }
        code += n * scale[i];
    }
    return code;
}

// Names from the manifest are joined to the folder path and to the download URL, so a slash or a
// leading dot must not pass: "../x" fails on its first character.
bool safeName(const std::string& name)
{
    static const std::regex re(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,200}$)");
    return std::regex_match(name, re);
}

// The release as one platform sees it: file, size and sha256 belong together and describe the
// installer picked for that platform.
struct Release {
    std::string version, file, changelog;
    std::vector<std::string> allFiles;  // every installer the manifest names
    bool force = false;
    // Stays 0 when the manifest sets no min_version, and then no installed version is below it.
    int minCode = 0;
    uint64_t size = 0;
    std::string sha256;
};

// The manifest and the installer's digest, read again whenever the files change.
class ReleaseFolder {
public:
    explicit ReleaseFolder(std::string dir) : dir_(std::move(dir)) {}

    // Reads the manifest afresh on each call and picks the platform's installer. The answer is
    // empty when there is no folder, the manifest is missing or malformed, a name fails safeName,
    // or the picked installer is not there.
    std::optional<Release> current(const std::string& platform = "")
    {
        if (dir_.empty())
            return std::nullopt;
        std::error_code ec;
        const fs::path manifest = fs::path(dir_) / "manifest.json";
        auto mtime = fs::last_write_time(manifest, ec);
        if (ec)
            return std::nullopt;
        // Guards digests_. It is held through the hashing too, so requests arriving together for a
        // new installer hash it once.
        std::lock_guard lock(mutex_);
        std::ifstream in(manifest);
        // With false as the last argument a syntax error gives a discarded value rather than an
        // exception.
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
        r.allFiles.push_back(r.file);
        if (auto files = j.value("files", json()); files.is_object()) {
            for (const auto& [name, value] : files.items()) {
                if (!value.is_string())
                    continue;
                r.allFiles.push_back(value.get<std::string>());
                // An unknown or empty platform matches no entry and keeps the installer from
                // "file".
                if (name == platform)
                    r.file = value.get<std::string>();
            }
        }
        // One unfit name withdraws the whole release, even when it belongs to another platform.
        for (const auto& name : r.allFiles)
            if (!safeName(name))
                return std::nullopt;
        const fs::path file = fs::path(dir_) / r.file;
        r.size = fs::file_size(file, ec);
        if (ec)
            return std::nullopt;
        auto fileTime = fs::last_write_time(file, ec);
        const std::string stamp = std::to_string(mtime.time_since_epoch().count()) + "/" +
                                  std::to_string(fileTime.time_since_epoch().count()) + "/" +
                                  std::to_string(r.size) + "/" + r.file;
        // A new stamp inserts an empty string, which marks the digest as still to be computed.
        auto& digest = digests_[stamp];
        if (digest.empty())
            digest = sha256Of(file);
        r.sha256 = digest;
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
            // The last read usually comes up short and ends the loop; gcount() still tells how
            // many bytes belong in the hash.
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
    std::map<std::string, std::string> digests_;  // by file, time and size
};

}  // namespace

// Both routes share one ReleaseFolder, kept alive by the handlers that capture it. The service is
// captured by reference, so it must outlive them.
void mountUpdates(Router& r, Service& s)
{
    auto folder = std::make_shared<ReleaseFolder>(s.options.updatesDir);

    r.get("/check-update.php", [folder, &s](Call& c) {
        const std::string app = c.param("app").value_or("lumora");
        const int current = c.integer("current", 0, 0, 99999999);
        json none = okJson({{"update_available", false}, {"is_force", false}});
        if (app != "lumora")
            return none;
        auto rel = folder->current(c.param("platform").value_or(""));
        // An equal code is no update, so a release differing only after the "+" is not offered.
        if (!rel || versionCode(rel->version) <= current)
            return none;
        // An installer is code the app will run: https whenever the service speaks it.
        const char* scheme = s.options.tlsCert.empty() ? "http://" : "https://";
        // An installed version below min_version is forced even when the manifest's force flag is
        // off.
        return okJson({{"update_available", true},
                       {"is_force", rel->force || current < rel->minCode},
                       {"latest_version_name", rel->version},
                       {"changelog", rel->changelog},
                       {"download_url", scheme + c.host() + "/updates/" + rel->file},
                       {"file_size", rel->size},
                       {"sha256", rel->sha256}});
    });

    r.files("/updates/", [folder](Call&, const std::string& name) -> std::optional<FileAnswer> {
        auto rel = folder->current();
        // Only names the manifest lists are served, for whichever platform, so manifest.json
        // itself stays out of reach.
        if (!rel || std::find(rel->allFiles.begin(), rel->allFiles.end(), name) == rel->allFiles.end())
            return std::nullopt;
        std::error_code ec;
        const fs::path file = fs::path(folder->dir()) / name;
        const auto size = fs::file_size(file, ec);
        if (ec)
            return std::nullopt;
        return FileAnswer{file.string(), size, "application/octet-stream", name};
    });
}

}  // namespace lumora::server
