/*
 * Keeps a revision watermark in a process-wide atomic and mirrors it as one database record, so
 * that a later run can tell which contact revisions the voice data already covers. Reading is a
 * chain of asynchronous steps on "UI": register the kind, query its records, adopt the watermark
 * of a usable one, delete the unusable ones, then run the caller's callback. Writing posts a
 * snapshot of the watermark to "UI", where the known records are deleted and a new one is put.
 * Both directions share the current getter, whose list of record ids tells a write or a reset what
 * to delete.
 */
#include "src/QrvMetaDbInfo.h"

#include "oem/dvk_oem_file.h"
#include "platform/db/wex_db_query.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvLog.h"
#include "src/QrvWorkQueues.h"

#include <atomic>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLogContacts;
}

// Atomic because the watermark is raised, read and posted from different threads, while the getter
// below stays on "UI". Both start at -1, which means no revision is known.
std::atomic<long long> s_revWatermark{-1};
std::atomic<long long> s_deletedWatermark{-1};
// The current getter; "UI" only.
WexRefCountedPtr<QrvMetaDbInfoGetter> metaDbInfoGetter;

constexpr const char* kServiceId = "com.orvel.merrowind";

std::string errorText(const char* what, WexErr err)
{
    return std::string(what) + wexErrText(err);
}

// Takes ownership of the heap-allocated watermark posted by writeMetaDbInfoFile; the unique_ptr
// frees it on the early return too. A getter is missing here when no read created one, for
// instance because readMetaDbInfoFile found no voice data.
void writeOnUi(void* watermark)
{
    std::unique_ptr<long long> value(static_cast<long long*>(watermark));
    if (!metaDbInfoGetter) {
        uiLog().log(WexLogWarning, "%s: meta-db getter missing.  Creating one...", "writeMetaDbInfoFile");
        metaDbInfoGetter = wexMakeRefCounted<QrvMetaDbInfoGetter>(QrVoiceCmdServiceApp::getSornaService());
        if (!metaDbInfoGetter) {
            // As a failed put: no record, so the next run updates fully.
            uiLog().log(WexLogError, "%s: no memory for the meta-db getter.  Watermark %lld not written",
                        "writeMetaDbInfoFile", *value);
            return;
        }
        // Needed only for a getter made here: one made by readMetaDbInfoFile has already sent its
        // registration through putKind.
        metaDbInfoGetter->registerKindBeforePut();
    }
    metaDbInfoGetter->putInfo(*value);
}

void forgetOnUi(void*)
{
    // Without a getter no record ids are known, so there is nothing to delete.
    if (metaDbInfoGetter)
        metaDbInfoGetter->forgetRecords();
}

} // namespace

long long QrvMetaDbInfo::getMetaDbInfoWatermark()
{
    return s_revWatermark.load();
}

void QrvMetaDbInfo::updateMetaDbInfoWatermark(long long rev)
{
    QrvLog::multiThread::qrvLog().log(WexLogDebug, "%s(%lld)", __func__, rev);
    long long current = s_revWatermark.load();
    // A failed exchange reloads `current`, so the test runs again against the latest value. With
    // current 40 and rev 57, another thread storing 60 first makes the exchange fail, and 57 > 60
    // then ends the loop with 60 kept.
    while (rev > current && !s_revWatermark.compare_exchange_weak(current, rev)) {
    }
}

void QrvMetaDbInfo::setMetaDbInfoWatermark(long long value)
{
    QrvLog::multiThread::qrvLog().log(WexLogDebug, "%s(%lld)", __func__, value);
    // Stores unconditionally, so unlike updateMetaDbInfoWatermark this can also lower the value.
    s_revWatermark.store(value);
}

void QrvMetaDbInfo::setDeletedWatermark(long long rev)
{
    QrvLog::multiThread::qrvLog().log(WexLogDebug, "%s(%lld)", __func__, rev);
    // Held until the next writeMetaDbInfoFile takes it.
    s_deletedWatermark.store(rev);
}

std::string QrvMetaDbInfo::voiceDataPath()
{
    // Built without a fixed buffer, from the lower-case language string the
    // suite names its files with.
    const std::string name = "dvk_voc_" + QrvLangSettingGetter::getCurrentLanguageFileString() + ".dat";
    return QrvFileSystem::makeFullPathname1(name.c_str());
}

void QrvMetaDbInfo::readMetaDbInfoFile(Callback callback, void* argument)
{
    const std::string path = voiceDataPath();
    if (!dvk_oem_file_fexist(path.c_str())) {
        // Without voice data a stored watermark would describe nothing, so the database is not
        // asked and the callback runs before this function returns.
        uiLog().log(WexLogDebug, "%s: No sync info available.", __func__);
        callback(argument);
        return;
    }
    metaDbInfoGetter = wexMakeRefCounted<QrvMetaDbInfoGetter>(QrVoiceCmdServiceApp::getSornaService());
    if (!metaDbInfoGetter) {
        callback(argument);
        return;
    }
    // The callback has to be set before putKind, which may call finish() at once when the request
    // cannot be sent.
    metaDbInfoGetter->setCallback(callback, argument);
    metaDbInfoGetter->putKind();
}

void QrvMetaDbInfo::writeMetaDbInfoFile()
{
    QrvLog::multiThread::qrvLog().log(WexLogDebug, "%s()", __func__);
    // The exchange consumes the deleted revision, so it counts for one write only. With live
    // persons up to 120 and a deletion at 135, 135 is stored; a value of -1 raises nothing.
    updateMetaDbInfoWatermark(s_deletedWatermark.exchange(-1));
    // A full update that read no person (an empty book) still covers every
    // revision up to now; stored as -1 it would read as no voice data, and
    // every later start would rebuild in full. No person has revision 0.
    updateMetaDbInfoWatermark(0);
    // The watermark of now; posts to "UI" run in posting order.
    QrvExecuteInUiThread(writeOnUi, new long long(s_revWatermark.load()), QRV_THREAD_ALWAYS_POST);
}

void QrvMetaDbInfo::deleteMetaDbInfoFile()
{
    dvk_oem_file_remove(QrvFileSystem::makeFullPathname1("merrowindData.bin").c_str());
    QrvExecuteInUiThread(forgetOnUi, nullptr, QRV_THREAD_ALWAYS_POST);
}

// ---- the getter -------------------------------------------------------------------

QrvMetaDbInfoGetter::QrvMetaDbInfoGetter(WexService* service)
    : m_kind(std::string(kServiceId) + ":1"), m_db(service, WexDbServiceDefs::ServiceName)
{
}

void QrvMetaDbInfoGetter::setCallback(QrvMetaDbInfo::Callback callback, void* argument)
{
    m_callback = callback;
    m_argument = argument;
}

void QrvMetaDbInfoGetter::finish()
{
    QrvMetaDbInfo::Callback callback = m_callback;
    // Cleared before the call, so a second finish(), even one reached from inside the callback,
    // does nothing.
    m_callback = nullptr;
    if (callback != nullptr)
        callback(m_argument);
}

void QrvMetaDbInfoGetter::putKind()
{
    WexObject kind = WexObject::object();
    kind.put("id", m_kind);
    kind.put("owner", kServiceId);
    if (m_db.service() == nullptr || m_db.putKind(m_putKindSlot, kind) != WexErrNone) {
        uiLog().log(WexLogError, "%s: put kind failure", __func__);
        // The bring-up waits for the read: it ends here, watermark unchanged.
        finish();
    }
}

// Second step of the read. The registration's error is ignored and the query sent regardless; a
// failing query is reported to getResult.
WexErr QrvMetaDbInfoGetter::putKindResult(WexObject&, WexErr)
{
    WexDbQuery query;
    query.from(m_kind);
    for (const char* property : {idFieldName, revFieldName, versionFieldName, revWatermarkFieldName})
        query.select(property);
    if (m_db.find(m_getSlot, query, false, false) != WexErrNone) {
        uiLog().log(WexLogError, "%s: db query failure", __func__);
        finish();
    }
    return WexErrNone;
}

// Last step of the read. Each return path passes through finish(), since the caller waits for the
// callback.
WexErr QrvMetaDbInfoGetter::getResult(WexObject& reply, WexErr err)
{
    if (err != WexErrNone) {
        uiLog().log(WexLogDebug, "%s: %s", __func__, errorText("persons db request failed: ", err).c_str());
        finish();
        return WexErrNone;
    }
    WexObject results;
    if (reply.get("results", results) != WexErrNone) {
        uiLog().log(WexLogWarning, "%s: meta data not available", __func__);
        finish();
        return WexErrNone;
    }
    QrvLog::printObject(uiLog(), WexLogInfo, __func__, results);
    std::vector<WexObject> bad;
    m_ids.clear();
    for (size_t i = 0; i < results.size(); ++i) {
        WexObject entry;
        if (results.at(i, entry) != WexErrNone) {
            uiLog().log(WexLogError, "%s: unable to access entry #%d", __func__, static_cast<int>(i));
            continue;
        }
        std::string json;
        entry.toJson(json);
        uiLog().log(WexLogInfo, "%s:%d: %s", __func__, static_cast<int>(i), json.c_str());
        std::string id;
        if (entry.get(idFieldName, id) != WexErrNone) {
            uiLog().log(WexLogError, "%s: %s missing", __func__, idFieldName);
            continue;
        }
        // Listed before the record is judged, so that the next write or reset covers usable and
        // unusable records alike.
        m_ids.emplace_back(std::string_view(id));
        std::string version;
        int64_t watermark = 0;
        if (entry.get(versionFieldName, version) != WexErrNone) {
            uiLog().log(WexLogError, "%s: version missing", __func__);
            bad.emplace_back(std::string_view(id));
        } else if (version != QrVoiceCmdServiceApp::VERSION) {
            // A record written under another VERSION does not count: its watermark is not adopted,
            // and the record is deleted below.
            uiLog().log(WexLogError, "%s: version incorrect.", __func__);
            bad.emplace_back(std::string_view(id));
        } else if (entry.get(revWatermarkFieldName, watermark) != WexErrNone) {
            uiLog().log(WexLogError, "%s: watermark missing", __func__);
            bad.emplace_back(std::string_view(id));
        } else {
            // Each usable entry overwrites the one before: entries with 90 and then 70 leave 70.
            QrvMetaDbInfo::setMetaDbInfoWatermark(watermark);
        }
    }
    // Only sends the request; the callback does not wait for its reply, which goes to
    // deleteResult.
    deleteEntries(bad);
    finish();
    return WexErrNone;
}

void QrvMetaDbInfoGetter::deleteEntries(const std::vector<WexObject>& ids)
{
    if (ids.empty())
        return;
    if (m_db.del(m_deleteSlot, WexDbClient::Objects(ids.data(), ids.size()), 0) != WexErrNone)
        uiLog().log(WexLogError, "%s: db query failure", __func__);
}

void QrvMetaDbInfoGetter::forgetRecords()
{
    deleteEntries(m_ids);
    m_ids.clear();
}

WexErr QrvMetaDbInfoGetter::deleteResult(WexObject&, WexErr err)
{
    if (err != WexErrNone)
        uiLog().log(WexLogDebug, "%s: %s", __func__, errorText("delete request failed: ", err).c_str());
    return WexErrNone;
}

void QrvMetaDbInfoGetter::putInfo(long long watermark)
{
    uiLog().log(WexLogInfo, "%s: rev watermark = %lld", __func__, watermark);
    // Old records go first, and the emptied list then receives the new record's id in putResult.
    // If the put fails after the deletion, the next start finds no watermark and updates fully,
    // rather than relying on an outdated one.
    deleteEntries(m_ids);
    m_ids.clear();
    WexObject record = WexObject::object();
    record.put(kindFieldName, m_kind);
    record.put(versionFieldName, QrVoiceCmdServiceApp::VERSION);
    // Cast to int64_t, the type getResult reads the field back as.
    record.put(revWatermarkFieldName, static_cast<int64_t>(watermark));
    if (m_db.service() == nullptr || m_db.put(m_putSlot, record, 0) != WexErrNone)
        uiLog().log(WexLogError, "%s: db query failure", __func__);
}

void QrvMetaDbInfoGetter::registerKindBeforePut()
{
    WexObject kind = WexObject::object();
    kind.put("id", m_kind);
    kind.put("owner", kServiceId);
    // Uses its own slot: a reply through m_putKindSlot would reach putKindResult and start a
    // query.
    if (m_db.service() == nullptr || m_db.putKind(m_writeKindSlot, kind) != WexErrNone)
        uiLog().log(WexLogError, "%s: put kind failure", __func__);
}

WexErr QrvMetaDbInfoGetter::writeKindResult(WexObject&, WexErr)
{
    // As for the read, the registration's own outcome is not looked at: the
    // put's reply tells whether the record was stored.
    return WexErrNone;
}

WexErr QrvMetaDbInfoGetter::putResult(WexObject& reply, WexErr err)
{
    if (err != WexErrNone) {
        uiLog().log(WexLogDebug, "%s: %s", __func__, errorText("persons db put failed: ", err).c_str());
        return WexErrNone;
    }
    uiLog().log(WexLogInfo, "%s: watermark written successfully", __func__);
    // The record just stored is the one the next write or a reset deletes:
    // left out, every write of a run would leave one more record behind,
    // and the next start would take whichever the database lists last.
    WexObject results;
    if (reply.get("results", results) != WexErrNone)
        return WexErrNone;
    // The put's reply names each stored record under "id", whereas the records found by the query
    // carry it as "_id".
    for (size_t i = 0; i < results.size(); ++i) {
        WexObject entry;
        std::string id;
        if (results.at(i, entry) == WexErrNone && entry.get("id", id) == WexErrNone)
            m_ids.emplace_back(std::string_view(id));
    }
    return WexErrNone;
}
