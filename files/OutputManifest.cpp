/*
 * Converts a folder's output record to and from JSON and tests whether a listed file is still the
 * one recorded. ManifestText writes the object that ReadManifest accepts, so the keys and the
 * Writer tag must change in both together. EntryOf turns a stat result into an entry for
 * StillAsListed too, which keeps recorded and current values comparable.
 */
#include "files/OutputManifest.h"

#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "files/ReadFile.h"

namespace {

// Far above any real manifest; a huge file of that name is not one.
constexpr std::uint64_t ManifestLimit = 1 << 20;
constexpr const char* Writer = "tavrel-batch";

// Integer nanoseconds keep comparisons exact: 2 s and 5 ns give 2000000005.
std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

}  // namespace

Manifest ReadManifest(const std::string& folder) {
    Manifest m;
    const std::string path = folder + "/" + ManifestName;
    struct stat st;
    // lstat does not follow a symbolic link, so a link of this name is refused below, not read
    // through.
    if (lstat(path.c_str(), &st) != 0) return m;
    m.exists = true;
    if (!S_ISREG(st.st_mode)) {
        m.error = path + ": not a regular file";
        return m;
    }
    std::string bytes;
    if (const ReadResult r = ReadWholeFile(path, ManifestLimit, bytes); !r.ok) {
        m.error = r.error;
        return m;
    }
    try {
        const nlohmann::json j = nlohmann::json::parse(bytes);
        // The order matters: j is const, so j["files"] may be used only once contains() has found
        // the key.
        if (!j.is_object() || j.value("written_by", "") != Writer || !j.contains("files") || !j["files"].is_array())
            throw std::runtime_error("not written by tavrel-batch");
        for (const nlohmann::json& f : j["files"]) {
            ManifestEntry e;
            e.name = f.at("name").get<std::string>();
            e.size = f.at("size").get<std::uint64_t>();
            e.mtime_ns = f.at("mtime_ns").get<std::int64_t>();
            e.inode = f.at("inode").get<std::uint64_t>();
            // Only names inside the folder: a manifest never reaches elsewhere.
            if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos)
                throw std::runtime_error("names a file outside its folder");
            m.files.push_back(std::move(e));
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so this handler must come first or running out of
        // memory would pass for a bad manifest.
        throw;
    } catch (const std::exception& e) {
        // Entries read before the bad one go too: an error comes with no files.
        m.files.clear();
        m.error = path + ": not a list of the files tavrel-batch wrote (" + e.what() + ")";
    }
    return m;
}

ManifestEntry EntryOf(const std::string& name, const struct stat& st) {
    return ManifestEntry{name, static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim),
                         static_cast<std::uint64_t>(st.st_ino)};
}

bool StillAsListed(const std::string& folder, const ManifestEntry& entry) {
    struct stat st;
    if (lstat((folder + "/" + entry.name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const ManifestEntry now = EntryOf(entry.name, st);
    // A rewrite to the same size still shows in the time, and a file renamed into place in the
    // inode.
    return now.size == entry.size && now.mtime_ns == entry.mtime_ns && now.inode == entry.inode;
}

std::string ManifestText(const std::vector<ManifestEntry>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const ManifestEntry& e : files)
        list.push_back({{"name", e.name}, {"size", e.size}, {"mtime_ns", e.mtime_ns}, {"inode", e.inode}});
    const nlohmann::json j = {{"written_by", Writer}, {"files", list}};
    // dump() throws when a name is not valid UTF-8.
    return j.dump(1) + "\n";
}
