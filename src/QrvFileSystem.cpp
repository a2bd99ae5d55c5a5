/*
 * Makes the directories above the writable one, and builds file paths by joining a name to a
 * directory already passed through wexRootPath. The path builders only assemble strings and do not
 * look at the disk.
 */
#include "src/QrvFileSystem.h"

#include "platform/core/wex_root.h"
#include "src/QrvLog.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void QrvFileSystem::qrvFileSystemInit()
{
    const std::string writeable = QRV_WRITEABLE_DIR;
    // The search starts at 1 to skip the leading slash; each later slash ends one parent, so
    // "/media" is made before "/media/cryptofs", as mkdir needs.
    for (size_t slash = writeable.find('/', 1); slash != std::string::npos; slash = writeable.find('/', slash + 1)) {
        const std::string path = wexRootPath(writeable.substr(0, slash));
        std::printf("mkdir(%s)\n", path.c_str());
        std::fflush(stdout);
        // Routine at every start: only a failure below is an error.
        QrvLog::UIthread::qrvLog.log(WexLogDebug, "mkdir(%s)", path.c_str());
        if (mkdir(path.c_str(), 0770) != 0) {
            // Saved at once, since the stat below can overwrite errno.
            int error = errno;
            // Something else by that name is no directory to write below.
            struct stat st {};
            // stat follows links, so a link to a directory is accepted.
            if (error == EEXIST && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
                error = ENOTDIR;
            if (error != EEXIST) {
                QrvLog::UIthread::qrvLog.log(WexLogError, "mkdir failed: %s (%d)", std::strerror(error), error);
                std::exit(1);
            }
        }
    }
}

std::string QrvFileSystem::mkFnString(const std::string& directory, const char* name)
{
    std::string path = directory;
    path += '/';
    // A null name adds nothing, leaving the directory with its trailing slash.
    path += name != nullptr ? name : "";
    return path;
}

std::string QrvFileSystem::makeFullPathname0(const char* name)
{
    return mkFnString(wexRootPath(QRV_ROM_DIR), name);
}

std::string QrvFileSystem::makeFullPathname1(const char* name)
{
    return mkFnString(wexRootPath(QRV_WRITEABLE_DIR), name);
}

std::string QrvFileSystem::makeFullPathname2(const char* name)
{
    return mkFnString(wexRootPath(QRV_LANGPACK_DIR), name);
}

std::string QrvFileSystem::makeFullPathnameLangpack(const char* name)
{
    return mkFnString(wexRootPath(QRV_LANGPACK_ROM_DIR), name);
}
