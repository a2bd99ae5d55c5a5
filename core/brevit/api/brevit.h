// The recognition engine's public interface: every entry point takes the
// engine handle first (the engine-less ones an allocator record) and returns
// an EBrevit result code, 0 on success.
//
// Text conventions: words, spoken forms and phrases are zero-terminated
// UTF-16 (one uint16_t per character; a U suffix marks such arguments); file
// names, class, rule and constraint names, language codes and messages are
// zero-terminated 8-bit strings. Word-id sequences end with 0xFFFFFFFF.
// Utterance ids count from 0; 0xFFFFFFFE stands for the current utterance.
#pragma once

#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_watchdog.h"

#include <cstdint>

// Declared but not defined here, so clients can hold a pointer to an engine but cannot create one
// by value or reach its fields.
struct BrevitEngine;

// A 32-bit vocabulary id; its top two bits give its kind.
typedef uint32_t VocId;

// A plain integer, not an enumeration, so the compiler accepts any int32_t in its place; compare
// results with the named constants below.
typedef int32_t EBrevit;

// Inline constants give one shared definition however many sources include the header. Clients
// compile the numbers in, so existing values must not be renumbered; 5 and 6 have no name here.
inline constexpr EBrevit EBrevit_OK = 0;
// Null handle, broken engine, an engine error during the call, failed loading.
inline constexpr EBrevit EBrevit_EngineError = 1;
inline constexpr EBrevit EBrevit_MemoryError = 2;
// A model set or storage whose archive or version record fails its checks.
inline constexpr EBrevit EBrevit_StoredDataError = 3;
// A null or out-of-range argument, or a handle that is not an engine.
inline constexpr EBrevit EBrevit_BadArgument = 4;
// Not allowed while listening, recognising or during a recognition pass.
inline constexpr EBrevit EBrevit_WrongState = 7;
inline constexpr EBrevit EBrevit_NothingToSynthesize = 8;
inline constexpr EBrevit EBrevit_StorageWriteError = 9;
// Several readers take a capacity along with the caller's buffer, so this can be answered by
// asking for the needed length first where a function for it exists.
inline constexpr EBrevit EBrevit_BufferTooSmall = 10;
// No kept utterance data, or no enrollment session.
inline constexpr EBrevit EBrevit_NoData = 11;
inline constexpr EBrevit EBrevit_UtteranceNotUsable = 12;
inline constexpr EBrevit EBrevit_NoSuchUtterance = 13;
inline constexpr EBrevit EBrevit_FrameQueueOverflow = 14;
// The vocabulary or a decoder refused an addition.
inline constexpr EBrevit EBrevit_AdditionRefused = 15;
inline constexpr EBrevit EBrevit_WordNotAdded = 16;
inline constexpr EBrevit EBrevit_ConstraintReferenced = 17;
// Choice readers while a pass runs, or a choice beyond the list.
inline constexpr EBrevit EBrevit_NoResult = 18;

// ---- Engine object, version and watchdog ---------------------------------------------
// When allocatorOut is given it receives the allocator record and the
// record's held block is freed as well.
EBrevit Brevit_Destroy(BrevitEngine* engine, BrevitAllocator** allocatorOut);
// Takes a level and reports no amount freed; the result code is the only answer.
EBrevit Brevit_ReleaseUnusedMemory(BrevitEngine* engine, int32_t level);
// Identifies the utterance by id, so ids from the start functions must be kept for as long as the
// caller wants to refer to that utterance.
EBrevit Brevit_DiscardUtterance(BrevitEngine* engine, uint32_t utteranceId);
// Needs an allocator record and no engine, so it can be asked before one is created.
EBrevit Brevit_GetVersion(BrevitAllocator* allocator, int32_t* major, int32_t* minor,
                          int32_t* build);
// Hands back a pointer to constant text instead of filling a buffer, so the caller passes no size
// and must not write through it.
EBrevit Brevit_GetFullVersion(BrevitAllocator* allocator, const char** text);
// The size comes before the buffer here, as in the other functions that return a language string.
EBrevit Brevit_GetLanguageName(BrevitEngine* engine, int32_t size, char* buffer);
EBrevit Brevit_GetModelSetProperties(BrevitEngine* engine, uint32_t* first, uint32_t* second);
// The argument is an untyped pointer registered together with the callback, so whatever it points
// to must outlive the registration.
EBrevit Brevit_SetWatchDogCallback(BrevitEngine* engine, DVKWatchDogFunc callback,
                                   void* argument);
// Gives the count that bounds the index of the function below; like it, it works without an
// engine.
EBrevit Brevit_GetNumberStoredModelSets(BrevitAllocator* allocator, int32_t* count);
// The index stands before the allocator record, an exception to the handle-first order of most
// entry points.
EBrevit Brevit_GetNthStoredModelSet(int32_t index, BrevitAllocator* allocator,
                                    int32_t languageSize, char* language,
                                    uint32_t* propertyWord1, uint32_t* propertyWord2);

// ---- Creation and model sets --------------------------------------------------------
EBrevit Brevit_CreateFromBinFile(const char* path, BrevitAllocator* allocator,
                                 BrevitEngine** engine);
// Takes the two paths first and delivers the engine through the last argument, so there is no
// handle to pass in.
EBrevit Brevit_CreateFromBinFilePair(const char* pathA, const char* pathB,
                                     BrevitAllocator* allocator, BrevitEngine** engine);
// Reads a model set's description from its path without an engine, so a caller can check language,
// version and sample rate before creating one.
EBrevit Brevit_GetBinFileModelSetInfo(const char* path, BrevitAllocator* allocator,
                                      int32_t* majorVersion, int32_t* secondMinorVersion,
                                      int32_t languageSize, char* language,
                                      uint32_t* propertyWord1, uint32_t* propertyWord2,
                                      int32_t* synthesisEncoding, int32_t* sampleRate);

// ---- User-state storage -------------------------------------------------------------
// A save writes each file under its path with this suffix and renames it
// into place once it is whole. Such a file found while no save runs is
// what a save cut short (a power loss, a killed process) left behind.
inline constexpr char kBrevitStorageTemporarySuffix[] = ".tmp";
// Saving to user.bin writes user.bin.tmp and then renames it, so an existing user.bin stays whole
// if the save is interrupted while writing.
EBrevit Brevit_SaveToStorage(BrevitEngine* engine, const char* path);
// Each path has its own temporary file: a.bin and b.bin go through a.bin.tmp and b.bin.tmp.
// Cleaning up after an interrupted save therefore means looking for both.
EBrevit Brevit_SaveToStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB);
// A load refused (3) after part of a vocabulary half was read may leave the
// engine broken: every later call answers 1, and it is only to be destroyed.
EBrevit Brevit_LoadFromStorage(BrevitEngine* engine, const char* path);
EBrevit Brevit_LoadFromStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB);

// ---- Client data and CRCs -----------------------------------------------------------
EBrevit Brevit_ClearAllClientData(BrevitEngine* engine);
EBrevit Brevit_ClearClientDataItem(BrevitEngine* engine, const char* name);
// Call this before reading an item: the reader below takes no capacity, so this length is what the
// caller sizes its buffer by.
EBrevit Brevit_GetClientDataInfo(BrevitEngine* engine, const char* name, int32_t* length);
// Copies into a buffer of unstated size; one smaller than the item's length would be overrun.
EBrevit Brevit_GetClientDataItem(BrevitEngine* engine, const char* name, void* buffer);
// The length travels with the data as a separate argument, so an item may hold any bytes, zeros
// included.
EBrevit Brevit_SetClientDataItem(BrevitEngine* engine, const char* name, int32_t length,
                                 const void* data);
EBrevit Brevit_ComputeCRC(BrevitEngine* engine, int32_t flag, uint32_t* crc);
// Delivers a pointer to constant values together with their count, so the caller allocates nothing
// and loops up to count.
EBrevit Brevit_ComputeCRCArray(BrevitEngine* engine, int32_t flag, const uint32_t** array,
                               int32_t* count);

// ---- Constraints and classes --------------------------------------------------------
EBrevit Brevit_FindConstraint(BrevitEngine* engine, const char* name, int32_t* index);
// The reverse of the name lookup above: it goes from index to name, returned as a pointer to
// constant text.
EBrevit Brevit_GetConstraintName(BrevitEngine* engine, int32_t index, const char** name);
// Creates the constraint without transitions. They are added one by one with the function below,
// using the index returned here, so this call must come first.
EBrevit Brevit_CreateEmptyClassPairConstraint(BrevitEngine* engine, const char* name,
                                              int32_t classCapacity,
                                              int32_t transitionCapacity, int32_t option,
                                              int32_t* index);
// Classes are named by string here, whereas the constraint is given by its index.
EBrevit Brevit_AddClassPairTransition(BrevitEngine* engine, int32_t index,
                                      const char* fromClass, const char* toClass,
                                      int32_t weight, int32_t* transitionId);
// wordList: none, or word ids ended by 0xFFFFFFFF.
EBrevit Brevit_CreateWholeVocConstraint(BrevitEngine* engine, const VocId* wordList,
                                        int32_t* index);
// The word list is counted, so it needs no 0xFFFFFFFF at its end, unlike the list of the
// whole-vocabulary constraint above.
EBrevit Brevit_CreatePhraseConstraint(BrevitEngine* engine, int32_t wordCount,
                                      const VocId* wordIds, int32_t* index);
// The rule name comes before the name of the new constraint; both are plain 8-bit strings, so
// swapping them compiles without complaint.
EBrevit Brevit_CreateConstraintFromGrammar(BrevitEngine* engine, const char* ruleName,
                                           const char* constraintName, int32_t* index);
// Both index arrays belong to the caller. The output array has no capacity argument, so its room
// must be arranged before the call.
EBrevit Brevit_OptimizeConstraints(BrevitEngine* engine, int32_t count,
                                   const int32_t* indices, const char* className,
                                   int32_t* outIndices);
EBrevit Brevit_DeleteConstraint(BrevitEngine* engine, int32_t index);
EBrevit Brevit_DeleteAllConstraints(BrevitEngine* engine);
EBrevit Brevit_AddClass(BrevitEngine* engine, const char* name, int32_t sizeHint1,
                        int32_t sizeHint2, int32_t option1, int32_t option2, int32_t kind,
                        int32_t* classId);
// The answer is in exists; the return code only tells whether the question could be answered. A
// caller must test both.
EBrevit Brevit_ClassExists(BrevitEngine* engine, const char* name, int32_t* exists);
EBrevit Brevit_ClassGetNumMembers(BrevitEngine* engine, const char* name, int32_t* count);
EBrevit Brevit_AddConstraintAliasClass(BrevitEngine* engine, const char* className,
                                       int32_t constraintIndex);
EBrevit Brevit_CreateClassFromGrammar(BrevitEngine* engine, const char* className,
                                      const char* ruleName, int32_t* created);
// Takes the member as counted word ids, for callers that already have them; the function below
// takes the same member as text.
EBrevit Brevit_AddClassMemberFromIds(BrevitEngine* engine, const char* className,
                                     int32_t wordCount, const VocId* wordIds, int32_t weight,
                                     int32_t flag, int32_t* memberId);
EBrevit Brevit_AddClassMemberU(BrevitEngine* engine, const char* className,
                               const uint16_t* text, int32_t textOption, int32_t weight,
                               int32_t flag, int32_t* memberId);
// The member is identified by its word sequence, not by the member id that the add functions
// return, so callers have to keep the words.
EBrevit Brevit_RemoveClassMember(BrevitEngine* engine, const char* className,
                                 int32_t wordCount, const VocId* wordIds, int32_t* removed);
EBrevit Brevit_RemoveClassMembers(BrevitEngine* engine, const char* className, int32_t* count);
EBrevit Brevit_RemoveUnreferencedClasses(BrevitEngine* engine, int32_t* count);
// The constraints compared are those listed in the index array, not all that exist. No capacity is
// passed for the class ids, so that array must be sized beforehand.
EBrevit Brevit_FindBestParse(BrevitEngine* engine, int32_t constraintCount,
                             const int32_t* constraintIndices, int32_t wordCount,
                             const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds,
                             int32_t* cost);
// Adds the phrase boundaries as two parallel arrays, starts and lengths, valid up to the phrase
// count; neither has a capacity argument.
EBrevit Brevit_FindBestParseAndBoundaries(BrevitEngine* engine, int32_t constraintCount,
                                          const int32_t* constraintIndices, int32_t wordCount,
                                          const VocId* wordIds, int32_t* bestIndex,
                                          uint32_t* classIds, int32_t* phraseStarts,
                                          int32_t* phraseLengths, int32_t* phraseCount,
                                          int32_t* cost);

// ---- Audio input and utterances -----------------------------------------------------
EBrevit Brevit_StartListening(BrevitEngine* engine, uint32_t* utteranceId);
// One argument is ignored by name and stays in the parameter list; it has to be passed but has no
// effect.
EBrevit Brevit_StartListeningEnhanced(BrevitEngine* engine, int32_t mode, int32_t reset,
                                      int32_t ignored, uint32_t* utteranceId);
// Has the same parameters as the enhanced listening start above, so the two are easily mixed up
// and the compiler will not notice.
EBrevit Brevit_StartUtterance(BrevitEngine* engine, int32_t mode, int32_t reset,
                              int32_t ignored, uint32_t* utteranceId);
// The current utterance can be given as 0xFFFFFFFE, which spares the caller from keeping its id.
EBrevit Brevit_StopUtterance(BrevitEngine* engine, uint32_t utteranceId, int32_t end);
// Audio after the split belongs to a new utterance, so later calls about it need the id returned
// here.
EBrevit Brevit_SplitUtterance(BrevitEngine* engine, uint32_t* newUtteranceId);
EBrevit Brevit_StopListening(BrevitEngine* engine);
// status: 0 no speech yet, 1 speech seen, 2 end of speech found or not listening.
EBrevit Brevit_PutWaveSamples(BrevitEngine* engine, const int16_t* samples, int32_t count,
                              int32_t* status);
EBrevit Brevit_GetSampleRate(BrevitEngine* engine, int32_t* hertz);
EBrevit Brevit_GetNumberSamplesInFrame(BrevitEngine* engine, int32_t* samples);
EBrevit Brevit_GetFeatureCount(BrevitEngine* engine, int32_t* frames);
// Both positions are in milliseconds, whereas the neighbouring counts are in frames; the units
// must not be mixed.
EBrevit Brevit_GetUttDetInfo(BrevitEngine* engine, int32_t* startMs, int32_t* endMs);
// Together with the count of recognized frames below it shows how far recognition lags: 300 frames
// held and 250 recognized leave 50.
EBrevit Brevit_GetNFramesInUtt(BrevitEngine* engine, uint32_t utteranceId, int32_t* frames);
EBrevit Brevit_GetNFramesRecognizedInUtt(BrevitEngine* engine, uint32_t utteranceId,
                                         int32_t* frames);
// The maximum fill set against the capacity shows how close the queue came to overflowing, which
// has its own result code, 14.
EBrevit Brevit_GetFeatureQueueStats(BrevitEngine* engine, int32_t* capacity, int32_t* fill,
                                    int32_t* maximumFill);
EBrevit Brevit_ClearFeatureQueueStats(BrevitEngine* engine);
EBrevit Brevit_GetSNRLevel(BrevitEngine* engine, int32_t* level);
EBrevit Brevit_GetAverageSoundLevel(BrevitEngine* engine, int32_t* level);
// The two functions below carry no length, so the buffer must have the size reported here.
EBrevit Brevit_GetChannelInfoSize(BrevitEngine* engine, int32_t* size);
EBrevit Brevit_GetChannelInfo(BrevitEngine* engine, void* buffer);
// Accepts a block of the form the getter above fills, so channel state can be saved and put back.
// A shorter buffer cannot be detected, as no length is passed.
EBrevit Brevit_SetChannelInfo(BrevitEngine* engine, const void* buffer);
EBrevit Brevit_ResetChannel(BrevitEngine* engine);
EBrevit Brevit_ResetFrontEnd(BrevitEngine* engine);
EBrevit Brevit_ReleaseCNBuffer(BrevitEngine* engine);

// ---- Run-time grammar and phrase classes ---------------------------------------------
EBrevit Brevit_GrammarParseExists(BrevitEngine* engine, const char* ruleName, int32_t count,
                                  const VocId* wordIds, int32_t* parses);
EBrevit Brevit_GrammarClearRule(BrevitEngine* engine, const char* ruleName);
EBrevit Brevit_GrammarClear(BrevitEngine* engine);
EBrevit Brevit_GrammarAddNonTerminal(BrevitEngine* engine, const char* ruleName,
                                     const char* expansion);
EBrevit Brevit_GrammarAddTerminalExpression(BrevitEngine* engine, const char* ruleName,
                                            const char* expression);
// The words come as an array of count pointers, each to its own zero-terminated UTF-16 string, not
// as one string with blanks.
EBrevit Brevit_GrammarAddTerminalU(BrevitEngine* engine, const char* ruleName, int32_t count,
                                   const uint16_t* const* words);
EBrevit Brevit_CreateIRClass(BrevitEngine* engine, const char* className, int32_t classType,
                             int32_t* created);
EBrevit Brevit_IRClassExists(BrevitEngine* engine, const char* className, int32_t* exists);
// The phrase id is chosen by the caller and comes back from the match functions, so it must let
// the caller recognise the phrase.
EBrevit Brevit_AddIRPhraseU(BrevitEngine* engine, const char* className, const uint16_t* text,
                            int32_t phraseId, int32_t* added);
// Like the text form above, but the caller supplies the word ids too; their count is explicit and
// no end mark is needed.
EBrevit Brevit_AddIRPhraseUWithIds(BrevitEngine* engine, const char* className,
                                   const uint16_t* text, int32_t wordCount,
                                   const VocId* wordIds, int32_t phraseId, int32_t* added);
EBrevit Brevit_IsIRPhraseInClass(BrevitEngine* engine, const char* className,
                                 const uint16_t* text, int32_t* contained);
// The two indices pick the part of the word array to match, which is why no word count appears.
// Both result arrays need room for maxMatches elements and are filled in parallel.
EBrevit Brevit_GetIRMatches(BrevitEngine* engine, const char* className, int32_t ignored,
                            const VocId* wordIds, int32_t firstIndex, int32_t lastIndex,
                            int32_t maxMatches, int32_t* phraseIds, int32_t* scores,
                            int32_t* count);
// Matches text directly, so no word ids or index range are needed; the result arrays follow the
// same rule as above.
EBrevit Brevit_GetIRMatchesFromText(BrevitEngine* engine, const char* className,
                                    const uint16_t* text, int32_t maxMatches,
                                    int32_t* phraseIds, int32_t* scores, int32_t* count);

// ---- Tokenising, spoken forms and prefix matches -------------------------------------
EBrevit Brevit_TokenizeU(BrevitEngine* engine, const uint16_t* text, int32_t flagA,
                         int32_t valueB, int32_t capacity, VocId* wordIds,
                         int32_t* boundaries1, int32_t* boundaries2, int32_t* count);
// Shares one capacity among the id array and the two arrays beside it, so each should have room
// for that many elements.
EBrevit Brevit_TokenizeForTTSU(BrevitEngine* engine, const uint16_t* text, int32_t capacity,
                               VocId* wordIds, int32_t* array1, int32_t* array2,
                               int32_t* count);
// Ask for these lengths before choosing a capacity for the two form getters below.
EBrevit Brevit_GetMaxLengthsU(BrevitEngine* engine, int32_t* surfaceLength,
                              int32_t* spokenLength);
// The buffer consists of 16-bit units: 32 of them occupy 64 bytes, so a byte size must not be
// passed as the capacity.
EBrevit Brevit_GetSpokenFormU(BrevitEngine* engine, VocId wordId, int32_t capacity,
                              uint16_t* buffer);
EBrevit Brevit_GetSurfaceFormU(BrevitEngine* engine, VocId wordId, int32_t capacity,
                               uint16_t* buffer);
// The context id stands between the capacity and the buffer, and both numbers are 32-bit integers,
// so a swapped pair would compile.
EBrevit Brevit_FormatTextFromIdsU(BrevitEngine* engine, int32_t count, const VocId* wordIds,
                                  int32_t capacity, VocId contextId, uint16_t* buffer);
// Matches are fetched one by one. Take the number from the function below first, with the same two
// flags and the same prefix, or the count and the numbering need not agree.
EBrevit Brevit_GetNthPrefixMatchU(BrevitEngine* engine, int32_t n, int32_t flagA,
                                  int32_t flagB, const uint16_t* prefix, VocId* wordId);
EBrevit Brevit_GetNumberPrefixMatchesU(BrevitEngine* engine, int32_t flagA, int32_t flagB,
                                       const uint16_t* prefix, int32_t* count);
EBrevit Brevit_SupportsExternalPhonemes(BrevitEngine* engine, int32_t* supported);
EBrevit Brevit_RecomputeMaxima(BrevitEngine* engine);

// ---- Signal-processing packets ------------------------------------------------------
EBrevit Brevit_GetSigProcPacketSize(BrevitEngine* engine, int32_t* size);
// The info block has a size query of its own, separate from the packet size; the two buffers must
// not be sized by the same number.
EBrevit Brevit_GetSigProcInfoSize(BrevitEngine* engine, int32_t* size);
EBrevit Brevit_GetSigProcInfo(BrevitEngine* engine, void* buffer);
// Fills a caller's buffer without being told its size, so it must hold at least one packet as
// given by the packet size query.
EBrevit Brevit_GetNextSigProcPacket(BrevitEngine* engine, void* buffer, int32_t* status);
// The length is a real argument here, unlike in the packet function below, where the integer is
// ignored.
EBrevit Brevit_PutSigProcInfo(BrevitEngine* engine, int32_t length, const void* info);
EBrevit Brevit_PutSigProcPacket(BrevitEngine* engine, int32_t ignored, const void* packet,
                                int32_t* status);

// ---- Recognition control ------------------------------------------------------------
EBrevit Brevit_StartRecognizing(BrevitEngine* engine, uint32_t utteranceId, int32_t mode,
                                int32_t leftContextCount, const VocId* leftContextIds,
                                int32_t constraintCount, const int32_t* constraintIndices);
// status: 0 finished, 1 no frame and listening stopped, 2 frame processed,
// 3 no frame ready yet.
EBrevit Brevit_ProcessFrame(BrevitEngine* engine, int32_t* status);
// Ends the pass that the start function began. The choice readers answer 18 while a pass runs, so
// results are read after it is over.
EBrevit Brevit_StopRecognizing(BrevitEngine* engine, int32_t reject);
EBrevit Brevit_PrecomputeStartRecognizing(BrevitEngine* engine);
EBrevit Brevit_SetComputation(BrevitEngine* engine, int32_t level);

// ---- Choice lists and results -------------------------------------------------------
EBrevit Brevit_PrepareChoiceList(BrevitEngine* engine, int32_t* count, int32_t* confidence);
// A choice number beyond the list gives 18. The id array must have room for maxWords ids; count
// tells how many of them are valid.
EBrevit Brevit_GetChoice(BrevitEngine* engine, int32_t choice, int32_t maxWords,
                         VocId* wordIds, int32_t* count);
// Works as the plain choice reader does, with the scores added, so a caller that needs both words
// and scores can use one call.
EBrevit Brevit_GetChoiceAndScore(BrevitEngine* engine, int32_t choice, int32_t maxWords,
                                 int32_t classMarks, VocId* wordIds, int32_t* count,
                                 int32_t* score, int32_t* nonAcousticScore);
// Two limits govern the arrays: maxWords for the words and maxExtra for the additional ones. First
// words and lengths of the parts are parallel arrays with partCount valid elements.
EBrevit Brevit_GetChoiceAndScoreExtended(BrevitEngine* engine, int32_t choice,
                                         int32_t maxWords, int32_t maxExtra,
                                         int32_t classMarks, VocId* wordIds, int32_t* count,
                                         int32_t* score, int32_t* nonAcousticScore,
                                         const char** classNames, int32_t* partFirstWords,
                                         int32_t* partLengths, int32_t* partCount,
                                         int32_t* constraintIndex, int32_t* zeroArray1,
                                         int32_t* zeroArray2, int32_t* extraArray1,
                                         int32_t* extraArray2);
// Changes the prepared list, so a caller should not rely on choice numbers and the count it
// obtained earlier without reading them again.
EBrevit Brevit_DiscardChoice(BrevitEngine* engine, int32_t choice);
// The words to parse are a stretch of the choice, given by its first word and a count, not by
// first and last.
EBrevit Brevit_ParseChoiceWords(BrevitEngine* engine, int32_t choice, const char* ruleName,
                                int32_t firstWord, int32_t wordCount, int32_t* changed);
EBrevit Brevit_MassageChoiceList(BrevitEngine* engine, const char* ruleName, int32_t* changed);
EBrevit Brevit_GetPartialResult(BrevitEngine* engine, int32_t maxWords, VocId* wordIds,
                                int32_t* count);
EBrevit Brevit_ReportGarbageStatus(BrevitEngine* engine, int32_t* status,
                                   int32_t* currentFrame);
EBrevit Brevit_SetRejectionSensitivity(BrevitEngine* engine, int32_t sensitivity);

// ---- Rescoring and re-recognition ---------------------------------------------------
EBrevit Brevit_RerecognizeChoiceList(BrevitEngine* engine, int32_t maxChoices);
// Several utterances are scored together, given by a counted id array. The score array is limited
// by maxResults, and the ignored argument has no influence.
EBrevit Brevit_RescoreUtterances(BrevitEngine* engine, int32_t utteranceCount,
                                 const uint32_t* utteranceIds, int32_t leftContextCount,
                                 const VocId* leftContextWords, int32_t maxResults,
                                 int32_t* resultScores, int32_t* ignored, VocId* resultWords,
                                 int32_t* resultCount);
// The stretch is given by first and last word, whereas parsing a choice takes a first word and a
// count: words 2 to 4 are three words there.
EBrevit Brevit_GetChoicesInterval(BrevitEngine* engine, uint32_t utteranceId,
                                  int32_t firstWord, int32_t lastWord, int32_t choice,
                                  int32_t maxWords, VocId* wordIds, int32_t* count);

// ---- Text to speech -----------------------------------------------------------------
EBrevit Brevit_StartTTSFromIds(BrevitEngine* engine, const VocId* wordIds, int32_t count,
                               int32_t encoding, int32_t rate, int32_t adjustmentA,
                               int32_t adjustmentB);
// Takes text directly; the variant above takes word ids. Both are followed by repeated calls of
// one of the processing functions below.
EBrevit Brevit_StartTTSFromTextU(BrevitEngine* engine, const uint16_t* text, int32_t encoding,
                                 int32_t rate, int32_t adjustmentA, int32_t adjustmentB);
// Delivers the speech in pieces of at most maxSamples 16-bit samples. Call it repeatedly, using
// sampleCount samples each time, until done is set; the last piece may still hold samples.
EBrevit Brevit_ProcessTTSPCM(BrevitEngine* engine, int32_t maxSamples, int16_t* samples,
                             int32_t* sampleCount, int32_t* done);
// The counterpart for encoded output: the limit and the count are in bytes, not samples, and
// frames are reported separately.
EBrevit Brevit_ProcessTTS(BrevitEngine* engine, int32_t maxBytes, uint8_t* bytes,
                          int32_t* byteCount, int32_t* frames, int32_t* done);
EBrevit Brevit_GetTTSEncoding(BrevitEngine* engine, int32_t* encoding);
// Needed when the caller gives up before done is set.
EBrevit Brevit_StopTTS(BrevitEngine* engine);

// ---- Enrollment ---------------------------------------------------------------------
EBrevit Brevit_StartEnrollmentSession(BrevitEngine* engine);
// The expected words are counted, so no end mark is required.
EBrevit Brevit_SetEnrollmentConstraint(BrevitEngine* engine, int32_t count,
                                       const VocId* wordIds);
EBrevit Brevit_ProcessEnrollment(BrevitEngine* engine);
// abandon 0 completes the session, any other value abandons it.
EBrevit Brevit_EndEnrollmentSession(BrevitEngine* engine, int32_t abandon);
EBrevit Brevit_GetEnrollmentStatus(BrevitEngine* engine, int32_t* adapted);
// Gives the number of phrases and the greatest length; the latter is a suitable capacity for the
// phrase getter below.
EBrevit Brevit_GetEnrollmentCount(BrevitEngine* engine, int32_t* count2, int32_t* count,
                                  int32_t* maxLength);
EBrevit Brevit_GetNthEnrollmentPhrase(BrevitEngine* engine, int32_t n, int32_t capacity,
                                      VocId* wordIds, int32_t* count);
EBrevit Brevit_GetNthEnrollmentWord(BrevitEngine* engine, int32_t n, VocId* wordId);
// Returns a pointer to samples the engine holds, so nothing is copied into the caller's memory and
// the samples must not be altered.
EBrevit Brevit_GetWaveBuffer(BrevitEngine* engine, const int16_t** samples,
                             int32_t* sampleCount);

// ---- Speaker adaptation and trained words -------------------------------------------
EBrevit Brevit_AccumulateUtt(BrevitEngine* engine, uint32_t utteranceId, int32_t wordCount,
                             const VocId* wordIds, int32_t* used);
// The words and the utterance must belong together, since the engine cannot ask the caller what
// was said. Without kept utterance data the answer is 11.
EBrevit Brevit_AdaptOnUttImmediate(BrevitEngine* engine, uint32_t utteranceId,
                                   int32_t wordCount, const VocId* wordIds, int32_t strong,
                                   int32_t* adapted);
// Takes words alone and no utterance id, so it needs no kept audio. History and new words are two
// separate counted arrays.
EBrevit Brevit_AdaptLM(BrevitEngine* engine, int32_t historyCount, const VocId* historyIds,
                       int32_t wordCount, const VocId* wordIds);
EBrevit Brevit_OnCorrectedU(BrevitEngine* engine, uint32_t utteranceId, VocId correctWordId,
                            const uint16_t* correctText);
// Written and spoken form are adjacent arguments of the same type, so exchanging them would
// compile unnoticed.
EBrevit Brevit_CreateSIWordU(BrevitEngine* engine, uint32_t utteranceId,
                             const uint16_t* writtenForm, const uint16_t* spokenForm,
                             VocId* wordId);
// Speaker-dependent words are not available; no word is ever created.
EBrevit Brevit_CreateSDWordU(BrevitEngine* engine, const void* first, const void* second,
                             VocId* wordId, const void* fourth, const void* fifth);
// Here the word id stands before the utterance id; both are 32-bit unsigned integers, so a swap is
// not caught by the compiler.
EBrevit Brevit_TrainWordU(BrevitEngine* engine, VocId wordId, uint32_t utteranceId,
                          const uint16_t* text);

// ---- Word activity and pronunciations -----------------------------------------------
EBrevit Brevit_MakePhraseActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity,
                                 VocId* wordIds, int32_t* count);
// Has the same parameters as the phrase function above; the id array needs room for capacity ids,
// as a name may consist of several words.
EBrevit Brevit_MakeNameActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity,
                               VocId* wordIds, int32_t* count);
EBrevit Brevit_MakeSpokenPhraseActiveU(BrevitEngine* engine, const uint16_t* writtenText,
                                       const uint16_t* spokenText, int32_t capacity,
                                       VocId* wordIds, int32_t* count);
// Yields one id, where the phrase function above fills an array, so it needs no capacity.
EBrevit Brevit_MakeSpokenWordActiveU(BrevitEngine* engine, const uint16_t* writtenForm,
                                     const uint16_t* spokenForm, VocId* wordId);
EBrevit Brevit_IsWordIdActive(BrevitEngine* engine, VocId wordId, int32_t* active);
EBrevit Brevit_GetCanonicalID(BrevitEngine* engine, VocId wordId, VocId* canonicalId);
// Count is the room the caller offers; found says how many ids were really written and may be
// smaller.
EBrevit Brevit_GetLeastRecentlyUsedIds(BrevitEngine* engine, int32_t selector, int32_t count,
                                       VocId* wordIds, int32_t* found);
// Whether the word went away is told by removed, so a return code of 0 alone does not prove it.
EBrevit Brevit_RemoveWordId(BrevitEngine* engine, VocId wordId, int32_t* removed);
EBrevit Brevit_RemoveInactiveWordIds(BrevitEngine* engine, int32_t* removedCount);
// Ids the caller has stored may be gone afterwards, so they should be checked again before further
// use.
EBrevit Brevit_RemoveUnreferencedWordIds(BrevitEngine* engine, int32_t alsoFromWordList,
                                         int32_t* removedCount);
EBrevit Brevit_RemoveUnreferencedNames(BrevitEngine* engine, int32_t alsoFromWordList,
                                       int32_t* removedCount);
EBrevit Brevit_AddExternalPronunciation(BrevitEngine* engine, VocId wordId,
                                        const char* phonemes, const char* language,
                                        const char* format);
// Adds the word and its pronunciation in one call and returns the id; the function above needs a
// word that already has one.
EBrevit Brevit_AddWordAndExternalPronunciationU(BrevitEngine* engine,
                                                const uint16_t* writtenForm,
                                                const char* phonemes, const char* language,
                                                const char* format, VocId* wordId);
// Reports a number of variants, not of words, so a caller must not take it as the length of the id
// array.
EBrevit Brevit_TokenizeCreateVariants(BrevitEngine* engine, const uint16_t* text,
                                      int32_t tokenizeType, int32_t capacity,
                                      VocId* wordIds, int32_t* variantCount);
