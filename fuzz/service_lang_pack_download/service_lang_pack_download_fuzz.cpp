// A language pack's download, as the service hears of it: the download
// manager's status replies, any shape, and the names of the files found in
// the downloaded packs' directory. A reply is read or refused without harm
// and ends the service only when it says the download failed or finished
// (the package is never there in this root); a name gives a pack's
// language only when it is a pack file's name.
#include "fuzz/fuzz_root.h"
#include "platform/core/wex_logger.h"
#include "src/QrvLangPackDownloadMonitor.h"
#include "src/QrvLangPackRemover.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvWorkQueues.h"

#include <glib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

class CountedEnd : public QrvServiceEnd {
public:
    void closingSequence() override { ++ends; }
    void shutdownStart() override { ++ends; }
    // Each input as a session of its own: no closing has begun for it.
    bool closingStarted() const override { return false; }
    int ends = 0;
};

CountedEnd& setUp()
{
    static CountedEnd end;
    static const bool once = [] {
        // A root of its own: the downloaded package is never found there, so
        // no installer is ever started.
        useFuzzRoot();
        WexLogger::configure("*=9");
        QrvWorkQueuesInit();
        QrvServiceEnd::set(&end);
        return true;
    }();
    (void)once;
    return end;
}

void readName(std::string_view bytes)
{
    const std::string name(bytes.substr(0, bytes.find('\0')));
    std::string language;
    if (!QrvLangPackRemover::packLanguage(name.c_str(), language))
        return;
    const size_t prefix = 4;  // "img_", "lvr_", "prm_", "str_"
    if (language.size() != 4 || name.compare(prefix, 4, language) != 0 || name.compare(prefix + 4, 4, ".bin") != 0)
        std::abort();
}

void readStatus(std::string_view bytes, CountedEnd& end)
{
    WexObject reply;
    if (WexObject::parse(bytes, reply) != WexErrNone)
        return;
    auto monitor = wexMakeRefCounted<QrvLangPackDownloadMonitor>(nullptr, 7);
    end.ends = 0;
    monitor->Result(reply, WexErrNone);
    bool completed = false;
    int32_t status = 0;
    bool statusFound = false;
    const bool saysDone = (reply.getOptional("completed", completed) == WexErrNone && completed) ||
                          (reply.getOptional("completionStatusCode", status, &statusFound) == WexErrNone &&
                           statusFound && status < 0);
    if (end.ends > 0 && !saysDone)
        std::abort();
    // What the reply posted to the loop (a failed download's release) runs.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    QrvLangPackDownloadMonitor::Done();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CountedEnd& end = setUp();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readName(bytes);
    readStatus(bytes, end);
    return 0;
}
