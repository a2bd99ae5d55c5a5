// An isolated-word list heard by the fast decoder beside the linear-chain
// decoder, on the same frames, with the same rejection (garbage path and
// phone loop at the pass's thresholds):
//
//   brevit_fast_lists --set PATH/lvr_enus.bin --phrases FILE [--param WORD=VALUE]...
//                     [--param-text WORD=TEXT]... [--sensitivity N] [--trace-rejection] --list WAVLIST
//
// Each file is recognised through the entry points as the suite does (mode
// 3, the linear-chain decoder), then its stored frames are decoded again by
// the linear-chain decoder and by a fast decoder over a tree of every
// pronunciation of the list's phrases (a phrase of several words runs their
// first pronunciations together). Per file one line in brevit_recognize's
// form, "<wav>\t<text or (none)>\t<score>\t<ms>\t-\t-\t-", for the decoder
// MERROWIND_FAST_LISTS names ("fast", the default, or "linear"); standard
// error ends with both decoders' CPU over the frames alone, and how often
// their texts differ.
//
// The English set carries none of the fast decoder's search words: they are
// given with --param (564 hypothesis cap, 570 word-end beam, 571 word-end
// window, 635 word-end table, 208 choice margin; 562 word penalty and 568
// beam as MERROWIND_FAST_LISTS_PENALTY and MERROWIND_FAST_LISTS_BEAM).
// MERROWIND_FAST_LISTS_NO_REJECTION turns the fast decoder's rejection off
// (its raw choices); MERROWIND_FAST_LISTS_VERBOSE tells, per file and
// decoder, the frames heard, the state, the best choice and the garbage and
// phone-loop costs; MERROWIND_FAST_LISTS_CPU names a file each run appends
// its CPU figures to.
#include "tools/brevit_recognize/recognizer.h"

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/fast_decoder.h"
#include "core/brevit/frontend/utterance.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads a recognizer, builds a pronunciation tree from the phrases and takes each readable wav
// through three passes: Recognizer::recognize, then decode() with the linear-chain decoder, then
// decode() with the fast one. The recognize pass comes first because the other two use the
// utterance and constraint it leaves in the engine. Work on the engine's decoders and vocabulary
// happens between BrevitCallFrame_Enter and BrevitCallFrame_Restore. The two decoders name their
// choices differently: the linear one gives a vocabulary id, the fast one an index into ListProns.
constexpr uint16_t kPronEnd = 0xFFFF;
constexpr int32_t kPronRoom = 256;

// Processor time of the whole process in milliseconds. Time spent waiting does not count, and the
// work of all threads is added together.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// An unset or empty variable gives the fallback, but text that is not a number gives 0. Base 0
// also accepts hexadecimal with 0x and reads a leading 0 as octal.
int32_t envInt(const char* name, int32_t fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<int32_t>(std::strtol(v, nullptr, 0)) : fallback;
}

// The space added to the phrase flushes the last word without a second check after the loop. Runs
// of spaces produce no empty words, and other white space stays part of a word.
std::vector<std::string> wordsOf(const std::string& phrase)
{
    std::vector<std::string> out;
    std::string w;
    for (char c : phrase + " ") {
        if (c == ' ') {
            if (!w.empty())
                out.push_back(w);
            w.clear();
        } else {
            w += c;
        }
    }
    return out;
}

// Widens each byte to one UTF-16 unit without decoding, so the text must be ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One tree entry: a pronunciation and the phrase it says.
struct ListProns {
    // prons and phrase run in parallel: entry i says the phrase numbered phrase[i], and several
    // entries may share a phrase. The order matters, because the fast decoder's word ids are used
    // as indices into it.
    std::vector<std::vector<uint16_t>> prons;
    std::vector<int32_t> phrase;
};

// Appends the word's pronunciations to out, taken from at most 32 pronunciation ids. The result
// only says whether out holds anything, so callers pass an empty vector to learn about this one
// word.
bool pronsOf(Voc* voc, const std::string& word, std::vector<std::vector<uint16_t>>& out)
{
    std::u16string text = wide(word);
    text.push_back(0);
    VocId id = Voc_LookupIdFromOrthography(voc, reinterpret_cast<const uint16_t*>(text.c_str()));
    // All ones means the spelling was not found. The second try raises the first letter, so that
    // "paris" finds an entry written "Paris".
    if (id == 0xFFFFFFFFu) {
        text[0] = static_cast<char16_t>(std::toupper(text[0]));
        id = Voc_LookupIdFromOrthography(voc, reinterpret_cast<const uint16_t*>(text.c_str()));
    }
    uint16_t ids[32];
    const int32_t n = id == 0xFFFFFFFFu ? 0 : Voc_GetPronIds(voc, id, ids, 32);
    for (int32_t i = 0; i < n; ++i) {
        // The call is given no buffer size, so a pronunciation has to fit in kPronRoom units.
        // Filling the buffer with the end marker first bounds the length scan below, and the
        // resize then drops the marker.
        std::vector<uint16_t> pron(kPronRoom, kPronEnd);
        if (Voc_GetRecogPronunciation(voc, ids[i], pron.data()) <= 0)
            continue;
        size_t len = 0;
        while (len < pron.size() && pron[len] != kPronEnd)
            ++len;
        pron.resize(len);
        out.push_back(pron);
    }
    return !out.empty();
}

// A single word adds one entry per pronunciation, while a phrase of several words adds one joined
// entry. If "yes" has two pronunciations, the phrases "yes" and "call home" give phrase = {0, 0,
// 1}. A word without a pronunciation stops the work and returns false, with the earlier entries
// still in list.
bool buildList(Voc* voc, const std::vector<std::string>& phrases, ListProns& list)
{
    for (size_t p = 0; p < phrases.size(); ++p) {
        const std::vector<std::string> words = wordsOf(phrases[p]);
        if (words.size() == 1) {
            std::vector<std::vector<uint16_t>> prons;
            if (!pronsOf(voc, words[0], prons))
                return false;
            for (auto& pron : prons) {
                list.prons.push_back(pron);
                list.phrase.push_back(static_cast<int32_t>(p));
            }
            continue;
        }
        std::vector<uint16_t> joined;
        for (const std::string& w : words) {
            std::vector<std::vector<uint16_t>> prons;
            if (!pronsOf(voc, w, prons))
                return false;
            joined.insert(joined.end(), prons[0].begin(), prons[0].end());
        }
        list.prons.push_back(joined);
        list.phrase.push_back(static_cast<int32_t>(p));
    }
    return true;
}

struct Outcome {
    int32_t choice = -1;  // the best choice's word id, -1 when none
    int32_t score = 0;
    double ms = 0;
};

// Runs either decoder over the stored frames and returns its best choice. The time covers
// rewinding, decoding and fetching the choice; the clock stops before the verbose line is printed.
Outcome decode(Decoder* d, int32_t count, Constraint** constraints, int32_t mode, Utterance* u)
{
    const double t0 = cpuMs();
    // Both decoders read the same Utterance, so without rewinding the second would begin where the
    // first stopped.
    Utterance_Rewind(u);
    Decoder_DecodeUtterance(d, 0, nullptr, count, constraints, mode, 0, 0, 0, 0, u);
    int32_t scores[8];
    uint32_t words[64];
    Outcome o;
    // Asks for one choice with room for 64 words; only the first word is used, as each list entry
    // counts as a single word.
    const int32_t n = Decoder_GetChoicesAndScores(d, nullptr, nullptr, 1, scores, nullptr, 64, words, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr);
    o.ms = cpuMs() - t0;
    if (std::getenv("MERROWIND_FAST_LISTS_VERBOSE") != nullptr)
        std::fprintf(stderr, "  frame %d of %d kind %d state %d choices %d best %d (word %u) garbage %d loop %d\n",
                     Decoder_GetCurrentFrame(d), Utterance_GetNumFrames(u), d->kind,
                     Decoder_GetState(d), n, n > 0 ? scores[0] : 0, n > 0 ? words[0] : 0u, d->rejectionScore,
                     d->loopScore);
    // A choice from a decoder in the failed state is dropped, leaving -1. The verbose line above
    // is printed before this test, so it can show a choice that is not returned.
    if (n > 0 && Decoder_GetState(d) != kDecoderStateFailed) {
        o.choice = static_cast<int32_t>(words[0]);
        o.score = scores[0];
    }
    return o;
}

int usage()
{
    std::fputs("usage: brevit_fast_lists --set SET --phrases FILE [--param W=V]... [--param-text W=TEXT]... "
               "[--sensitivity N] [--trace-rejection] --list WAVLIST\n",
               stderr);
    return 2;
}

} // namespace

// Returns 2 for a bad command line and 1 when setup or a recognition fails. A wav that cannot be
// read is reported and skipped.
int main(int argc, char** argv)
{
    std::string set, phrasesPath, listPath;
    std::vector<std::pair<int32_t, uint32_t>> params;
    std::vector<std::pair<int32_t, std::string>> texts;
    long sensitivity = 0;
    bool sensitivitySet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // This option takes no value, so it must be handled before the check that another argument
        // follows.
        if (a == "--trace-rejection")
            continue;
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        if (a == "--set")
            set = v;
        else if (a == "--phrases")
            phrasesPath = v;
        else if (a == "--list")
            listPath = v;
        else if (a == "--sensitivity") {
            sensitivity = std::strtol(v.c_str(), nullptr, 10);
            sensitivitySet = true;
        } else if (a == "--param" || a == "--param-text") {
            // Splits at the first equals sign, so a text value may contain more of them. "570=200"
            // gives word 570 and value 200. The word is read as decimal, while a number value may
            // also be hexadecimal; a negative one wraps to 32 bits, so -1 becomes 0xFFFFFFFF.
            const size_t eq = v.find('=');
            if (eq == std::string::npos)
                return usage();
            const auto w = static_cast<int32_t>(std::strtol(v.substr(0, eq).c_str(), nullptr, 10));
            if (a == "--param")
                params.emplace_back(w, static_cast<uint32_t>(std::strtoll(v.c_str() + eq + 1, nullptr, 0)));
            else
                texts.emplace_back(w, v.substr(eq + 1));
        } else
            return usage();
    }
    if (set.empty() || phrasesPath.empty() || listPath.empty())
        return usage();
    std::vector<std::string> phrases, wavs;
    {
        std::ifstream f(phrasesPath);
        for (std::string line; std::getline(f, line);)
            if (!line.empty() && line[0] != '#')
                phrases.push_back(line);
        std::ifstream l(listPath);
        for (std::string line; std::getline(l, line);)
            if (!line.empty())
                wavs.push_back(line);
    }
    const char* which = std::getenv("MERROWIND_FAST_LISTS");
    // Any value other than "linear" selects the fast decoder's lines.
    const bool printFast = which == nullptr || std::strcmp(which, "linear") != 0;

    Recognizer r;
    std::string error;
    if (!r.load(set, error))
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    for (auto& [w, value] : params)
        if (!r.setParameter(w, value, error))
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    for (auto& [w, text] : texts)
        if (!r.setParameterText(w, text, error))
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    if (sensitivitySet && !r.setSensitivity(static_cast<int32_t>(sensitivity), error))
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;
    if (!r.usePhrases(phrases, error))
        return std::fprintf(stderr, "%s\n", error.c_str()), 1;

    BrevitEngine* e = r.engine();
    BrevitCallFrame frame{};
    // Every way out from here to the matching restore has to call BrevitCallFrame_Restore first,
    // as the error returns below do.
    BrevitCallFrame_Enter(&frame, e);
    ListProns list;
    if (!buildList(e->vocabulary, phrases, list)) {
        BrevitCallFrame_Restore(&frame);
        return std::fprintf(stderr, "a phrase's word has no pronunciation\n"), 1;
    }
    std::vector<const uint16_t*> table;
    // Copies of the pronunciations with the end marker that LexTree_BuildFromPronRange needs to
    // find their ends, as table carries only pointers. The pointers are taken in a second loop,
    // after every vector has stopped growing, because adding the marker can move a vector's data.
    // Entry order is kept, so the tree's word numbers match the indices in list.
    std::vector<std::vector<uint16_t>> ended;
    for (auto& p : list.prons) {
        ended.push_back(p);
        ended.back().push_back(kPronEnd);
    }
    for (auto& p : ended)
        table.push_back(p.data());
    LexTree* tree = LexTree_CreateEmpty();
    if (tree == nullptr ||
        LexTree_BuildFromPronRange(tree, static_cast<int32_t>(table.size()), table.data(), e->acousticModel0) == 0) {
        BrevitCallFrame_Restore(&frame);
        return std::fprintf(stderr, "the tree cannot be built\n"), 1;
    }
    Decoder* fast = FastDecoder_Create(tree, nullptr, e->acousticModel0, e->framePeriod);
    if (fast == nullptr) {
        BrevitCallFrame_Restore(&frame);
        return std::fprintf(stderr, "no fast decoder\n"), 1;
    }
    FastDecoder_SetSearchParameters(fast, envInt("MERROWIND_FAST_LISTS_PENALTY", 0),
                                    envInt("MERROWIND_FAST_LISTS_BEAM", 3000), 0, 0, 30000);
    // Leaves the frame before the loop, because recognize goes through the engine's entry points
    // itself; the loop enters again for the direct decoding.
    BrevitCallFrame_Restore(&frame);

    double linearMs = 0, fastMs = 0, passMs = 0;
    int32_t differ = 0, frames = 0;
    for (const std::string& wav : wavs) {
        std::vector<int16_t> samples;
        if (!readWav8k(wav, samples, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            continue;
        }
        std::vector<RecognitionChoice> choices;
        const double t0 = cpuMs();
        if (!r.recognize(samples, choices, error))
            return std::fprintf(stderr, "%s\n", error.c_str()), 1;
        passMs += cpuMs() - t0;

        BrevitCallFrame_Enter(&frame, e);
        // Falls back to decoder1 when the engine has no decoder3.
        Decoder* linear = e->decoder3 != nullptr ? e->decoder3 : e->decoder1;
        Constraint* constraint = ConstraintManager_GetConstraint(e->constraintManager,
                                                                 e->recognition.constraintIndices[0]);
        Outcome lin, fst;
        // If the utterance cannot be loaded, both outcomes keep their defaults: choice -1, score 0
        // and no time. The file then prints as (none) and does not count as a difference.
        if (BrevitPriv_LoadUtterance(e, e->recognizingUtteranceId)) {
            Utterance* u = e->audioInput.queue.utteranceBuffer;
            frames += Utterance_GetNumFrames(u);
            lin = decode(linear, 1, &constraint, 3, u);
            // Copied for each file from the linear decoder, so both reject on the same terms. The
            // environment variable switches the fast decoder's rejection off but leaves its
            // threshold in place.
            Decoder_SetRejectionParameters(fast, std::getenv("MERROWIND_FAST_LISTS_NO_REJECTION") == nullptr ? linear->rejectionOn : 0,
                                           linear->rejectionThreshold);
            fast->loopThreshold = linear->loopThreshold;
            // Passes no constraint, because the tree already limits this decoder to the list.
            fst = decode(fast, 0, nullptr, 1, u);
        }
        BrevitCallFrame_Restore(&frame);
        std::string linText = lin.choice < 0 ? "(none)" : "";
        uint16_t name[256] = {};
        // If the surface form cannot be fetched, the text stays empty rather than becoming (none).
        // Units are narrowed to char, which is exact for ASCII only.
        if (lin.choice >= 0 && Brevit_GetSurfaceFormU(e, static_cast<VocId>(lin.choice), 256, name) == EBrevit_OK)
            for (int i = 0; name[i] != 0; ++i)
                linText += static_cast<char>(name[i]);
        // Maps the tree entry back to its phrase: with list.phrase = {0, 0, 1}, choice 2 prints
        // phrases[1].
        const std::string fastText =
            fst.choice < 0 ? "(none)" : phrases[static_cast<size_t>(list.phrase[static_cast<size_t>(fst.choice)])];
        linearMs += lin.ms;
        fastMs += fst.ms;
        // Compares lower-case copies, so a vocabulary spelling such as "Paris" does not count as
        // different from "paris" in the phrase file. The printed texts keep their case.
        std::string a = linText, b = fastText;
        for (auto* s : {&a, &b})
            for (char& c : *s)
                c = static_cast<char>(std::tolower(c));
        differ += a != b ? 1 : 0;
        const Outcome& shown = printFast ? fst : lin;
        std::printf("%s\t%s\t%d\t%.1f\t-\t-\t-\n", wav.c_str(), (printFast ? fastText : linText).c_str(), shown.score,
                    shown.ms);
    }
    // The file count is the length of the wav list, including files that were skipped. The ratio
    // prints as 0 when the fast decoder used no measurable time, which avoids a division by zero.
    std::fprintf(stderr,
                 "%zu files, %d frames: CPU over the frames, linear-chain %.1f ms, fast %.1f ms (%.2fx); "
                 "entry-point passes %.1f ms; texts differ in %d\n",
                 wavs.size(), frames, linearMs, fastMs, fastMs > 0 ? linearMs / fastMs : 0.0, passMs, differ);
    if (const char* out = std::getenv("MERROWIND_FAST_LISTS_CPU")) {
        // Opened for appending, so figures from several runs collect in one file. Each line holds
        // the phrase file, files, frames, linear and fast milliseconds, and differing texts,
        // separated by tabs.
        std::ofstream f(out, std::ios::app);
        f << phrasesPath << "\t" << wavs.size() << "\t" << frames << "\t" << linearMs << "\t" << fastMs << "\t" << differ
          << "\n";
    }
    // The fast decoder was created inside a call frame and is deleted inside one too, while the
    // recognizer that owns the engine is still alive.
    BrevitCallFrame_Enter(&frame, e);
    Decoder_Delete(fast, 0);
    BrevitCallFrame_Restore(&frame);
    return 0;
}
