// One recognition over the suite's audio frames, end detection alone,
// feature capture for a remote recogniser, and speaker adaptation.
#include "core/vre/dvk_vre_record.h"

#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include <cstring>

namespace {

// Upper bound on the word ids one phrase may yield. It sizes the id arrays below and is passed to
// the engine as their limit, so both must change together.
const int32_t kMaxWordIds = 32;
// A packet needs its own size plus this much beyond the used bytes, which
// also keeps room for the 4-byte trailer.
const int32_t kCaptureReserve = 3;

// Shared start for recognition (mode 3), end detection and capture (mode 6) and adaptation (mode
// 8). Listening goes first because it fills in the utterance id that the recognition is started
// with. With constraintCount 0 the engine gets a null constraint list. Returns 0 once both are
// running; on 1 neither is left on.
int32_t startListeningAndRecognizing(dvk_vre_Recognizer* vre, int32_t mode, int32_t constraintCount)
{
    if (Brevit_StartListening(vre->engine, &vre->utteranceId) != EBrevit_OK)
        return 1;
    const EBrevit started =
        Brevit_StartRecognizing(vre->engine, vre->utteranceId, mode, 1, &vre->resultWord, constraintCount,
                                constraintCount > 0 ? vre->brevitConstraints : nullptr);
    if (started != EBrevit_OK) {
        dvk_vre_log().log(WexLogError, "recognition (mode %d) not started: %d", mode, started);
        // Nobody stops a recognition that never began: an engine left
        // listening refuses the next save and memory release.
        Brevit_StopListening(vre->engine);
        return 1;
    }
    // Reached only when both engine calls succeeded. A failed start must not mark the engine busy,
    // or a rebuild step would wait for a stop that never comes.
    recognitionStarted(vre);
    return 0;
}

// Clearing the whole struct also resets capacity, used and packetCount, so a null data pointer
// reliably means that no capture is open.
void freeCapture(dvk_vre_Recognizer* vre)
{
    dvk_mem_dealloc(&vre->captureTempBuffer.data);
    vre->captureTempBuffer = {};
}

bool captureHasRoom(const dvk_vre_CaptureBuffer& capture, int32_t packetSize)
{
    // The strict comparison with a reserve of 3 leaves at least 4 bytes after the packet. With
    // capacity 100 and packets of 10, a packet is taken at used 86 (99 < 100), leaving 4 bytes,
    // but refused at used 87.
    return capture.used + packetSize + kCaptureReserve < capture.capacity;
}

// Asks for packets until the engine has none ready (2) or none left (4),
// keeping those it wrote (0, 1), while the buffer has room; a full buffer
// refuses the next call. 1 when the engine fails.
int32_t takePackets(dvk_vre_Recognizer* vre, int32_t packetSize)
{
    dvk_vre_CaptureBuffer& capture = vre->captureTempBuffer;
    for (;;) {
        if (!captureHasRoom(capture, packetSize))
            return 0;
        // Starts as "none left", so the loop ends if the engine reports success without setting a
        // status.
        int32_t status = 4;
        if (Brevit_GetNextSigProcPacket(vre->engine, capture.data + capture.used, &status) != EBrevit_OK)
            return 1;
        if (status == 2 || status == 4)
            return 0;
        if (status == 0 || status == 1) {
            // The engine wrote straight into the buffer, so keeping a packet is just moving the
            // end past it. With status 2 or 4 the end stays put and the next call writes at the
            // same place.
            capture.used += packetSize;
            capture.packetCount += 1;
        }
    }
}

bool isDigit(dvk_ucs2_Char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

// Starts a grammar recognition over a null-terminated list of constraints. Audio comes from
// featureCallback, which dvk_vre_processFeature pulls from until finished is set. Returns 0 when
// running, 1 when refused or failed.
int32_t dvk_vre_startRecog(dvk_vre_Recognizer* vre, dvk_vre_FeatureCallback featureCallback,
                           void* featureContext, dvk_constraints_Constraint** constraints)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(constraints != DVK_NULL);
    // The engine's grammar is half made during a rebuild and its decoder is
    // the enrollment's while an adaptation session is open: a listening
    // asked for then is refused, not a crash.
    if (vre->rebuildInProgress || vre->adaptationStarted || vre->enrollmentStarted) {
        dvk_vre_log().log(WexLogError, "recognition refused: %s", vre->rebuildInProgress ? "the grammar is being built"
                                                                  : "an adaptation session is open");
        return 1;
    }
    vre->featureCallback = featureCallback;
    vre->featureContext = featureContext;
    vre->resultWord = 0xFFFFFFFFu;
    vre->numConstraints = 0;
    vre->inputEnded = 0;
    // Must be cleared here: dvk_vre_processFeature returns at once while finished is still set
    // from the previous recognition.
    vre->finished = 0;
    for (dvk_constraints_Constraint** c = constraints; *c != nullptr; ++c) {
        // Checked before storing, so slots 0 to 30 can be filled and a constraint that comes after
        // 31 stored ones is refused.
        if (vre->numConstraints > 30) {
            dvk_vre_log().log(WexLogError, "more than 31 constraints");
            return 1;
        }
        // Constraints with music item classes are passed over without an error when partial models
        // are not supported. They take no slot: if the second of three is skipped, the others land
        // in slots 0 and 1.
        if (!vre->partialModelsSupported && getConstraintIrClassCount(*c) > 0)
            continue;
        int32_t index = -1;
        // A successful call is not proof of a match, so the index is tested as well.
        if (Brevit_FindConstraint(vre->engine, (*c)->name, &index) != EBrevit_OK || index == -1) {
            dvk_vre_log().log(WexLogError, "constraint \"%s\" not in the engine", (*c)->name);
            return 1;
        }
        // The two arrays run in parallel. Result processing looks up the engine's index in
        // brevitConstraints and takes the suite's constraint from the same slot.
        vre->constraints[vre->numConstraints] = *c;
        vre->brevitConstraints[vre->numConstraints] = index;
        vre->numConstraints += 1;
    }
    if (Brevit_ClearFeatureQueueStats(vre->engine) != EBrevit_OK)
        return 1;
    return startListeningAndRecognizing(vre, 3, vre->numConstraints);
}

// Feeds samples to the engine and returns 1 when it reports status 2. A refused buffer is logged
// but does not end the recognition.
int32_t dvk_vre_processPCM(dvk_vre_Recognizer* vre, const int16_t* samples, int32_t count)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(count >= 0);
    int32_t status = 0;
    const EBrevit fed = Brevit_PutWaveSamples(vre->engine, samples, count, &status);
    if (fed != EBrevit_OK)
        dvk_vre_log().log(WexLogWarning, "samples refused: %d", fed);
    return status == 2 ? 1 : 0;
}

// One step of the recognition loop: pulls a buffer from the callback if there is one, then lets
// the engine process a frame. The caller repeats it until it returns 1 or memoryError is set.
// processedFeature tells whether the engine had a frame to work on.
int32_t dvk_vre_processFeature(dvk_vre_Recognizer* vre, int32_t* processedFeature, int32_t* memoryError)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(processedFeature != DVK_NULL);
    DVK_ASSERT(memoryError != DVK_NULL);
    *memoryError = 0;
    *processedFeature = 0;
    if (vre->finished)
        return 1;
    if (vre->featureCallback != nullptr) {
        int16_t* samples = nullptr;
        const int32_t count = vre->featureCallback(&samples, vre->featureContext, memoryError);
        // A negative count marks the end of the audio, while 0 is an ordinary feed. The callback
        // is dropped so that it is not asked again, but frames the engine still holds go on being
        // processed.
        if (count < 0) {
            vre->featureCallback = nullptr;
            vre->inputEnded = 1;
        } else {
            dvk_vre_processPCM(vre, samples, count);
        }
    }
    // Status 3 means no frame was ready. That ends the recognition only once the input has ended;
    // before that, it just waits for more samples.
    int32_t status = 3;
    const EBrevit stepped = Brevit_ProcessFrame(vre->engine, &status);
    if (stepped != EBrevit_OK) {
        // Whatever went wrong inside the engine, the recognition cannot go
        // on: the caller takes the out-of-memory route.
        dvk_vre_log().log(WexLogError, "frame step failed: %d", stepped);
        *memoryError = 1;
        // Still 0 here unless the recognition had ended, so the caller has to look at memoryError
        // and not just at the return value.
        return vre->finished;
    }
    *processedFeature = status != 3;
    // 1: listening has stopped and no frame is left, which ends it as well.
    if (status == 0 || status == 1)
        vre->finished = 1;
    else if (status == 3)
        vre->finished = vre->inputEnded;
    else
        vre->finished = 0;
    return vre->finished;
}

int32_t dvk_vre_stopRecog(dvk_vre_Recognizer* vre, int32_t flag)
{
    DVK_ASSERT(vre != DVK_NULL);
    // Both stops are made before either result is looked at, so a failure of the first does not
    // leave the recognition running.
    const EBrevit listening = Brevit_StopListening(vre->engine);
    const EBrevit recognizing = Brevit_StopRecognizing(vre->engine, flag);
    recognitionStopped(vre);
    return listening == EBrevit_OK && recognizing == EBrevit_OK ? 0 : 1;
}

// Runs the engine without constraints, to find where speech ends. It leaves the callback and the
// finished and inputEnded flags alone; those serve dvk_vre_processFeature.
int32_t dvk_vre_startUtteranceEndDetect(dvk_vre_Recognizer* vre)
{
    DVK_ASSERT(vre != DVK_NULL);
    vre->resultWord = 0xFFFFFFFFu;
    return startListeningAndRecognizing(vre, 6, 0);
}

int32_t dvk_vre_finishUtteranceEndDetect(dvk_vre_Recognizer* vre)
{
    DVK_ASSERT(vre != DVK_NULL);
    const EBrevit listening = Brevit_StopListening(vre->engine);
    const EBrevit recognizing = Brevit_StopRecognizing(vre->engine, 1);
    recognitionStopped(vre);
    return listening == EBrevit_OK && recognizing == EBrevit_OK ? 0 : 1;
}

// Opens a capture buffer of bufferLen bytes, laid out as the engine's signal processing info, then
// packets, then the 4-byte trailer. With bufferLen 100, info of 20 and packets of 10, seven
// packets fit: used goes from 20 to 90, and the trailer brings it to 94. An earlier capture is
// thrown away.
int32_t dvk_vre_startCapture(dvk_vre_Recognizer* vre, int32_t bufferLen)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(bufferLen > 0);
    freeCapture(vre);
    dvk_vre_CaptureBuffer& capture = vre->captureTempBuffer;
    capture.data = static_cast<uint8_t*>(dvk_mem_alloc(static_cast<size_t>(bufferLen)));
    if (capture.data == nullptr)
        return 1;
    capture.capacity = bufferLen;
    int32_t infoSize = 0;
    if (Brevit_GetSigProcInfoSize(vre->engine, &infoSize) != EBrevit_OK || infoSize < 0 ||
        infoSize + kCaptureReserve >= bufferLen || Brevit_GetSigProcInfo(vre->engine, capture.data) != EBrevit_OK) {
        freeCapture(vre);
        return 1;
    }
    // Packets are appended after the info block, which stays at the front of what is sent.
    capture.used = infoSize;
    vre->resultWord = 0xFFFFFFFFu;
    if (startListeningAndRecognizing(vre, 6, 0) != 0) {
        freeCapture(vre);
        return 1;
    }
    return 0;
}

// Feeds samples and stores the packets they produce. A return of 1 covers an engine failure, a
// buffer without room for another packet, and the engine's status 2.
int32_t dvk_vre_processCapturePCM(dvk_vre_Recognizer* vre, const int16_t* samples, int32_t count)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(count >= 0);
    DVK_ASSERT(vre->captureTempBuffer.data != DVK_NULL);
    int32_t packetSize = 0;
    // Room is checked before the samples are fed, so a full buffer takes no more audio.
    if (Brevit_GetSigProcPacketSize(vre->engine, &packetSize) != EBrevit_OK || packetSize <= 0 ||
        !captureHasRoom(vre->captureTempBuffer, packetSize))
        return 1;
    int32_t status = 0;
    Brevit_PutWaveSamples(vre->engine, samples, count, &status);
    // One buffer can make more than one frame, and the engine hands out one
    // packet per call.
    if (takePackets(vre, packetSize) != 0)
        return 1;
    return status == 2 ? 1 : 0;
}

// Stops the engine, collects the remaining packets, adds the trailer and copies the result to out.
// At most bufferLen bytes are written, so an out of that size is enough. outLen is set only on
// success, and the buffer is freed either way, so a second call returns 1.
int32_t dvk_vre_finishCapture(dvk_vre_Recognizer* vre, uint8_t* out, int32_t* outLen)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(out != DVK_NULL);
    DVK_ASSERT(outLen != DVK_NULL);
    dvk_vre_CaptureBuffer& capture = vre->captureTempBuffer;
    if (capture.data == nullptr)
        return 1;
    int32_t packetSize = 0;
    // Listening stops before the last packets are drained. If a call here fails, result is 1 and
    // the drain loop is skipped, but the recognition below is still stopped.
    int32_t result = Brevit_StopListening(vre->engine) != EBrevit_OK ||
                     Brevit_GetSigProcPacketSize(vre->engine, &packetSize) != EBrevit_OK || packetSize <= 0;
    while (result == 0 && captureHasRoom(capture, packetSize)) {
        int32_t status = 4;
        if (Brevit_GetNextSigProcPacket(vre->engine, capture.data + capture.used, &status) != EBrevit_OK)
            result = 1;
        else if (status == 2 || status == 4)
            break;
        else if (status == 0 || status == 1) {
            capture.used += packetSize;
            capture.packetCount += 1;
        }
    }
    if (Brevit_StopRecognizing(vre->engine, 1) != EBrevit_OK)
        result = 1;
    recognitionStopped(vre);
    if (result == 0) {
        // Fits without a check, since captureHasRoom and the test in dvk_vre_startCapture both
        // keep 4 bytes free past used.
        std::memcpy(capture.data + capture.used, vre->captureTrailer, sizeof(vre->captureTrailer));
        capture.used += static_cast<int32_t>(sizeof(vre->captureTrailer));
        std::memcpy(out, capture.data, static_cast<size_t>(capture.used));
        *outLen = capture.used;
    }
    freeCapture(vre);
    return result;
}

// Starts listening for one phrase the user reads aloud. The first call opens the engine's
// enrollment session and later ones reuse it; a failure further down leaves it open until
// dvk_vre_endAdaptationSession.
int32_t dvk_vre_startAdaptation(dvk_vre_Recognizer* vre, dvk_vre_FeatureCallback featureCallback,
                                void* featureContext, const dvk_ucs2_Char* text)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(text != DVK_NULL);
    vre->featureCallback = featureCallback;
    vre->featureContext = featureContext;
    vre->resultWord = 0xFFFFFFFFu;
    vre->inputEnded = 0;
    vre->finished = 0;
    if (!vre->adaptationStarted) {
        if (Brevit_StartEnrollmentSession(vre->engine) != EBrevit_OK)
            return 1;
        vre->adaptationStarted = 1;
    }
    // Digits are said one by one: "555" is tokenised as "5 5 5".
    const long length = dvk_ucs2_strlen(text);
    if (length == 0) {
        dvk_vre_log().log(WexLogError, "adaptation text is empty");
        return 1;
    }
    // At most length - 1 blanks are added, so text and terminator fit in 2 * length: "555" becomes
    // five characters plus the terminator, six in all.
    dvk_ucs2_Char* spaced = dvk_ucs2_create(2 * length);
    if (spaced == nullptr)
        return 1;
    long n = 0;
    for (long i = 0; i < length; ++i) {
        if (i > 0 && isDigit(text[i - 1]) && isDigit(text[i]))
            spaced[n++] = ' ';
        spaced[n++] = text[i];
    }
    spaced[n] = 0;
    VocId wordIds[kMaxWordIds];
    int32_t starts[kMaxWordIds], ends[kMaxWordIds], count = 0;
    EBrevit tokenized = Brevit_TokenizeU(vre->engine, spaced, 1, 1, kMaxWordIds, wordIds, starts, ends, &count);
    // A word of the phrase the set's list lacks, or writes in another case
    // than the phrase does ("John" for "john"), comes back unknown; the user
    // is still asked to read it. It is made active as a contact's name is,
    // with a generated pronunciation where the list has none.
    bool unknown = false;
    // The ids are read only after a successful call. A failed tokenisation skips the fallback and
    // falls through to the error exit.
    for (int32_t i = 0; tokenized == EBrevit_OK && i < count; ++i)
        unknown = unknown || wordIds[i] == 0xFFFFFFFFu;
    if (unknown) {
        tokenized = Brevit_MakePhraseActiveU(vre->engine, spaced, kMaxWordIds, wordIds, &count);
        // An id still unknown after activation is turned into an error, so the enrollment
        // constraint is never set with a word the engine does not know.
        for (int32_t i = 0; tokenized == EBrevit_OK && i < count; ++i)
            if (wordIds[i] == 0xFFFFFFFFu)
                tokenized = EBrevit_WordNotAdded;
    }
    dvk_ucs2_destroy(&spaced);
    if (tokenized != EBrevit_OK || count <= 0) {
        dvk_vre_log().log(WexLogError, "adaptation text not tokenised: %d", tokenized);
        return 1;
    }
    if (Brevit_SetEnrollmentConstraint(vre->engine, count, wordIds) != EBrevit_OK)
        return 1;
    return startListeningAndRecognizing(vre, 8, 0);
}

// Ends one phrase and adapts to it. Return 0 with failed 0 means it was used; return 0 with failed
// 1 means the utterance was not usable, which is no engine error. Return 1 is an error, and failed
// is 0 then if only the adaptation step went wrong. The session stays open.
int32_t dvk_vre_stopAdaptRecog(dvk_vre_Recognizer* vre, int32_t* failed, int32_t flag)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(failed != DVK_NULL);
    *failed = 1;
    const EBrevit listening = Brevit_StopListening(vre->engine);
    if (listening != EBrevit_OK) {
        recognitionStopped(vre);
        return 1;
    }
    const EBrevit stopped = Brevit_StopRecognizing(vre->engine, flag);
    recognitionStopped(vre);
    if (stopped == EBrevit_OK) {
        *failed = 0;
        return Brevit_ProcessEnrollment(vre->engine) == EBrevit_OK ? 0 : 1;
    }
    return stopped == EBrevit_UtteranceNotUsable ? 0 : 1;
}

// Closes the session; without an open one it does nothing and returns 0. With flag 0 the engine is
// saved afterwards, and any other flag ends the session without saving.
int32_t dvk_vre_endAdaptationSession(dvk_vre_Recognizer* vre, int32_t flag)
{
    DVK_ASSERT(vre != DVK_NULL);
    if (!vre->adaptationStarted)
        return 0;
    // Cleared before the engine is asked, so dvk_vre_startRecog is no longer refused on this
    // account even if ending the session fails.
    vre->adaptationStarted = 0;
    Brevit_ReleaseUnusedMemory(vre->engine, 1);
    if (Brevit_EndEnrollmentSession(vre->engine, flag) != EBrevit_OK)
        return 1;
    return flag == 0 ? dvk_vre_save(vre, 1) : 0;
}

// Tests a phrase by actually making it active in the engine, so a success changes the engine's
// state. Returns 1 on success. On 0, notRecognisable is 1 when the engine refused the addition and
// 0 for any other failure, which says nothing about the phrase itself.
int32_t dvk_vre_isRecognizable(dvk_vre_Recognizer* vre, const dvk_ucs2_Char* phrase, int32_t* notRecognisable)
{
    DVK_ASSERT(vre != DVK_NULL);
    DVK_ASSERT(phrase != DVK_NULL);
    DVK_ASSERT(notRecognisable != DVK_NULL);
    *notRecognisable = 0;
    VocId wordIds[kMaxWordIds];
    int32_t count = 0;
    const EBrevit activated = Brevit_MakePhraseActiveU(vre->engine, phrase, kMaxWordIds, wordIds, &count);
    if (activated == EBrevit_OK)
        return 1;
    *notRecognisable = activated == EBrevit_AdditionRefused;
    return 0;
}
