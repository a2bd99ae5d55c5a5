// The reduced English set, built by the trainer, recognised through the
// engine's entry points by brevit_recognize: twenty commands and calls to
// contacts spoken by the voices it was trained on. One build is shared by
// every check (building takes most of the time), a second one shows that
// the same inputs give the same set.
#include "core/brevit/api/brevit.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/wav_fixture.h"
#include "tools/brevit_recognize/recognizer.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun run(const std::string& command)
{
    ToolRun r;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        r.output += buffer;
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string buildSet(const std::string& dir)
{
    std::filesystem::create_directories(dir);
    const std::string out = dir + "/lvr_enus.bin";
    const ToolRun r = run(std::string(BREVIT_TRAIN_PATH) + " --data " + BREVIT_TRAIN_DATA + " --settings " +
                      BREVIT_TRAIN_DATA + "/settings-ci.txt --jobs 3 --out " + out);
    EXPECT_EQ(r.status, 0) << r.output;
    return out;
}

std::vector<uint32_t> crcs(const std::string& set)
{
    CountingAllocator allocator;
    BrevitEngine* engine = nullptr;
    std::vector<uint32_t> out;
    EXPECT_EQ(Brevit_CreateFromBinFile(set.c_str(), allocator.record(), &engine), EBrevit_OK);
    if (engine == nullptr)
        return out;
    const uint32_t* array = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Brevit_ComputeCRCArray(engine, 0, &array, &count), EBrevit_OK);
    if (array != nullptr)
        out.assign(array, array + count);
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
    return out;
}

std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

std::string writeLines(const std::string& path, const std::vector<std::string>& texts)
{
    std::ofstream out(path);
    for (const std::string& t : texts)
        out << t << "\n";
    return path;
}

struct Spoken {
    std::string wav;
    std::string text;
};

// Every text in each of the set's first two voices (the voices the reduced
// set is trained on), synthesised as the trainer synthesises its corpus.
std::vector<Spoken> speak(const std::vector<std::string>& texts, const std::string& dir, const std::string& tag)
{
    Description d;
    std::string error;
    EXPECT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings-ci.txt", d, error))
        << error;
    std::vector<SynthesisJob> jobs;
    std::vector<Spoken> spoken;
    for (size_t v = 0; v < 2 && v < d.voices.size(); ++v)
        for (size_t i = 0; i < texts.size(); ++i) {
            const std::string wav = dir + "/" + tag + "_" + std::to_string(v) + "_" + std::to_string(i) + ".wav";
            jobs.push_back({d.voices[v], texts[i], wav, ""});
            spoken.push_back({wav, texts[i]});
        }
    EXPECT_TRUE(synthesize(jobs, 3, dir, [](size_t, size_t) {}, error)) << error;
    return spoken;
}

// The tool's lines by WAV: best text, score, milliseconds.
std::vector<std::vector<std::string>> fields(const std::string& output)
{
    std::vector<std::vector<std::string>> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        out.push_back(f);
    }
    return out;
}

void expectRecognisedRows(const std::vector<std::vector<std::string>>& rows, const std::vector<Spoken>& spoken,
                          const std::string& output)
{
    ASSERT_EQ(rows.size(), spoken.size()) << output;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(spoken[i].wav);
        ASSERT_EQ(rows[i].size(), 4u) << output;
        EXPECT_EQ(rows[i][0], spoken[i].wav);
        EXPECT_EQ(rows[i][1], spoken[i].text);
        EXPECT_GT(std::stol(rows[i][2]), 0);
        EXPECT_GE(std::stod(rows[i][3]), 0.0);
    }
}

// The --verbose lines by file: each file's line, then its choices indented.
std::vector<std::vector<std::vector<std::string>>> byFile(const std::string& output)
{
    std::vector<std::vector<std::vector<std::string>>> files;
    for (const std::vector<std::string>& row : fields(output)) {
        if (!row.empty() && row[0].rfind("  ", 0) == 0 && !files.empty())
            files.back().push_back(row);
        else
            files.push_back({row});
    }
    return files;
}

// Each spoken text comes back as the tool's best choice, one line per WAV
// in list order with a numeric score and time.
void expectRecognised(const ToolRun& r, const std::vector<Spoken>& spoken)
{
    expectRecognisedRows(fields(r.output), spoken, r.output);
}

// The acoustic models' checksum (the CRC array's third entry).
uint32_t acousticCRC(BrevitEngine* engine)
{
    const uint32_t* array = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Brevit_ComputeCRCArray(engine, 0, &array, &count), EBrevit_OK);
    return array != nullptr && count > 2 ? array[2] : 0;
}

TEST(BrevitRecognize, TheReducedSetRecognisesCommandsAndCallsOfItsVoices)
{
    const std::string dir = dvkOemWritableDir();
    // One build: brevit_train_test shows two builds equal byte for byte.
    const std::string set = buildSet(dir + "/a");
    const std::string bytes = model_set::readFile(set);
    ASSERT_FALSE(bytes.empty());
    const std::vector<uint32_t> first = crcs(set);
    ASSERT_FALSE(first.empty());
    std::printf("reduced set: %zu bytes; CRCs", bytes.size());
    for (uint32_t crc : first)
        std::printf(" %08x", crc);
    std::printf("\n");

    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + set;
    {
        SCOPED_TRACE("commands");
        const std::vector<Spoken> spoken = speak(lines(BREVIT_RECOGNIZE_COMMANDS), dir, "command");
        // A file that is no WAV among them is told and skipped (status 1).
        std::vector<std::string> wavs = {writeLines(dir + "/not.wav", {"text"})};
        for (const Spoken& s : spoken)
            wavs.push_back(s.wav);
        const ToolRun r = run(tool + " --phrases " + BREVIT_RECOGNIZE_COMMANDS + " --list " +
                          writeLines(dir + "/commands.list", wavs));
        EXPECT_EQ(r.status, 1);
        expectRecognised(r, spoken);
    }
    {
        // The same commands between stretches of exact zeros (espeak-ng's
        // own tails are zeros, and so may a phone's capture be): the
        // silence model must take digital silence as silence, or the pass
        // keeps no path into the final pause and ends without a choice.
        SCOPED_TRACE("digital silence");
        std::vector<Spoken> spoken = speak(lines(BREVIT_RECOGNIZE_COMMANDS), dir, "command");
        std::vector<std::string> wavs;
        for (Spoken& s : spoken) {
            const std::string padded = s.wav + ".zeros.wav";
            ASSERT_EQ(run("sox " + s.wav + " " + padded + " pad 0.4 1.2").status, 0);
            s.wav = padded;
            wavs.push_back(padded);
        }
        const ToolRun r = run(tool + " --phrases " + BREVIT_RECOGNIZE_COMMANDS + " --list " +
                          writeLines(dir + "/zeros.list", wavs));
        EXPECT_EQ(r.status, 0);
        expectRecognised(r, spoken);
    }
    {
        // Names the lexicon holds and names only the letter-to-sound tree
        // pronounces, among the trained calls' names.
        SCOPED_TRACE("calls");
        Description d;
        std::string error;
        ASSERT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings-ci.txt", d, error));
        std::vector<std::string> names = {"Ann Lee", "Zoe Kowalski"};
        for (size_t i = 0; i < d.firstNames.size() && !d.lastNames.empty(); ++i)
            names.push_back(d.firstNames[i] + " " + d.lastNames[(i * 7) % d.lastNames.size()]);
        const std::vector<Spoken> spoken =
            speak({"call Ann Lee", "call Zoe Kowalski", "call mary garcia", "call helen miller"}, dir, "call");
        std::string wavs;
        for (const Spoken& s : spoken)
            wavs += " " + s.wav;
        const ToolRun r = run(tool + " --call-names " + writeLines(dir + "/names.txt", names) + wavs);
        EXPECT_EQ(r.status, 0);
        expectRecognised(r, spoken);
    }
    {
        // Adapted on readings of other phrases by the first voice, the
        // engine changes its acoustic models and still hears every command
        // of both voices; the tool reports both passes, each reading and
        // that the engine calls itself adapted. Saved to the user storage
        // and loaded by a fresh engine, the adapted models give every
        // command the text and score they had after adapting.
        SCOPED_TRACE("adaptation");
        const std::vector<std::string> commands = lines(BREVIT_RECOGNIZE_COMMANDS);
        const std::vector<Spoken> spoken = speak(commands, dir, "command");
        const std::vector<Spoken> all = speak({"call voicemail", "what time is it", "battery level"}, dir, "reading");
        const std::vector<Spoken> readings(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2));
        std::vector<std::string> adaptLines, wavs;
        for (const Spoken& s : readings)
            adaptLines.push_back(s.wav + "\t" + s.text);
        for (const Spoken& s : spoken)
            wavs.push_back(s.wav);
        const ToolRun r = run(tool + " --phrases " + BREVIT_RECOGNIZE_COMMANDS + " --adapt " +
                          writeLines(dir + "/readings.adapt", adaptLines) + " --restore adapted.dvk --list " +
                          writeLines(dir + "/adapt_commands.list", wavs));
        EXPECT_EQ(r.status, 0);
        std::vector<std::vector<std::string>> before, after, adapted, restored, status;
        for (std::vector<std::string>& row : fields(r.output)) {
            ASSERT_FALSE(row.empty()) << r.output;
            const std::string phase = row.front();
            row.erase(row.begin());
            (phase == "before"     ? before
             : phase == "after"    ? after
             : phase == "restored" ? restored
             : phase == "adapted"  ? status
                                   : adapted)
                .push_back(row);
            EXPECT_TRUE(phase == "before" || phase == "after" || phase == "adapt" || phase == "restored" ||
                        phase == "adapted")
                << phase;
        }
        expectRecognisedRows(before, spoken, r.output);
        expectRecognisedRows(after, spoken, r.output);
        ASSERT_EQ(status.size(), 1u) << r.output;
        ASSERT_EQ(status[0].size(), 2u) << r.output;
        EXPECT_EQ(status[0][0], "1") << r.output;
        ASSERT_EQ(restored.size(), after.size()) << r.output;
        for (size_t i = 0; i < after.size(); ++i) {
            ASSERT_GE(after[i].size(), 3u) << r.output;
            ASSERT_GE(restored[i].size(), 3u) << r.output;
            EXPECT_EQ(std::vector<std::string>(restored[i].begin(), restored[i].begin() + 3),
                      std::vector<std::string>(after[i].begin(), after[i].begin() + 3));
        }
        ASSERT_EQ(adapted.size(), readings.size()) << r.output;
        for (size_t i = 0; i < readings.size(); ++i) {
            ASSERT_EQ(adapted[i].size(), 3u) << r.output;
            EXPECT_EQ(adapted[i][0], readings[i].wav);
            EXPECT_EQ(adapted[i][1], "used");
        }

        // The same readings in one engine: its acoustic models move.
        Recognizer recognizer;
        std::string error;
        ASSERT_TRUE(recognizer.load(set, error)) << error;
        ASSERT_TRUE(recognizer.usePhrases(commands, error)) << error;
        const uint32_t crcBefore = acousticCRC(recognizer.engine());
        ASSERT_TRUE(recognizer.startAdaptation(error)) << error;
        for (const Spoken& s : readings) {
            std::vector<int16_t> samples;
            ASSERT_TRUE(readWav8k(s.wav, samples, error)) << error;
            bool used = false;
            ASSERT_TRUE(recognizer.adaptOn(samples, s.text, used, error)) << error;
            EXPECT_TRUE(used) << s.wav;
        }
        ASSERT_TRUE(recognizer.endAdaptation(error)) << error;
        EXPECT_NE(acousticCRC(recognizer.engine()), crcBefore);
    }
}

// The committed English set with a phone book of 10,000 names: where
// "call" ends, every name of the book is offered as a new word, and where a
// first name ends every family name that follows it in the book; each
// needs a record and a result-graph node. With room for a book of about a
// thousand, the pass ran out in its first frames and recognised nothing.
TEST(BrevitRecognize, TheEnglishSetHearsANameInABookOfTenThousand)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    std::vector<std::string> given;
    for (const std::string& n : lines(std::string(BREVIT_TRAIN_DATA) + "/names.txt"))
        if (n[0] != '#')
            given.push_back(n);
    ASSERT_GE(given.size() * given.size(), 70000u);
    // Every seventh pair: about 250 first names with about 40 family names
    // each, as a large address book has.
    std::vector<std::string> book = {"mary garcia", "helen miller"};
    for (size_t k = 0; book.size() < 10000; k += 7)
        book.push_back(given[k / given.size()] + " " + given[k % given.size()]);
    const std::vector<Spoken> spoken = speak({"call mary garcia", "call helen miller"}, dir, "book");
    std::string wavs;
    for (const Spoken& s : spoken)
        wavs += " " + s.wav;
    const ToolRun r = run(std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --call-names " +
                          writeLines(dir + "/book.txt", book) + wavs);
    EXPECT_EQ(r.status, 0);
    expectRecognised(r, spoken);
}

TEST(BrevitRecognize, ResultsThatCannotBeWrittenFailTheRun)
{
    // The same run with its results on a full disk: they are lost, and the
    // run is no success.
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<Spoken> spoken = speak({"call mary garcia"}, dir, "full");
    ASSERT_FALSE(spoken.empty());
    const std::string command = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET +
                                " --call-names " + writeLines(dir + "/book.txt", {"mary garcia", "helen miller"}) +
                                " " + spoken[0].wav;
    EXPECT_EQ(run(command).status, 0);
    EXPECT_NE(run(command + " > /dev/full").status, 0);
}

// The committed English set over a book with two names that sound the same:
// "call ann lee" comes back with both, tied, so the dialog can ask which was
// meant; a name that is in no book gets no result at all.
TEST(BrevitRecognize, TheEnglishSetTiesNamesThatSoundAlikeAndRejectsANameNotInTheBook)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<Spoken> spoken = speak({"call ann lee", "call peter parker"}, dir, "alike");
    std::string wavs;
    for (const Spoken& s : spoken)
        wavs += " " + s.wav;
    const std::string book =
        writeLines(dir + "/alike.txt", {"ann lee", "anne lee", "carl jensen", "grace park", "dana okafor"});
    const ToolRun r = run(std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --call-names " +
                          book + " --verbose" + wavs);
    EXPECT_EQ(r.status, 0);
    const auto files = byFile(r.output);
    ASSERT_EQ(files.size(), spoken.size()) << r.output;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(spoken[i].wav);
        const auto& f = files[i];
        if (spoken[i].text == "call peter parker") {
            EXPECT_EQ(f[0][1], "(none)") << r.output;
            continue;
        }
        ASSERT_GE(f.size(), 3u) << r.output;
        ASSERT_GE(f[1].size(), 3u);
        ASSERT_GE(f[2].size(), 3u);
        EXPECT_EQ(f[1][2], f[2][2]) << "the two names are not tied";
        std::vector<std::string> texts = {f[1][1], f[2][1]};
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"call ann lee", "call anne lee"})) << r.output;
    }
}

// The committed set's front end starts each listen's level tracker afresh,
// and its speech lifts c0 to the top of the scale: a listen that began in
// exact zeros (the desktop's silence, a muted microphone, a codec's first
// packets) took the first word as its noise floor and heard nothing. Each
// kind of quiet around the words must give the command, as quiet noise does.
TEST(BrevitRecognize, TheEnglishSetHearsCommandsAfterEachKindOfQuiet)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<Spoken> said = speak({"call", "cancel", "help"}, dir, "quiet");
    const struct {
        const char* name;
        std::string options;  // sox's, for the padding (-D: no dither)
        std::string effects;  // after the padding
        bool pink;            // pink noise of about -50 dBFS mixed in
    } kinds[] = {
        {"zeros", "-D", "", false},
        {"dither", "", " vol 0.999 dither", false},
        {"pink noise", "-D", "", true},
    };
    const std::string phrases = writeLines(dir + "/quiet.txt", {"call", "cancel", "help"});
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        std::vector<Spoken> spoken;
        std::string wavs;
        for (const Spoken& s : said) {
            // The synthesiser's own quiet goes, then 300 ms before and 1.5 s after.
            const std::string words = s.wav + ".words.wav";
            const std::string padded = s.wav + ".padded.wav";
            const std::string trim = " silence 1 0.005 0.1% reverse";
            ASSERT_EQ(run("sox -D " + s.wav + " " + words + trim + trim).status, 0);
            ASSERT_EQ(run("sox -R " + k.options + " " + words + " " + padded + " pad 0.3 1.5" + k.effects).status, 0);
            std::string heard = padded;
            if (k.pink) {
                heard = s.wav + ".pink.wav";
                const std::string noise = s.wav + ".noise.wav";
                ASSERT_EQ(run("sox -R -n -r 8000 -b 16 -c 1 -e signed-integer " + noise + " synth $(soxi -D " +
                              padded + ") pinknoise vol 0.003")
                              .status,
                          0);
                ASSERT_EQ(run("sox -R -D -m " + padded + " " + noise + " " + heard).status, 0);
            }
            spoken.push_back({heard, s.text});
            wavs += " " + heard;
        }
        const ToolRun r = run(std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --phrases " +
                              phrases + wavs);
        EXPECT_EQ(r.status, 0) << r.output;
        expectRecognised(r, spoken);
    }
}

// Pronunciations given on the command line replace the set's own, for a
// word of its word list ("lee") and for one its letter-to-sound tree would
// say ("zork"): swapped, "call ann lee" is heard as "ann zork"; given the
// same phones, the two names tie. A phone the set lacks is refused.
TEST(BrevitRecognize, GivenPronunciationsReplaceTheSetsOwn)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<Spoken> spoken = speak({"call ann lee"}, dir, "given");
    std::string wavs;
    for (const Spoken& s : spoken)
        wavs += " " + s.wav;
    const std::string book = writeLines(dir + "/given.txt", {"ann lee", "ann zork", "carl jensen"});
    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --call-names " +
                             book + " --verbose";
    const struct {
        const char* name;
        std::vector<std::string> prons;
        std::vector<std::string> best;   // the best texts, tied
    } cases[] = {
        {"the set's own", {}, {"call ann lee"}},
        {"swapped", {"lee Z AO R K", "zork L IY"}, {"call ann zork"}},
        {"alike", {"zork L IY"}, {"call ann lee", "call ann zork"}},
        {"alike, the set's spelling in capitals", {"ZORK L IY"}, {"call ann lee", "call ann zork"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prons = writeLines(dir + "/given.prons", c.prons);
        const ToolRun r = run(tool + (c.prons.empty() ? "" : " --prons " + prons) + wavs);
        EXPECT_EQ(r.status, 0) << r.output;
        const auto files = byFile(r.output);
        ASSERT_EQ(files.size(), spoken.size()) << r.output;
        for (const auto& f : files) {
            ASSERT_GE(f.size(), 2u) << r.output;
            // The choices that share the first one's score.
            std::vector<std::string> best;
            for (size_t k = 1; k < f.size(); ++k)
                if (f[k].size() >= 3 && f[k][2] == f[1][2])
                    best.push_back(f[k][1]);
            std::sort(best.begin(), best.end());
            EXPECT_EQ(best, c.best) << r.output;
        }
    }
    const ToolRun refused =
        run(tool + " --prons " + writeLines(dir + "/bad.prons", {"zork Z QQ R K"}) + wavs);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "");
}

// Names not in the book, said by development voices (never trained on,
// never measured on): the book's nearest name fits the whole pass well
// enough for the garbage and whole-pass loop tests, but one of its words
// costs far more than a free loop of phone states over that word's own
// frames, so the committed set gives no result; the book's own names by the
// same voices still come back. With the word tests off (parameter words
// 995 and 984 = 0) the same files are heard as a name of the book.
// Forty names drawn from the bench's phone-book lists.
std::vector<std::string> developmentBook()
{
    return {"anthony spencer", "austin bradley",    "beth nichols",       "betty rogers",     "beverly ray",
            "bill porter",     "brandon clark",     "brian white",        "carol long",       "charles jenkins",
            "charlie peters",  "crystal price",     "dale freeman",       "david harrison",   "emily carpenter",
            "emily taylor",    "ernest johnson",    "george nelson",      "gordon banks",     "hannah barnes",
            "jack burns",      "jacob brown",       "judith gordon",      "judith palmer",    "justin pierce",
            "katherine hudson", "katherine mills",  "kenneth cunningham", "linda cunningham", "pamela shaw",
            "patricia bell",   "raymond boyd",      "raymond cox",        "raymond dixon",    "rita bishop",
            "robert wilson",   "sara harris",       "sean james",         "victoria lawson",  "walter hudson"};
}

struct BookCall {
    const char* voice;
    int32_t speed;
    int32_t pitch;
    const char* text;
    bool inBook;
};

TEST(BrevitRecognize, TheEnglishSetRejectsANameNotInTheBookWordByWord)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<BookCall> calls = {
        {"en-us+klatt4", 147, 52, "call crystal peters", false},
        {"en-us+Andy", 158, 50, "call sean lawson", false},
        {"en-us+klatt4", 147, 52, "call katherine cox", false},
        {"en-us+m8", 152, 44, "call austin freeman", false},
        {"en-us+m8", 152, 44, "call anthony spencer", true},
        {"en-us+klatt4", 147, 52, "call beverly ray", true},
        {"en-us+steph", 150, 60, "call charles jenkins", true},
        {"en-us+Andy", 158, 50, "call katherine hudson", true},
    };
    std::vector<SynthesisJob> jobs;
    std::vector<Spoken> spoken;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string wav = dir + "/book_call_" + std::to_string(i) + ".wav";
        jobs.push_back({Voice{calls[i].voice, calls[i].speed, calls[i].pitch}, calls[i].text, wav, ""});
        spoken.push_back({wav, calls[i].text});
    }
    std::string error;
    ASSERT_TRUE(synthesize(jobs, 3, dir, [](size_t, size_t) {}, error)) << error;
    std::string wavs;
    for (const Spoken& s : spoken)
        wavs += " " + s.wav;
    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET +
                             " --call-names " + writeLines(dir + "/book.txt", developmentBook());
    const ToolRun on = run(tool + wavs);
    // Each comparison run below also turns off the word test against phones
    // in order (word 983): it rejects much of the same speech on its own, and
    // these tests show what each older test adds without it.
    const ToolRun off = run(tool + " --param 995=0 --param 984=0 --param 983=0" + wavs);
    ASSERT_EQ(on.status, 0) << on.output;
    ASSERT_EQ(off.status, 0) << off.output;
    const auto heard = fields(on.output), heardOff = fields(off.output);
    ASSERT_EQ(heard.size(), calls.size()) << on.output;
    ASSERT_EQ(heardOff.size(), calls.size()) << off.output;
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(std::string(calls[i].voice) + " \"" + calls[i].text + "\"");
        ASSERT_GE(heard[i].size(), 2u);
        ASSERT_GE(heardOff[i].size(), 2u);
        if (calls[i].inBook) {
            EXPECT_EQ(heard[i][1], calls[i].text) << on.output;
        } else {
            EXPECT_EQ(heard[i][1], "(none)") << on.output;
            EXPECT_NE(heardOff[i][1], "(none)") << "the whole-pass tests reject it already: " << off.output;
        }
    }
}

// The root menu's commands and the hesitations it hears beside them.
std::vector<std::string> rootMenu()
{
    return {"play music", "redial last number", "search for", "open", "check messages", "turn driving mode on",
            "change mode", "go home", "send a text", "what can i say", "dial", "look up", "send email", "surprise me",
            "help me with", "send type", "look up contact", "send message", "turn driving mode off", "my carrier",
            "uh", "um", "ah", "er", "oh"};
}

// Words and sentences outside the root menu that the whole-pass tests let
// through as a command whose words fit them, frame by frame, hardly better
// than the free phone loop: the set rejects them per frame, and still
// hears the menu's commands said by the same development voice.
TEST(BrevitRecognize, TheEnglishSetRejectsSpeechOutsideTheMenuFrameByFrame)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    // A development voice as the rejection bench makes it: festival's slt,
    // slower and lower.
    const Voice voice{"festival:cmu_us_slt_arctic_hts", 96, 0};
    const struct {
        const char* text;
        bool inMenu;
    } said[] = {
        {"what time is it", false}, {"remind me to buy milk", false}, {"thank you very much", false},
        {"play music", true},       {"look up", true},  {"send message", true},
    };
    std::vector<SynthesisJob> jobs;
    std::vector<Spoken> spoken;
    for (size_t i = 0; i < std::size(said); ++i) {
        const std::string wav = dir + "/menu_said_" + std::to_string(i) + ".wav";
        jobs.push_back({voice, said[i].text, wav, "pitch -230"});
        spoken.push_back({wav, said[i].text});
    }
    std::string error;
    ASSERT_TRUE(synthesize(jobs, 3, dir, [](size_t, size_t) {}, error)) << error;
    std::string wavs;
    for (const Spoken& s : spoken)
        wavs += " " + s.wav;
    const std::string menu = writeLines(dir + "/menu.txt", rootMenu());
    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --phrases " + menu;
    const ToolRun on = run(tool + wavs);
    const ToolRun off = run(tool + " --param 996=0 --param 983=0" + wavs);
    ASSERT_EQ(on.status, 0) << on.output;
    ASSERT_EQ(off.status, 0) << off.output;
    const auto heard = fields(on.output), heardOff = fields(off.output);
    ASSERT_EQ(heard.size(), std::size(said)) << on.output;
    ASSERT_EQ(heardOff.size(), std::size(said)) << off.output;
    // A better set rejects some of them by the whole-pass tests alone; the
    // frame test has to be what rejects at least one.
    size_t passWholePass = 0;
    for (size_t i = 0; i < std::size(said); ++i) {
        SCOPED_TRACE(said[i].text);
        ASSERT_GE(heard[i].size(), 2u);
        ASSERT_GE(heardOff[i].size(), 2u);
        if (said[i].inMenu) {
            EXPECT_EQ(heard[i][1], said[i].text) << on.output;
        } else {
            EXPECT_EQ(heard[i][1], "(none)") << on.output;
            passWholePass += heardOff[i][1] != "(none)";
        }
    }
    EXPECT_GE(passWholePass, 1u) << "the whole-pass tests reject them all already: " << off.output;
}

// "send a text" said by development voices that draw its "a" out, heard
// with "a" as said alone (/eI/; the set also hears the schwa the phrase
// gives it, which fits these voices well enough to pass alone): where the
// path puts the edge between "a" and "text" gives "a" most of the cost of
// the frames around it and "text" the rest, so "a" alone costs far more
// than the free loop there. Weighed with the word after it (word 998) the
// command is heard; weighed alone the word test rejected it.
TEST(BrevitRecognize, TheEnglishSetWeighsAOnePhoneWordWithTheWordAfterIt)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const Voice voices[] = {{"en-us+m8", 152, 44}, {"en-us+Andy", 158, 50}};
    std::vector<SynthesisJob> jobs;
    std::string wavs;
    for (size_t i = 0; i < std::size(voices); ++i) {
        const std::string wav = dir + "/send_a_text_" + std::to_string(i) + ".wav";
        jobs.push_back({voices[i], "send a text", wav, ""});
        wavs += " " + wav;
    }
    std::string error;
    ASSERT_TRUE(synthesize(jobs, 2, dir, [](size_t, size_t) {}, error)) << error;
    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --phrases " +
                             writeLines(dir + "/menu.txt", rootMenu()) + " --prons " +
                             writeLines(dir + "/a.prons", {"a EY"});
    const ToolRun on = run(tool + wavs);
    const ToolRun alone = run(tool + " --param 998=0" + wavs);
    ASSERT_EQ(on.status, 0) << on.output;
    ASSERT_EQ(alone.status, 0) << alone.output;
    const auto heard = fields(on.output), heardAlone = fields(alone.output);
    ASSERT_EQ(heard.size(), std::size(voices)) << on.output;
    ASSERT_EQ(heardAlone.size(), std::size(voices)) << alone.output;
    // A set that fits one voice's "a" well enough passes it alone too; the
    // other voice's must still need its neighbour.
    size_t rejectedAlone = 0;
    for (size_t i = 0; i < std::size(voices); ++i) {
        SCOPED_TRACE(voices[i].name);
        ASSERT_GE(heard[i].size(), 2u);
        ASSERT_GE(heardAlone[i].size(), 2u);
        EXPECT_EQ(heard[i][1], "send a text") << on.output;
        rejectedAlone += heardAlone[i][1] == "(none)";
    }
    EXPECT_GE(rejectedAlone, 1u) << "weighed alone, \"a\" passes already: " << alone.output;
}

// Six development voices talking at once, at -30 dBFS: the set trained with
// noise fits quiet babble with silence and a command better than with its
// garbage path, but the command's word is drawn out over far more speech
// than its phones could take (word 993). The same voices' commands said
// alone are still heard.
TEST(BrevitRecognize, TheEnglishSetRejectsBabbleHeardAsADrawnOutCommand)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    // The development voices as the rejection bench makes them.
    const struct {
        Voice voice;
        const char* effects;
        const char* text;
    } talkers[] = {
        {{"festival:ked_diphone", 108, 0}, "pitch 220", "turn driving mode on"},
        {{"festival:cmu_us_slt_arctic_hts", 104, 0}, "pitch 260", "check messages"},
        {{"en-us+m8", 152, 44}, "", "look up contact"},
        {{"en-us+klatt4", 147, 52}, "", "open the calendar"},
        {{"en-us+Andy", 158, 50}, "", "send a text to my brother"},
        {{"en-us+steph", 150, 60}, "", "what can i say"},
    };
    std::vector<SynthesisJob> jobs;
    for (size_t i = 0; i < std::size(talkers); ++i)
        jobs.push_back({talkers[i].voice, talkers[i].text, dir + "/talker_" + std::to_string(i) + ".wav",
                        talkers[i].effects});
    std::string error;
    ASSERT_TRUE(synthesize(jobs, 3, dir, [](size_t, size_t) {}, error)) << error;
    // Four seconds: each talker at unit power, looped, the i-th starting
    // i sixths into its utterance; the sum at -30 dBFS.
    std::vector<double> mix(4 * 8000, 0.0);
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::vector<int16_t> s = readWav(jobs[i].wav);
        ASSERT_FALSE(s.empty()) << jobs[i].wav;
        double mean = 0, power = 0;
        for (const int16_t v : s)
            mean += v;
        mean /= static_cast<double>(s.size());
        for (const int16_t v : s)
            power += (v - mean) * (v - mean);
        const double scale = 1.0 / std::sqrt(power / static_cast<double>(s.size()));
        const size_t start = s.size() * i / std::size(talkers);
        for (size_t n = 0; n < mix.size(); ++n)
            mix[n] += s[(start + n) % s.size()] * scale;
    }
    double power = 0;
    for (const double v : mix)
        power += v * v;
    const double gain = 32767.0 * std::pow(10.0, -30.0 / 20.0) / std::sqrt(power / static_cast<double>(mix.size()));
    std::vector<int16_t> samples;
    for (const double v : mix)
        samples.push_back(static_cast<int16_t>(std::clamp(std::lround(v * gain), -32768L, 32767L)));
    const std::string babble = dir + "/babble.wav";
    writeBytes(babble, wavImage(samples));
    std::string wavs = " " + babble;
    const std::vector<std::string> commands = {"look up contact", "send message"};
    std::vector<SynthesisJob> said;
    for (size_t i = 0; i < commands.size(); ++i)
        said.push_back({talkers[2 + i].voice, commands[i], dir + "/command_" + std::to_string(i) + ".wav", ""});
    ASSERT_TRUE(synthesize(said, 2, dir, [](size_t, size_t) {}, error)) << error;
    for (const SynthesisJob& j : said)
        wavs += " " + j.wav;
    const std::string tool = std::string(BREVIT_RECOGNIZE_PATH) + " --set " + BREVIT_ENGLISH_SET + " --phrases " +
                             writeLines(dir + "/menu.txt", rootMenu());
    const ToolRun on = run(tool + wavs);
    // The comparison also turns off the loop test a frame: over the frames
    // of the words, not all the pass's, it rejects babble on its own.
    const ToolRun off = run(tool + " --param 993=0 --param 983=0 --param 996=0" + wavs);
    ASSERT_EQ(on.status, 0) << on.output;
    ASSERT_EQ(off.status, 0) << off.output;
    const auto heard = fields(on.output), heardOff = fields(off.output);
    ASSERT_EQ(heard.size(), 1 + commands.size()) << on.output;
    ASSERT_EQ(heardOff.size(), 1 + commands.size()) << off.output;
    ASSERT_GE(heard[0].size(), 2u);
    ASSERT_GE(heardOff[0].size(), 2u);
    EXPECT_EQ(heard[0][1], "(none)") << on.output;
    EXPECT_NE(heardOff[0][1], "(none)") << "the other tests reject the babble already: " << off.output;
    for (size_t i = 0; i < commands.size(); ++i) {
        ASSERT_GE(heard[1 + i].size(), 2u);
        EXPECT_EQ(heard[1 + i][1], commands[i]) << on.output;
    }
}

// Files read one after another each give their own samples, whatever the
// one before held (a longer file, a broken one, none), and a path that is
// not a readable file is told as such.
TEST(BrevitRecognize, ReadsEachWavFileAsItIs)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::vector<int16_t> longer = rampSamples(9000, -4500);
    const std::vector<int16_t> shorter = rampSamples(3, 32766);
    writeBytes(dir + "/long.wav", wavImage(longer));
    writeBytes(dir + "/short.wav", wavImage(shorter));
    writeBytes(dir + "/cut.wav", wavImage(longer).substr(0, 100));
    writeBytes(dir + "/empty.wav", "");
    const struct {
        std::string path;
        std::vector<int16_t> samples;  // empty: refused
    } reads[] = {
        {dir + "/long.wav", longer}, {dir + "/short.wav", shorter}, {dir + "/cut.wav", {}},
        {dir + "/long.wav", longer}, {dir + "/empty.wav", {}},      {dir + "/none.wav", {}},
        {dir, {}},                   {dir + "/short.wav", shorter},
    };
    std::vector<int16_t> samples;
    for (const auto& r : reads) {
        SCOPED_TRACE(r.path);
        std::string error;
        EXPECT_EQ(readWav8k(r.path, samples, error), !r.samples.empty()) << error;
        EXPECT_EQ(samples, r.samples);
        EXPECT_EQ(error.empty(), !r.samples.empty());
    }
}

// The command line as the benchmark uses it: a usage error is 2, a set
// that does not load 1, and neither prints a result line.
TEST(BrevitRecognize, RefusesUsageErrorsAndSetsThatDoNotLoad)
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::string phrases = writeLines(dir + "/phrases.txt", {"play"});
    const std::string notWav = writeLines(dir + "/not.wav", {"text"});
    const std::string tool = BREVIT_RECOGNIZE_PATH;
    const struct {
        const char* name;
        std::string arguments;
        int status;
    } cases[] = {
        {"no arguments", "", 2},
        {"no constraint", "--set x.bin " + notWav, 2},
        {"both constraints", "--set x.bin --phrases " + phrases + " --call-names " + phrases + " " + notWav, 2},
        {"list and files", "--set x.bin --phrases " + phrases + " --list " + phrases + " " + notWav, 2},
        {"no files", "--set x.bin --phrases " + phrases, 2},
        {"unknown option", "--set x.bin --phrases " + phrases + " --fast " + notWav, 2},
        {"missing set", "--set " + dir + "/none.bin --phrases " + phrases + " " + notWav, 1},
        {"missing phrases", "--set x.bin --phrases " + dir + "/none.txt " + notWav, 1},
        {"adaptation list without a value", "--set x.bin --phrases " + phrases + " " + notWav + " --adapt", 2},
        {"missing adaptation list", "--set x.bin --phrases " + phrases + " --adapt " + dir + "/none.adapt " + notWav,
         1},
        {"storage round trip without adapting", "--set x.bin --phrases " + phrases + " --restore a.dvk " + notWav, 2},
        {"after only without adapting", "--set x.bin --phrases " + phrases + " --after-only " + notWav, 2},
        {"sensitivity without a value", "--set x.bin --phrases " + phrases + " " + notWav + " --sensitivity", 2},
        {"sensitivity not a number", "--set x.bin --phrases " + phrases + " --sensitivity low " + notWav, 2},
        // A threshold word is negative: taken, so the missing set is what fails.
        {"negative parameter value",
         "--set " + dir + "/none.bin --phrases " + phrases + " --param 1001=-1000 " + notWav, 1},
        {"parameter value below 32 bits", "--set x.bin --phrases " + phrases + " --param 1001=-2147483649 " + notWav, 2},
        {"parameter value beyond 32 bits", "--set x.bin --phrases " + phrases + " --param 1001=4294967296 " + notWav, 2},
        {"parameter without a value", "--set x.bin --phrases " + phrases + " --param 1001= " + notWav, 2},
        {"garbage offset beyond 16 bits", "--set x.bin --phrases " + phrases + " --garbage-offset 40000 " + notWav, 2},
        {"reading without its text",
         "--set x.bin --phrases " + phrases + " --adapt " + writeLines(dir + "/bare.adapt", {"a.wav\t"}) + " " + notWav,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(tool + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(r.output, "");
    }
}

} // namespace
