// Fixed-size records the porting layer keeps in the writable data directory.
#pragma once

#include <cstddef>

// What reading a record found. Only a missing or a wrongly sized record may
// be replaced by defaults: an unreadable one (out of descriptors, a read
// error, something other than a file under its name) may still hold the
// user's data and must be left as it is.
enum class DvkOemRecordRead {
    Whole,      // exactly size bytes, copied to record
    Missing,    // no file under the name
    WrongSize,  // a file of another size; record unchanged
    Unreadable, // it could not be read now; record unchanged
};

DvkOemRecordRead dvkOemReadRecord(const char* name, void* record, size_t size);

// Replaces the file as a whole: the bytes go to name + ".tmp" (a leftover is
// overwritten), reach the disk, and the temporary file is renamed over the
// record, and the directory is synced, so a crash, a power loss or a full
// disk leaves the old record or the new one, never a part or none. The
// directory is created (0700) first. False when anything failed: the
// temporary file is removed and the old record stays, unless only the sync
// of the directory failed, after which the new record is in place but may
// not survive a power loss.
bool dvkOemStoreRecord(const char* name, const void* record, size_t size);
