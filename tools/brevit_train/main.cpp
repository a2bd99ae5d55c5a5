// Trains the English model set from the committed description:
//
//   brevit_train --data DIR [--settings FILE] --out FILE [--work DIR] [--jobs N]
//                [--reuse-acoustics SET]
//
// Transcribes the words and the corpus with espeak-ng, synthesises the
// corpus in the description's voices (8 kHz through sox), runs the engine's
// front end over it, trains the acoustic model by forced alignment and
// writes the model set. The same description gives the same bytes.
// --reuse-acoustics: a set this trainer made from the same description but
// for its words keeps its acoustic training; only the word list, classes,
// parameters and letter-to-sound tree are made anew.
#include "core/brevit/acoustic/am.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/param_block_builder.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_train/augment.h"
#include "tools/brevit_train/garbage_sounds.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/festival_labels.h"
#include "tools/brevit_train/held_out_check.h"
#include "tools/brevit_train/letter_to_sound.h"
#include "tools/brevit_train/lts_build.h"
#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/phrase_readings.h"
#include "tools/brevit_train/speech.h"
#include "tools/brevit_train/trainer.h"

#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brevit_train --data DIR [--settings FILE] --out FILE [--work DIR] [--jobs N] "
                         "[--reuse-acoustics SET]\n");
    return 2;
}

// Returns the exit status, so that main can print the message and leave in one statement.
int fail(const std::string& message)
{
    std::fprintf(stderr, "brevit_train: %s\n", message.c_str());
    return 1;
}

// Serialises the tree's fields through the generator's writer into bytes, the form in which
// modelSetSpec takes them.
std::string letterToSoundBytes(const LetterToSoundResult& lts)
{
    return model_set::subFileBytes([&](BinFileWriter* w) { return pron_generator::write(w, lts.fields); });
}

void step(int n, const char* what)
{
    std::printf("[%d/7] %s\n", n, what);
    // Flushed because the progress bar goes to stderr: a heading still buffered in stdout would
    // otherwise appear after the bar it introduces.
    std::fflush(stdout);
}

void bar(size_t done, size_t total)
{
    constexpr int kWidth = 40;
    // With a total of 100, done = 2 still gives 0 marks and is skipped, while done = 3 gives 3 *
    // 40 / 100 = 1 and is drawn. The test done > 1 below also keeps done - 1 from wrapping at 0. A
    // total of 0 shows a full bar.
    const int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
    // Redrawn when the bar grows, not for every item.
    if (done != total && done > 1 && static_cast<int>((done - 1) * kWidth / total) == filled)
        return;
    std::fprintf(stderr, "\r  [%s%s] %zu/%zu", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), done, total);
    if (done == total)
        std::fprintf(stderr, "\n");
}

// Made under the set's parameter words, so its level tracker decides
// speech as the engine's will.
FE* createFrontEnd(const Description& d, const frontend_model::FrontEndModel& model, const std::string& path)
{
    // The block lasts until the function returns, so it covers both the writing of the model and
    // the creation of the front end from it.
    const ScopedParamBlock words(modelSetParams(d));
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    const bool ok = tar != nullptr && frontend_model::writeFrontEnd(tar, model);
    // The close comes before the test of ok, so an archive that was opened is closed even when the
    // writing failed. A failed close counts as an error too, since the file is read back next.
    if (tar == nullptr || DVKTar_Close(tar) != 0 || !ok)
        return nullptr;
    tar = DVKTar_OpenForRead(path.c_str());
    // Null when the archive does not open or the front end does not load. Otherwise the caller
    // owns the front end and frees it with FE_Destroy.
    FE* fe = tar != nullptr ? FE_CreateFromBinFile(tar, nullptr) : nullptr;
    if (tar != nullptr)
        DVKTar_Close(tar);
    return fe;
}

// The corpus: every command phrase, calls over the names, and sentences of
// five general words.
std::vector<std::string> corpusOf(const Description& d, const std::vector<std::string>& general)
{
    // The phrases must stay in front: the check in step 5 takes the first sentences of the corpus
    // as the class members.
    std::vector<std::string> corpus = d.phrases;
    // The stride of 7 varies the surnames along the list: with ten of them, the first names 0, 1
    // and 2 get the surnames 0, 7 and 4. Without surnames no calls are made.
    for (size_t i = 0; i < d.firstNames.size() && !d.lastNames.empty(); ++i)
        corpus.push_back("call " + d.firstNames[i] + " " + d.lastNames[(i * 7) % d.lastNames.size()]);
    const auto sentences = static_cast<size_t>(d.setting("corpus_general", 40));
    // Each sentence takes the next five words and wraps at the end: with 12 words, sentence 2 uses
    // the words 10, 11, 0, 1 and 2. Fewer than five words give no sentences.
    for (size_t s = 0; s < sentences && general.size() >= 5; ++s) {
        std::string line;
        for (size_t k = 0; k < 5; ++k)
            line += (k ? " " : "") + general[(s * 5 + k) % general.size()];
        corpus.push_back(line);
    }
    return corpus;
}

// FNV-1a of what makes an utterance's audio: voice, text and effects.
std::string audioKey(const Voice& voice, const std::string& text, const Condition& c)
{
    uint64_t h = 0xcbf29ce484222325ULL;
    // The separators keep neighbouring fields from running together. Noise, warp and floor are
    // left out of the key because they are applied after the wav is read, so changing them leaves
    // the stored audio usable.
    const std::string all = voice.name + "|" + std::to_string(voice.speed) + "|" + std::to_string(voice.pitch) + "|" +
                            text + "|" + c.effects;
    for (unsigned char ch : all)
        h = (h ^ ch) * 0x100000001b3ULL;
    // Sixteen hex digits for the 64 bits and the terminating null.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

} // namespace

// Runs the seven steps in order, each on the results of those before it; --reuse-acoustics goes
// from step 1 straight to writing the set. Wrong arguments return 2, a failed step returns 1
// through fail.
int main(int argc, char** argv)
{
    std::string data, settings, out, work, reuse;
    int32_t jobs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so an argument in last place is refused before its name is
        // looked at.
        if (i + 1 >= argc)
            return usage();
        // Each branch takes its value with ++i, and the loop's own ++i moves on to the next
        // option. A --jobs value that is not a number is read as 0 by atoi and raised to 1.
        if (arg == "--data")
            data = argv[++i];
        else if (arg == "--settings")
            settings = argv[++i];
        else if (arg == "--out")
            out = argv[++i];
        else if (arg == "--work")
            work = argv[++i];
        else if (arg == "--jobs")
            jobs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--reuse-acoustics")
            reuse = argv[++i];
        else
            return usage();
    }
    if (data.empty() || out.empty())
        return usage();
    if (settings.empty())
        settings = data + "/settings.txt";
    const auto start = std::chrono::steady_clock::now();

    Description d;
    std::string error;
    if (!loadDescription(data, settings, d, error))
        return fail(error);
    std::error_code ec;
    // Remembers whether the directory was made here, since just then is it removed at the end. A
    // directory given with --work stays, and its audio can be reused.
    const bool ownWork = work.empty();
    if (ownWork) {
        std::string dir = std::filesystem::temp_directory_path().string() + "/brevit_train.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and dir
        // holds the real name afterwards.
        if (mkdtemp(dir.data()) == nullptr)
            return fail("cannot make a work directory");
        work = dir;
    }
    std::filesystem::create_directories(work, ec);
    // One run a work directory: two runs at once write the same scratch
    // files (festival's batches, the transcriptions, the models loaded for
    // alignment), so one run's speech could be kept under the other's
    // names and every later build reusing the directory would learn it.
    const int lock = open((work + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // LOCK_NB makes a second run fail at once instead of waiting. The descriptor is left open on
    // purpose of the lock, which holds until the process ends, and O_CLOEXEC keeps the programs
    // started from here from inheriting it.
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0)
        return fail("the work directory " + work + " is in use by another run");
    std::filesystem::create_directories(work + "/wav", ec);
    // The engine's file layer writes below the platform root.
    setenv("MERROWIND_ROOT", work.c_str(), 1);
    // Asked for after MERROWIND_ROOT is set, so that the directory made is the one for this work
    // directory.
    std::filesystem::create_directories(dvkOemWritableDir(), ec);
    SystemEngineContext context;
    // In force for the rest of main, so the engine code called below runs under the set's
    // parameter words.
    ScopedParamBlock params(modelSetParams(d));

    step(1, "pronunciations (espeak-ng) and the letter-to-sound tree");
    std::vector<std::string> general = d.generalWords;
    // Shortened once and used again by corpusOf in step 2, so the corpus sentences draw on words
    // that were transcribed here.
    general.resize(std::min(general.size(), static_cast<size_t>(d.setting("general_words", 400))));
    std::set<std::string> wordSet(general.begin(), general.end());
    for (const std::string& phrase : d.phrases)
        for (const std::string& w : wordsOf(phrase))
            wordSet.insert(w);
    wordSet.insert(d.firstNames.begin(), d.firstNames.end());
    wordSet.insert(d.lastNames.begin(), d.lastNames.end());
    // The set has dropped repeats and sorted the words; the lexicon is filled in this order.
    std::vector<std::string> words(wordSet.begin(), wordSet.end());
    std::vector<std::string> transcribed;
    if (!transcribe(work, "en-us", words, transcribed))
        return fail("espeak-ng could not transcribe the word list");
    std::vector<LexiconEntry> lexicon;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string unknown;
        // Symbols outside the phone set are collected in unknown and lead to a warning alone; the
        // word is kept with the phones that could be mapped.
        std::vector<uint16_t> pron = d.phones.fromEspeak(transcribed[i], &unknown);
        if (!unknown.empty())
            std::printf("  warning: \"%s\" (%s): unknown symbols \"%s\"\n", words[i].c_str(), transcribed[i].c_str(),
                        unknown.c_str());
        // The stress index counts within pron, so it has to be found from the same transcription
        // and the same phones. A word without phones is left out of the lexicon.
        if (!pron.empty())
            lexicon.push_back({words[i], pron, {}, stressedVowel(d.phones, transcribed[i], pron)});
    }
    std::printf("  %zu words\n", lexicon.size());
    // The readings from the phrases and from the description go in before the tree is built, which
    // is handed the lexicon as these steps leave it.
    if (d.setting("phrase_readings", 0) != 0) {
        std::vector<std::string> readings;
        if (!transcribe(work, "en-us", d.phrases, readings))
            return fail("espeak-ng could not transcribe the phrases");
        const size_t added = addPhraseReadings(d.phones, d.phrases, readings, lexicon);
        std::printf("  %zu readings inside the phrases added\n", added);
    }
    if (!d.readings.empty()) {
        std::vector<std::string> texts, readings;
        for (const WordReading& r : d.readings)
            texts.push_back(r.text);
        if (!transcribe(work, "en-us", texts, readings))
            return fail("espeak-ng could not transcribe the words' readings");
        size_t added = 0;
        if (!addWordReadings(d.phones, d.readings, readings, lexicon, added, error))
            return fail(error);
        std::printf("  %zu further readings of words added\n", added);
    }
    // The recogniser may hear a word as festival's first voice says it alone
    // (its own lexicon), where that differs from espeak-ng's.
    if (d.setting("festival_variants", 0) != 0) {
        // The search covers the voices in use, not the whole list: a festival voice beyond the
        // voices setting adds no pronunciations.
        const auto used = std::min(d.voices.size(), static_cast<size_t>(d.setting("voices", 2)));
        const auto voice = std::find_if(d.voices.begin(), d.voices.begin() + static_cast<std::ptrdiff_t>(used),
                                        [](const Voice& v) { return v.festival(); });
        if (voice != d.voices.begin() + static_cast<std::ptrdiff_t>(used)) {
            std::vector<std::string> names;
            std::vector<std::string> segments;
            for (const LexiconEntry& e : lexicon)
                names.push_back(e.word);
            if (!festivalSegments(work, voice->festivalVoice(), names, segments))
                return fail("festival could not pronounce the word list");
            size_t added = 0;
            // names was filled from lexicon in order, so segments[i] belongs to lexicon[i]; the
            // lexicon must not be sorted or extended between the two loops.
            for (size_t i = 0; i < lexicon.size(); ++i) {
                std::vector<uint16_t> variant = d.phones.fromFestival(segments[i], nullptr, nullptr);
                // A reading equal to the main pronunciation would add nothing, and an empty one
                // could not be matched, so neither is stored.
                if (!variant.empty() && variant != lexicon[i].pron) {
                    lexicon[i].variants.push_back(std::move(variant));
                    ++added;
                }
            }
            std::printf("  %zu words with a second pronunciation (festival's %s)\n", added,
                        voice->festivalVoice().c_str());
        }
    }
    // Built before the extra words join the lexicon below. Merged earlier, they would pass for
    // lexicon words and be drawn into its held-back share.
    LetterToSoundBuild ltsBuild;
    if (!buildLetterToSound(d, data, lexicon, work, ltsBuild, error))
        return fail(error);
    const LetterToSoundResult& lts = ltsBuild.result;
    // The settings' list_lts_words first extra words join the word list,
    // and with list_mispronounced every extra word the tree says otherwise
    // than espeak-ng, so a name among them is said as espeak-ng says it.
    // The plain store's 16-bit offsets hold 65,536 bytes of text and as many
    // phones, about 4,000 such words beside the lexicon; the compressed
    // store (compressed_word_list) holds any number.
    addExtraWords(lexicon, ltsBuild, static_cast<size_t>(std::max(0.0, d.setting("list_lts_words", 0))));
    // Words that list_lts_words has already added are not doubled, since addWords keeps one entry
    // for a word.
    if (d.setting("list_mispronounced", 0) != 0)
        addWords(lexicon, ltsBuild.mispronounced);
    std::printf("  word list: %zu words\n", lexicon.size());
    if (!reuse.empty()) {
        // Only the words changed: the acoustic training of a set made from
        // the same speech settings stands (the words never label speech).
        step(6, ("model set (the acoustic training of " + reuse + ")").c_str());
        const model_set::Records trained = model_set::parse(model_set::readFile(reuse));
        // fresh is a whole set built around the default acoustic model, made for the sake of its
        // word records. withWordsOf then joins those with the trained set's records.
        model_set::Records fresh, records;
        if (!modelSetRecords(modelSetSpec(d, {}, model_set::defaultModel(), lexicon, letterToSoundBytes(lts)), fresh,
                             error) ||
            !withWordsOf(trained, fresh, records, error))
            return fail(error);
        if (!model_set::writeFile(out, model_set::image(records)))
            return fail("cannot write " + out);
        if (ownWork)
            std::filesystem::remove_all(work, ec);
        return 0;
    }

    step(2, "speech (espeak-ng, sox)");
    const std::vector<std::string> corpus = corpusOf(d, general);
    const auto voiceCount = std::min(d.voices.size(), static_cast<size_t>(d.setting("voices", 2)));
    // labels, wordStarts, synthesis and conditions grow together, one entry per utterance, and
    // share an index: voice first, then rendition, then sentence. Step 3 reads them side by side
    // and step 5 computes positions from this order, so nothing may be left out of just one.
    std::vector<std::vector<uint16_t>> labels;   // per voice x sentence
    std::vector<std::vector<uint8_t>> wordStarts;
    std::map<std::string, std::vector<std::vector<uint8_t>>> startsByLanguage;
    std::vector<SynthesisJob> synthesis;
    std::vector<Condition> conditions;
    AugmentSettings augment;
    // Together with the key of each utterance the seed fixes what is drawn, so the same settings
    // give the same conditions again.
    augment.seed = static_cast<uint64_t>(d.setting("augment_seed", 1));
    augment.share = d.setting("augment_share", 0);
    augment.minSnr = d.setting("augment_min_snr", 0);
    augment.maxSnr = d.setting("augment_max_snr", 20);
    augment.minPeak = d.setting("augment_min_peak", -35);
    augment.maxPeak = d.setting("augment_max_peak", -3);
    augment.tempoShare = d.setting("augment_tempo_share", augment.tempoShare);
    augment.speedShare = d.setting("augment_speed_share", augment.speedShare);
    augment.speedRange = d.setting("augment_speed_range", augment.speedRange);
    augment.noiselessShare = d.setting("augment_noiseless_share", augment.noiselessShare);
    augment.pinkWeight = d.setting("augment_pink_weight", augment.pinkWeight);
    augment.brownWeight = d.setting("augment_brown_weight", augment.brownWeight);
    augment.babbleWeight = d.setting("augment_babble_weight", augment.babbleWeight);
    augment.carWeight = d.setting("augment_car_weight", augment.carWeight);
    // Written as a negated condition so that a weight that is not a number fails too: comparisons
    // with NaN are false.
    if (!(augment.pinkWeight >= 0 && augment.brownWeight >= 0 && augment.babbleWeight >= 0 &&
          augment.carWeight >= 0 && augment.pinkWeight + augment.brownWeight + augment.babbleWeight +
                                            augment.carWeight > 0))
        return fail("the noise kinds' weights must be 0 or more, and not all 0");
    augment.warpShare = d.setting("augment_warp_share", augment.warpShare);
    augment.warpRange = d.setting("augment_warp_range", augment.warpRange);
    // The range matters when some utterances are warped, so with a share of 0 it is not checked.
    if (augment.warpShare > 0 && !(augment.warpRange > 0 && augment.warpRange <= 0.5))
        return fail("augment_warp_range must lie above 0 and at most 0.5");
    augment.floorMax = d.setting("augment_floor_max", augment.floorMax);
    if (!(augment.floorMax >= 0 && augment.floorMax <= 1000))
        return fail("augment_floor_max must lie from 0 to 1000 sample steps");
    // At least one rendition is made, whatever the setting, and a fraction is cut off: 2.7 gives
    // 2.
    const auto renditions = static_cast<int32_t>(std::max(1.0, d.setting("renditions", 1)));
    std::map<std::string, std::vector<std::vector<uint16_t>>> byLanguage;
    // festival's voices speak from their own lexicon: their segments, with
    // the words' edges, label their speech when festival_labels is set.
    const bool festivalLabels = d.setting("festival_labels", 0) != 0;
    std::map<std::string, std::vector<std::vector<uint16_t>>> byFestivalVoice;
    std::map<std::string, std::vector<std::vector<uint8_t>>> startsByFestivalVoice;
    // Points at the maps' values. A std::map does not move its elements when others are inserted,
    // so the pointers stay good while later voices add languages; a container that moves its
    // elements would leave them dangling.
    std::vector<const std::vector<std::vector<uint16_t>>*> voiceLabels;
    for (size_t v = 0; v < voiceCount; ++v) {
        const std::string language = d.voices[v].language();
        // Transcribed once per language: voices of the same language share the phones and word
        // starts.
        if (!byLanguage.count(language)) {
            std::vector<std::string> lines;
            if (!transcribe(work, language, corpus, lines))
                return fail("espeak-ng could not transcribe the corpus in " + language);
            auto& phones = byLanguage[language];
            // One entry per corpus sentence goes into both lists, empty or not, so that the index
            // i means the same sentence everywhere below.
            for (const std::string& line : lines) {
                phones.push_back(d.phones.fromEspeak(line, nullptr));
                startsByLanguage[language].push_back(wordStartsOf(d.phones, line));
            }
        }
        // Only a set labelled by festival asks festival for its segments
        // (and logs how far they are from espeak-ng's).
        const std::string festivalVoice = festivalLabels ? d.voices[v].festivalVoice() : std::string();
        // An empty name means the voice is labelled by espeak-ng. Otherwise the segments are
        // fetched once per festival voice, even when several entries in the list use it.
        if (!festivalVoice.empty() && !byFestivalVoice.count(festivalVoice)) {
            std::vector<std::string> lines;
            if (!festivalSegments(work, festivalVoice, corpus, lines))
                return fail("festival could not give the corpus's segments in " + festivalVoice);
            auto& phones = byFestivalVoice[festivalVoice];
            auto& starts = startsByFestivalVoice[festivalVoice];
            LabelDifference diff;
            std::string unknown;
            for (size_t i = 0; i < lines.size(); ++i) {
                // The entry is made first so that fromFestival can fill it through starts.back();
                // it also keeps starts as long as phones.
                starts.emplace_back();
                phones.push_back(d.phones.fromFestival(lines[i], &starts.back(), &unknown));
                // Compares the same sentence word by word, so it relies on the espeak-ng labels of
                // this language having been filled in above. The result is logged and does not
                // change the labels.
                compareLabels(d.phones, wordsByStarts(byLanguage[language][i], startsByLanguage[language][i]),
                              wordsByStarts(phones.back(), starts.back()), diff);
            }
            if (!unknown.empty())
                std::printf("  warning: festival's %s: unknown segments \"%s\"\n", festivalVoice.c_str(), unknown.c_str());
            std::printf("  festival's %s against espeak-ng's %s labels: %d of %d words differ (%.1f %%), %d lines "
                        "not compared (other word counts); most common: %s\n",
                        festivalVoice.c_str(), language.c_str(), diff.differing, diff.words,
                        diff.words ? 100.0 * diff.differing / diff.words : 0.0, diff.linesSkipped,
                        commonSubstitutions(diff, 16).c_str());
            std::fflush(stdout);
        }
        const bool ownLabels = !festivalVoice.empty();
        const auto& voicePhones = ownLabels ? byFestivalVoice[festivalVoice] : byLanguage[language];
        const auto& voiceStarts = ownLabels ? startsByFestivalVoice[festivalVoice] : startsByLanguage[language];
        voiceLabels.push_back(&voicePhones);
        // In the key below the rendition sits from bit 24 and the voice from bit 32: voice 1,
        // rendition 2, sentence 5 gives 0x102000005. Keys stay distinct for up to 256 renditions
        // and 2^24 sentences.
        for (int32_t r = 0; r < renditions; ++r)
            for (size_t i = 0; i < corpus.size(); ++i) {
                // Each rendition repeats the sentence's labels, since effects and noise change the
                // sound but not the phones that are said.
                labels.push_back(voicePhones[i]);
                wordStarts.push_back(voiceStarts[i]);
                // Keyed by voice, rendition and sentence, so a longer corpus
                // or another voice leaves the others' conditions as they were.
                conditions.push_back(conditionFor(augment, static_cast<uint64_t>(v) << 32 |
                                                               static_cast<uint64_t>(r) << 24 | i));
                // The name tells the audio apart (a kept work directory is reused).
                synthesis.push_back({d.voices[v], corpus[i],
                                     work + "/wav/" + std::to_string(v) + "_" + std::to_string(r) + "_" +
                                         std::to_string(i) + "_" + audioKey(d.voices[v], corpus[i], conditions.back()) +
                                         ".wav",
                                     conditions.back().effects});
            }
    }
    std::printf("  %zu utterances, %zu voices, %d renditions, %d jobs\n", synthesis.size(), voiceCount, renditions, jobs);
    {
        // The mix as drawn: how many utterances heard each noise, effects.
        std::map<std::string, int32_t> mix;
        for (const Condition& c : conditions) {
            // Indexed by the number of the NoiseKind, so the names must stand in the order of that
            // enum, and a further kind needs a name here.
            static const char* const kNoise[] = {"clean", "pink", "brown", "babble", "car"};
            ++mix[std::string("noise ") + kNoise[static_cast<int>(c.noise)]];
            // Adding 0 or 1 creates the entry even when nothing matches, so an effect that was not
            // drawn is still listed with 0.
            for (const char* e : {"tempo", "speed", "sinc", "treble", "bass", "reverb"})
                mix[std::string("effect ") + e] += c.effects.find(e) != std::string::npos;
            mix["effect warp (front end)"] += c.warp != 1;
            mix["silence around the words: digital"] += c.digitalSilence;
            if (c.floor > 0)
                ++mix["a floor under the words"];
        }
        for (const auto& [what, n] : mix)
            std::printf("  %s: %d\n", what.c_str(), n);
    }
    // Must finish before step 3, which reads the wav files by the names given in the jobs.
    if (!synthesize(synthesis, jobs, work, bar, error))
        return fail(error);

    step(3, "features (the engine's front end)");
    // Babble is made of clean utterances of the first voices.
    std::vector<std::vector<int16_t>> babble;
    // Takes every seventh utterance, at most 64 of them, and skips those with effects. The files
    // hold no noise yet, because applyCondition adds it after reading.
    for (size_t i = 0; i < synthesis.size() && babble.size() < 64; i += 7)
        if (conditions[i].effects.empty())
            babble.push_back(readWav(synthesis[i].wav));
    // Channel means that adapt start from the speech's mean with fixed
    // means, over every fourth utterance.
    std::vector<int16_t> speechMeans;
    // The means must be known before the adapting front end can be made, hence a first pass with a
    // plain one. When the setting is off speechMeans stays empty and is passed on like that.
    if (d.setting("channel_means_online", 0) > 0) {
        std::unique_ptr<FE, void (*)(FE*)> plain(createFrontEnd(d, trainingFrontEnd(d), work + "/frontend.dvk"),
                                                 FE_Destroy);
        if (plain == nullptr)
            return fail("the front end does not load");
        // Owns the frames that speechFrames points into. Growing kept moves the inner vectors but
        // not their buffers, so pointers taken earlier stay good.
        std::vector<std::vector<uint8_t>> kept;
        std::vector<const uint8_t*> speechFrames;
        const auto dim = static_cast<size_t>(FE_GetFeatureDim(plain.get()));
        for (size_t i = 0; i < synthesis.size(); i += 4) {
            int32_t count = 0;
            std::vector<uint8_t> speech;
            kept.push_back(frontEndFrames(plain.get(), applyCondition(readWav(synthesis[i].wav), conditions[i], babble),
                                          count, &speech, conditions[i].warp));
            // speech holds one flag per frame and a frame is dim bytes long, so frame f starts at
            // f * dim.
            for (size_t f = 0; f < speech.size(); ++f)
                if (speech[f])
                    speechFrames.push_back(&kept.back()[f * dim]);
        }
        speechMeans = cepstralSpeechMeans(d, speechFrames);
        std::printf("  channel means from %zu speech frames:", speechFrames.size());
        for (size_t c = 1; c < speechMeans.size(); ++c)
            std::printf(" %d", speechMeans[c]);
        std::printf("\n");
    }
    // Writes the same scratch file as the pass above, whose front end was destroyed at the end of
    // its block.
    std::unique_ptr<FE, void (*)(FE*)> fe(createFrontEnd(d, trainingFrontEnd(d, speechMeans), work + "/frontend.dvk"),
                                          FE_Destroy);
    if (fe == nullptr)
        return fail("the front end does not load");
    // Tries the largest factor, 1.1 for a range of 0.1, before the long loop, so a front end that
    // cannot warp is reported now and not midway. Each utterance passes its own factor later.
    if (augment.warpShare > 0 && !setFrontEndWarp(fe.get(), 1 + augment.warpRange))
        return fail("the front end cannot warp the frequency axis by a factor (its warp is in break mode)");
    std::vector<TrainingUtterance> utterances;
    double seconds = 0;
    // A noisy utterance is aligned on itself without the noise (the same
    // effects, pauses and level), where the words' edges stand out.
    const bool alignOnQuiet = d.setting("align_noisy_on_clean", 0) != 0;
    size_t alignedOnQuiet = 0;
    for (size_t i = 0; i < synthesis.size(); ++i) {
        // Read once and conditioned up to twice, so the noisy and the quiet rendering come from
        // the same speech.
        const std::vector<int16_t> speech = readWav(synthesis[i].wav);
        const std::vector<int16_t> samples = applyCondition(speech, conditions[i], babble);
        // The audio is 8 kHz, so 16,000 samples count as 2 seconds.
        seconds += samples.size() / 8000.0;
        TrainingUtterance u;
        u.frames = frontEndFrames(fe.get(), samples, u.count, nullptr, conditions[i].warp);
        if (alignOnQuiet && conditions[i].noise != NoiseKind::None) {
            // Its pauses get the floor of a sample step, not zeros: the
            // front end gives no frame for leading zeros, and the two
            // renderings must have their frames in step.
            Condition quiet = conditions[i];
            quiet.noise = NoiseKind::None;
            quiet.digitalSilence = false;
            int32_t count = 0;
            std::vector<uint8_t> frames =
                frontEndFrames(fe.get(), applyCondition(speech, quiet, babble), count, nullptr, quiet.warp);
            // An alignment found on one rendering serves the other frame by frame, so 299 frames
            // against 300 will not do. alignOn then stays empty.
            if (count == u.count) {
                u.alignOn = std::move(frames);
                ++alignedOnQuiet;
            }
        }
        u.phones = labels[i];
        u.wordStarts = wordStarts[i];
        // Kept in synthesis order, unusable ones too (the aligner skips them).
        utterances.push_back(std::move(u));
        bar(i + 1, synthesis.size());
    }
    std::printf("  %zu utterances, %.1f s of speech\n", utterances.size(), seconds);
    if (alignOnQuiet)
        std::printf("  %zu noisy utterances aligned on their clean rendering\n", alignedOnQuiet);
    // Sounds that are not speech, heard by the same front end, for the
    // garbage model alone.
    std::vector<std::vector<uint8_t>> soundFrames;
    // Points into soundFrames. Both are declared outside the block because trainGarbage reads the
    // frames in step 4, long after the sounds themselves are gone.
    std::vector<const uint8_t*> nonSpeech;
    {
        std::vector<std::vector<int16_t>> sounds;
        if (!makeGarbageSounds(work + "/garbage", sounds, error))
            return fail(error);
        const auto dim = static_cast<size_t>(FE_GetFeatureDim(fe.get()));
        for (const std::vector<int16_t>& sound : sounds) {
            int32_t count = 0;
            soundFrames.push_back(frontEndFrames(fe.get(), sound, count));
            for (size_t f = 0; f < static_cast<size_t>(count); ++f)
                nonSpeech.push_back(&soundFrames.back()[f * dim]);
        }
        std::printf("  %zu sounds that are not speech, %zu frames\n", sounds.size(), nonSpeech.size());
    }

    step(4, "acoustic model (flat start, forced alignment, mixture splitting)");
    TrainingSettings ts;
    ts.iterations = static_cast<int32_t>(d.setting("iterations", 4));
    ts.maxMixtures = static_cast<int32_t>(d.setting("max_mixtures", 2));
    ts.splitEvery = static_cast<int32_t>(d.setting("split_every", 2));
    ts.varianceFloor = d.setting("variance_floor", 2.0);
    ts.varianceFloorDivisor = d.setting("variance_floor_divisor", ts.varianceFloorDivisor);
    if (!(ts.varianceFloorDivisor >= 1))
        return fail("variance_floor_divisor must be 1 or more");
    ts.alignBeam = static_cast<int32_t>(d.setting("align_beam", 20000));
    ts.scratchDir = work;
    ts.contextAfter = static_cast<int32_t>(d.setting("context_after", 0));
    ts.contextMinFrames = d.setting("context_min_frames", 100);
    ts.contextMinGain = d.setting("context_min_gain", 200);
    ts.emRounds = static_cast<int32_t>(d.setting("em_rounds", 0));
    ts.minComponentFrames = d.setting("min_component_frames", 20);
    ts.splitPerturbation = d.setting("split_perturbation", 0.2);
    // The number of jobs is the one given for the synthesis as well.
    ts.jobs = jobs;
    // The questions are read when states are tied by context; with context_after at 0 the
    // description needs no questions.txt.
    if (ts.contextAfter > 0 && !loadPhoneQuestions(data + "/questions.txt", d.phones.names, ts.questions, error))
        return fail(error);
    // Takes its dimension from the front end that made the utterances' frames, so the two cannot
    // disagree.
    AcousticTrainer trainer(static_cast<int32_t>(d.phones.names.size()), FE_GetFeatureDim(fe.get()), ts);
    // Gives the first iteration a model to align with, so it has to come before iterate.
    trainer.flatStart(utterances);
    for (int32_t i = 0; i < ts.iterations; ++i) {
        IterationReport r;
        if (!trainer.iterate(utterances, r))
            return fail("alignment failed in iteration " + std::to_string(i + 1));
        std::printf("  iteration %d: mixtures %d, aligned %d of %zu, %d frames, log-likelihood per frame %.3f\n",
                    r.iteration, r.mixtures, r.aligned, utterances.size(), r.frames, r.logLikelihood);
        if (r.contexts > 0)
            std::printf("  states tied by context: %d contexts seen, %d states\n", r.contexts, r.states);
        std::fflush(stdout);
    }
    {
        // How much of the model the floor holds up.
        size_t floored = 0, all = 0;
        // Counts each dimension of each Gaussian once, against the floor of that dimension: three
        // states of two Gaussians with ten dimensions make 60 in all. A high share at the floor
        // means that much of the variance was not set by the data.
        for (int32_t s = 0; s < trainer.numStates(); ++s)
            for (const Gaussian& g : trainer.mixture(s))
                for (size_t k = 0; k < g.var.size(); ++k) {
                    floored += g.var[k] <= trainer.varianceFloor()[k];
                    ++all;
                }
        std::printf("  variances at the floor: %zu of %zu\n", floored, all);
    }
    // Comes after the last iteration and before spec, which takes the finished model out of the
    // trainer. Without a setting of its own the garbage model gets as many mixtures as the other
    // states may have.
    const size_t repeats = trainer.trainGarbage(
        nonSpeech, static_cast<int32_t>(d.setting("garbage_mixtures", ts.maxMixtures)),
        d.setting("garbage_non_speech_share", 0));
    std::printf("  garbage model: %zu repeated frames (digital silence) left out\n", repeats);
    const AcousticModelSpec acoustic = trainer.spec(d.phones.names);

    step(5, "check: commands recognised by alignment among the class members");
    {
        // The class members lead the corpus; each voice's utterance of each
        // is aligned with every member and the cheapest taken.
        std::vector<char> image;
        // Goes through the engine's loader, so the check also shows that the trained records load.
        // image is declared before am and is therefore destroyed after it, which keeps the buffer
        // alive as long as the model.
        std::unique_ptr<AM, void (*)(AM*)> am(loadAcousticModel(acousticModelRecords(acoustic), work, image),
                                              AM_Destroy);
        if (am == nullptr)
            return fail("the trained model does not load");
        size_t members = 0;
        for (const CommandClass& c : d.classes)
            members += c.members.size();
        int32_t right = 0, total = 0;
        for (size_t v = 0; v < voiceCount; ++v) {
            const auto& phrases = *voiceLabels[v];
            // The voice's own labels serve as candidates, so speech labelled by festival is
            // matched against festival's phones, not espeak-ng's.
            const std::vector<std::vector<uint16_t>> candidates(phrases.begin(),
                                                                phrases.begin() + static_cast<std::ptrdiff_t>(members));
            int32_t voiceRight = 0;
            for (size_t i = 0; i < members; ++i) {
                // Picks the voice's first rendition: with 2 renditions of 100 sentences, member 5
                // of voice 1 is utterance 1 * 2 * 100 + 5 = 205. A negative result names no member
                // and counts as not recognised.
                const int32_t best = bestAlignedPhrase(am.get(), utterances[v * static_cast<size_t>(renditions) * corpus.size() + i], candidates, ts.alignBeam);
                // Members that sound alike (the same phones) count as right.
                voiceRight += best >= 0 && candidates[static_cast<size_t>(best)] == candidates[i];
            }
            std::printf("  %s: %d of %zu\n", d.voices[v].name.c_str(), voiceRight, members);
            right += voiceRight;
            total += static_cast<int32_t>(members);
        }
        // Logged for the reader; a low count does not stop the build.
        std::printf("  recognised %d of %d\n", right, total);
        std::vector<Voice> checkVoices;
        HeldOutAudio heldOut;
        // The voices must be loaded first, as heldOutAudio speaks with them. It uses the front end
        // of this run, so the audio is heard as the training speech was.
        if (!loadCheckVoices(data + "/check_voices.txt", checkVoices, error) ||
            !heldOutAudio(d, checkVoices, lexicon, fe.get(), work, jobs, heldOut, error))
            return fail(error);
        // One count per check voice, each out of the same number of held-out phrases.
        const std::vector<int32_t> heard = heldOutRecognised(am.get(), heldOut, checkVoices.size(), ts.alignBeam);
        for (size_t v = 0; v < checkVoices.size(); ++v)
            std::printf("  held out %s: %d of %zu\n", checkVoices[v].name.c_str(), heard[v], heldOut.phrases.size());
    }

    step(6, "model set");
    // Passes on the means that the features were made with, so that the set's front end starts
    // from the ones the acoustic model was trained under. With fixed means speechMeans is empty
    // here too.
    const model_set::ModelSetSpec spec = modelSetSpec(d, speechMeans, acoustic, lexicon, letterToSoundBytes(lts));
    model_set::Records records;
    if (!modelSetRecords(spec, records, error))
        return fail(error);
    // Written beside the target and renamed when complete. Both lie in the same directory, so the
    // rename replaces the target in one step, and a run that fails while writing leaves an earlier
    // set as it was.
    const std::string temporary = out + ".part";
    if (!model_set::writeFile(temporary, model_set::image(records)))
        return fail("cannot write " + temporary);
    std::filesystem::rename(temporary, out, ec);
    if (ec)
        return fail("cannot write " + out);

    step(7, "done");
    // The steady clock does not jump when the system time is set, so the duration holds over a
    // long run.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %s: %ju bytes, %.1f s on %u cores (%d jobs)\n", out.c_str(),
                static_cast<uintmax_t>(std::filesystem::file_size(out, ec)), elapsed,
                std::thread::hardware_concurrency(), jobs);
    // Removes the audio and scratch files as well as the lock file, which may still be open at
    // this point; the lock itself ends with the process.
    if (ownWork)
        std::filesystem::remove_all(work, ec);
    return 0;
}
