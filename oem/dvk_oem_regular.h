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
