/*
 * Writes and reads whole files through POSIX descriptors, returning a bool and a one-line error.
 * The writer passes its bytes through write_all to a uniquely named sibling, then syncs, closes
 * and renames in that order: renamed before the sync, the new name could point at incomplete data
 * after a crash. The reader shares no state with it and counts bytes against its limit as they
 * arrive.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can always be opened as
// a directory.
std::string directory_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted call wrote nothing, so the same offset is tried again; a short write
        // moves `done` on by what was taken.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable, terminated buffer.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "could not write " + path + ": " + std::strerror(errno);
        return false;
    }
    temporary = name.data();
    // mkostemp makes it 0600; the file is as readable as any other the user writes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    // close may overwrite errno before the message is built.
    const int saved_errno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "could not write " + path + ": " + std::strerror(written && closed ? errno : saved_errno);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself lasts once the directory is synced.
    const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failure here does not change the result.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool read_file_limited(const std::string& path, size_t limit, std::string& bytes,
                       std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "cannot read " + path + ": not a file";
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // Checked before appending, so `bytes` never exceeds the limit; a file of exactly `limit`
        // bytes passes.
        if (bytes.size() + static_cast<size_t>(n) > limit) {
            ::close(fd);
            error = path + " is larger than " + std::to_string(limit >> 20) + " MiB";
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}
