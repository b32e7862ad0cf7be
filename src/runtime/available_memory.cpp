#include "runtime/available_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>

namespace velmara {

namespace {

constexpr double kUnlimited = std::numeric_limits<double>::infinity();

// The number after "<key>" at the start of a line of the file (the whole
// line is the key and its value, "MemAvailable: 123 kB" or "inactive_file
// 123"), times scale; infinity when the file or the key is missing.
double keyed_value(const std::string& path, std::string_view key, double scale) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with(key)) {
            return std::strtod(line.c_str() + key.size(), nullptr) * scale;
        }
    }
    return kUnlimited;
}

// The number a file holds ("max" and a missing file: infinity).
double file_value(const std::string& path) {
    std::ifstream file(path);
    std::string text;
    if (!(file >> text) || text == "max") return kUnlimited;
    return std::strtod(text.c_str(), nullptr);
}

double system_available() {
    const double available = keyed_value("/proc/meminfo", "MemAvailable:", 1024);
    if (available < kUnlimited) return available;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    // A system that cannot tell sets no limit.
    if (pages <= 0 || page_size <= 0) return kUnlimited;
    return static_cast<double>(pages) * static_cast<double>(page_size);
}

// The room under a resource limit of the process, which uses `status_key`
// of /proc/self/status (VmSize, VmData) of it already.
double room_under_limit(int resource, std::string_view status_key) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    const double used = keyed_value("/proc/self/status", status_key, 1024);
    const double room = static_cast<double>(limit.rlim_cur) - (used < kUnlimited ? used : 0);
    return std::max(0.0, room);
}

// Where the memory controller of one cgroup hierarchy keeps its files.
struct CgroupFiles {
    std::string_view mount;
    std::string_view limit;
    std::string_view usage;
    std::string_view reclaimable;  // the key of the inactive file cache in memory.stat
};

constexpr CgroupFiles kUnified[] = {
    {"/sys/fs/cgroup", "memory.max", "memory.current", "inactive_file "},
    {"/sys/fs/cgroup/unified", "memory.max", "memory.current", "inactive_file "}};
constexpr CgroupFiles kLegacy[] = {{"/sys/fs/cgroup/memory", "memory.limit_in_bytes",
                                    "memory.usage_in_bytes", "total_inactive_file "}};

// The room in the cgroup at `path` under one of the mounts; its own directory
// first, then the mount's root (a container sees its own cgroup there).
template <std::size_t count>
double cgroup_room(const CgroupFiles (&hierarchies)[count], const std::string& path) {
    for (const CgroupFiles& files : hierarchies) {
        for (const std::string& directory :
             {std::string(files.mount) + path, std::string(files.mount)}) {
            const double limit = file_value(directory + "/" + std::string(files.limit));
            if (limit == kUnlimited) continue;
            const double usage = file_value(directory + "/" + std::string(files.usage));
            const double reclaimable =
                keyed_value(directory + "/memory.stat", files.reclaimable, 1);
            const double used = usage - (reclaimable < kUnlimited ? reclaimable : 0);
            return std::max(0.0, limit - (used < kUnlimited ? used : 0));
        }
    }
    return kUnlimited;
}

// Whether a comma-separated list holds the name.
bool lists(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (list.substr(0, comma) == name) return true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}

// The room under the memory limits of the cgroups the process belongs to,
// from the lines "<id>:<controllers>:<path>" of /proc/self/cgroup.
double cgroups_room() {
    std::ifstream file("/proc/self/cgroup");
    std::string line;
    double room = kUnlimited;
    while (std::getline(file, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string_view controllers(line.data() + first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            room = std::min(room, cgroup_room(kUnified, path));
        } else if (lists(controllers, "memory")) {
            room = std::min(room, cgroup_room(kLegacy, path));
        }
    }
    return room;
}

}  // namespace

double available_memory_bytes() {
    return std::min({system_available(), room_under_limit(RLIMIT_AS, "VmSize:"),
                     room_under_limit(RLIMIT_DATA, "VmData:"), cgroups_room()});
}

}  // namespace velmara
