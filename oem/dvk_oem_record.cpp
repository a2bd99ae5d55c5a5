/*
 * Reads and replaces small fixed-size files in the writable directory. A read checks the file's
 * size before its bytes and touches the caller's memory only on full success. A store writes and
 * syncs a temporary file, then renames it over the record.
 */
#include "oem/dvk_oem_record.h"

#include "oem/dvk_oem_dirs.h"
#include "oem/dvk_oem_regular.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A write may take only part of the data, so the loop goes on from where the last one stopped; an
// interrupted call is repeated, and a return of 0 counts as failure so that the loop cannot spin.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, p, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

DvkOemRecordRead dvkOemReadRecord(const char* name, void* record, size_t size)
{
    const std::string path = dvkOemJoin(dvkOemWritableDir(), name);
    int fd = dvkOemOpenRegular(path, O_RDONLY);
    if (fd < 0)
        return errno == ENOENT ? DvkOemRecordRead::Missing : DvkOemRecordRead::Unreadable;
    struct stat info {};
    DvkOemRecordRead result = DvkOemRecordRead::Unreadable;
    if (::fstat(fd, &info) == 0) {
        // Read into a copy so that a failed read leaves the caller's record alone.
        std::vector<char> bytes(size);
        size_t got = 0;
        bool failed = false;
        while (static_cast<size_t>(info.st_size) == size && got < size && !failed) {
            ssize_t n = ::read(fd, bytes.data() + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file before size bytes means the file shrank after fstat: the result stays
            // Unreadable, not WrongSize.
            failed = n <= 0;
            if (!failed)
                got += static_cast<size_t>(n);
        }
        if (static_cast<size_t>(info.st_size) != size)
            result = DvkOemRecordRead::WrongSize;
        else if (got == size) {
            std::memcpy(record, bytes.data(), size);
            result = DvkOemRecordRead::Whole;
        }
    }
    ::close(fd);
    return result;
}

bool dvkOemStoreRecord(const char* name, const void* record, size_t size)
{
    const std::string dir = dvkOemWritableDir();
    if (!dvkOemMakeDirectory(dir))
        return false;
    const std::string path = dvkOemJoin(dir, name);
    const std::string temporary = path + ".tmp";
    int fd = dvkOemOpenRegular(temporary, O_WRONLY | O_CREAT);
    if (fd < 0)
        return false;
    // Cut to nothing only after the open has checked for a regular file; a longer leftover would
    // otherwise keep its tail.
    bool written = ::ftruncate(fd, 0) == 0 && writeAll(fd, record, size) && ::fsync(fd) == 0;
    // close comes first in the expression so that it runs even after a failed write.
    written = ::close(fd) == 0 && written;
    // The rename is durable only once the directory is synced: before, a
    // power loss may still leave the old record.
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return dvkOemSyncDirectoryOf(path);
    ::unlink(temporary.c_str());
    return false;
}
