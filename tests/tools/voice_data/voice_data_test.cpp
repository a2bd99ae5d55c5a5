/*
 * Checks the tool that turns a voice data description into table files, from the refusal of bad
 * descriptions through the AMR encoding to the finished pack. The pack tests build the bytes,
 * write them as files and then load them with the suite's own table readers, so the order is
 * build, write, create the table, load. What comes back is compared with the description the bytes
 * were made from. Descriptions hold Latin-1 bytes while the string reader hands out UTF-16, so
 * helpers at the top convert between the two and free what the reader returned.
 */
#include "tools/voice_data/description.h"
#include "tools/voice_data/speech.h"
#include "tools/voice_data/suite_data.h"
#include "tools/voice_data/suite_files.h"

#include "core/config/dvk_config.h"
#include "core/constraints/dvk_constraints.h"
#include "core/constraints/dvk_constraints_dynamictable.h"
#include "core/image/dvk_image.h"
#include "core/prompt/dvk_prompt_table.h"
#include "core/string/dvk_string.h"
#include "core/utils/dvk_ucs2.h"
#include "oem/dvk_oem_settings.h"
#include "tests/support/suite_memory.h"
#include "tests/support/table_file_writers.h"

extern "C" {
#include <opencore-amrnb/interf_dec.h>
}

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

namespace {

constexpr dvk_lang_Language kEnglish = 5;

// Takes over the string: it is copied and then destroyed, so a caller can pass a reader's return
// value straight in. A null becomes "(null)", which keeps a failed lookup apart from an empty
// text.
std::u16string text(dvk_ucs2_Char* s)
{
    std::u16string out = s == nullptr ? u"(null)" : std::u16string(reinterpret_cast<const char16_t*>(s));
    dvk_ucs2_destroy(&s);
    return out;
}

// Latin-1 codes equal the first 256 Unicode code points, so widening byte by byte is the whole
// conversion. The cast to unsigned char matters: where char is signed, 0xE9 would otherwise become
// 0xFFE9 instead of 0x00E9.
std::u16string wide(const std::string& latin1)
{
    std::u16string out;
    for (char c : latin1)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The result points into the argument's own buffer. A temporary such as ucs2(u"yes") therefore
// works inside one call expression, but the pointer must not be kept beyond it.
const dvk_ucs2_Char* ucs2(const std::u16string& s)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(s.c_str());
}

// A file that cannot be opened gives an empty string, not an error, so callers notice it through
// their checks on size or word count.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the first entry with the id, or null when there is none. The pointer goes into the
// vector and lasts as long as the vector is left unchanged.
const TextEntry* find(const std::vector<TextEntry>& entries, int32_t id)
{
    for (const TextEntry& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

// A description that fits every table: a few strings, one gate, the three
// images.
Description small()
{
    Description d;
    d.strings = {{100, "yes", "yes"}, {41, "no", "no"}, {146, "call phrase", "call"}, {137, "call display", "Call"}};
    // Strings 137 and 146, which the gate names, are both described above, and its member list is
    // empty because it shares a constraint. A refusal case can thus break one rule by changing one
    // field.
    d.gates = {{1, 137, {146}, 1, 68, {}}};
    d.images = {{0, "icon", 48, 48, "microphone"}, {1, "splash", 160, 120, "splash"}, {2, "tutorial", 150, 100, "tutorial"}};
    return d;
}

// Catches DescriptionError and no other type, so a different exception fails the test by itself.
// "(accepted)" contains none of the expected reasons, so a description that slips through fails
// the search for its reason.
std::string refusal(const std::function<void()>& make)
{
    try {
        make();
    } catch (const DescriptionError& e) {
        return e.what();
    }
    return "(accepted)";
}

} // namespace

// Descriptions that do not fit the tables are refused with a reason, never
// written cut short or spilling past a fixed size.
TEST(VoiceDataRefusals, DescriptionsThatDoNotFitAreRefused)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    // Each lambda starts from its own small(), so no case sees another's change. The text area
    // case sits one character past the limit: small() has 3 + 2 + 4 + 4 = 13 characters of text,
    // the 679 ids add one each, and the new text has 16812 - 679 - 13 + 1 = 16121, which makes
    // 16813. The parser cases also fix the line count: comment and blank lines are counted, so the
    // short line after "# c" and an empty line is reported as t.txt:3.
    const std::vector<Case> cases = {
        {"string id past the table", [] { auto d = small(); d.strings.push_back({679, "x", "x"}); stringFileBytes(d); },
         "string id 679"},
        {"negative string id", [] { auto d = small(); d.strings.push_back({-1, "x", "x"}); stringFileBytes(d); },
         "string id -1"},
        {"texts past the text area",
         [] { auto d = small(); d.strings.push_back({5, "x", std::string(16812 - 679 - 13 + 1, 'a')}); stringFileBytes(d); },
         "16813 characters"},
        {"two images", [] { auto d = small(); d.images.pop_back(); imageFileBytes(d); }, "exactly 3 images"},
        {"an image twice", [] { auto d = small(); d.images[2].id = 1; imageFileBytes(d); }, "given twice"},
        {"images past the data area", [] { auto d = small(); d.images[1].width = 400; d.images[1].height = 100; imageFileBytes(d); },
         "the images need"},
        {"unknown drawing", [] { auto d = small(); d.images[1].drawing = "sunset"; imageFileBytes(d); }, "no drawing"},
        {"gate command not routed", [] { auto d = small(); d.gates[0].commandId = 2; configFileBytes(d); },
         "gate command 2 is not"},
        {"gate phrase without text", [] { auto d = small(); d.gates[0].phrases = {146, 300}; configFileBytes(d); },
         "phrase string 300 has no text"},
        {"display without text", [] { auto d = small(); d.gates[0].display = 301; configFileBytes(d); },
         "display string 301"},
        {"shared constraint past the static ones", [] { auto d = small(); d.gates[0].shared = 66; configFileBytes(d); },
         "shares no static constraint 66"},
        {"feature past the always-on id", [] { auto d = small(); d.gates[0].feature = 69; configFileBytes(d); },
         "feature 69"},
        {"shared constraint with category members", [] { auto d = small(); d.gates[0].members = {100}; configFileBytes(d); },
         "both shares"},
        {"no gate", [] { auto d = small(); d.gates.clear(); configFileBytes(d); }, "1 to 75 gates"},
        {"prompt id past the table", [] { promptFileBytes({{447, "x"}}); }, "prompt id 447"},
        {"prompt audio past the block", [] { promptFileBytes({{1, std::string(kPromptAudioSize, 'a')}, {2, "b"}}); },
         "311819 bytes"},
        {"text line with two fields", [] { parseTexts("t.txt", "# c\n\n5 | role\n"); }, "t.txt:3: want"},
        {"text id twice", [] { parseTexts("t.txt", "5 | a | b\n5 | c | d\n"); }, "t.txt:2: id 5 given twice"},
        {"text beyond Latin-1", [] { parseTexts("t.txt", "5 | a | \xE2\x82\xAC\n"); }, "not a Latin-1 text"},
        {"id not a number", [] { parseTexts("t.txt", "5x | a | b\n"); }, "not a number"},
        {"gate without phrases", [] { parseGates("g.txt", "1 | 137 |  | 1 | 68 | -\n"); }, "needs a phrase"},
        {"image without a height", [] { parseImages("i.txt", "0 | icon | 48 | microphone\n"); }, "width and a height"},
    };
    // The message runs the case a second time, on failure, to show the reason actually given, so a
    // case must be repeatable.
    for (const Case& c : cases)
        EXPECT_NE(refusal(c.make).find(c.reason), std::string::npos) << c.name << ": " << refusal(c.make);
}

// The best AMR mode whose frames all fit: the budget decides, and a budget
// below the lowest rate is refused.
TEST(VoiceDataAmr, TheHighestModeThatFitsIsChosen)
{
    // A frame holds 160 samples and a started frame counts as a whole one: the first clip takes
    // 100 frames and the second 51, because its one extra sample opens another.
    const std::map<int32_t, Samples> clips = {{1, Samples(160 * 100)}, {2, Samples(160 * 50 + 1)}};  // 151 frames
    struct Case {
        size_t budget;
        const char* mode;
    };
    // Each budget is tried at the exact need and one byte below it. 151 frames of 32 bytes need
    // 4832, so 4831 drops to the 27-byte mode; that one needs 4077, so 4076 drops to the 13-byte
    // mode, the last one left.
    for (const Case& c : std::vector<Case>{{151 * 32, "12.2 kbit/s"}, {151 * 32 - 1, "10.2 kbit/s"},
                                           {151 * 27, "10.2 kbit/s"}, {151 * 27 - 1, "4.75 kbit/s"},
                                           {151 * 13, "4.75 kbit/s"}})
        EXPECT_STREQ(chooseMode(clips, c.budget).name, c.mode) << c.budget;
    // 1962 bytes is one short of the 1963 that the smallest frames need, so there is no mode left
    // to fall back on.
    EXPECT_THROW(chooseMode(clips, 151 * 13 - 1), DescriptionError);
}

// Encoded frames have the chosen mode's size, each behind its own header
// byte, and decode to a tone of the clip's level.
TEST(VoiceDataAmr, EncodedFramesDecodeToTheClip)
{
    // 25 full frames and 7 samples more, so the encoder has to fill up a 26th frame.
    Samples tone(160 * 25 + 7);
    // 500 Hz at 8000 samples a second is 16 samples a cycle, so a frame holds ten whole cycles and
    // the level is the same from frame to frame.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * static_cast<double>(i) / 8000));
    for (const AmrMode& mode : amrModes()) {
        const std::string frames = encodeAmr(tone, mode);
        // Must hold before the loop below, which steps through 26 frames by pointer without
        // checking the end again.
        ASSERT_EQ(frames.size(), 26u * static_cast<size_t>(mode.frameSize)) << mode.name;
        // The decoder carries state from frame to frame, so one instance takes the whole clip in
        // order and a new one is made for the next mode.
        void* decoder = Decoder_Interface_init();
        double energy = 0;
        for (size_t f = 0; f < 26; ++f) {
            const auto* frame = reinterpret_cast<const unsigned char*>(frames.data()) + f * static_cast<size_t>(mode.frameSize);
            // The frame type sits in bits 3 to 6 of the header byte: 0x04 gives 0, 0x34 gives 6
            // and 0x3C gives 7.
            EXPECT_EQ((frame[0] >> 3) & 0x0F, mode.mode) << mode.name;
            // The suite's playback skips a prompt at any other header.
            EXPECT_TRUE(frame[0] == 0x04 || frame[0] == 0x34 || frame[0] == 0x3C) << mode.name;
            short pcm[160];
            Decoder_Interface_Decode(decoder, frame, pcm, 0);
            // The first five frames are left out while the codec settles, and the last because it
            // is mostly filling. That leaves the 20 frames the mean below divides by.
            if (f >= 5 && f < 25)
                for (short s : pcm)
                    energy += static_cast<double>(s) * s;
        }
        Decoder_Interface_exit(decoder);
        const double rms = std::sqrt(energy / (20 * 160));
        // AMR is lossy, so the level is compared and not the samples. A sine of peak 6000 has an
        // RMS of about 4243, which puts the limits near 2121 and 6364.
        EXPECT_GT(rms, 6000 / std::sqrt(2.0) * 0.5) << mode.name;
        EXPECT_LT(rms, 6000 / std::sqrt(2.0) * 1.5) << mode.name;
    }
}

class VoiceDataPack : public SuiteMemoryTest {};

namespace {

// The words the model set is trained to know: its general word list and
// every word of its command lines.
std::set<std::string> modelSetWords()
{
    std::set<std::string> words;
    for (const char* file : {"general_words.txt", "commands.txt"}) {
        std::istringstream in(fileText(std::string(BREVIT_TRAIN_DATA) + "/" + file));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            // On a "class name: words" line the part up to the colon is a label, so what follows
            // it is all that counts as vocabulary.
            if (line.rfind("class ", 0) == 0 && line.find(':') != std::string::npos)
                line = line.substr(line.find(':') + 1);
            std::string word;
            // The added space ends a word that runs up to the end of the line, which would
            // otherwise be lost.
            for (char c : line + " ") {
                // A digit ends a word here but belongs to the word in unknownWords, so a phrase
                // word with a digit in it is reported as unknown.
                if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'')
                    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                else if (!word.empty())
                    words.insert(std::exchange(word, {}));
            }
        }
    }
    return words;
}

// The words of a member text ("|" separates alternatives) the set lacks.
std::vector<std::string> unknownWords(const std::u16string& text, const std::set<std::string>& known)
{
    std::vector<std::string> out;
    std::string word;
    // As in modelSetWords, the added space flushes the last word. Spaces, "|" and characters past
    // ASCII all end a word, and an unknown word is listed as often as it occurs.
    for (char16_t c : text + u" ") {
        // The range test comes first because isalnum is defined only for unsigned char values and
        // EOF, and a char16_t can be far larger.
        if (c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '\''))
            word.push_back(static_cast<char>(std::tolower(static_cast<int>(c))));
        else if (!word.empty() && !known.count(word))
            out.push_back(std::exchange(word, {}));
        else
            word.clear();
    }
    return out;
}

} // namespace

// Every phrase the grammars offer, from the static word classes whose
// members are string texts (every feature on, so gated members count too)
// and from the gate commands, is made of words the model set can recognise.
TEST_F(VoiceDataPack, EveryWordTheGrammarsOfferIsOneTheModelSetKnows)
{
    const Description description = readDescription(VOICE_DATA_DIR);
    writeTableFile("str_enus.bin", stringFileBytes(description));
    dvk_string_Table* strings = dvk_string_createStringTable(kEnglish);
    ASSERT_NE(dvk_string_loadStringTableRange(strings, 0), nullptr);
    // Must come before the classes are walked, since the iterators are expected to pass over
    // members whose feature is off.
    for (int32_t feature = 0; feature < kAlwaysOn; ++feature)
        oemSettingsSetIsFeatureEnabled(feature, 1);
    const std::set<std::string> known = modelSetWords();
    // An unreadable word list reads as empty text, and this stops the test here instead of
    // reporting nearly every phrase as unknown.
    ASSERT_GT(known.size(), 1000u);
    dvk_constraints_WordClass** classes = dvk_constraints_getWordClassList();
    size_t members = 0;
    for (int32_t id = 2; id <= 65; ++id) {
        dvk_constraints_WordClass* c = classes[id];
        // Leaves the classes whose members are plain string texts; the others have no fixed text
        // in the string table to check.
        if (c->provider || c->noSeparator || c->memberType != 1)
            continue;
        // An iterator of 0 marks the end of the class, and an empty class gives it at once.
        for (dvk_constraints_Iterator it = c->getFirst(c); it != 0; it = c->getNext(c, it)) {
            dvk_ucs2_Char* surface = nullptr;
            dvk_ucs2_Char* spoken = nullptr;
            c->getEntry(c, strings, it, &surface, &spoken);
            ASSERT_NE(surface, nullptr) << c->name << " has a member without text";
            const std::u16string said(reinterpret_cast<const char16_t*>(surface));
            EXPECT_FALSE(said.empty()) << c->name;
            // Comparing with an empty list, not just testing for emptiness, makes a failure print
            // the words that are unknown.
            EXPECT_EQ(unknownWords(said, known), std::vector<std::string>{}) << c->name;
            c->freeEntry(c, &surface, &spoken);
            ++members;
        }
    }
    // Keeps the loop above from passing because it skipped every class or found them empty.
    EXPECT_GT(members, 60u);
    for (const GateEntry& gate : description.gates)
        for (int32_t phrase : gate.phrases)
            EXPECT_EQ(unknownWords(wide(find(description.strings, phrase)->text), known), std::vector<std::string>{})
                << "gate command " << gate.commandId;
    // The feature switches are set outside this test's own objects, so they are turned off again
    // at the end.
    for (int32_t feature = 0; feature < kAlwaysOn; ++feature)
        oemSettingsSetIsFeatureEnabled(feature, 0);
    dvk_string_destroyStringTable(&strings);
}

// A Latin-1 text is stored one byte a character and read back widened; the
// text area is padded to the descriptor's length, so the reader takes it.
TEST_F(VoiceDataPack, LatinOneTextsComeBackThroughTheReader)
{
    Description d = small();
    d.strings.push_back({7, "accented", "Caf\xE9 cr\xE8me"});
    const std::string bytes = stringFileBytes(d);
    // The size does not depend on the texts: the same number is expected of the full description
    // in the next test.
    EXPECT_EQ(bytes.size(), 19580u);
    writeTableFile("str_enus.bin", bytes);
    dvk_string_Table* table = dvk_string_createStringTable(kEnglish);
    ASSERT_NE(dvk_string_loadStringTableRange(table, 0), nullptr);
    EXPECT_EQ(text(dvk_string_getString(table, 7)), u"Caf\u00e9 cr\u00e8me");
    // Id 8 is not described. It has to read as an empty string and not as null, which text() would
    // turn into "(null)".
    EXPECT_EQ(text(dvk_string_getString(table, 8)), u"");
    EXPECT_EQ(dvk_string_compareString(table, 100, ucs2(u"yes")), 0);
    dvk_string_destroyStringTable(&table);
}

// The committed description, spoken and written as the build does, then
// read back by the suite's own readers: the pack's sizes, texts the
// dialog relies on, the gates and their grammar, every prompt's audio and
// the pictures.
TEST_F(VoiceDataPack, TheCommittedDescriptionMakesAPackTheSuiteReads)
{
    const Description description = readDescription(VOICE_DATA_DIR);
    const std::string work = dvkOemWritableDir() + "/work";
    // The directory has to exist before makeSuiteData is given it as its place to work.
    std::filesystem::create_directories(work);
    const SuiteData suite = makeSuiteData(description, PromptVoice{}, 3, work, [](const std::string&) {});
    std::map<std::string, std::string> files(suite.files.begin(), suite.files.end());
    for (const auto& [name, bytes] : files)
        writeTableFile(name, bytes);

    // The sizes the service's pack table expects, each file led by the version.
    const std::map<std::string, size_t> sizes = {{"img_enus.bin", 45470}, {"prm_enus.bin", 317254}, {"str_enus.bin", 19580}};
    for (const auto& [name, size] : sizes) {
        // Reads the files back from the disk, so the check covers what was written as well as what
        // was built.
        const std::string bytes = fileText(dvkOemJoin(dvkOemWritableDir(), name.c_str()));
        EXPECT_EQ(bytes.size(), size) << name;
        EXPECT_EQ(bytes.substr(0, 13), "20110107.1.16") << name;
    }

    // Strings: every described text, by id; ids without one are empty.
    dvk_string_Table* strings = dvk_string_createStringTable(kEnglish);
    ASSERT_NE(dvk_string_loadStringTableRange(strings, 0), nullptr);
    std::set<int32_t> described;
    for (const TextEntry& e : description.strings) {
        described.insert(e.id);
        EXPECT_EQ(text(dvk_string_getString(strings, e.id)), wide(e.text)) << e.id << " " << e.role;
    }
    for (int32_t id = 0; id < kStringCount; ++id) {
        // Together with the loop above, this covers the whole id range, so a text stored under a
        // wrong id shows up here too.
        if (!described.count(id)) {
            EXPECT_EQ(text(dvk_string_getString(strings, id)), u"") << id;
        }
    }
    // The yes/no values and the location names the prompts know.
    const std::vector<std::pair<int32_t, std::u16string>> known = {
        {100, u"yes"}, {41, u"no"}, {331, u"Home"}, {670, u"Mobile"}, {403, u"Work"}};
    for (const auto& [id, expected] : known)
        EXPECT_EQ(dvk_string_compareString(strings, id, ucs2(expected)), 0) << id;

    // Gates: as described, and their grammar built into a dynamic table,
    // where each phrase recognised under its constraint finds its gate.
    dvk_config_Manager* config = dvk_config_createConfigManager();
    ASSERT_NE(config, nullptr);
    ASSERT_EQ(dvk_config_getGateCmdCount(config), static_cast<int32_t>(description.gates.size()));
    dvk_constraints_DynamicTable* table = dvk_constraints_createDynamicTable();
    ASSERT_NE(table, nullptr);
    // Has to precede the constraint lookups below: the dynamic ids they ask for come from the
    // records this call adds to the table.
    ASSERT_EQ(dvk_config_addConstraints(config, table), 0);
    for (size_t g = 0; g < description.gates.size(); ++g) {
        const GateEntry& gate = description.gates[g];
        // The config functions number gates from 1, while the description's list starts at 0.
        const int32_t number = static_cast<int32_t>(g) + 1;
        int32_t display = 0, vocabulary = 0, feature = 0, command = 0;
        dvk_config_getGateCmdInfo(config, number, &display, &vocabulary, &feature, &command);
        EXPECT_EQ(display, gate.display);
        // A gate can have several phrases, and the first one stands as its vocabulary string.
        EXPECT_EQ(vocabulary, gate.phrases[0]);
        EXPECT_EQ(feature, gate.feature);
        EXPECT_EQ(command, gate.commandId);
        const int32_t constraint = dvk_config_getGateCmdConstraintId(config, number);
        // Dynamic constraints have ids below -1, which keeps them apart from static ids and from
        // -1.
        ASSERT_LT(constraint, -1) << command;
        dvk_constraints_Constraint* record = dvk_constraints_getDynamicConstraint(table, constraint);
        ASSERT_NE(record, nullptr);
        // A gate that shares a static constraint must have a record that points back to it. A
        // negative value means that it shares none.
        if (gate.shared >= 0) {
            ASSERT_NE(record->source, nullptr) << command;
            EXPECT_EQ(record->source->id, gate.shared) << command;
        }
        for (int32_t phrase : gate.phrases) {
            const std::u16string said = wide(find(description.strings, phrase)->text);
            const int32_t found = dvk_config_findGateCmdFromResult(config, strings, constraint, ucs2(said));
            ASSERT_GE(found, 1) << command;
            int32_t foundCommand = 0;
            dvk_config_getGateCmdInfo(config, found, &display, &vocabulary, &feature, &foundCommand);
            // Compares the command behind the gate that was found, not its number, since the
            // command is what the phrase has to lead to.
            EXPECT_EQ(foundCommand, command) << "phrase " << phrase;
        }
    }
    dvk_constraints_destroyDynamicTable(&table);
    dvk_config_destroyConfigManager(&config);
    dvk_string_destroyStringTable(&strings);

    // Prompts: each described one is AMR audio of whole frames of the chosen
    // mode that decodes to speech; the others have neither audio nor text.
    dvk_prompt_Table* prompts = dvk_prompt_createPromptTable(kEnglish);
    ASSERT_NE(dvk_prompt_loadPromptTableRange(prompts, 0), nullptr);
    std::set<int32_t> spoken, pauses;
    // Pauses are kept apart because they have audio but no speech, so the loudness check below
    // would fail on them.
    for (const TextEntry& e : description.prompts)
        (e.text == kPauseText ? pauses : spoken).insert(e.id);
    for (int32_t id = 0; id < kPromptCount; ++id) {
        EXPECT_EQ(dvk_prompt_isTts(prompts, id), 0) << id;
        if (!spoken.count(id)) {
            EXPECT_EQ(dvk_prompt_isVocoded(prompts, id), pauses.count(id) ? 1 : 0) << id;
            continue;
        }
        dvk_prompt_Prompt* prompt = dvk_prompt_createPrompt(prompts, id);
        ASSERT_NE(prompt, nullptr) << id;
        const uint32_t length = dvk_prompt_getDataLength(prompt);
        // Whole frames only, so the loop below ends exactly at the end of the data and does not
        // decode a partial frame.
        ASSERT_EQ(length % static_cast<uint32_t>(suite.mode.frameSize), 0u) << id;
        void* decoder = Decoder_Interface_init();
        double energy = 0;
        for (uint32_t at = 0; at < length; at += static_cast<uint32_t>(suite.mode.frameSize)) {
            const uint8_t* frame = dvk_prompt_getData(prompt) + at;
            ASSERT_EQ((frame[0] >> 3) & 0x0F, suite.mode.mode) << id;
            short pcm[160];
            Decoder_Interface_Decode(decoder, frame, pcm, 0);
            for (short s : pcm)
                energy += static_cast<double>(s) * s;
        }
        Decoder_Interface_exit(decoder);
        const double frames = length / static_cast<double>(suite.mode.frameSize);
        // The mean runs over the full prompt, its quiet parts included, so the limit is low. A
        // prompt of length 0 passes the remainder check above but gives 0 / 0 here, and NaN is not
        // greater than 300.
        EXPECT_GT(std::sqrt(energy / (frames * 160)), 300) << "prompt " << id << " is silent";
        dvk_prompt_destroyPrompt(&prompt);
    }
    dvk_prompt_destroyPromptTable(&prompts);

    // Images: the described sizes, a palette of its own each, data and alpha
    // where the drawing has them.
    dvk_image_Table* images = dvk_image_createImageTable(kEnglish);
    ASSERT_NE(dvk_image_loadImageTableRange(images, 0), nullptr);
    for (const ImageEntry& e : description.images) {
        dvk_image_Image* image = dvk_image_createImage(images, e.id);
        ASSERT_NE(image, nullptr) << e.id;
        EXPECT_EQ(dvk_image_getWidth(image), e.width);
        EXPECT_EQ(dvk_image_getHeight(image), e.height);
        // One byte a pixel, an index into the palette: a picture of 48 by 48 has 2304 bytes.
        EXPECT_EQ(dvk_image_getDataLength(image), e.width * e.height);
        // The microphone drawing carries one alpha byte a pixel; for the others the length must be
        // 0.
        EXPECT_EQ(dvk_image_getAlphaLength(image), e.drawing == "microphone" ? e.width * e.height : 0);
        EXPECT_EQ(dvk_image_getPalette(image)[0] >> 24, 0xFFu);
        dvk_image_destroyImage(&image);
    }
    dvk_image_destroyImageTable(&images);
}
