#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/regression_classes.h"

#include "tools/brevit_train/rejection_setup.h"
#include "tools/brevit_train/vq_codebooks.h"

#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_param_load.h"
#include "tests/support/linear_chain_preset.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Mel-spaced triangles between two edge frequencies, bounds strictly rising.
frontend_model::FilterBank filterBank(int32_t channels, int32_t fftSize, int32_t sampleRate, double low, double high)
{
    frontend_model::FilterBank b;
    b.numChannels = channels;
    auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
    const double bottom = mel(low), top = mel(high);
    for (int32_t i = 0; i < channels + 2; ++i) {
        const double f = hz(bottom + (top - bottom) * i / (channels + 1));
        auto bin = static_cast<uint32_t>(std::lround(f * fftSize / sampleRate));
        if (i > 0)
            bin = std::max(bin, b.bounds.back() + 1);
        b.bounds.push_back(bin);
    }
    for (int32_t c = 0; c < channels; ++c) {
        const double lo = b.bounds[static_cast<size_t>(c)];
        const double mid = b.bounds[static_cast<size_t>(c) + 1];
        const double hi = b.bounds[static_cast<size_t>(c) + 2];
        for (uint32_t k = b.bounds[static_cast<size_t>(c)]; k < b.bounds[static_cast<size_t>(c) + 2]; ++k) {
            const double w = k < mid ? (k - lo) / (mid - lo) : (hi - k) / (hi - mid);
            b.weights.push_back(frontend_model::roundQ(32767.0 * w));
        }
    }
    b.numWeights = static_cast<int32_t>(b.weights.size());
    return b;
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Speaker adaptation as the suite's adaptation dialog drives it: each
// accepted reading, aligned to its text, moves the acoustic means towards
// the speaker's frames at once (adaptation_start_kind: 1 MAP, 2 MLLR), and
// with adaptation_end_kind 1 the session's end aligns every kept reading
// again and moves each component by MAP (a prior worth
// adaptation_prior_frames frames against each frame's weight shared by the
// components' closeness; silence's frames count adaptation_silence_share
// of a frame each against a prior of adaptation_silence_prior_frames); no
// front-end pass or warp search. A reading is aligned after its
// pass from the frame queue, so the queue holds 10 s, not the 0.64 s that
// recognition alone needs. Without this the set refuses an adaptation
// session and its model cannot move.
void enableSpeakerAdaptation(model_set::ModelSetSpec& s, const Description& description)
{
    AcousticModelSpec& m = *s.models[0];
    m.adaptable = true;
    m.mapEnable = true;
    m.countUnit = 16;
    // A frame is shared among its state's components by closeness: weight
    // exp(-d / width) at a cost d above the closest, none past four widths
    // (nor before 128).
    const double width = std::max(1.0, description.setting("adaptation_posterior_width", 16));
    const int span = std::max(128, static_cast<int>(std::lround(4.0 * width)));
    m.posteriorWeights.clear();
    for (int d = 0; d < span; ++d)
        m.posteriorWeights.push_back(static_cast<uint16_t>(std::lround(1024.0 * std::exp(-d / width))));
    s.params.word(kEnrollWordStartKind,
                  static_cast<uint32_t>(std::max(1.0, description.setting("adaptation_start_kind", 1))))
        .word(kEnrollWordEndKind, static_cast<uint32_t>(std::max(0.0, description.setting("adaptation_end_kind", 0))))
        .word(kEnrollWordFrontEndPass, 0)
        .word(kEnrollWordWarpScored, 0)
        .word(kBrevitParamFillerMode, 1)
        .word(kBrevitParamFinishAdaptation, 1)
        .word(kBrevitParamSegmentationFrames, 64)
        .word(kBrevitParamAdaptPriorWeight,
              static_cast<uint32_t>(std::max(0.0, description.setting("adaptation_prior_frames", 10))))
        .word(kBrevitParamAdaptCountWeight,
              static_cast<uint32_t>(std::max(0.0, description.setting("adaptation_silence_prior_frames", 20))))
        .real(kBrevitParamAdaptSilenceShare, std::max(0.0, description.setting("adaptation_silence_share", 0)))
        .word(kBrevitParamAdaptGuardShare,
              static_cast<uint32_t>(
                  std::lround(1000.0 * std::clamp(description.setting("adaptation_guard_share", 0), 0.0, 1.0))))
        .word(kBrevitParamFrameQueueCapacity, 1000);
}

// The vector-quantised scoring path (vq_streams streams of at most
// vq_codewords codewords; none when vq_streams is 0): the linear-chain
// decoders and the aligner ask for it, and the free loop of rejection takes
// each frame's best from the codebooks (the sum of each stream's best
// codeword) instead of scoring every state.
void enableVectorQuantisation(model_set::ModelSetSpec& s, const Description& description)
{
    const auto streams = static_cast<int32_t>(description.setting("vq_streams", 0));
    if (streams <= 0)
        return;
    addVQBlock(*s.models[0], streams, static_cast<int32_t>(description.setting("vq_codewords", 256)));
    s.params.word(kBrevitParamAlignmentScoring, 1)
        .word(kBrevitParamDaBestScore, static_cast<uint32_t>(description.setting("vq_loop_bound", 1)));
}

} // namespace

namespace {

// The output transform's scale of c1-c12: x * 20 / 1024 + 128.
constexpr int16_t kCepstrumScale = 20;

int16_t cepstrumScale(const Description& d)
{
    return static_cast<int16_t>(d.setting("cepstrum_scale", kCepstrumScale));
}

} // namespace

std::vector<int16_t> cepstralSpeechMeans(const Description& description,
                                         const std::vector<const uint8_t*>& speechFrames)
{
    std::vector<int16_t> means(13, 0);
    if (speechFrames.empty())
        return means;
    for (size_t c = 1; c < means.size(); ++c) {
        double sum = 0;
        for (const uint8_t* f : speechFrames)
            sum += f[c] - 128.0;
        means[c] = static_cast<int16_t>(std::lround(sum / static_cast<double>(speechFrames.size()) * 1024.0 /
                                                    cepstrumScale(description)));
    }
    return means;
}

frontend_model::FrontEndModel trainingFrontEnd(const Description& description, const std::vector<int16_t>& speechMeans)
{
    frontend_model::FrontEndModel m = model_set::generatorFrontEnd();
    constexpr int32_t kChannels = 31;
    m.sample.settings.numChannels = kChannels;
    m.sample.bank = filterBank(kChannels, m.sample.settings.fftSize, m.sample.settings.sampleRate, 200, 3500);
    // c0's scale (the cosine transform's c0 shift): at the generator's 13,
    // c0 passes 16 bits from about -45 dBFS up, so the level tracker and
    // the energy stage see every louder frame alike, and speech in noise
    // holds c0 at its limit, so its dynamics read as none. c1-c12 are
    // shifted by the c0 shift too; the matrix's own shift takes back what
    // it adds, so they keep their scale whatever c0's.
    const int32_t generatorC0Shift = m.sample.dct.c0Shift;
    const auto c0Shift = static_cast<int32_t>(description.setting("c0_shift", generatorC0Shift));
    m.sample.dct = frontend_model::makeDCT(kChannels, m.sample.settings.numCepstra);
    m.sample.dct.c0Shift = c0Shift;
    m.sample.dct.matrixShift -= c0Shift - generatorC0Shift;
    // The output bytes: c0 carries the talker's level and the distance to
    // the microphone, not the phone (20 dB quieter moves it across the
    // whole byte range, and speech at an ordinary level pins it at 255), so
    // it leaves the features (its dynamics stay); the other static cepstra
    // at x / 51 + 128 fit the byte range (at x / 16, c1 to c5 clipped in a
    // fifth to a third of the frames). The level tracker and the end-pointer
    // read c0 before this transform.
    for (int32_t row = 0; row < 13; ++row)
        m.output.first.matrix[static_cast<size_t>(row)] = {static_cast<int16_t>(row == 0 ? 0 : cepstrumScale(description))};
    // Running channel means: the energy stage follows each static cepstrum's
    // mean (the first frames averaged, then an exponential step of 2^-rate a
    // frame) and channel normalisation subtracts it, so a talker's vocal
    // tract and a microphone's colouring, constant over the utterance, leave
    // the features. The engine starts every listen from a reset front end
    // (modelSetSpec), as training starts every utterance.
    if (description.setting("channel_means_running", 0) != 0) {
        m.config.hasEnergyStage = 1;
        m.energy = frontend_model::makeEnergyStage(13, 39);
        m.energy.warmupFrames = static_cast<int32_t>(description.setting("channel_means_warmup", 10));
        m.energy.rateShift = static_cast<int32_t>(description.setting("channel_means_rate", 6));
    } else if (description.setting("energy_stage", 0) != 0) {
        // The energy stage alone: it follows c0's extremes over a listen
        // (the noise floor and the loudest frame) for the SNR that
        // rejection reads, and leaves the features as they were: it tracks
        // no cepstral means, the c0 mean it sets only moves c0's own
        // static, which the output leaves out, and the deviations stay
        // fixed (no variance normalisation).
        m.config.hasEnergyStage = 1;
        m.energy = frontend_model::makeEnergyStage(1, 39);
    }
    // Online channel means: from the training speech's mean, each speech
    // frame (the level tracker's decision) moves them 2^-rate of its
    // distance, so a talker's and a channel's colouring leaves the features
    // as the words go on, while the first frames are heard as training's.
    const auto online = static_cast<int32_t>(description.setting("channel_means_online", 0));
    if (online > 0 && speechMeans.size() == 13) {
        m.channelNorm.adaptOnline = 1;
        m.channelNorm.meanRateShift = online;
        for (size_t c = 1; c < speechMeans.size(); ++c)
            m.channelNorm.means[c] = m.channelNorm.initialMeans[c] = speechMeans[c];
    }
    // The cepstral warp: the engine learns, from each speech frame's best
    // state, one first-order warp factor of the normalised cepstra for the
    // voice it hears (its state survives listens), so a vocal tract longer
    // or shorter than training's moves towards the models. The 13 statics
    // are its block; its estimate reads all of them (c0's row carries no
    // weight in the bytes, so c1-c12 decide). Training runs no update: the
    // factor stays 0 and the features are as without it.
    if (description.setting("cepstral_warp", 0) != 0) {
        m.config.hasCepstralWarp = 1;
        m.cepstralWarp = {13, 13};
    }
    // Noise reduction on the filter bank's log energies, in training as in
    // the engine, so the models learn what the stage leaves of speech. Its
    // gain floor (a Q10 natural log of the lowest energy gain) bounds what
    // it takes from a channel.
    if (description.setting("noise_reduction", 0) != 0) {
        frontend_model::NoiseReduction nr = frontend_model::makeNoiseReduction(kChannels);
        nr.gainFloor = static_cast<int16_t>(
            std::clamp(description.setting("noise_reduction_gain_floor", nr.gainFloor), -32768.0, 0.0));
        m.sample.noiseReduction = nr;
    }
    return m;
}

ParamBlockBuilder modelSetParams(const Description& description)
{
    ParamBlockBuilder b = model_set::defaultParams();
    // The linear-chain decoders' words: pron threshold off, space and beams.
    for (const auto& [index, value] : linear_chain_fixture::presetWords())
        b.word(index, value);
    // Tuned on held-out voices. A frame costs tens of nats here (ten cost
    // units a nat). The base beam is the settings' "base_beam" (6000 when
    // they give none): how far behind the right path may fall depends on
    // how good the models are. The beams that let a finished word start
    // the next are the settings' "new_word_beam" and "word_end_beam" (3000
    // when they give none): a phone book's right name can fall far behind
    // while thousands of others are alive. The two of the other beam
    // levels need less: at 3000, with the names class searched as a shared
    // network (below), every held-out utterance of the recognition bench
    // has the text and score it has at 6000, in less time.
    b.word(kBrevitParamBaseBeamLevel, static_cast<uint32_t>(description.setting("base_beam", 6000)))
        .word(kBrevitParamNewWordBeam, static_cast<uint32_t>(description.setting("new_word_beam", 3000)))
        .word(kBrevitParamWordEndBeam, static_cast<uint32_t>(description.setting("word_end_beam", 3000)));
    for (int beam : {kBrevitParamBeamLevel1, kBrevitParamPruneOffset})
        b.word(beam, 3000);
    // The choice list's length is the settings' "choice_list_length" (8 when
    // they give none); the names' search keeps that many members ending
    // alike, and its cost grows with it.
    b.word(kBrevitParamNBestRecords, static_cast<uint32_t>(description.setting("choice_list_length", 8)));
    // The suite's class of contacts ("names") is searched as a network its
    // members share: names with the same first word share that word's
    // records, and a member's identity is carried only where the words part.
    // A phone book then costs about what its distinct first words cost, with
    // the same best texts and scores as one chain per member.
    b.word(kBrevitParamRequestClass, 1)
        .string(kBrevitParamSelfLoopClassName, "names")
        .word(kBrevitParamPronRunMaxLevel, 8)
        .word(kBrevitParamPronRunMaxWords, 8);
    // A class entered is walked from its successor list, filled once per
    // class: after "call" each first name offers its last names every frame
    // it ends. The walk falls back to member by member for a class that has
    // member scores or does not fit the list.
    b.word(kBrevitParamTransitionCache, 1).word(kBrevitParamSuccessorPronPool, 65535);
    // Each word after the first costs 100 nats. At 30 the development
    // voices' commands came out better (87 % right against 75 %), but words
    // got so cheap that a sentence outside the grammar came back from the
    // root menu as a long digit string ahead of the garbage path, and three
    // seconds of hiss at the which-number question as a location: a
    // dialog that acts on what was never said is the worse fault. The
    // records, new words and result-graph nodes start with room for a
    // command list and grow when a frame needs more (a phone book of
    // thousands of names offers them all after "call").
    b.word(kBrevitParamGraphWordPenalty, 1000)
        .word(kBrevitParamHypothesisSpace, 32768)
        .word(kBrevitParamNewWordPages, 8192);
    // Names a phrase lacks get generated pronunciations; close-call
    // rescoring stays off.
    b.word(kBrevitParamGeneratedPronunciations, 1)
        .word(kBrevitParamAlternativesLimit1, 4)
        .word(kBrevitParamCloseCallRescore, 0);
    // The suite builds its dialling rules in the engine's grammar, over the
    // digit terminals; without a grammar every rule it adds is refused and
    // the grammar rebuild fails.
    b.word(kBrevitParamGrammarCapacity, 256).word(kBrevitParamTerminalRules, 1);
    // Room for the words an address book brings: every contact's name not
    // in the lexicon becomes a run-time word, and a phone holds thousands of
    // contacts. The planned count only sizes page tables (the pages come as
    // words do); the active-id range of the format bounds it in the end.
    b.word(kBrevitParamRunTimeWordPages, 40960);
    // A class of a thousand names makes tens of thousands of result-graph
    // nodes an utterance: without a hash each new node scans for its twin.
    b.word(kBrevitParamNodeHashBits, 15);
    // The pronunciation cache holds every pron a phone book's search looks
    // up in one utterance. Filled, it flushes whole: at a test vocabulary's
    // 512 units a book of 10,000 contacts flushed it tens of thousands of
    // times an utterance and turned the same names into model ids again
    // each time, so the search fell seconds behind the speech. Its index
    // is a hash: kept sorted, each new pron shifted thousands of entries.
    b.word(kBrevitParamPronCacheLimit1, 1);
    for (int prons : {kBrevitParamPronCacheSize1, kBrevitParamPronCacheSize1Transcription})
        b.word(prons, 16384);
    for (int units : {kBrevitParamPronCacheSize2, kBrevitParamPronCacheSize2Transcription})
        b.word(units, 65535);
    // How long a command's trailing silence lasts before its end is taken
    // (the recognition control's end-pointer and the decoder's together),
    // and the decoder's second, shorter end-pointer for a phrase that
    // nothing can extend: the settings say why each value was chosen.
    const auto endSilence = static_cast<uint32_t>(description.setting("end_silence", 250));
    b.word(kBrevitParamEndPointerWords[1][1], endSilence)
        .word(kBrevitParamMinTrailingSilence, endSilence)
        .word(kBrevitParamSecondEndPointer, static_cast<uint32_t>(description.setting("second_end_silence", 100)));
    // With it, the decoder's end-pointers hear a frame as silence only when
    // a pause where the phrase may end is as good as any other path: a pause
    // inside a name, after its first word, does not end the command.
    b.word(kBrevitParamSilenceDecision, static_cast<uint32_t>(description.setting("silence_at_phrase_end", 0)));
    // The cepstral warp's update needs the frame step to take each frame
    // from the front end after the frame before it was scored (deferred
    // fetching): the warp the last frame taught applies to the next.
    if (description.setting("cepstral_warp", 0) != 0)
        b.word(kBrevitParamDeferredFetching, 1);
    // The word list's store: the plain one's 16-bit offsets hold about
    // 7,000 words; the compressed one any number.
    if (description.setting("compressed_word_list", 0) != 0)
        b.word(kBrevitParamCompressedStore, kMWLStoreCompressed);
    return b;
}

std::vector<vocabulary_fixture::WordSpec> vocabularyWords(const PhoneSet& phones,
                                                          const std::vector<LexiconEntry>& lexicon)
{
    auto namesOf = [&](const std::vector<uint16_t>& pron) {
        std::string names;
        for (uint16_t p : pron)
            names += (names.empty() ? "" : " ") + phones.names[p];
        return names;
    };
    std::vector<vocabulary_fixture::WordSpec> words;
    for (const LexiconEntry& e : lexicon) {
        std::vector<std::string> prons{namesOf(e.pron)};
        for (const std::vector<uint16_t>& variant : e.variants)
            prons.push_back(namesOf(variant));
        words.push_back({wide(e.word), u"", prons, true});
    }
    return words;
}

model_set::ModelSetSpec modelSetSpec(const Description& description, const std::vector<int16_t>& speechMeans,
                                     const AcousticModelSpec& acoustic,
                                     const std::vector<LexiconEntry>& lexicon, const std::string& letterToSound)
{
    model_set::ModelSetSpec s;
    s.version.language = "enus";
    // Recognition without partial models; no kind word.
    s.version.properties[0] = 28;
    s.version.properties[1] = 0;
    s.params = modelSetParams(description);
    s.frontEnd = trainingFrontEnd(description, speechMeans);
    // Running or adapted channel means start from the front end's reset at
    // each listen (mode 0: means, level tracker and extremes; the warp index
    // kept), so a listen hears what training heard however many came before.
    if (s.frontEnd.config.hasEnergyStage || s.frontEnd.channelNorm.adaptOnline)
        s.params.word(kBrevitParamResetKeepWarpIndex, 1).word(kBrevitParamResetMode, 0);
    s.models = {acoustic, std::nullopt, std::nullopt, std::nullopt};
    enableSpeakerAdaptation(s, description);
    enableVectorQuantisation(s, description);
    setUpRegressionClasses(*s.models[0], static_cast<int32_t>(description.setting("mllr_classes", 0)),
                           static_cast<int32_t>(description.setting("mllr_prior_frames", 0)));
    setUpRejection(s, description);
    // Both decoders are linear-chain ones at the front end's frame period.
    for (int n = 0; n < 2; ++n)
        s.decoders[static_cast<size_t>(n)] = model_set::DecoderSpec{true, 3, s.frontEnd.config.frameShiftMs};
    s.vocabulary.phonemes = description.phones.names;
    s.vocabulary.language = "enus";
    // Text splits into words by the general rules, so words the list lacks
    // (contacts' names) still become tokens for the generator.
    s.vocabulary.tokenizeType = 2;
    s.vocabulary.compressed = description.setting("compressed_word_list", 0) != 0;
    if (!letterToSound.empty()) {
        // The vocabulary's first flag says a generator is present.
        s.vocabulary.vocFlags = {1, 0, 0, 0, 0, 0};
        s.extra.add("bpm0", letterToSound);
    }
    s.words = vocabularyWords(description.phones, lexicon);
    // Class members are word-id sequences; ids follow the sorted words.
    s.classes = class_store::ModelSetSpec{};
    for (const CommandClass& c : description.classes) {
        class_store::ModelClass mc;
        mc.id = c.id;
        mc.name = c.name;
        for (const std::string& phrase : c.members) {
            class_store::Member member;
            for (const std::string& w : wordsOf(phrase)) {
                const auto it = std::lower_bound(lexicon.begin(), lexicon.end(), w,
                                                 [](const LexiconEntry& e, const std::string& k) { return e.word < k; });
                if (it != lexicon.end() && it->word == w)
                    member.push_back(static_cast<uint16_t>(it - lexicon.begin()));
            }
            if (!member.empty())
                mc.members.push_back(member);
        }
        std::sort(mc.members.begin(), mc.members.end());
        mc.members.erase(std::unique(mc.members.begin(), mc.members.end()), mc.members.end());
        s.classes->classes.push_back(mc);
    }
    return s;
}

bool modelSetRecords(const model_set::ModelSetSpec& spec, model_set::Records& out, std::string& error)
{
    out = model_set::records(spec);
    error = model_set::failureText(out);
    if (error.empty())
        return true;
    const bool vocabulary =
        std::find(out.failures.begin(), out.failures.end(), "the vocabulary") != out.failures.end();
    if (vocabulary && !spec.vocabulary.compressed) {
        const std::string refusal = vocabulary_fixture::wordListFields(spec.words, spec.vocabulary).refusal;
        if (!refusal.empty())
            error += " (" + refusal + ")";
    }
    return false;
}

bool withWordsOf(const model_set::Records& trained, const model_set::Records& fresh, model_set::Records& out,
                 std::string& error)
{
    const std::set<std::string> byWords = {kDVKParamSubFileTag, kVocSubFileTag, "mwl", kAWLSubFileTag, "bcm1",
                                           kPGSubFileTag};
    for (const std::string& name : byWords)
        if (!trained.has(name) || !fresh.has(name)) {
            error = "the sets lack their \"" + name + "\"";
            return false;
        }
    out = trained;
    for (const std::string& name : byWords)
        out.replace(name, fresh.at(name).data);
    return true;
}
