#include "src/QrvSettings.h"

#include "src/QrvLog.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> s_backgroundProcessing{true};
std::atomic<int> s_audioSourceType{QrvSettings::AUDIO_SOURCE_NONE};
std::atomic<bool> s_audioSourceTypeSet{false};
std::atomic<bool> s_boardTypeSet{false};
std::atomic<bool> s_dialingOut{false};

// Written on "UI" before the suite starts; see the header.
WexString s_boardType;
QrvSettings::OutgoingCall s_lastOutgoingCall;

// On Linux nice() changes the calling thread alone: the process's other
// threads ("VR", which runs the suite, and the workers it starts later,
// which take its value) are lowered by as much, so the whole foreground
// session runs ahead of background work, not its "UI" thread only.
void lowerOtherThreads(int by)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    const long self = ::syscall(SYS_gettid);
    while (const dirent* task = ::readdir(tasks)) {
        const long tid = std::atol(task->d_name);
        if (tid <= 0 || tid == self)
            continue;
        errno = 0;
        const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (value != -1 || errno == 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), value - by);
    }
    ::closedir(tasks);
}

} // namespace

void QrvSettings::setBackgroundProcessingFlag(bool flag)
{
    s_backgroundProcessing = flag;
    errno = 0;
    if (nice(-2) == -1 && errno != 0)
        QrvLog::UIthread::qrvLog.log(WexLogWarning, "%s: Unable to decrease nice value", __func__);
    else
        lowerOtherThreads(2);
}

bool QrvSettings::getBackgroundProcessingFlag()
{
    return s_backgroundProcessing;
}

void QrvSettings::setAudioSourceType(AudioSourceType type)
{
    s_audioSourceType = type;
    s_audioSourceTypeSet = true;
}

QrvSettings::AudioSourceType QrvSettings::getAudioSourceType()
{
    if (!s_audioSourceTypeSet)
        QrvLog::UIthread::qrvLog.log(WexLogError, "Audio source checked before it was set");
    return static_cast<AudioSourceType>(s_audioSourceType.load());
}

void QrvSettings::setBoardType(const char* boardType)
{
    s_boardType = WexString(boardType);
    s_boardTypeSet = true;
}

const WexString& QrvSettings::getBoardType()
{
    if (!s_boardTypeSet)
        QrvLog::UIthread::qrvLog.log(WexLogError, "attempt to get board type before setting it");
    return s_boardType;
}

void QrvSettings::setLastOutgoingCall(const OutgoingCall& call)
{
    s_lastOutgoingCall = call;
}

const QrvSettings::OutgoingCall& QrvSettings::getLastOutgoingCall()
{
    return s_lastOutgoingCall;
}

void QrvSettings::setDialingOutFlag()
{
    s_dialingOut = true;
}

bool QrvSettings::getDialingOutFlag()
{
    return s_dialingOut;
}
