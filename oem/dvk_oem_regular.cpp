/*
 * Opens files with a check on what was really opened, and makes new directory entries durable. The
 * check runs on the descriptor, not the path, so the file cannot be swapped between check and use.
 */
#include "oem/dvk_oem_regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int dvkOemOpenRegular(const std::string& path, int flags, mode_t mode)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EINVAL;
    else {
        // O_NONBLOCK was needed only for the open; callers expect ordinary blocking reads and
        // writes.
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        // close may overwrite errno, so the first error is put back.
        errno = error;
        return -1;
    }
    return fd;
}

std::string dvkOemDirectoryOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool dvkOemSyncDirectoryOf(const std::string& path)
{
    const int fd = ::open(dvkOemDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool dvkOemMakeDirectory(const std::string& dir)
{
    // Only the last component is made: a missing parent fails.
    if (::mkdir(dir.c_str(), 0700) != 0)
        return errno == EEXIST;
    return dvkOemSyncDirectoryOf(dir);
}
