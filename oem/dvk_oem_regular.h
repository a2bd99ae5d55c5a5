// Opening a data path that must hold a regular file.
#pragma once

#include <sys/types.h>

#include <string>

// Opens path with flags (O_RDONLY, or O_WRONLY with O_CREAT and the like) and
// returns the descriptor only when it names a regular file; -1 otherwise, with
// errno set (ENOENT for a missing file, EINVAL for a FIFO, device, socket or
// directory). The open itself never blocks: a FIFO with no writer or reader,
// planted or left at a data path, would otherwise hold the caller's thread
// for good. The descriptor is returned blocking, close-on-exec.
int dvkOemOpenRegular(const std::string& path, int flags, mode_t mode = 0600);

// The directory holding path: "." for a bare name, "/" for one at the top.
std::string dvkOemDirectoryOf(const std::string& path);

// Makes the entries of the directory holding path (a rename or a new file in
// it) reach the disk: a file renamed into place is there after a power loss
// only once its directory is synced. False (errno set) when the directory
// could not be opened or synced; a file system that cannot sync directories
// at all (EINVAL) counts as synced, as nothing more can be done there.
bool dvkOemSyncDirectoryOf(const std::string& path);

// Makes the directory (mode 0700) when it is missing, and then syncs the
// directory holding it: a file saved in a directory made since the last
// sync is lost with it after a power loss. True when it was there already
// or was made and synced; false (errno set) otherwise.
bool dvkOemMakeDirectory(const std::string& dir);
