// What a test process holds, counted from /proc/self, for tests that check
// that nothing outlives a trace. Pools and caches that may legitimately grow
// are left out of the counts: the engine's lookup pool keeps every thread it
// started (up to its bound), and the toolkit's own pools (GLib's workers,
// GDBus, dconf, WebKit) come and go as they please.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pathfinch.h"

// Entries of a /proc directory, without "." and "..".
inline int count_entries(const char* directory)
{
    int count = 0;
    if (DIR* dir = opendir(directory)) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// The name a thread of this process carries (its comm), empty if it is gone.
inline std::string thread_name(const char* tid)
{
    const std::string path = std::string("/proc/self/task/") + tid + "/comm";
    std::string name;
    if (FILE* in = std::fopen(path.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, in) != nullptr)
            name.assign(line, strcspn(line, "\n"));
        std::fclose(in);
    }
    return name;
}

// Threads that carry the process's own name: the main thread and every
// std::thread (which does not rename itself). GLib, GDBus, dconf and WebKit
// name the threads of their pools, so those are not counted.
inline int own_named_threads()
{
    const std::string own = thread_name(std::to_string(getpid()).c_str());
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.' && thread_name(entry->d_name) == own)
                ++count;
        closedir(dir);
    }
    return count;
}

// Threads that could outlive a trace: this process's own, without the
// engine's lookup pool (which keeps the threads it started for the
// engine's life).
inline int threads_beside_pool(const pathfinch& engine)
{
    return own_named_threads() - static_cast<int>(engine.lookup_threads_started());
}

// Whether the lookup pool kept to its bound.
inline bool pool_within_bound(const pathfinch& engine)
{
    return engine.lookup_threads_started() <= pathfinch::max_lookup_threads;
}
