#pragma once
// The record a run leaves in each folder it writes into, naming the files it wrote there
// as they were when it finished: size, modification time and inode. A later run removes a
// file it no longer writes only when the record shows that it is that earlier file,
// untouched since; a file of that name that anyone else wrote or changed is the user's.

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

// A hidden file, so that listing a folder shows only the outputs.
inline constexpr const char* ManifestName = ".tavrel-outputs";

struct ManifestEntry {
    std::string name;  // a file name inside the folder
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t inode = 0;
};

struct Manifest {
    bool exists = false;  // the folder holds a file of the manifest's name
    std::string error;    // when it exists but is no manifest of ours ("DIR/.tavrel-outputs: ...")
    std::vector<ManifestEntry> files;
};

// Reads the manifest of `folder`; none there is an empty one.
Manifest ReadManifest(const std::string& folder);

// The entry of `name` as `st` describes the file.
ManifestEntry EntryOf(const std::string& name, const struct stat& st);

// Whether `folder`/`entry.name` is still the regular file the entry describes.
bool StillAsListed(const std::string& folder, const ManifestEntry& entry);

// The manifest's bytes, as ReadManifest reads them back.
std::string ManifestText(const std::vector<ManifestEntry>& files);
