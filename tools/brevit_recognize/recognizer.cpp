/*
 * Wraps a Brevit speech engine for command-line tools: it opens a model set, builds a small
 * grammar of phrases or of "call" plus a name, runs 8 kHz samples through it and reads back scored
 * choices. A grammar must be in place before recognize, either built from texts or found again
 * after restore, because its id in m_constraint is what each recognition pass is started with.
 * recognize and adaptOn share hear, which feeds the samples and drains the frames. The rejection
 * traces read the decoder that the last pass left current, so they belong after a pass. Engine
 * refusals come back as false with a text in error. The WAV reader, trace printer and CPU clock at
 * the end need no engine.
 */
#include "tools/brevit_recognize/recognizer.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/frequency_warp.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/linch_choice.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/frontend/fe_fix_parts.h"
#include "core/brevit/lexicon/active_word_list.h"
#include "core/brevit/lexicon/mwl.h"
#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "tests/support/spectral_sub_installer.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "oem/dvk_oem_dirs.h"
#include "tools/engine_heap.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>

namespace {

// UTF-8 to zero-terminated UTF-16 (characters beyond the basic plane and
// broken sequences become '?': names and commands never need them).
std::vector<uint16_t> utf16(const std::string& s)
{
    std::vector<uint16_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the sequence, and 0 marks a byte that cannot start
        // one. For C3 A9, C3 >> 5 is 6, so the length is 2; the code starts as 3 and becomes (3 <<
        // 6) | 0x29 = 0xE9.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
        bool ok = length != 0 && i + length <= s.size();
        uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : (c & 0x0F);
        for (size_t k = 1; ok && k < length; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            ok = (t >> 6) == 2;
            code = (code << 6) | (t & 0x3F);
        }
        out.push_back(ok ? static_cast<uint16_t>(code) : uint16_t{'?'});
        // A broken sequence moves on by one byte only, so that a good character right after it is
        // still read. A four-byte character therefore gives four '?', one for each byte.
        i += ok ? length : 1;
    }
    // The engine calls get just the pointer from data(), so this zero is what tells them where the
    // text ends.
    out.push_back(0);
    return out;
}

// The way back from utf16, one unit at a time up to the zero, which must be there. 0xE9 falls in
// the middle range and gives C3 A9 again.
std::string utf8(const uint16_t* u)
{
    std::string out;
    for (; *u != 0; ++u) {
        const uint32_t c = *u;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// True means failure, so callers write "if (refused(...)) return false". On EBrevit_OK the error
// text is left as it was.
bool refused(const char* what, EBrevit result, std::string& error)
{
    if (result == EBrevit_OK)
        return false;
    error = std::string(what) + " refused (result " + std::to_string(result) + ")";
    return true;
}

// Both the size of the word id arrays and the room told to the engine with them, so the two must
// change together.
constexpr int32_t kMaxWords = 64;
// The model set's own classes ("call" among them) keep their names.
constexpr const char* kPhraseClass = "recognize_phrases";
constexpr const char* kCallClass = "recognize_call";
// The suite's own name for its class of contacts, so that a set naming it
// for the decoder's shared search (from parameter word 755) serves both.
constexpr const char* kNameClass = "names";
// Samples handed to the engine at a time: 20 ms, as audio arrives.
constexpr size_t kBlock = 160;

// Goes from the highest byte down, so the result does not depend on the byte order of the machine:
// 40 1F 00 00 gives 0x1F40, which is 8000. There is no bounds check here; the caller must know
// that at + bytes lies within b.
uint32_t little(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

} // namespace

Recognizer::Recognizer() : m_allocator(tool_support::heapAllocator()) {}

Recognizer::~Recognizer()
{
    // The pointer is null when load was not called or got no engine.
    if (m_engine != nullptr)
        Brevit_Destroy(m_engine, nullptr);
}

bool Recognizer::load(const std::string& modelSet, std::string& error)
{
    const EBrevit result = Brevit_CreateFromBinFile(modelSet.c_str(), &m_allocator, &m_engine);
    if (result != EBrevit_OK) {
        // Cleared so that the destructor has nothing to destroy. In the failures further down the
        // engine exists already, so it stays in m_engine and the destructor releases it.
        m_engine = nullptr;
        error = "no engine from " + modelSet + " (result " + std::to_string(result) + ")";
        return false;
    }
    int32_t rate = 0;
    if (refused("the sample rate", Brevit_GetSampleRate(m_engine, &rate), error))
        return false;
    // hear passes samples on without resampling, and parseWav8k accepts 8000 Hz only, so a set
    // with another rate could not be fed.
    if (rate != 8000) {
        error = modelSet + " recognises " + std::to_string(rate) + " Hz audio, not 8000 Hz";
        return false;
    }
    return true;
}

// Writing the word is not enough for values that are read when a part is made. The warp is
// therefore updated in place and the recognition decoders are made again, which also drops what
// the last pass left in them.
bool Recognizer::setParameter(int32_t word, uint32_t value, std::string& error)
{
    if (word < 0 || word >= kBrevitParamWordCount || m_engine->parameters == nullptr) {
        error = "no parameter word " + std::to_string(word);
        return false;
    }
    BrevitEngine* e = m_engine;
    e->parameters->words[word] = value;
    // Inside the engine's own context (allocator, parameter block), as an
    // entry point would run.
    BrevitCallFrame frame{};
    BrevitCallFrame_Enter(&frame, e);
    // The linear warp's break is read when the front end is made: the
    // front end's warp takes the new one at once.
    if (word == kBrevitParamLinearWarpBreakHz) {
        FrequencyWarp* warp = FEFix_Of(e->frontEnd)->sampleStage->warp;
        // Only a warp with breakMode off takes its break from here. Setting the index it already
        // has is not a change of warp; the call is there to bring in the new destBreak.
        if (!warp->breakMode) {
            warp->destBreak = static_cast<int32_t>(value);
            FrequencyWarp_SetIndex(warp, warp->warpIndex);
        }
    }
    // The two recognition decoders again, of the kinds the set gave them.
    Decoder** slots[2] = {&e->decoder0, &e->decoder1};
    // Row n belongs to slots[n]: the first decoder gets all three acoustic models, the second only
    // acousticModel0.
    AM* models[2][3] = {{e->acousticModel0, e->acousticModel1, e->acousticModel2}, {e->acousticModel0, nullptr, nullptr}};
    for (int n = 0; n < 2; ++n) {
        // A slot the set left empty stays empty, so no decoder appears that was not there before.
        if (*slots[n] == nullptr)
            continue;
        // Has to be read before the delete, since the new decoder must be of the same kind as the
        // one that goes.
        const int32_t kind = (*slots[n])->kind;
        Decoder_Delete(*slots[n], BrevitParam_Word(kBrevitParamDecoderSlotOption));
        *slots[n] = Decoder_Create(e->vocabulary, models[n][0], models[n][1], models[n][2], e->framePeriod, kind);
        if (*slots[n] == nullptr) {
            // Each way out after BrevitCallFrame_Enter has to restore the frame, this early one
            // included.
            BrevitCallFrame_Restore(&frame);
            error = "no decoder with parameter word " + std::to_string(word) + " = " + std::to_string(value);
            return false;
        }
    }
    // It may point to one of the decoders just deleted. While it is null, rejectionTrace gives
    // only the front end's measures and choiceTrace gives an unweighed trace.
    e->currentDecoder = nullptr;
    BrevitCallFrame_Restore(&frame);
    return true;
}

void Recognizer::setGarbageOffset(int16_t offset)
{
    // Without a first acoustic model the call does nothing and reports nothing. The other two
    // models keep their own offsets.
    if (m_engine->acousticModel0 != nullptr)
        m_engine->acousticModel0->garbageOffset = offset;
}

bool Recognizer::installNoiseReduction(std::string& error)
{
    BrevitCallFrame frame{};
    BrevitCallFrame_Enter(&frame, m_engine);
    FilterBank* bank = FEFix_Of(m_engine->frontEnd)->sampleStage->filterBank;
    const bool carried = bank->noiseReduction != 0;
    // The order of the && matters: install is not reached when the bank already has a stage, so
    // the set's own one is not replaced. The defaults are made for the bank's channel count.
    const bool ok = !carried && spec_sub_installer::install(bank, spec_sub_installer::defaults(bank->numChannels));
    BrevitCallFrame_Restore(&frame);
    if (!ok)
        error = carried ? "the set carries a noise-reduction stage of its own" : "no memory for the noise-reduction stage";
    return ok;
}

bool Recognizer::setSensitivity(int32_t sensitivity, std::string& error)
{
    return !refused("the rejection sensitivity", Brevit_SetRejectionSensitivity(m_engine, sensitivity), error);
}

namespace {

// The whole-pass and word measures of one choice: its score and
// non-acoustic share, and its words over their frames (n of them; none
// when its path could not be weighed).
void weighChoice(RejectionTrace& t, Decoder* d, int32_t score, int32_t nonAcoustic, const LinChWordWeight* weights,
                 int32_t n)
{
    // Both callers have entered the engine's call frame, which the parameter reads below depend
    // on. The trace must be a fresh one, because words are appended to it.
    t.weighed = true;
    t.garbageCost = d->rejectionScore;
    t.garbageFrames = d->fillerFrames;
    t.threshold = d->rejectionThreshold;
    t.frames = Decoder_SpokenFrames(d);
    t.margin = Decoder_RejectionMargin(d, score, nonAcoustic, 0);
    t.loopMargin = Decoder_LoopMargin(d, score, nonAcoustic, 0);
    // Other decoder kinds have only the whole-pass measures. Returning here also keeps the weights
    // from being read, which rejectionTrace leaves unfilled for those kinds.
    if (d->kind != kDecoderKindLinearChain)
        return;
    const auto minPhones = static_cast<int32_t>(BrevitParam_Word(kBrevitParamWordLoopMinPhones));
    // The same minPhones goes to every word measure, so they judge the same selection of words. A
    // zero result means there was no worst word, and then the per-frame value below is not asked
    // for.
    t.wordWeighed = LinChWordRejection_WorstOf(weights, n, minPhones, &t.wordMargin, &t.wordPlace) != 0;
    t.stretch = LinChWordRejection_MostStretchedOf(weights, n, minPhones);
    if (t.wordWeighed)
        t.wordPerFrame = LinChWordRejection_WorstPerFrameOf(weights, n, minPhones);
    // Needed by the call but not kept: the trace holds a place for the plain word margin only.
    int32_t place = 0;
    // With the base parameter at 0 the ordered measure is off and the && skips the weighing
    // altogether.
    t.orderedWeighed = BrevitParam_Word(kBrevitParamOrderedWordLoopRejectionBase) != 0 &&
                       LinChWordRejection_WorstOrderedOf(weights, n, minPhones, &t.orderedMargin, &place) != 0;
    for (int32_t i = 0; i < n; ++i) {
        const LinChWordWeight& w = weights[i];
        // One line of text per word: pron, frames, cost, loop, garbage, phones, speech frames,
        // ordered. A word over frames 30 to 55 could read "12 30-55 900 850 870 4 22 860".
        t.words.push_back(std::to_string(w.pron) + " " + std::to_string(w.firstFrame) + "-" +
                          std::to_string(w.lastFrame) + " " + std::to_string(w.cost) + " " +
                          std::to_string(w.loop) + " " + std::to_string(w.garbage) + " " +
                          std::to_string(w.phones) + " " + std::to_string(w.speechFrames) + " " +
                          std::to_string(w.ordered));
    }
}

} // namespace

// Fills the trace in two stages: the front end's measures whenever there is a front end, then the
// decision measures if the current decoder has rejection on and the last pass gave a choice.
// t.weighed tells the caller whether the second stage was reached.
RejectionTrace Recognizer::rejectionTrace() const
{
    RejectionTrace t;
    if (m_engine->frontEnd != nullptr) {
        t.snr = FE_GetSNR(m_engine->frontEnd);
        uint16_t lowest = 1, loudest = 0;
        FE_GetMinMaxEnergy(m_engine->frontEnd, &lowest, &loudest);
        // Kept as a signed 16-bit value, so 0xFF00 appears as -256. The lowest energy is fetched
        // only because the call returns both.
        t.loudest = static_cast<int16_t>(loudest);
    }
    Decoder* d = m_engine->currentDecoder;
    // An empty m_lastChoices means m_passBest does not describe the last pass, so there is nothing
    // to weigh.
    if (d == nullptr || !d->rejectionOn || m_lastChoices.empty())
        return t;
    BrevitCallFrame frame{};
    BrevitCallFrame_Enter(&frame, m_engine);
    // The pass's best choice, which its end weighed: an edit of the list
    // since (the dialling rules) does not move what it weighed.
    LinChWordWeight weights[kLinChWordWeights];
    // LinChDecoder_Of is applied only after the kind has been checked. For other kinds n is 0 and
    // the weights stay unfilled.
    const int32_t n =
        d->kind == kDecoderKindLinearChain ? LinChWordRejection_Weigh(LinChDecoder_Of(d), weights, kLinChWordWeights) : 0;
    weighChoice(t, d, m_passBest.score, m_passBest.nonAcousticScore, weights, n);
    BrevitCallFrame_Restore(&frame);
    return t;
}

// Weighs a choice of the current list, not just the pass's best, and hands it to the same
// weighChoice, so the figures can be set beside those of rejectionTrace. An index outside the list
// gives an unweighed trace, not an error.
RejectionTrace Recognizer::choiceTrace(int32_t choice) const
{
    RejectionTrace t;
    Decoder* d = m_engine->currentDecoder;
    if (d == nullptr || !d->rejectionOn)
        return t;
    BrevitCallFrame frame{};
    BrevitCallFrame_Enter(&frame, m_engine);
    const BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(m_engine);
    if (list != nullptr && choice >= 0 && choice < list->count) {
        // As the list's edit weighs a choice brought to the top.
        const int32_t slot = BrevitChoiceList_FirstSlot(list, choice);
        // The words of a choice are a run of n entries from slot on. wordIds, classEnds and
        // decoderValues are all indexed by slot, while scores is indexed by the choice itself;
        // mixing the two would read another choice's data.
        const int32_t n = BrevitChoiceList_WordRunLength(list, slot);
        const BrevitRecognition& r = m_engine->recognition;
        // Worked out afresh from the choice's words, with the left context of the current
        // recognition counted in front of them.
        const int32_t nonAcoustic = Decoder_GetNonAcousticScore(d, r.leftContextCount, r.leftContext,
                                                                n + r.leftContextCount, n, list->wordIds + slot,
                                                                list->classEnds + slot);
        LinChWordWeight weights[kLinChWordWeights];
        int32_t words = 0;
        LinChWordRejection_WeighChoice(d, list->scores[choice], list->wordIds + slot, list->decoderValues + slot, n,
                                       weights, kLinChWordWeights, &words);
        weighChoice(t, d, list->scores[choice], nonAcoustic, weights, words);
    }
    BrevitCallFrame_Restore(&frame);
    return t;
}

bool Recognizer::setParameterText(int32_t word, const std::string& text, std::string& error)
{
    // Bytes from the given word to the end of the block. A word outside the block has room 0, and
    // since even an empty text needs one byte for its zero, it is refused by the same test below.
    const size_t room = word >= 0 && word < kBrevitParamWordCount
                            ? static_cast<size_t>(kBrevitParamWordCount - word) * sizeof(uint32_t)
                            : 0;
    if (m_engine->parameters == nullptr || text.size() + 1 > room) {
        error = "no room for \"" + text + "\" from parameter word " + std::to_string(word);
        return false;
    }
    // Copies the bytes with the closing zero: "names" takes 6 bytes, so it fills one word and half
    // of the next, whose other two bytes keep their old value. Unlike setParameter this makes no
    // decoder again, so a decoder that exists already is not replaced.
    std::memcpy(&m_engine->parameters->words[word], text.c_str(), text.size() + 1);
    return true;
}

bool Recognizer::addMembers(const char* className, const std::vector<std::string>& texts, bool names,
                            std::string& error)
{
    // The number of texts serves for both size arguments of the new class, as each text becomes
    // one member.
    const auto size = static_cast<int32_t>(texts.size());
    int32_t classId = 0;
    if (refused("the class", Brevit_AddClass(m_engine, className, size, size, 0, 0, 0, &classId), error))
        return false;
    for (const std::string& text : texts) {
        const std::vector<uint16_t> wide = utf16(text);
        VocId ids[kMaxWords];
        int32_t count = 0;
        const EBrevit made = names ? Brevit_MakeNameActiveU(m_engine, wide.data(), kMaxWords, ids, &count)
                                   : Brevit_MakePhraseActiveU(m_engine, wide.data(), kMaxWords, ids, &count);
        // A count below 1 is refused too, because a member needs at least one word id.
        if (made != EBrevit_OK || count < 1) {
            error = "\"" + text + "\" has words the engine cannot add (result " + std::to_string(made) + ")";
            return false;
        }
        // Swaps in the words with given pronunciations before the member is made from the ids. For
        // that reason setPronunciations has to come before usePhrases or useCallNames; lines given
        // later do not change members already added.
        for (int32_t k = 0; k < count && !m_givenProns.empty(); ++k)
            if ((ids[k] = withGivenPronunciations(ids[k], error)) == kVocNoId)
                return false;
        int32_t member = 0;
        if (refused(("the member \"" + text + "\"").c_str(),
                    Brevit_AddClassMemberFromIds(m_engine, className, count, ids, 0, 0, &member), error))
            return false;
    }
    return true;
}

bool Recognizer::addConstraint(const std::vector<std::pair<const char*, const char*>>& transitions, int32_t classes,
                               std::string& error)
{
    // The classes argument leaves out the start and end markers: usePhrases passes 1 for its two
    // transitions, useCallNames 2 for its three. The name "recognize" is the one
    // useRestoredConstraint looks for, so both must stay the same.
    if (refused("the constraint",
                Brevit_CreateEmptyClassPairConstraint(m_engine, "recognize", classes,
                                                      static_cast<int32_t>(transitions.size()), 0, &m_constraint),
                error))
        return false;
    for (const auto& [from, to] : transitions) {
        int32_t id = 0;
        if (refused("a transition", Brevit_AddClassPairTransition(m_engine, m_constraint, from, to, 0, &id), error))
            return false;
    }
    return true;
}

bool Recognizer::usePhrases(const std::vector<std::string>& phrases, std::string& error)
{
    // No transition leads from the class back to itself, so an utterance is one phrase. The &&
    // stops at the first step that fails and keeps its error.
    return addMembers(kPhraseClass, phrases, false, error) &&
           addConstraint({{"_CONSTRAINT_CLASS_START", kPhraseClass}, {kPhraseClass, "_CONSTRAINT_CLASS_END"}}, 1,
                         error);
}

bool Recognizer::useCallNames(const std::vector<std::string>& names, std::string& error)
{
    // The classes come before the constraint because its transitions refer to them by name. The
    // path is "call" followed by one name, as in "call anna".
    return addMembers(kCallClass, {"call"}, false, error) && addMembers(kNameClass, names, true, error) &&
           addConstraint({{"_CONSTRAINT_CLASS_START", kCallClass},
                          {kCallClass, kNameClass},
                          {kNameClass, "_CONSTRAINT_CLASS_END"}},
                         2, error);
}

// Each line is a word followed by its phones, separated by spaces. Several lines for one word add
// up to alternative pronunciations. Lines ahead of a faulty one remain recorded when the call
// returns false.
bool Recognizer::setPronunciations(const std::vector<std::string>& lines, std::string& error)
{
    const Voc* voc = m_engine->vocabulary;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string word, phone;
        in >> word;
        // withGivenPronunciations lowers its text in the same way before the lookup, so "Anna" in
        // a line matches "anna" in the word list.
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::vector<uint16_t> pron;
        while (in >> phone) {
            // Runs from the highest id down to 0, passing over ids without a name; ending at -1
            // means no phone matched. The comparison is exact, so the case of a phone counts.
            int32_t id = Voc_GetMaxMasterPhonemeId(voc);
            for (; id >= 0; --id) {
                const char* name = Voc_GetMasterPhonemeName(voc, id);
                if (name != nullptr && phone == name)
                    break;
            }
            if (id < 0) {
                error = "\"" + line + "\": the set has no phone " + phone;
                return false;
            }
            pron.push_back(static_cast<uint16_t>(id));
        }
        if (pron.empty()) {
            error = "\"" + line + "\" gives no phones";
            return false;
        }
        // The word list later gets bare pointers without lengths, so each pronunciation must carry
        // its own end mark.
        pron.push_back(kPGPronEnd);
        m_givenProns[word].push_back(pron);
    }
    return true;
}

// Returns the word unchanged if no pronunciation was given for it, otherwise the id of a word made
// for it. kVocNoId means failure, with error set.
VocId Recognizer::withGivenPronunciations(VocId word, std::string& error)
{
    std::string text = surface(word);
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto given = m_givenProns.find(text);
    if (given == m_givenProns.end())
        return word;
    // A word is made once and then shared, so a name that occurs in several phrases keeps a single
    // id.
    const auto made = m_givenWords.find(text);
    if (made != m_givenWords.end())
        return made->second;
    // Its own word: the same written form with a spoken form the set's
    // word never has, so the word list's entry and the tree stay out.
    std::vector<const uint16_t*> prons;
    // These point into m_givenProns, which must not change until the word has been added.
    for (const std::vector<uint16_t>& p : given->second)
        prons.push_back(p.data());
    const std::vector<uint16_t> written = utf16(text);
    const std::vector<uint16_t> spoken = utf16(text + "given");
    BrevitCallFrame frame{};
    BrevitCallFrame_Enter(&frame, m_engine);
    Voc* voc = m_engine->vocabulary;
    uint32_t master = kMWLNoWord;
    const int32_t added = MWL_AddWordWithPronunciations(voc->wordList, written.data(), spoken.data(),
                                                        static_cast<int32_t>(prons.size()), prons.data(), 0, 0,
                                                        &master);
    // Adding puts the word in the master list only; it needs an active id as well before the
    // vocabulary can give the VocId returned below.
    const int32_t active = added == 0 && master != kMWLNoWord ? Voc_ActivateMasterId(voc, master) : kAWLNone;
    BrevitCallFrame_Restore(&frame);
    if (active == kAWLNone) {
        error = "\"" + text + "\" with its given pronunciations was refused";
        return kVocNoId;
    }
    const VocId id = Voc_ActiveIdToVocId(voc, active);
    m_givenWords[text] = id;
    return id;
}

std::string Recognizer::surface(VocId word) const
{
    // A form the engine does not deliver into these 256 units becomes "?", so one bad word does
    // not cost the caller the whole choice text.
    uint16_t buffer[256];
    if (Brevit_GetSurfaceFormU(m_engine, word, 256, buffer) != EBrevit_OK)
        return "?";
    return utf8(buffer);
}

// Listening and recognition must have been started by the caller. On success this has stopped
// listening, but stopping the recognition is left to the caller, who needs its result.
bool Recognizer::hear(const std::vector<int16_t>& samples, std::string& error)
{
    // Samples go in as they would arrive; the frames they complete are
    // recognised before more come, until the end-pointer finds the end.
    bool ended = false;
    for (size_t at = 0; at < samples.size() && !ended; at += kBlock) {
        int32_t status = 0;
        // The last block may be short: 400 samples go in as 160, 160 and 80.
        const auto count = static_cast<int32_t>(std::min(kBlock, samples.size() - at));
        if (refused("samples", Brevit_PutWaveSamples(m_engine, &samples[at], count, &status), error))
            return false;
        // A step of 2 asks for another call, 0 ends the utterance, and other values go back for
        // more samples. The outer loop then sends nothing further once ended is set.
        for (int32_t step = 2; step == 2;)
            if (refused("a frame", Brevit_ProcessFrame(m_engine, &step), error))
                return false;
            else
                ended = step == 0;
        ended = ended || status == 2;
    }
    if (refused("stopping listening", Brevit_StopListening(m_engine), error))
        return false;
    // No samples can follow now, so 3, which above meant going back for more, also has to keep the
    // loop running until the engine has finished what it holds.
    for (int32_t step = 2; step == 2 || step == 3;)
        if (refused("a frame", Brevit_ProcessFrame(m_engine, &step), error))
            return false;
    return true;
}

bool Recognizer::recognize(const std::vector<int16_t>& samples, std::vector<RecognitionChoice>& choices,
                           std::string& error)
{
    // Both lists are emptied first, so after a failed pass rejectionTrace does not weigh the
    // choices of the one before.
    choices.clear();
    m_lastChoices.clear();
    uint32_t utterance = 0;
    if (refused("listening", Brevit_StartListening(m_engine, &utterance), error))
        return false;
    // A left context of one entry that stands for no word; adaptOn tests for the same value to
    // find words that are not known.
    const VocId noContext[1] = {0xFFFFFFFFu};
    if (refused("recognition", Brevit_StartRecognizing(m_engine, utterance, 3, 1, noContext, 1, &m_constraint),
                error)) {
        // Listening had already begun and must not stay open. The result is not looked at, so
        // error keeps the reason for the first failure.
        Brevit_StopListening(m_engine);
        return false;
    }
    if (!hear(samples, error))
        return false;
    if (refused("stopping recognition", Brevit_StopRecognizing(m_engine, 0), error))
        return false;
    if (!readChoices(choices, error))
        return false;
    // Kept apart from m_lastChoices because readChoices overwrites that list each time it runs,
    // while rejectionTrace needs the best choice as the pass ended.
    m_passBest = choices.empty() ? RecognitionChoice{} : choices[0];
    return true;
}

bool Recognizer::readChoices(std::vector<RecognitionChoice>& choices, std::string& error)
{
    choices.clear();
    int32_t count = 0;
    if (refused("the choice list", Brevit_PrepareChoiceList(m_engine, &count, nullptr), error))
        return false;
    for (int32_t c = 0; c < count; ++c) {
        VocId ids[kMaxWords + 1];
        int32_t words = 0;
        RecognitionChoice choice;
        if (refused("a choice",
                    Brevit_GetChoiceAndScore(m_engine, c, kMaxWords, 0, ids, &words, &choice.score,
                                             &choice.nonAcousticScore),
                    error))
            return false;
        // Joins the surface forms with single spaces, so the ids of "call" and "anna" give "call
        // anna".
        for (int32_t w = 0; w < words; ++w)
            choice.text += (w > 0 ? " " : "") + surface(ids[w]);
        choices.push_back(choice);
    }
    // Replaced only once every choice has been read; a failure on the way leaves the earlier list
    // in place.
    m_lastChoices = choices;
    return true;
}

int32_t Recognizer::warpIndex() const
{
    // The result 0 also stands for a missing model or an index not yet set, so a caller cannot
    // tell these from a real index of 0.
    return m_engine->acousticModel0 != nullptr && AM_IsWarpIndexSet(m_engine->acousticModel0)
               ? AM_GetWarpIndex(m_engine->acousticModel0)
               : 0;
}

bool Recognizer::startAdaptation(std::string& error)
{
    if (m_adapting) {
        error = "an adaptation session is already open";
        return false;
    }
    if (refused("the adaptation session", Brevit_StartEnrollmentSession(m_engine), error))
        return false;
    // Set only after the engine has agreed, so a refused start can be tried again.
    m_adapting = true;
    return true;
}

bool Recognizer::adaptOn(const std::vector<int16_t>& samples, const std::string& text, bool& used,
                         std::string& error)
{
    // The return value and used say different things: true with used still false means the reading
    // was left out but the session is intact, while false means an error.
    used = false;
    if (!m_adapting) {
        error = "no adaptation session";
        return false;
    }
    // Digits are read one by one, so "555" is tokenised as "5 5 5", as the
    // suite does for the texts it asks the user to read.
    std::string spaced;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto digit = [&](size_t k) { return text[k] >= '0' && text[k] <= '9'; };
        // A space goes only between two neighbouring digits: "call 555" becomes "call 5 5 5", and
        // "a5" stays as it is. The test on i keeps digit(i - 1) within the text.
        if (i > 0 && digit(i - 1) && digit(i))
            spaced += ' ';
        spaced += text[i];
    }
    const std::vector<uint16_t> wide = utf16(spaced);
    VocId ids[kMaxWords];
    int32_t starts[kMaxWords], ends[kMaxWords], count = 0;
    EBrevit tokenized = Brevit_TokenizeU(m_engine, wide.data(), 1, 1, kMaxWords, ids, starts, ends, &count);
    // Words the list lacks (or spells in another case) are made active with
    // generated pronunciations, as the suite does for its phrases.
    bool unknown = false;
    for (int32_t i = 0; tokenized == EBrevit_OK && i < count; ++i)
        unknown = unknown || ids[i] == 0xFFFFFFFFu;
    // Makes the whole text active again, not just the missing words, and so overwrites ids and
    // count together. If tokenising itself failed, unknown is still false and the error below is
    // reported.
    if (unknown)
        tokenized = Brevit_MakePhraseActiveU(m_engine, wide.data(), kMaxWords, ids, &count);
    if (tokenized != EBrevit_OK || count < 1) {
        error = "\"" + text + "\" is not tokenised (result " + std::to_string(tokenized) + ")";
        return false;
    }
    // Must come before recognition starts: the pass below is given no constraint of its own, since
    // this text is what it is aligned to.
    if (refused("the adaptation text", Brevit_SetEnrollmentConstraint(m_engine, count, ids), error))
        return false;
    uint32_t utterance = 0;
    if (refused("listening", Brevit_StartListening(m_engine, &utterance), error))
        return false;
    if (refused("the adaptation pass", Brevit_StartRecognizing(m_engine, utterance, 8, 0, nullptr, 0, nullptr),
                error)) {
        Brevit_StopListening(m_engine);
        return false;
    }
    if (!hear(samples, error))
        return false;
    // A reading that does not match its text is not usable: the engine
    // leaves it out and the session goes on.
    const EBrevit stopped = Brevit_StopRecognizing(m_engine, 0);
    // This return comes before the alignment is cleared, so m_lastAlignment still belongs to the
    // last reading that got past this point.
    if (stopped == EBrevit_UtteranceNotUsable)
        return true;
    if (refused("stopping the adaptation pass", stopped, error))
        return false;
    // The alignment the reading was adapted on, before the next replaces it.
    m_lastAlignment.clear();
    // Stores pairs of state id and duration. Without a second decoder, a segmentation or a score,
    // the list stays empty and the adaptation goes ahead all the same.
    if (const Segmentation* seg = m_engine->decoder1 != nullptr ? m_engine->decoder1->bestSegmentation : nullptr)
        for (int32_t k = 0; k < seg->stateCount && seg->score != kDecoderNoScore; ++k)
            m_lastAlignment.emplace_back(seg->stateIds[k], seg->durations[k]);
    if (refused("the adaptation", Brevit_ProcessEnrollment(m_engine), error))
        return false;
    used = true;
    return true;
}

bool Recognizer::endAdaptation(std::string& error)
{
    if (!m_adapting) {
        error = "no adaptation session";
        return false;
    }
    // Cleared before the engine is asked, so the session counts as closed here even when
    // completing it is refused.
    m_adapting = false;
    return !refused("completing the adaptation", Brevit_EndEnrollmentSession(m_engine, 0), error);
}

bool Recognizer::adapted(bool& adapted, std::string& error)
{
    int32_t status = 0;
    if (refused("the adaptation status", Brevit_GetEnrollmentStatus(m_engine, &status), error))
        return false;
    adapted = status != 0;
    return true;
}

bool Recognizer::save(const std::string& path, std::string& error)
{
    // The engine writes user state below the writable directory, which a
    // fresh root does not have yet.
    std::error_code ec;
    // The error code is not looked at; whether the save worked is decided by the engine's own
    // result below.
    std::filesystem::create_directories(dvkOemWritableDir(), ec);
    return !refused(("saving to " + path).c_str(), Brevit_SaveToStorage(m_engine, path.c_str()), error);
}

bool Recognizer::restore(const std::string& path, std::string& error)
{
    return !refused(("loading " + path).c_str(), Brevit_LoadFromStorage(m_engine, path.c_str()), error);
}

// Takes the place of usePhrases or useCallNames after restore: the grammar comes from the loaded
// state, and only its id has to be found by name for recognize to use.
bool Recognizer::useRestoredConstraint()
{
    return Brevit_FindConstraint(m_engine, "recognize", &m_constraint) == EBrevit_OK && m_constraint >= 0;
}

// Walks the chunks from byte 12, takes the format from "fmt " and the samples from the first
// "data" chunk, and steps over the rest. samples is emptied first, so a failure leaves none
// behind.
bool parseWav8k(const std::string& b, const std::string& name, std::vector<int16_t>& samples, std::string& error)
{
    samples.clear();
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        error = name + " is not a WAV file";
        return false;
    }
    bool format = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const size_t size = little(b, at + 4, 4);
        const size_t body = at + 8;
        // The loop condition ensures body is at most b.size(), so the subtraction cannot wrap.
        // Comparing this way also avoids adding a size from the file to an offset.
        if (size > b.size() - body) {
            error = name + ": chunk \"" + id + "\" runs past the end";
            return false;
        }
        if (id == "fmt ") {
            // The size test comes first so that the reads, up to byte 15 of the chunk, stay inside
            // it. The fields are format tag 1 for PCM, one channel, the rate and the bits per
            // sample.
            format = size >= 16 && little(b, body, 2) == 1 && little(b, body + 2, 2) == 1 &&
                     little(b, body + 4, 4) == 8000 && little(b, body + 14, 2) == 16;
            if (!format) {
                error = name + " is not 8 kHz 16-bit mono PCM";
                return false;
            }
        } else if (id == "data") {
            if (!format) {
                error = name + ": no format before the samples";
                return false;
            }
            // An odd last byte is dropped: 5 bytes give 2 samples. A data chunk without samples is
            // accepted and gives an empty result.
            samples.resize(size / 2);
            if (samples.empty())
                return true;
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(samples.data(), b.data() + body, 2 * samples.size());
            else
                for (size_t k = 0; k < samples.size(); ++k)
                    samples[k] = static_cast<int16_t>(little(b, body + 2 * k, 2));
            return true;
        }
        // RIFF chunks start at even distances, so an odd size has a padding byte after it: a chunk
        // of 5 bytes moves on by 6.
        at = body + size + (size & 1);
    }
    error = name + " holds no samples";
    return false;
}

bool readWav8k(const std::string& path, std::vector<int16_t>& samples, std::string& error)
{
    // Read whole with one call, into a buffer kept from file to file: a
    // stream and a fresh buffer for every short command cost page faults
    // and copies that the bench counts in the process's CPU.
    thread_local std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Only a regular file has an st_size that tells how much to read, so pipes and directories are
    // turned away here.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        samples.clear();
        error = "cannot read " + path;
        return false;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    // Starts above zero because an empty file never enters the loop; it must not look like a read
    // error but go on to the parser, which says it is not a WAV file.
    ssize_t n = 1;
    // A read may bring less than asked, so the loop goes on until the buffer is full, the file
    // ends (0) or an error occurs (negative).
    while (got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0)
        got += static_cast<size_t>(n);
    ::close(fd);
    if (n < 0) {
        samples.clear();
        error = "cannot read " + path;
        return false;
    }
    // A file cut short while read is parsed as far as it goes.
    bytes.resize(got);
    return parseWav8k(bytes, path, samples, error);
}

// Prints eleven columns, each with a tab in front and a "-" where a measure was not taken, so the
// columns stay aligned from row to row. There is no line end: the caller starts and finishes the
// row.
void printRejectionTrace(const RejectionTrace& t)
{
    if (t.weighed)
        std::printf("\t%lld\t%d\t%lld", static_cast<long long>(t.margin), t.threshold,
                    static_cast<long long>(t.loopMargin));
    else
        std::printf("\t-\t-\t-");
    std::printf("\t%d\t%d", t.snr, t.loudest);
    if (t.wordWeighed)
        std::printf("\t%lld\t%d", static_cast<long long>(t.wordMargin), t.wordPlace);
    else
        std::printf("\t-\t-");
    std::printf("\t%d\t%d\t%lld", t.frames, t.stretch, static_cast<long long>(t.wordPerFrame));
    if (t.orderedWeighed)
        std::printf("\t%lld", static_cast<long long>(t.orderedMargin));
    else
        std::printf("\t-");
}

// Counts the CPU time of all threads of the process, not the time that passes on the clock. Only
// the difference of two calls is of use; 1 s and 500000000 ns give 1500.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

