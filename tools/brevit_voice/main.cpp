// Builds the English synthesis voice from the committed description:
//
//   brevit_voice --data DIR --out FILE [--work DIR] [--jobs N]
//                [--join RECOGNITION_SET --joined FILE]
//
// Festival's slt voice reads the corpus; our own analysis turns its speech
// into F0, voicing and the cepstrum the engine's vocoder inverts, our own
// text front end gives every unit its 53 context features, our own HMM
// alignment places the units' states, decision trees cluster spectrum, log
// F0 and durations, and the model set is written with the vocoder's tables
// for 8 kHz. The work directory keeps the speech (reused when present) and
// the copy synthesis of the held-back names beside their originals
// ("copy/N.wav" for held-back name N, festival's reading in "speech/") for
// the intelligibility check. With --join the voice is also joined into a
// copy of the recognition set, so the recogniser's word ids are spoken. The
// same description gives the same bytes.
#include "oem/dvk_oem_dirs.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/align.h"
#include "tools/brevit_voice/analysis.h"
#include "tools/brevit_voice/cluster.h"
#include "tools/brevit_voice/description.h"
#include "tools/brevit_voice/festival.h"
#include "tools/brevit_voice/join.h"
#include "tools/brevit_voice/letter_to_sound.h"
#include "tools/brevit_voice/train.h"
#include "tools/brevit_voice/units.h"
#include "tools/brevit_voice/vocoder.h"
#include "tools/brevit_voice/voice_set.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Exit code 2 marks a wrong command line, while fail gives 1 for a step that went wrong.
int usage()
{
    std::fprintf(stderr, "usage: brevit_voice --data DIR --out FILE [--work DIR] [--jobs N]\n"
                         "                    [--join RECOGNITION_SET --joined FILE]\n");
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "brevit_voice: %s\n", message.c_str());
    return 1;
}

// Flushed at once so the heading shows before a long step starts, even when stdout is a pipe and
// fully buffered.
void step(int n, const char* what)
{
    std::printf("[%d/9] %s\n", n, what);
    std::fflush(stdout);
}

// Redraws one line by returning to its start, and moves to a new line once done equals total. Of
// 40 places, 50 out of 200 fills 10, and a total of 0 shows a full bar. done must not exceed
// total, or the count of dots would go negative.
void bar(size_t done, size_t total)
{
    constexpr int kWidth = 40;
    const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
    std::fprintf(stderr, "\r  [%s%s] %zu/%zu", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), done, total);
    if (done == total)
        std::fprintf(stderr, "\n");
}

// Runs body once for each index below count and returns after the last thread is joined. Calls
// overlap and come in no fixed order, so body should write to nothing but its own index's slot or
// to atomics. An exception leaving body ends the program, as it would leave a thread's function.
// Thread counts below 1 are raised to 1.
template <typename Body>
void parallelFor(size_t count, int32_t threads, Body&& body)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int32_t k = 0; k < std::max(1, threads); ++k)
        pool.emplace_back([&] {
            // The atomic increment hands each index to exactly one thread, so a thread with short
            // items simply takes more of them.
            for (size_t i; (i = next++) < count;)
                body(i);
        });
    for (std::thread& t : pool)
        t.join();
}

// Writes a mono 16-bit PCM file at 8000 samples a second. An unopened file or a failed write makes
// the result false.
bool writeWav(const std::string& path, const std::vector<int16_t>& pcm)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // WAV numbers are little-endian, so the lowest byte goes first whatever the host's byte order.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: of the 44 header bytes 36 are counted, plus
    // the samples.
    put(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    // Format 1 is plain PCM; the fields after it are one channel, the sample rate, 8000 * 2 =
    // 16000 bytes a second, 2 bytes a frame and 16 bits a sample.
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(bytes, 4);
    for (int16_t s : pcm)
        put(static_cast<uint16_t>(s), 2);
    return out.good();
}

// Band log-amplitudes of the vocoder's output over its input's, frame by
// frame after the generator's delay: per band over voiced speech frames, as
// a line in log F0 over all bands, and over unvoiced speech frames.
struct Calibration {
    // Holds just the error left in the latest pass, since main moves it into the vocoder's offsets
    // each time, whereas slope and unvoicedOffset build up over the passes.
    std::vector<double> voicedOffset;   // per band
    double slope = 0, meanLogF0 = 0;    // voiced: per unit of log F0
    double unvoicedOffset = 0;          // relative to the voiced bands
};

// One pass of a feedback loop: speaks the sample lines with the corrections known so far, analyses
// the result with the same settings as the original, and returns corrections updated by what error
// remains. It changes neither the vocoder's tables nor current; main applies the result.
Calibration calibrate(Vocoder& vocoder, const CepstrumFit& fit, const std::vector<AnalysedSpeech>& speech,
                      const std::vector<size_t>& sample, const AnalysisSettings& settings,
                      const Calibration& current)
{
    const size_t B = static_cast<size_t>(settings.bands);
    std::vector<double> sumV(B, 0.0);
    double nV = 0, sumU = 0, nU = 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t u : sample) {
        const AnalysedSpeech& in = speech[u];
        std::vector<std::vector<double>> cep;
        for (size_t t = 0; t < in.bands.size(); ++t) {
            std::vector<double> y = in.bands[t];
            // The known level terms are taken off before the fit, so what is measured afterwards
            // is the error they leave. main applies the same terms to the final cepstra, and the
            // two formulas must stay alike.
            for (size_t j = 0; j < B; ++j)
                y[j] -= in.logF0[t] > 0 ? current.slope * (in.logF0[t] - current.meanLogF0)
                                        : current.unvoicedOffset;
            cep.push_back(fit.fit(y));
        }
        const AnalysedSpeech out = analyse(vocoder.speak(cep, in.logF0), settings);
        // The generator's output lags by about half a frame window.
        double peak = -1e9;
        // The loudest value of one lower band over the line serves as the reference for telling
        // speech from silence below.
        for (const auto& b : in.bands)
            peak = std::max(peak, b[B / 4]);
        int32_t bestLag = 0;
        double bestErr = 1e18;
        for (int32_t lag = 0; lag <= 6; ++lag) {
            double err = 0;
            for (size_t t = 0; t + static_cast<size_t>(lag) < out.bands.size() && t < in.bands.size(); ++t) {
                double a = 0, b = 0;
                for (size_t j = 0; j < B; ++j) {
                    a += in.bands[t][j];
                    b += out.bands[t + static_cast<size_t>(lag)][j];
                }
                err += std::abs((a - b) / static_cast<double>(B) - 0);
            }
            // Compare shapes over time, not levels.
            if (err < bestErr) {
                bestErr = err;
                bestLag = lag;
            }
        }
        // Input frame t is paired with output frame t + bestLag, and the loop stops where either
        // side runs out.
        for (size_t t = 0; t + static_cast<size_t>(bestLag) < out.bands.size() && t < in.bands.size(); ++t) {
            double level = 0;
            for (size_t j = 0; j < B; ++j)
                level += in.bands[t][j];
            level /= static_cast<double>(B);
            // The first test is relative to the line's own peak, the second absolute. With a peak
            // of 9, a frame whose reference band is under 3 is skipped; on a log scale, 6 is a
            // factor of about 400 in amplitude.
            if (in.bands[t][B / 4] < peak - 6 || level < 2)
                continue;   // silence and near-silence tell nothing
            const auto& o = out.bands[t + static_cast<size_t>(bestLag)];
            double diff = 0;
            for (size_t j = 0; j < B; ++j)
                diff += o[j] - in.bands[t][j];
            diff /= static_cast<double>(B);
            // Voiced frames feed both the per-band sums and the sums of a straight-line fit, with
            // log F0 as x and the mean band error as y.
            if (in.logF0[t] > 0) {
                for (size_t j = 0; j < B; ++j)
                    sumV[j] += o[j] - in.bands[t][j];
                nV += 1;
                sx += in.logF0[t];
                sy += diff;
                sxx += in.logF0[t] * in.logF0[t];
                sxy += in.logF0[t] * diff;
            } else {
                sumU += diff;
                nU += 1;
            }
        }
    }
    // Starting from current keeps the old slope and unvoiced term when the sample has too few
    // usable frames, while the band offsets restart at 0, as the earlier ones are already in the
    // vocoder's tables.
    Calibration c = current;
    c.voicedOffset.assign(B, 0.0);
    if (nV > 0)
        for (size_t j = 0; j < B; ++j)
            c.voicedOffset[j] = sumV[j] / nV;
    // The average over the bands is the part of the voiced error common to all of them, needed for
    // the unvoiced term below.
    double meanV = 0;
    for (double v : c.voicedOffset)
        meanV += v / static_cast<double>(B);
    // The least-squares slope needs more than two frames and some spread in pitch; with a constant
    // log F0 the denominator would be 0.
    if (nV > 2 && sxx * nV - sx * sx > 1e-9) {
        // The fitted slope is what remains after the current one was applied, so it is added: 0.4
        // with a remainder of 0.1 gives 0.5.
        c.slope = current.slope + (sxy * nV - sx * sy) / (sxx * nV - sx * sx);
        c.meanLogF0 = sx / nV;
    }
    // main takes the voiced offsets off for all frames, unvoiced ones included, so their mean is
    // subtracted to avoid correcting twice. With an unvoiced error of 0.5 and a voiced mean of
    // 0.3, 0.2 is added.
    if (nU > 0)
        c.unvoicedOffset = current.unvoicedOffset + sumU / nU - meanV;
    return c;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data, out, work, join, joined;
    int32_t jobs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so a last argument without one is a usage error whatever its
        // name.
        if (i + 1 >= argc)
            return usage();
        if (arg == "--data")
            data = argv[++i];
        else if (arg == "--out")
            out = argv[++i];
        else if (arg == "--work")
            work = argv[++i];
        else if (arg == "--join")
            join = argv[++i];
        else if (arg == "--joined")
            joined = argv[++i];
        else if (arg == "--jobs")
            jobs = std::max(1, std::atoi(argv[++i]));
        else
            return usage();
    }
    // --join and --joined must be given together or not at all; comparing the two empty() results
    // catches one without the other.
    if (data.empty() || out.empty() || join.empty() != joined.empty())
        return usage();
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    if (work.empty()) {
        // mkdtemp replaces the six X's in place, so dir holds the real name afterwards. The
        // directory is kept at the end, as the copy synthesis lists printed in step 6 lie in it.
        std::string dir = std::filesystem::temp_directory_path().string() + "/brevit_voice.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr)
            return fail("cannot make a work directory");
        work = dir;
    }
    std::filesystem::create_directories(work + "/copy", ec);
    // Made absolute because the path goes into the environment and into the list files, where it
    // must not depend on the current directory.
    work = std::filesystem::absolute(work).string();
    // The engine's file layer writes below the platform root.
    setenv("MERROWIND_ROOT", work.c_str(), 1);
    std::filesystem::create_directories(dvkOemWritableDir(), ec);
    // Lives until main returns, so the engine calls of all later steps fall within its lifetime.
    SystemEngineContext context;

    step(1, "description");
    VoiceDescription d;
    std::string error;
    if (!loadVoiceDescription(data, d, error))
        return fail(error);
    std::printf("  %zu corpus lines, %zu held-back names, %zu words, %zu phones\n", d.corpus.size(),
                d.heldBackNames.size(), d.words.size(), d.phones.size());

    step(2, "festival's lexicon: syllables and stress of every word");
    FestivalLexicon lexicon;
    if (!festivalLexicon(d.words, work, jobs, lexicon, error))
        return fail(error);

    step(3, "festival's slt voice reads the corpus and the held-back names");
    // Corpus lines come first and the held-back names after them, and speech and cepstra share
    // this index. Held-back name k is therefore at d.corpus.size() + k, and training can stop at
    // d.corpus.size().
    std::vector<std::string> lines = d.corpus;
    lines.insert(lines.end(), d.heldBackNames.begin(), d.heldBackNames.end());
    if (!festivalSpeech(lines, work, jobs, bar, error))
        return fail(error);

    step(4, "letter-to-sound tree for the words the lexicon lacks");
    FestivalLexicon learnt;
    if (!festivalLexicon(d.letterToSoundWords, work + "/letter-to-sound", jobs, learnt, error, false))
        return fail(error);
    // insert leaves an existing entry alone, so where both have a word the reading from the word
    // list stays.
    for (const auto& entry : lexicon)
        learnt.insert(entry);
    // Names go out after the merge, because the lexicon would otherwise bring them back and the
    // score on d.names would be measured on words the tree had learnt.
    for (const std::string& name : d.names)
        learnt.erase(name);
    const VoiceLetterToSound letterToSound = trainVoiceLetterToSound(d, learnt);
    const LetterToSoundScore score = scoreVoiceLetterToSound(letterToSound.fields, d, lexicon, d.names, work);
    if (score.words == 0)
        return fail("the letter-to-sound tree does not load");
    std::printf("  %d words learnt, %zu nodes; on the %zu names it never learnt: %.1f%% read as festival reads "
                "them with stress and syllables, %.1f%% with the same phones\n",
                letterToSound.trained, letterToSound.fields.tree.nodes.size(), score.words, 100 * score.exact,
                100 * score.phones);

    step(5, "analysis: F0, voicing and band envelopes every 5 ms");
    AnalysisSettings as;
    // At 8000 samples a second a millisecond is 8 samples, so a 5 ms shift gives a hop of 40.
    as.hop = static_cast<int32_t>(d.number("frame_shift_ms", 5) * 8);
    as.f0Min = d.number("f0_min", 100);
    as.f0Max = d.number("f0_max", 400);
    // Sized before the threads start, so each one fills its own element and the vector never
    // moves.
    std::vector<AnalysedSpeech> speech(lines.size());
    std::atomic<size_t> analysed{0};
    parallelFor(lines.size(), jobs, [&](size_t i) {
        speech[i] = analyse(readWavFile(speechPath(work, lines[i])), as);
        // The increment returns a different count to each thread, so exactly one call sees the
        // full total and ends the bar's line.
        const size_t n = ++analysed;
        if (n % 50 == 0 || n == lines.size())
            bar(n, lines.size());
    });

    step(6, "the vocoder's tables and copy synthesis through the engine's generator");
    const int32_t order = static_cast<int32_t>(d.number("order", 24));
    CepModel vocoderModel = CepModel_Make(voiceVocoderSpec(order, as.hop));
    Calibration calibration;
    calibration.voicedOffset.assign(static_cast<size_t>(as.bands), 0.0);
    std::vector<size_t> sample;
    // The step is a sixtieth of the corpus, but at least 1: 600 lines give every tenth, 60 in all,
    // while 100 lines give a step of 1 and all 100 are used.
    for (size_t i = 0; i < d.corpus.size(); i += std::max<size_t>(1, d.corpus.size() / 60))
        sample.push_back(i);
    std::vector<double> matrix;
    // Each pass builds a new vocoder from the offsets the pass before corrected, so the remaining
    // error should shrink from one printed line to the next.
    for (int pass = 0; pass < 3; ++pass) {
        Vocoder vocoder(vocoderModel, work);
        if (!vocoder.ok())
            return fail("the engine refused the vocoder's tables");
        // Measured in the first pass, before any offset is corrected, and reused by every later
        // fit, so all passes and the final cepstra share one matrix.
        if (matrix.empty())
            matrix = vocoder.measureMatrix();
        CepstrumFit fit(matrix, as.bands, order);
        calibration = calibrate(vocoder, fit, speech, sample, as, calibration);
        double spread = 0;
        for (size_t j = 0; j < calibration.voicedOffset.size(); ++j) {
            const double v = calibration.voicedOffset[j];
            spread = std::max(spread, std::abs(v));
            // One nat is 2048 offset steps, and a band that came out too loud is lowered: an error
            // of 0.1 subtracts 205. The clamp keeps the sum within 16 bits, where the cast could
            // otherwise wrap.
            vocoderModel.offsets[j] = static_cast<int16_t>(std::clamp<long>(
                vocoderModel.offsets[j] - std::lround(v * 2048), -32767, 32767));
        }
        std::printf("  pass %d: largest band error %.2f nats, voiced slope %.2f, unvoiced %.2f\n", pass + 1, spread,
                    calibration.slope, calibration.unvoicedOffset);
    }
    // The cepstra of every frame, with the calibration's level terms.
    Vocoder vocoder(vocoderModel, work);
    // The vocoder made just above already has the third pass's offsets, which the printed figures
    // of that pass do not yet include.
    CepstrumFit fit(matrix, as.bands, order);
    std::vector<std::vector<std::vector<double>>> cepstra(lines.size());
    parallelFor(lines.size(), jobs, [&](size_t i) {
        for (size_t t = 0; t < speech[i].bands.size(); ++t) {
            std::vector<double> y = speech[i].bands[t];
            for (double& v : y)
                v -= speech[i].logF0[t] > 0 ? calibration.slope * (speech[i].logF0[t] - calibration.meanLogF0)
                                            : calibration.unvoicedOffset;
            cepstra[i].push_back(fit.fit(y));
        }
    });
    {
        // Both lists hold a path, a tab and the name, in the same order, so line k of one can be
        // set beside line k of the other.
        std::ofstream copyList(work + "/copy.lst"), originalList(work + "/original.lst");
        for (size_t k = 0; k < d.heldBackNames.size(); ++k) {
            const size_t i = d.corpus.size() + k;
            writeWav(work + "/copy/" + std::to_string(k) + ".wav", vocoder.speak(cepstra[i], speech[i].logF0));
            copyList << work << "/copy/" << k << ".wav\t" << d.heldBackNames[k] << "\n";
            originalList << speechPath(work, lines[i]) << "\t" << d.heldBackNames[k] << "\n";
        }
    }
    std::printf("  copy synthesis of the held-back names: %s/copy.lst, festival's: %s/original.lst\n", work.c_str(),
                work.c_str());

    step(7, "units through our front end, aligned by our HMM");
    // Training reads the corpus without the symbol words: their one line
    // ("0 1 ... 9 +", said by festival with a pause its units lack) made
    // the voice's digits heard worse, "plus one" as "plus nine".
    VoiceDescription letters = d;
    letters.symbolWords.clear();
    std::vector<std::vector<UnitFeatures>> units;
    if (!corpusUnits(work, letters, lexicon, d.corpus, units))
        return fail("the front end could not be built from the lexicon");
    const int32_t S = static_cast<int32_t>(d.number("states", 5));
    std::vector<TrainedUtterance> corpus(d.corpus.size());
    std::vector<std::vector<std::vector<double>>> observations(d.corpus.size());
    std::vector<AlignInput> alignInput(d.corpus.size());
    // Gathers each line's units, cepstra and pitch for training, and separate observations for
    // alignment, all under the corpus index.
    for (size_t i = 0; i < d.corpus.size(); ++i) {
        corpus[i].units = units[i];
        for (const UnitFeatures& f : units[i])
            corpus[i].phones.push_back(f[2]);
        corpus[i].cep = cepstra[i];
        corpus[i].logF0 = speech[i].logF0;
        // Alignment sees the band envelope plus one voicing flag, 1 or 0, rather than the cepstra
        // or the pitch value, so every observation is one longer than the number of bands.
        for (size_t t = 0; t < speech[i].bands.size(); ++t) {
            std::vector<double> o = speech[i].bands[t];
            o.push_back(speech[i].logF0[t] > 0 ? 1.0 : 0.0);
            observations[i].push_back(o);
        }
        // Holds a pointer into observations, which must not be resized before alignCorpus returns;
        // it was given its full size above for that reason.
        alignInput[i] = {corpus[i].phones, &observations[i]};
    }
    // The count is one above the number of phones, leaving room for ids 0 up to d.phones.size().
    const std::vector<Segmentation> segs =
        alignCorpus(alignInput, S, static_cast<int32_t>(d.phones.size()) + 1, 6, jobs, [](int32_t it, double l) {
            std::printf("  iteration %d: log-likelihood %.3f a frame\n", it, l);
            std::fflush(stdout);
        });
    size_t aligned = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        corpus[i].segmentation = segs[i];
        // An empty segmentation marks a line that could not be aligned. Such a line stays in
        // corpus, so indices still match, and is just not counted here.
        aligned += !segs[i].empty();
    }
    std::printf("  %zu of %zu lines aligned\n", aligned, corpus.size());

    step(8, "clustering spectrum, log F0 and durations over the 53 features");
    std::vector<std::vector<std::string>> classes;
    // Kept in the order of d.phones, so a position in classes stands for the same phone as in the
    // description.
    for (const VoicePhone& p : d.phones)
        classes.push_back(p.classes);
    const std::vector<ClusterQuestion> questions = clusterQuestions(classes);
    VoiceModels models;
    models.D = order;
    models.S = S;
    models.hop = as.hop;
    TrainSettings ts;
    ts.spectrumMinFrames = d.number("min_frames_spectrum", 60);
    ts.spectrumMdl = d.number("mdl_spectrum", 1);
    ts.pitchMinFrames = d.number("min_frames_pitch", 60);
    ts.pitchMdl = d.number("mdl_pitch", 1);
    ts.durationMinUnits = d.number("min_units_duration", 20);
    ts.durationMdl = d.number("mdl_duration", 1);
    std::vector<std::string> log;
    // The spectrum is trained against the final vocoder's q, so the calibration of step 6 has to
    // be finished by now.
    trainModels(corpus, questions, ts, vocoderModel.q, models, log);
    for (const std::string& line : log)
        std::printf("  %s\n", line.c_str());
    // Must be set before either writer below, as both take the vocoder's tables from models.
    models.vocoder = vocoderModel;
    // The weights lie in three runs of order values: static, delta, delta-delta. With an order of
    // 24, delta is 24 to 47 and delta-delta 48 to the end.
    std::printf("  optimiser weights: delta %.3g..%.3g, delta-delta %.3g..%.3g; log F0 %.3g %.3g\n",
                *std::min_element(models.cepWeights.begin() + order, models.cepWeights.begin() + 2 * order),
                *std::max_element(models.cepWeights.begin() + order, models.cepWeights.begin() + 2 * order),
                *std::min_element(models.cepWeights.begin() + 2 * order, models.cepWeights.end()),
                *std::max_element(models.cepWeights.begin() + 2 * order, models.cepWeights.end()),
                models.pitchWeights[1], models.pitchWeights[2]);

    step(9, "writing the model set");
    if (!writeVoiceSet(out, d, lexicon, models, letterToSound.fields, error))
        return fail(error);
    // Runs after the voice itself is written, so a failed join ends with exit code 1 but leaves
    // the finished voice at out.
    if (!join.empty()) {
        const std::vector<std::string> phonemes = recognitionPhonemes(data + "/" + d.settings["recognition_phones"]);
        if (phonemes.empty())
            return fail("no recogniser's phonemes in " + data + "/" + d.settings["recognition_phones"]);
        if (!joinVoice(join, joined, d, phonemes, models, error))
            return fail(error);
        // With ec passed, file_size does not throw; if the size cannot be read, the largest
        // uintmax_t is printed and the run still succeeds.
        std::printf("  joined into %s (%ju bytes)\n", joined.c_str(),
                    static_cast<uintmax_t>(std::filesystem::file_size(joined, ec)));
    }
    // A steady clock is used, so a change of the system time during the run does not distort the
    // figure.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("Wrote %s (%ju bytes) in %.0f s.\n", out.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(out, ec)), seconds);
    return 0;
}
