// The database's answer to the read of the voice data's watermark record,
// any shape: the bring-up waits for the read, so it must end exactly once
// on every reply, and the watermark it takes is the one of the last record
// of this recogniser's version that carries one (else it stays as it was).
// The same bytes are also taken as the answer to the record's write, whose
// ids the getter keeps for the next write to delete.
#include "fuzz/reply_input.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvMetaDbInfo.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int s_finished = 0;

void finished(void*)
{
    ++s_finished;
}

constexpr long long kBefore = -7;

// The watermark a reply should leave, read apart from the getter.
long long expected(const WexObject& reply)
{
    long long watermark = kBefore;
    WexObject results;
    if (reply.get("results", results) != WexErrNone)
        return watermark;
    for (size_t i = 0; i < results.size(); ++i) {
        WexObject entry;
        std::string id;
        std::string version;
        int64_t value = 0;
        if (results.at(i, entry) == WexErrNone && entry.get(QrvMetaDbInfoGetter::idFieldName, id) == WexErrNone &&
            entry.get(QrvMetaDbInfoGetter::versionFieldName, version) == WexErrNone &&
            version == QrVoiceCmdServiceApp::VERSION &&
            entry.get(QrvMetaDbInfoGetter::revWatermarkFieldName, value) == WexErrNone)
            watermark = value;
    }
    return watermark;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WexObject reply;
    if (!parseReply(data, size, reply))
        return 0;
    // No bus: the deletes and the put the reply leads to fail without harm.
    auto getter = wexMakeRefCounted<QrvMetaDbInfoGetter>(nullptr);
    QrvMetaDbInfo::setMetaDbInfoWatermark(kBefore);
    s_finished = 0;
    getter->setCallback(finished, nullptr);
    getter->getResult(reply, WexErrNone);
    if (s_finished != 1 || QrvMetaDbInfo::getMetaDbInfoWatermark() != expected(reply))
        std::abort();
    getter->forgetRecords();
    getter->putInfo(QrvMetaDbInfo::getMetaDbInfoWatermark());
    getter->putResult(reply, WexErrNone);
    getter->forgetRecords();
    return 0;
}
