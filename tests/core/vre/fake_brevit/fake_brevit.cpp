/*
 * Imitates the recognition engine's C interface in memory, so that the wrapper can be tested
 * without models or audio. An entry point typically writes its call to a shared log, takes the
 * next scripted answer for its name, and if that is kFakeNormal acts on the engine object. The
 * shared state s_fake holds scripts, log, counters and the contents of model sets, while each
 * BrevitEngine has its own words, classes, constraints and choice list. Words must be made active
 * before a scripted choice may use them; starting recognition drops the old list, and the first
 * reader afterwards builds the new one. Saving and loading go through small text files, so state
 * can pass from one engine to another.
 */
#include "tests/core/vre/fake_brevit/fake_brevit.h"

#include "sdk/common/dvk_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

// A word's id is its position in the engine's table plus kFirstWordId, so entries must never be
// removed or reordered while ids are in use.
struct FakeWord {
    std::u16string surface, spoken;
};

// Deleting clears live and keeps the slot. Callers hold constraints by index, and erasing an entry
// would shift the later ones onto the wrong names.
struct FakeConstraintState {
    std::string name;
    bool live = true;
    std::vector<std::string> transitions;
};

// A stretch of a choice's words that was matched by one class: first is an index into the choice's
// word list and length the number of words from there.
struct FakePart {
    std::string className;
    int32_t first, length;
};

// A scripted choice once turned into word ids. constraint is the engine's index, or -1 when the
// engine has no such constraint; a negative closeness means that the choice has no rating of its
// own and the general scripted confidence applies.
struct FakeListChoice {
    std::vector<VocId> words;
    std::vector<FakePart> parts;
    int32_t constraint;
    bool unparseable;
    int32_t closeness;
};

// Word ids start here, so the third word of an engine has id 0x40000003. Neither 0 nor the end
// mark 0xFFFFFFFF can be taken for one of the first words.
const VocId kFirstWordId = 0x40000001u;

}  // namespace

// The state of one engine. Engines share nothing with each other except s_fake, so an id, index or
// class name that is valid in one need not be valid in another.
struct BrevitEngine {
    int32_t serial = 0;
    BrevitAllocator* allocator = nullptr;
    // Taken from the caller's allocator and given back on destruction, which makes an engine that
    // is never destroyed show up in the caller's own memory count.
    void* block = nullptr;
    std::vector<FakeWord> words;
    // Class name to members, each member a list of word ids. Lookups hand out pointers to the
    // keys, which a std::map keeps in place while other classes are added.
    std::map<std::string, std::vector<std::vector<VocId>>> classes;
    std::vector<FakeConstraintState> constraints;
    bool listening = false, recognizing = false, enrollment = false, adapted = false;
    // Set by any load that put data in, including one that was refused halfway, so that a test can
    // tell a fresh engine from a used one.
    bool loadedAnything = false;
    uint32_t utterances = 0;
    int32_t mode = 0;
    // Guards the list against being built twice: removals made through one call must still hold in
    // the next. StartRecognizing clears it.
    bool listBuilt = false;
    std::vector<FakeListChoice> list;
    // How sure the engine is of the first choice, with -1 for unknown. Callers of
    // PrepareChoiceList see unknown as 0.
    int32_t confidence = 0;
    bool tts = false;
    // What is left of the current synthesis, counted in samples by ProcessTTSPCM and in bytes by
    // ProcessTTS.
    int32_t ttsLeft = 0;
};

namespace {

FakeBrevit s_fake;

// Text as it appears in log lines: in quotes, or the bare word none for a null pointer, so that
// null and empty stay apart. A unit of 0xE9 takes the two-byte branch and becomes C3 A9.
std::string utf8(const uint16_t* text)
{
    if (text == nullptr)
        return "none";
    std::string out = "\"";
    for (; *text != 0; ++text) {
        const uint32_t c = *text;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out + "\"";
}

std::string quoted(const char* text)
{
    return text == nullptr ? "none" : "\"" + std::string(text) + "\"";
}

// Goes through the pointer form and so adds the quotes as well; vocabularyHalf has to take them
// off again.
std::string utf8(const std::u16string& text)
{
    return utf8(reinterpret_cast<const uint16_t*>(text.c_str()));
}

// Prints the arguments in order with a comma and a space between them: the fold writes the
// separator before each argument but the first, so joinArgs(2, 100) gives "2, 100". Tests compare
// whole log lines, so the spacing is part of what they rely on.
template <typename... Args>
std::string joinArgs(const Args&... args)
{
    std::ostringstream out;
    bool first = true;
    ((out << (first ? "" : ", ") << args, first = false), ...);
    return out.str();
}

// The line is stored before the hook runs, so the hook finds its own call at the end of the log.
// It runs inside the entry point and may change s_fake for what follows.
void logCall(const std::string& line)
{
    s_fake.calls.push_back(line);
    if (s_fake.onCall)
        s_fake.onCall(line);
}

EBrevit scripted(const char* name);

// Writes the call down; the scripted answer of its next call.
EBrevit enter(const std::string& line, const char* name)
{
    // Logged first, so that calls which fail by script are in the log too, and so that the hook
    // can still script the answer of this very call.
    logCall(line);
    return scripted(name);
}

// The scripted answer of the entry point's next call.
EBrevit scripted(const char* name)
{
    // No entry and a used-up entry both mean ordinary behaviour. A script of {kFakeNormal,
    // EBrevit_MemoryError} therefore lets the first call work, fails the second, and lets the
    // third work again.
    auto found = s_fake.results.find(name);
    if (found == s_fake.results.end() || found->second.empty())
        return kFakeNormal;
    const EBrevit result = found->second.front();
    found->second.pop_front();
    return result;
}

// Splits at spaces only. Runs of spaces and spaces at either end give no empty words, and a text
// of nothing but spaces gives no words at all.
std::vector<std::u16string> splitWords(const std::u16string& text)
{
    std::vector<std::u16string> out;
    std::u16string word;
    for (char16_t c : text) {
        if (c == u' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

// Finds the word by its written form or adds it. A word already there keeps the spoken form it was
// first given, whatever is passed now.
VocId wordId(BrevitEngine* engine, const std::u16string& surface, const std::u16string& spoken)
{
    for (size_t i = 0; i < engine->words.size(); ++i) {
        if (engine->words[i].surface == surface)
            return kFirstWordId + static_cast<VocId>(i);
    }
    engine->words.push_back({surface, spoken});
    return kFirstWordId + static_cast<VocId>(engine->words.size() - 1);
}

const FakeWord* findWord(BrevitEngine* engine, VocId id)
{
    // The lower bound is tested first because ids are unsigned: a smaller id would wrap round in
    // the subtraction. Null covers the end mark and ids the engine has not given out.
    if (id < kFirstWordId || id - kFirstWordId >= engine->words.size())
        return nullptr;
    // The pointer goes into a vector and holds only until the next word is added.
    return &engine->words[id - kFirstWordId];
}

// The written forms joined by single spaces, with ? for an id the engine does not know, so that a
// bad id can be logged before the entry point refuses it.
std::u16string wordsText(BrevitEngine* engine, const VocId* ids, int32_t count)
{
    std::u16string text;
    for (int32_t i = 0; i < count; ++i) {
        const FakeWord* word = findWord(engine, ids[i]);
        if (!text.empty())
            text += u" ";
        text += word != nullptr ? word->surface : u"?";
    }
    return text;
}

// Skips deleted constraints, so a name may be used again after deletion and then has a new index.
// Answers -1 when there is none.
int32_t findConstraint(BrevitEngine* engine, const std::string& name)
{
    for (size_t i = 0; i < engine->constraints.size(); ++i) {
        if (engine->constraints[i].live && engine->constraints[i].name == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool validConstraint(BrevitEngine* engine, int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(engine->constraints.size()) &&
           engine->constraints[static_cast<size_t>(index)].live;
}

// The start and end of a constraint are classes the engine always has. They are not in the class
// map, so the entry points that look classes up by name ask here as well.
bool isBoundary(const std::string& name)
{
    return name == "_CONSTRAINT_CLASS_START" || name == "_CONSTRAINT_CLASS_END";
}

int32_t activate(BrevitEngine* engine, const std::vector<std::u16string>& words, const std::u16string& spoken,
                 int32_t capacity, VocId* ids, int32_t* count)
{
    *count = 0;
    // Tested before any word is added, so a buffer that is too small leaves the word table as it
    // was and the count at 0.
    if (static_cast<int32_t>(words.size()) > capacity)
        return EBrevit_BufferTooSmall;
    for (const std::u16string& word : words)
        ids[(*count)++] = wordId(engine, word, spoken.empty() ? word : spoken);
    // A text without words is an answer of its own and not a success with a count of 0.
    return words.empty() ? EBrevit_WordNotAdded : EBrevit_OK;
}

// The confidence in the first choice is judged by its nearest rival: the second choice's closeness
// where it has one, otherwise the general scripted value, which also serves a list of one.
int32_t runnerUpConfidence(const BrevitEngine* engine)
{
    return engine->list.size() > 1 && engine->list[1].closeness >= 0 ? engine->list[1].closeness : s_fake.confidence;
}

// The scripted choices as word ids; every word must be active already.
void buildList(BrevitEngine* engine)
{
    if (engine->listBuilt)
        return;
    engine->listBuilt = true;
    engine->list.clear();
    for (const FakeChoice& choice : s_fake.choices) {
        FakeListChoice made;
        made.unparseable = choice.unparseable;
        made.closeness = choice.closeness;
        made.constraint = findConstraint(engine, choice.constraint);
        // A mistake in the test's script is reported and building goes on, so a single run shows
        // all of them.
        if (made.constraint < 0)
            ADD_FAILURE() << "a choice of constraint " << choice.constraint << " the engine does not have";
        for (const FakeRun& run : choice.runs) {
            if (engine->classes.count(run.className) == 0)
                ADD_FAILURE() << "a choice of class " << run.className << " the engine does not have";
            // A part starts where the words collected so far end. Runs of "call" and "Ann Lee"
            // give the parts (0, 1) and (1, 2) over three words.
            FakePart part{run.className, static_cast<int32_t>(made.words.size()), 0};
            for (const std::u16string& word : splitWords(run.text)) {
                // Has to come before wordId, which would quietly add a missing word and so hide
                // that the wrapper never made it active.
                const auto found = std::find_if(engine->words.begin(), engine->words.end(),
                                                [&](const FakeWord& w) { return w.surface == word; });
                if (found == engine->words.end())
                    ADD_FAILURE() << "choice word " << utf8(word) << " was never made active";
                made.words.push_back(wordId(engine, word, word));
                ++part.length;
            }
            made.parts.push_back(part);
        }
        // A test can overrule where the parts lie without changing the words, for bounds that the
        // runs alone would not give.
        for (size_t p = 0; p < choice.groups.size() && p < made.parts.size(); ++p) {
            made.parts[p].first = choice.groups[p].first;
            made.parts[p].length = choice.groups[p].second;
        }
        engine->list.push_back(made);
    }
    engine->confidence = runnerUpConfidence(engine);
}

// Removes a choice, keeping the confidence as the engine does.
void removeChoice(BrevitEngine* engine, int32_t choice)
{
    // Later choices move down by one. Removing the first leaves the confidence unknown, and it
    // stays so through further removals. Otherwise a single survivor is rated 100, and losing the
    // second choice rates the list by the new second. With closeness 40 and 70 behind the first
    // choice, removing choice 1 twice takes the confidence from 40 to 70 to 100.
    engine->list.erase(engine->list.begin() + choice);
    if (choice == 0)
        engine->confidence = -1;
    else if (engine->confidence >= 0 && engine->list.size() == 1)
        engine->confidence = 100;
    else if (engine->confidence >= 0 && choice == 1)
        engine->confidence = runnerUpConfidence(engine);
}

bool writeFile(const char* name, const std::string& content)
{
    dvk_file_Stream* stream = dvk_file_fopen(name, DVK_OEM_FILE_MODE_WRITE);
    if (stream == nullptr)
        return false;
    const bool written = dvk_file_fwrite(content.data(), 1, static_cast<long>(content.size()), stream) ==
                         static_cast<long>(content.size());
    // The close comes first in the condition so that it happens even after a short write; either
    // failure makes the whole write fail.
    return dvk_file_fclose(&stream) == 0 && written;
}

std::string readFile(const char* name)
{
    std::string content;
    dvk_file_Stream* stream = dvk_file_fopen(name, DVK_OEM_FILE_MODE_READ);
    // A file that cannot be opened reads as empty, the same as one with nothing in it.
    if (stream == nullptr)
        return content;
    char buffer[256];
    long n;
    while ((n = dvk_file_fread(buffer, 1, sizeof buffer, stream)) > 0)
        content.append(buffer, static_cast<size_t>(n));
    dvk_file_fclose(&stream);
    return content;
}

// The vocabulary half: "class\tword word\n" per member; the models half
// the adaptation mark.
std::string vocabularyHalf(BrevitEngine* engine)
{
    std::string out = "fake vocabulary\n";
    for (const auto& [name, members] : engine->classes) {
        // Classes that belong to the model set are left out because every new engine gets them
        // from there; loading them from the file as well would double their members.
        if (s_fake.modelClasses.count(name) != 0)
            continue;
        for (const auto& member : members) {
            // The quotes are cut off, so a member of two words becomes a line such as "names\tAnn
            // Lee". A class without members writes no line and is therefore not brought back by a
            // load.
            std::string words = utf8(wordsText(engine, member.data(), static_cast<int32_t>(member.size())));
            out += name + "\t" + words.substr(1, words.size() - 2) + "\n";
        }
    }
    // The user's constraints go with the words, as in the engine's own
    // vocabulary half: a line of its own, after a tab no class name has.
    for (const FakeConstraintState& constraint : engine->constraints) {
        if (!constraint.live || std::find(s_fake.modelConstraints.begin(), s_fake.modelConstraints.end(),
                                          constraint.name) != s_fake.modelConstraints.end())
            continue;
        out += "\t" + constraint.name;
        for (const std::string& transition : constraint.transitions)
            out += "\t" + transition;
        out += "\n";
    }
    return out;
}

// Reads what vocabularyHalf wrote. Members are added to those the engine already has, while a
// constraint found by name has its transitions replaced, so loading does not make a second
// constraint of the same name.
void loadVocabulary(BrevitEngine* engine, const std::string& content)
{
    std::istringstream in(content);
    std::string line;
    // The first line is the heading and carries no data.
    std::getline(in, line);
    while (std::getline(in, line)) {
        // A leading tab marks a constraint: the first field is its name and the remaining ones are
        // its transitions, already in their logged form.
        if (!line.empty() && line[0] == '\t') {
            std::vector<std::string> fields;
            std::istringstream parts(line.substr(1));
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            if (fields.empty())
                continue;
            const std::string name = fields.front();
            fields.erase(fields.begin());
            const int32_t index = findConstraint(engine, name);
            if (index >= 0)
                engine->constraints[static_cast<size_t>(index)].transitions = fields;
            else
                engine->constraints.push_back({name, true, fields});
            continue;
        }
        const size_t tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const std::string text = line.substr(tab + 1);
        std::vector<VocId> ids;
        // Words are made active as they are read, so the ids belong to the loading engine and may
        // differ from those of the engine that saved.
        for (const std::u16string& word : splitWords(std::u16string(text.begin(), text.end())))
            ids.push_back(wordId(engine, word, word));
        engine->classes[name].push_back(ids);
    }
}

}  // namespace

FakeBrevit& fakeBrevit()
{
    return s_fake;
}

void resetFakeBrevit()
{
    // Everything goes back to the defaults: scripts, hook, log, model sets and counters. Engines
    // still alive are not destroyed by this and later lower a live count that already starts from
    // 0, so destroy them first.
    s_fake = FakeBrevit{};
}

std::vector<std::u16string> fakeBrevitMembers(BrevitEngine* engine, const std::string& className)
{
    std::vector<std::u16string> out;
    for (const auto& member : engine->classes[className])
        out.push_back(wordsText(engine, member.data(), static_cast<int32_t>(member.size())));
    return out;
}

bool fakeBrevitHasClass(BrevitEngine* engine, const std::string& className)
{
    return engine->classes.count(className) != 0;
}

// An unknown constraint and one without transitions both give an empty list;
// fakeBrevitHasConstraint tells them apart.
std::vector<std::string> fakeBrevitTransitions(BrevitEngine* engine, const std::string& constraint)
{
    const int32_t index = findConstraint(engine, constraint);
    return index < 0 ? std::vector<std::string>{} : engine->constraints[static_cast<size_t>(index)].transitions;
}

bool fakeBrevitHasConstraint(BrevitEngine* engine, const std::string& constraint)
{
    return findConstraint(engine, constraint) >= 0;
}

int32_t fakeBrevitSerial(BrevitEngine* engine)
{
    return engine->serial;
}

bool fakeBrevitLoadedAnything(BrevitEngine* engine)
{
    return engine->loadedAnything;
}

bool fakeBrevitListening(BrevitEngine* engine)
{
    return engine->listening;
}

// Takes the log lines from index from onwards that begin with one of the prefixes; an empty list
// takes all lines. "StartTTS" matches both StartTTSFromIds and StartTTSFromTextU, so a prefix
// should be as long as the test needs it to be.
std::vector<std::string> fakeBrevitCalls(size_t from, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> out;
    for (size_t i = from; i < s_fake.calls.size(); ++i) {
        const std::string& line = s_fake.calls[i];
        bool wanted = prefixes.empty();
        for (const std::string& prefix : prefixes)
            wanted = wanted || line.rfind(prefix, 0) == 0;
        if (wanted)
            out.push_back(line);
    }
    return out;
}

// ---- Engine object and model sets ----------------------------------------------------

EBrevit Brevit_GetNumberStoredModelSets(BrevitAllocator*, int32_t* count)
{
    const EBrevit r = enter("GetNumberStoredModelSets", "GetNumberStoredModelSets");
    // A scripted failure leaves the count unwritten, so a caller has to look at the result first.
    if (r != kFakeNormal)
        return r;
    *count = static_cast<int32_t>(s_fake.storedSets.size());
    return EBrevit_OK;
}

EBrevit Brevit_GetNthStoredModelSet(int32_t index, BrevitAllocator*, int32_t languageSize, char* language,
                                    uint32_t* propertyWord1, uint32_t* propertyWord2)
{
    logCall("GetNthStoredModelSet(" + std::to_string(index) + ")");
    if (index < 0 || index >= static_cast<int32_t>(s_fake.storedSets.size()))
        return EBrevit_BadArgument;
    const FakeStoredModelSet& set = s_fake.storedSets[static_cast<size_t>(index)];
    // strncpy fills the rest of the buffer with zeros but adds no terminator when the name takes
    // up the whole size, so a four-letter language needs a size of at least 5.
    std::strncpy(language, set.language.c_str(), static_cast<size_t>(languageSize));
    *propertyWord1 = set.capabilities;
    *propertyWord2 = set.kindWord;
    return EBrevit_OK;
}

EBrevit Brevit_GetBinFileModelSetInfo(const char* path, BrevitAllocator*, int32_t* majorVersion,
                                      int32_t* secondMinorVersion, int32_t languageSize, char* language,
                                      uint32_t* propertyWord1, uint32_t* propertyWord2, int32_t* synthesisEncoding,
                                      int32_t* sampleRate)
{
    const EBrevit r =
        enter("GetBinFileModelSetInfo(" + quoted(path) + ", " + std::to_string(languageSize) + ")",
              "GetBinFileModelSetInfo");
    if (r != kFakeNormal)
        return r;
    const auto found = s_fake.modelSets.find(path);
    // Works from the described sets and never opens the file. An unknown path and an unreadable
    // set answer alike.
    if (found == s_fake.modelSets.end() || !found->second.readable)
        return EBrevit_BadArgument;
    *majorVersion = 1;
    *secondMinorVersion = 0;
    std::strncpy(language, found->second.language.c_str(), static_cast<size_t>(languageSize));
    *propertyWord1 = found->second.capabilities;
    *propertyWord2 = found->second.kindWord;
    *synthesisEncoding = s_fake.ttsEncoding;
    *sampleRate = found->second.sampleRate;
    return EBrevit_OK;
}

EBrevit Brevit_CreateFromBinFile(const char* path, BrevitAllocator* allocator, BrevitEngine** engine)
{
    const EBrevit r = enter("CreateFromBinFile(" + quoted(path) + ")", "CreateFromBinFile");
    if (r != kFakeNormal)
        return r;
    // A path without a described model set fails before anything is allocated or counted.
    if (s_fake.modelSets.count(path) == 0)
        return EBrevit_EngineError;
    // The engine's own memory comes from the caller's allocator.
    void* block = allocator->alloc(allocator, 64);
    // The block is taken ahead of the engine object, so a caller's allocator that runs dry leaves
    // no object, no serial used and no live engine.
    if (block == nullptr)
        return EBrevit_MemoryError;
    auto* made = new BrevitEngine;
    // Serials start at 1 and are used up by successful creations only. They are not given again
    // after a destruction, so a replaced engine is recognised by its number.
    made->serial = ++s_fake.created;
    made->allocator = allocator;
    made->block = block;
    // Model classes come with their words already active, as if the engine had been trained with
    // them: a choice may use these words without the wrapper activating them.
    for (const auto& [name, members] : s_fake.modelClasses) {
        auto& memberIds = made->classes[name];
        for (const std::u16string& member : members) {
            std::vector<VocId> ids;
            for (const std::u16string& word : splitWords(member))
                ids.push_back(wordId(made, word, word));
            memberIds.push_back(ids);
        }
    }
    for (const std::string& name : s_fake.modelConstraints)
        made->constraints.push_back({name, true, {}});
    ++s_fake.live;
    *engine = made;
    return EBrevit_OK;
}

EBrevit Brevit_Destroy(BrevitEngine* engine, BrevitAllocator** allocatorOut)
{
    logCall("Destroy");
    if (engine == nullptr)
        return EBrevit_EngineError;
    // The engine gives its block back to the allocator it was created with. The allocator itself
    // stays the caller's and is handed back through allocatorOut, read before the object is
    // deleted.
    engine->allocator->free(engine->allocator, engine->block);
    if (allocatorOut != nullptr)
        *allocatorOut = engine->allocator;
    delete engine;
    --s_fake.live;
    return EBrevit_OK;
}

EBrevit Brevit_ReleaseUnusedMemory(BrevitEngine*, int32_t level)
{
    const EBrevit r = enter("ReleaseUnusedMemory(" + std::to_string(level) + ")", "ReleaseUnusedMemory");
    return r != kFakeNormal ? r : EBrevit_OK;
}

// ---- Storage ---------------------------------------------------------------------------

EBrevit Brevit_SaveToStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB)
{
    // A null path leaves that half out. The models half is written first, so if the vocabulary
    // half fails the new models file is already in place.
    const EBrevit r = enter("SaveToStoragePair(" + joinArgs(quoted(pathA), quoted(pathB)) + ")", "SaveToStoragePair");
    if (r != kFakeNormal)
        return r;
    if (pathA != nullptr && !writeFile(pathA, std::string("fake models\n") + (engine->adapted ? "adapted\n" : "")))
        return EBrevit_StorageWriteError;
    if (pathB != nullptr && !writeFile(pathB, vocabularyHalf(engine)))
        return EBrevit_StorageWriteError;
    return EBrevit_OK;
}

EBrevit Brevit_LoadFromStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB)
{
    const EBrevit r =
        enter("LoadFromStoragePair(" + joinArgs(quoted(pathA), quoted(pathB)) + ")", "LoadFromStoragePair");
    // Refused data is the one scripted failure with an effect: the engine is marked as loaded and
    // adapted. A wrapper that went on using it, instead of making a new one, would be caught by
    // fakeBrevitLoadedAnything.
    if (r == EBrevit_StoredDataError) {
        // Part of the data is in before the reader stops.
        engine->loadedAnything = true;
        engine->adapted = true;
        return r;
    }
    if (r != kFakeNormal)
        return r;
    if (pathA != nullptr) {
        // The mark from the file replaces the engine's own state, so loading a half without it
        // turns adaptation off.
        engine->adapted = readFile(pathA).find("adapted") != std::string::npos;
        engine->loadedAnything = true;
    }
    if (pathB != nullptr) {
        loadVocabulary(engine, readFile(pathB));
        engine->loadedAnything = true;
    }
    return EBrevit_OK;
}

// ---- Constraints and classes -------------------------------------------------------------

EBrevit Brevit_FindConstraint(BrevitEngine* engine, const char* name, int32_t* index)
{
    // The script is read before the logging because the line also carries the index found. The
    // index is written even when the scripted answer is a failure.
    const EBrevit r = scripted("FindConstraint");
    *index = findConstraint(engine, name);
    logCall("FindConstraint(" + quoted(name) + ") " + std::to_string(*index));
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_CreateEmptyClassPairConstraint(BrevitEngine* engine, const char* name, int32_t classCapacity,
                                              int32_t transitionCapacity, int32_t option, int32_t* index)
{
    const EBrevit r = enter("CreateEmptyClassPairConstraint(" +
            joinArgs(quoted(name), classCapacity, transitionCapacity, option) + ")", "CreateEmptyClassPairConstraint");
    if (r != kFakeNormal)
        return r;
    // A name has 1 to 19 characters and must not be in use by a live constraint. Capacities may be
    // 0 but not negative.
    if (name == nullptr || name[0] == 0 || std::strlen(name) > 19 || findConstraint(engine, name) >= 0 ||
        classCapacity < 0 || transitionCapacity < 0)
        return EBrevit_BadArgument;
    // Added at the end even if deleted slots are there, so an old index never comes to mean a new
    // constraint.
    engine->constraints.push_back({name, true, {}});
    *index = static_cast<int32_t>(engine->constraints.size() - 1);
    return EBrevit_OK;
}

EBrevit Brevit_AddClassPairTransition(BrevitEngine* engine, int32_t index, const char* fromClass,
                                      const char* toClass, int32_t weight, int32_t* transitionId)
{
    logCall("AddClassPairTransition(" + joinArgs(index, quoted(fromClass), quoted(toClass), weight) + ")");
    *transitionId = 0;
    const EBrevit r = scripted("AddClassPairTransition");
    // A refusal is success with an id of 0. Real ids start at 1, so a caller has to check the id
    // as well as the result to know that the transition went in.
    if (r == kFakeRefuse)
        return EBrevit_OK;
    if (r != kFakeNormal)
        return r;
    const auto resolves = [&](const char* name) {
        return isBoundary(name) || engine->classes.count(name) != 0;
    };
    // Both ends must be known classes or boundaries, the weight at most 255, and the direction
    // must make sense: nothing leads out of the end and nothing into the start.
    if (!validConstraint(engine, index) || !resolves(fromClass) || !resolves(toClass) || weight > 255 ||
        std::string(fromClass) == "_CONSTRAINT_CLASS_END" || std::string(toClass) == "_CONSTRAINT_CLASS_START")
        return EBrevit_BadArgument;
    auto& transitions = engine->constraints[static_cast<size_t>(index)].transitions;
    transitions.push_back(std::string(fromClass) + " -> " + toClass + " " + std::to_string(weight));
    *transitionId = static_cast<int32_t>(transitions.size());
    return EBrevit_OK;
}

EBrevit Brevit_DeleteConstraint(BrevitEngine* engine, int32_t index)
{
    const EBrevit r = enter("DeleteConstraint(" + std::to_string(index) + ")", "DeleteConstraint");
    if (r != kFakeNormal)
        return r;
    if (!validConstraint(engine, index))
        return EBrevit_BadArgument;
    // Marked instead of erased, which keeps the other constraints' indexes valid.
    engine->constraints[static_cast<size_t>(index)].live = false;
    return EBrevit_OK;
}

EBrevit Brevit_DeleteAllConstraints(BrevitEngine* engine)
{
    const EBrevit r = enter("DeleteAllConstraints", "DeleteAllConstraints");
    if (r != kFakeNormal)
        return r;
    for (FakeConstraintState& constraint : engine->constraints)
        constraint.live = false;
    return EBrevit_OK;
}

EBrevit Brevit_AddClass(BrevitEngine* engine, const char* name, int32_t sizeHint1, int32_t sizeHint2,
                        int32_t option1, int32_t option2, int32_t kind, int32_t* classId)
{
    logCall("AddClass(" + joinArgs(quoted(name), sizeHint1, sizeHint2, option1, option2, kind) + ")");
    *classId = 0;
    const EBrevit r = scripted("AddClass");
    // As with transitions, success with a class id of 0 means that the class was not added.
    if (r == kFakeRefuse)
        return EBrevit_OK;
    if (r != kFakeNormal)
        return r;
    // Boundary names and names already taken are refused, so a caller must ask ClassExists or
    // remember what it has added.
    if (isBoundary(name) || engine->classes.count(name) != 0 || sizeHint2 < 0)
        return EBrevit_BadArgument;
    engine->classes[name];
    *classId = static_cast<int32_t>(engine->classes.size());
    return EBrevit_OK;
}

EBrevit Brevit_ClassExists(BrevitEngine* engine, const char* name, int32_t* exists)
{
    // Script first, then the answer, then the log line with the answer in it. The out value is set
    // whatever the script says.
    const EBrevit r = scripted("ClassExists");
    *exists = isBoundary(name) || engine->classes.count(name) != 0;
    logCall("ClassExists(" + quoted(name) + ") " + std::to_string(*exists));
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_ClassGetNumMembers(BrevitEngine* engine, const char* name, int32_t* count)
{
    const EBrevit r = scripted("ClassGetNumMembers");
    const auto found = engine->classes.find(name);
    *count = found == engine->classes.end() ? 0 : static_cast<int32_t>(found->second.size());
    logCall("ClassGetNumMembers(" + quoted(name) + ") " + std::to_string(*count));
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_AddClassMemberFromIds(BrevitEngine* engine, const char* className, int32_t wordCount,
                                     const VocId* wordIds, int32_t weight, int32_t flag, int32_t* memberId)
{
    logCall("AddClassMemberFromIds(" +
            joinArgs(quoted(className), utf8(wordsText(engine, wordIds, wordCount)), weight, flag) + ")");
    *memberId = 0;
    const EBrevit r = scripted("AddClassMemberFromIds");
    if (r == kFakeRefuse)
        return EBrevit_OK;
    if (r != kFakeNormal)
        return r;
    const auto found = engine->classes.find(className);
    // A member has 1 to 1024 words, and its class must have been added before.
    if (found == engine->classes.end() || wordCount < 1 || wordCount > 1024)
        return EBrevit_BadArgument;
    // All ids are checked before the member is stored, so one bad id leaves the class unchanged.
    // The end mark is among the ids refused here.
    for (int32_t i = 0; i < wordCount; ++i) {
        if (findWord(engine, wordIds[i]) == nullptr)
            return EBrevit_BadArgument;
    }
    found->second.emplace_back(wordIds, wordIds + wordCount);
    *memberId = static_cast<int32_t>(found->second.size());
    return EBrevit_OK;
}

EBrevit Brevit_RemoveClassMembers(BrevitEngine* engine, const char* className, int32_t* count)
{
    const EBrevit r = enter("RemoveClassMembers(" + quoted(className) + ")", "RemoveClassMembers");
    if (r != kFakeNormal)
        return r;
    auto& members = engine->classes[className];
    *count = static_cast<int32_t>(members.size());
    // The members go and the class stays, so constraints that name it still resolve. The count
    // tells how many there were.
    members.clear();
    return EBrevit_OK;
}

EBrevit Brevit_FindBestParse(BrevitEngine* engine, int32_t constraintCount, const int32_t*, int32_t wordCount,
                             const VocId* wordIds, int32_t* bestIndex, uint32_t* classIds, int32_t* cost)
{
    const EBrevit r =
        enter("FindBestParse(" + joinArgs(constraintCount, utf8(wordsText(engine, wordIds, wordCount))) + ")",
              "FindBestParse");
    if (r != kFakeNormal)
        return r;
    *bestIndex = -1;
    *cost = 0;
    // Stands in for a parser: the words are compared with the current choices, and the first exact
    // match gives its constraint. The list is not built here, so it must have been read before,
    // and the constraints passed in are not looked at beyond logging their count.
    for (const FakeListChoice& choice : engine->list) {
        if (static_cast<int32_t>(choice.words.size()) == wordCount &&
            std::equal(choice.words.begin(), choice.words.end(), wordIds)) {
            *bestIndex = choice.constraint;
            break;
        }
    }
    for (int32_t i = 0; i < wordCount; ++i)
        classIds[i] = 0;
    // Words that match no choice answer an engine error with an index of -1, which is how a caller
    // sees text that nothing parses.
    return *bestIndex >= 0 ? EBrevit_OK : EBrevit_EngineError;
}

// ---- Audio input and recognition -------------------------------------------------------

EBrevit Brevit_StartListening(BrevitEngine* engine, uint32_t* utteranceId)
{
    const EBrevit r = enter("StartListening", "StartListening");
    if (r != kFakeNormal)
        return r;
    // Ids count from 0 for each engine and grow with every start that succeeds; a scripted failure
    // uses none up.
    engine->listening = true;
    *utteranceId = engine->utterances++;
    return EBrevit_OK;
}

EBrevit Brevit_StopListening(BrevitEngine* engine)
{
    const EBrevit r = enter("StopListening", "StopListening");
    if (r != kFakeNormal)
        return r;
    engine->listening = false;
    return EBrevit_OK;
}

EBrevit Brevit_PutWaveSamples(BrevitEngine* engine, const int16_t*, int32_t count, int32_t* status)
{
    const EBrevit r = enter("PutWaveSamples(" + std::to_string(count) + ")", "PutWaveSamples");
    if (r != kFakeNormal)
        return r;
    *status = 0;
    // Status 2 tells that nobody is listening. Scripted statuses are used up only while listening,
    // and 0 follows once they are gone.
    if (!engine->listening) {
        *status = 2;
    } else if (!s_fake.sampleStatuses.empty()) {
        *status = s_fake.sampleStatuses.front();
        s_fake.sampleStatuses.pop_front();
    }
    return EBrevit_OK;
}

EBrevit Brevit_ClearFeatureQueueStats(BrevitEngine*)
{
    const EBrevit r = enter("ClearFeatureQueueStats", "ClearFeatureQueueStats");
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_StartRecognizing(BrevitEngine* engine, uint32_t utteranceId, int32_t mode, int32_t leftContextCount,
                                const VocId* leftContextIds, int32_t constraintCount, const int32_t* constraintIndices)
{
    std::ostringstream left;
    // The first context id is logged in hex, with 0x0 for a null pointer; the remaining ids do not
    // show in the log.
    left << std::hex << std::uppercase << "0x" << (leftContextIds != nullptr ? leftContextIds[0] : 0);
    const EBrevit r =
        enter("StartRecognizing(" +
                  joinArgs(utteranceId, mode, leftContextCount, left.str(), constraintCount) + ")",
              "StartRecognizing");
    if (r != kFakeNormal)
        return r;
    // Mode 0 is refused, and so is a count of constraints without a list. Below, each index has to
    // name a live constraint, which catches a caller that kept one past its deletion.
    if (mode == 0 || (constraintCount > 0 && constraintIndices == nullptr))
        return EBrevit_BadArgument;
    for (int32_t i = 0; i < constraintCount; ++i) {
        if (!validConstraint(engine, constraintIndices[i]))
            return EBrevit_BadArgument;
    }
    // Mode 8 and an open enrollment session go together: the mode without the session is a wrong
    // state, and so is any other mode while the session is open.
    if ((mode == 8) != engine->enrollment)
        return EBrevit_WrongState;
    engine->mode = mode;
    engine->recognizing = true;
    // The next reader builds a new list from the choices scripted at that time, so removals from
    // the previous utterance do not carry over.
    engine->listBuilt = false;
    return EBrevit_OK;
}

EBrevit Brevit_ProcessFrame(BrevitEngine* engine, int32_t* status)
{
    const EBrevit r = enter("ProcessFrame", "ProcessFrame");
    if (r != kFakeNormal)
        return r;
    if (!engine->recognizing) {
        *status = 0;
        return EBrevit_WrongState;
    }
    *status = 0;
    // One scripted status per frame, in order, and 0 when none is left.
    if (!s_fake.frameStatuses.empty()) {
        *status = s_fake.frameStatuses.front();
        s_fake.frameStatuses.pop_front();
    }
    return EBrevit_OK;
}

EBrevit Brevit_StopRecognizing(BrevitEngine* engine, int32_t reject)
{
    logCall("StopRecognizing(" + std::to_string(reject) + ")");
    // Happens before the scripted answer is taken, so the engine has stopped even when the call
    // reports a failure.
    engine->recognizing = false;
    const EBrevit r = scripted("StopRecognizing");
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_PrecomputeStartRecognizing(BrevitEngine*)
{
    const EBrevit r = enter("PrecomputeStartRecognizing", "PrecomputeStartRecognizing");
    return r != kFakeNormal ? r : EBrevit_OK;
}

// ---- Choice lists ---------------------------------------------------------------------------

EBrevit Brevit_PrepareChoiceList(BrevitEngine* engine, int32_t* count, int32_t* confidence)
{
    const EBrevit r = enter("PrepareChoiceList", "PrepareChoiceList");
    if (r != kFakeNormal)
        return r;
    // There is no list until recognition has been stopped; the wrapper must call StopRecognizing
    // first.
    if (engine->recognizing)
        return EBrevit_NoResult;
    // These two modes give success with no choices. The confidence is left unwritten, so a caller
    // must look at the count before using it.
    if (engine->mode == 6 || engine->mode == 8) {
        *count = 0;
        return EBrevit_OK;
    }
    buildList(engine);
    *count = static_cast<int32_t>(engine->list.size());
    // The engine's unknown, -1, is reported as 0, which a caller cannot tell from a real rating of
    // 0.
    if (confidence != nullptr)
        *confidence = std::max(engine->confidence, 0);
    return EBrevit_OK;
}

namespace {

EBrevit choiceWords(BrevitEngine* engine, int32_t choice, int32_t maxWords, VocId* wordIds, int32_t* count)
{
    buildList(engine);
    *count = 0;
    // The end mark is written first, so a failed read leaves an empty list of ids and a count of
    // 0. The buffer must have room for at least one id.
    wordIds[0] = 0xFFFFFFFFu;
    if (choice < 0 || choice >= static_cast<int32_t>(engine->list.size()))
        return EBrevit_NoResult;
    const auto& words = engine->list[static_cast<size_t>(choice)].words;
    // One place is kept for the end mark: three words need maxWords of 4, and 3 is too small.
    if (static_cast<int32_t>(words.size()) >= maxWords)
        return EBrevit_BufferTooSmall;
    std::copy(words.begin(), words.end(), wordIds);
    wordIds[words.size()] = 0xFFFFFFFFu;
    *count = static_cast<int32_t>(words.size());
    return EBrevit_OK;
}

}  // namespace

EBrevit Brevit_GetChoice(BrevitEngine* engine, int32_t choice, int32_t maxWords, VocId* wordIds, int32_t* count)
{
    const EBrevit r = enter("GetChoice(" + std::to_string(choice) + ")", "GetChoice");
    if (r != kFakeNormal)
        return r;
    return choiceWords(engine, choice, maxWords, wordIds, count);
}

// Read only by the recogniser's debug log of its choices: not a call the
// tests script or count.
EBrevit Brevit_GetChoiceAndScore(BrevitEngine* engine, int32_t choice, int32_t maxWords, int32_t,
                                 VocId* wordIds, int32_t* count, int32_t* score, int32_t* nonAcousticScore)
{
    // Calls choiceWords directly, past the log and the scripts, so switching debug output on or
    // off does not change what the tests count.
    const EBrevit read = choiceWords(engine, choice, maxWords, wordIds, count);
    if (read != EBrevit_OK)
        return read;
    *score = 100 * choice;
    if (nonAcousticScore != nullptr)
        *nonAcousticScore = 0;
    return EBrevit_OK;
}

EBrevit Brevit_GetChoiceAndScoreExtended(BrevitEngine* engine, int32_t choice, int32_t maxWords, int32_t maxExtra,
                                         int32_t, VocId* wordIds, int32_t* count, int32_t* score,
                                         int32_t* nonAcousticScore, const char** classNames,
                                         int32_t* partFirstWords, int32_t* partLengths, int32_t* partCount,
                                         int32_t* constraintIndex, int32_t* zeroArray1, int32_t* zeroArray2,
                                         int32_t* extraArray1, int32_t* extraArray2)
{
    const EBrevit r = enter("GetChoiceAndScoreExtended(" + joinArgs(choice, maxWords, maxExtra) + ")",
                            "GetChoiceAndScoreExtended");
    if (r != kFakeNormal)
        return r;
    // Set before the words are read, so after a failed read the caller finds -1 and not an index
    // from an earlier choice.
    if (constraintIndex != nullptr)
        *constraintIndex = -1;
    const EBrevit read = choiceWords(engine, choice, maxWords, wordIds, count);
    if (read != EBrevit_OK)
        return read;
    const FakeListChoice& made = engine->list[static_cast<size_t>(choice)];
    *score = 100 * choice;
    if (nonAcousticScore != nullptr)
        *nonAcousticScore = 0;
    if (constraintIndex != nullptr)
        *constraintIndex = made.constraint;
    for (int32_t i = 0; i < maxExtra; ++i)
        extraArray1[i] = extraArray2[i] = -1;
    // The whole length of the part arrays is reset, not just the parts in use, so the arrays must
    // hold maxWords entries. Unused entries read as a null name and -1.
    for (int32_t i = 0; i < maxWords; ++i) {
        classNames[i] = nullptr;
        partFirstWords[i] = partLengths[i] = -1;
    }
    *partCount = static_cast<int32_t>(made.parts.size());
    for (size_t p = 0; p < made.parts.size(); ++p) {
        // The engine's own class record names the class, not the script.
        classNames[p] = engine->classes.find(made.parts[p].className)->first.c_str();
        partFirstWords[p] = made.parts[p].first;
        partLengths[p] = made.parts[p].length;
        zeroArray1[p] = zeroArray2[p] = 0;
    }
    return EBrevit_OK;
}

EBrevit Brevit_DiscardChoice(BrevitEngine* engine, int32_t choice)
{
    const EBrevit r = enter("DiscardChoice(" + std::to_string(choice) + ")", "DiscardChoice");
    if (r != kFakeNormal)
        return r;
    buildList(engine);
    if (choice < 0 || choice >= static_cast<int32_t>(engine->list.size()))
        return EBrevit_BadArgument;
    // The choices behind the removed one move up, so a caller going through the list must look at
    // the same index again.
    removeChoice(engine, choice);
    return EBrevit_OK;
}

EBrevit Brevit_ParseChoiceWords(BrevitEngine* engine, int32_t choice, const char* ruleName, int32_t firstWord,
                                int32_t wordCount, int32_t* changed)
{
    const EBrevit r =
        enter("ParseChoiceWords(" + joinArgs(choice, quoted(ruleName), firstWord, wordCount) + ")",
              "ParseChoiceWords");
    if (r != kFakeNormal)
        return r;
    *changed = 0;
    buildList(engine);
    // A choice that does not parse is taken out and reported as changed; the same index then names
    // the next choice, or none.
    if (choice >= 0 && choice < static_cast<int32_t>(engine->list.size()) &&
        engine->list[static_cast<size_t>(choice)].unparseable) {
        removeChoice(engine, choice);
        *changed = 1;
    } else if (s_fake.parseChanges > 0) {
        // Reports a change without touching the list, a set number of times. A caller that repeats
        // until nothing changes goes round once for each and then stops.
        --s_fake.parseChanges;
        *changed = 1;
    }
    return EBrevit_OK;
}

EBrevit Brevit_RerecognizeChoiceList(BrevitEngine* engine, int32_t maxChoices)
{
    const EBrevit r = enter("RerecognizeChoiceList(" + std::to_string(maxChoices) + ")", "RerecognizeChoiceList");
    if (r != kFakeNormal)
        return r;
    // The engine rates the list afresh from its first two choices, even
    // when its confidence was unknown.
    if (engine->list.size() > 1)
        engine->confidence = runnerUpConfidence(engine);
    return EBrevit_OK;
}

EBrevit Brevit_GrammarClear(BrevitEngine*)
{
    const EBrevit r = enter("GrammarClear", "GrammarClear");
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_GrammarAddNonTerminal(BrevitEngine*, const char* ruleName, const char* expansion)
{
    // Rules are logged and not kept, so the order and text of the log lines are what a test can
    // check of a grammar.
    const EBrevit r = enter("GrammarAddNonTerminal(" + joinArgs(quoted(ruleName), quoted(expansion)) + ")",
                            "GrammarAddNonTerminal");
    return r != kFakeNormal ? r : EBrevit_OK;
}

// ---- Words -----------------------------------------------------------------------------------

EBrevit Brevit_MakePhraseActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                                 int32_t* count)
{
    // Logged and the count cleared before the script is asked, so a scripted failure leaves a
    // count of 0 and not an old value.
    logCall("MakePhraseActiveU(" + utf8(text) + ")");
    *count = 0;
    const EBrevit r = scripted("MakePhraseActiveU");
    if (r != kFakeNormal)
        return r;
    const std::u16string phrase(reinterpret_cast<const char16_t*>(text));
    return activate(engine, splitWords(phrase), u"", capacity, wordIds, count);
}

EBrevit Brevit_MakeNameActiveU(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                               int32_t* count)
{
    logCall("MakeNameActiveU(" + utf8(text) + ")");
    *count = 0;
    const EBrevit r = scripted("MakeNameActiveU");
    if (r != kFakeNormal)
        return r;
    const std::u16string name(reinterpret_cast<const char16_t*>(text));
    // Same splitting and ids as for a phrase; the log line is what shows which of the two entry
    // points the wrapper chose.
    return activate(engine, splitWords(name), u"", capacity, wordIds, count);
}

EBrevit Brevit_MakeSpokenPhraseActiveU(BrevitEngine* engine, const uint16_t* writtenText, const uint16_t* spokenText,
                                       int32_t capacity, VocId* wordIds, int32_t* count)
{
    logCall("MakeSpokenPhraseActiveU(" + joinArgs(utf8(writtenText), utf8(spokenText)) + ")");
    *count = 0;
    const EBrevit r = scripted("MakeSpokenPhraseActiveU");
    if (r != kFakeNormal)
        return r;
    const std::u16string written(reinterpret_cast<const char16_t*>(writtenText));
    const std::u16string spoken(reinterpret_cast<const char16_t*>(spokenText));
    // The written text becomes one word, spaces included: "Ann Lee" takes a single id here but two
    // through MakePhraseActiveU. The spoken form counts only if that written form is new to the
    // engine.
    return activate(engine, {written}, spoken, capacity, wordIds, count);
}

EBrevit Brevit_RemoveUnreferencedWordIds(BrevitEngine*, int32_t alsoFromWordList, int32_t*)
{
    // Nothing is removed, so ids stay valid after the call; tests look for the log line.
    const EBrevit r = enter("RemoveUnreferencedWordIds(" + std::to_string(alsoFromWordList) + ")",
                            "RemoveUnreferencedWordIds");
    return r != kFakeNormal ? r : EBrevit_OK;
}

// Copies the form; one longer than the buffer is cut and answers 10.
static EBrevit copyForm(const std::u16string& form, int32_t capacity, uint16_t* buffer)
{
    // One unit is kept for the terminator: with a capacity of 4, "hello" is copied as "hel" and
    // the result reports the cut. The capacity must be at least 1.
    const size_t n = std::min(form.size(), static_cast<size_t>(capacity - 1));
    std::copy(form.begin(), form.begin() + static_cast<long>(n), buffer);
    buffer[n] = 0;
    return n < form.size() ? EBrevit_BufferTooSmall : EBrevit_OK;
}

EBrevit Brevit_GetSurfaceFormU(BrevitEngine* engine, VocId wordId, int32_t capacity, uint16_t* buffer)
{
    // Scripted but not logged, so reading words back does not add to the calls a test counts.
    const EBrevit r = scripted("GetSurfaceFormU");
    if (r != kFakeNormal)
        return r;
    const FakeWord* word = findWord(engine, wordId);
    if (word == nullptr)
        return EBrevit_BadArgument;
    return copyForm(word->surface, capacity, buffer);
}

EBrevit Brevit_GetSpokenFormU(BrevitEngine* engine, VocId wordId, int32_t capacity, uint16_t* buffer)
{
    const EBrevit r = scripted("GetSpokenFormU");
    if (r != kFakeNormal)
        return r;
    const FakeWord* word = findWord(engine, wordId);
    if (word == nullptr)
        return EBrevit_BadArgument;
    return copyForm(word->spoken, capacity, buffer);
}

EBrevit Brevit_TokenizeU(BrevitEngine* engine, const uint16_t* text, int32_t flagA, int32_t valueB, int32_t capacity,
                         VocId* wordIds, int32_t* boundaries1, int32_t* boundaries2, int32_t* count)
{
    logCall("TokenizeU(" + joinArgs(utf8(text), flagA, valueB, capacity) + ")");
    *count = 0;
    const EBrevit r = scripted("TokenizeU");
    if (r != kFakeNormal)
        return r;
    const std::u16string phrase(reinterpret_cast<const char16_t*>(text));
    for (const std::u16string& word : splitWords(phrase)) {
        // Unlike the calls that make words active, this one fills the buffer as far as it goes:
        // the ids so far and their count stand when it reports that the room has run out.
        if (*count == capacity)
            return EBrevit_BufferTooSmall;
        boundaries1[*count] = boundaries2[*count] = 0;
        // A word set as untokenised gets the end mark in place of an id and still takes up its
        // position, so a caller cannot stop at the first such mark but has to go by the count.
        wordIds[(*count)++] = s_fake.untokenised.count(word) > 0 ? 0xFFFFFFFFu : wordId(engine, word, word);
    }
    return EBrevit_OK;
}

// ---- Signal-processing packets -----------------------------------------------------------

EBrevit Brevit_GetSigProcPacketSize(BrevitEngine*, int32_t* size)
{
    logCall("GetSigProcPacketSize");
    *size = s_fake.packetSize;
    return EBrevit_OK;
}

EBrevit Brevit_GetSigProcInfoSize(BrevitEngine*, int32_t* size)
{
    logCall("GetSigProcInfoSize");
    *size = s_fake.infoSize;
    return EBrevit_OK;
}

EBrevit Brevit_GetSigProcInfo(BrevitEngine*, void* buffer)
{
    const EBrevit r = enter("GetSigProcInfo", "GetSigProcInfo");
    if (r != kFakeNormal)
        return r;
    // The bytes rise by one from 0xA0, so a test can see a shift or a cut in the copy. The buffer
    // must hold infoSize bytes, as GetSigProcInfoSize reports.
    for (int32_t i = 0; i < s_fake.infoSize; ++i)
        static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(0xA0 + i);
    return EBrevit_OK;
}

EBrevit Brevit_GetNextSigProcPacket(BrevitEngine* engine, void* buffer, int32_t* status)
{
    const EBrevit r = enter("GetNextSigProcPacket", "GetNextSigProcPacket");
    if (r != kFakeNormal)
        return r;
    *status = 4;
    // Status 4 stands while the engine is not listening and leaves the scripted statuses unused; 2
    // is the answer when listening with no script left. Neither of them fills the buffer.
    if (!engine->listening)
        return EBrevit_OK;
    *status = 2;
    if (!s_fake.packetStatuses.empty()) {
        *status = s_fake.packetStatuses.front();
        s_fake.packetStatuses.pop_front();
    }
    if (*status != 2 && *status != 4) {
        // Counts across engines and resets, so consecutive packets differ from each other, but
        // their absolute value depends on the tests run before. After 255 it wraps to 0.
        static uint8_t packet = 0;
        std::memset(buffer, ++packet, static_cast<size_t>(s_fake.packetSize));
    }
    return EBrevit_OK;
}

// ---- Synthesis ---------------------------------------------------------------------------------

EBrevit Brevit_GetTTSEncoding(BrevitEngine*, int32_t* encoding)
{
    *encoding = s_fake.ttsEncoding;
    return EBrevit_OK;
}

EBrevit Brevit_StartTTSFromIds(BrevitEngine* engine, const VocId*, int32_t count, int32_t encoding, int32_t rate,
                               int32_t adjustmentA, int32_t adjustmentB)
{
    // The serial comes first in the line, which shows which of two engines was asked to speak.
    const EBrevit r = enter(
        "StartTTSFromIds(" + joinArgs(engine->serial, count, encoding, rate, adjustmentA, adjustmentB) + ")",
        "StartTTSFromIds");
    if (r != kFakeNormal)
        return r;
    engine->tts = true;
    // A new start sets the full amount again, whatever an earlier synthesis left over.
    engine->ttsLeft = s_fake.ttsSamples;
    return EBrevit_OK;
}

EBrevit Brevit_StartTTSFromTextU(BrevitEngine* engine, const uint16_t* text, int32_t encoding, int32_t rate,
                                 int32_t adjustmentA, int32_t adjustmentB)
{
    const EBrevit r = enter("StartTTSFromTextU(" +
            joinArgs(engine->serial, utf8(text), encoding, rate, adjustmentA, adjustmentB) + ")", "StartTTSFromTextU");
    if (r != kFakeNormal)
        return r;
    engine->tts = true;
    engine->ttsLeft = s_fake.ttsSamples;
    return EBrevit_OK;
}

EBrevit Brevit_ProcessTTSPCM(BrevitEngine* engine, int32_t maxSamples, int16_t* samples, int32_t* sampleCount,
                             int32_t* done)
{
    logCall("ProcessTTSPCM(" + joinArgs(engine->serial, maxSamples) + ")");
    *sampleCount = std::min(maxSamples, engine->ttsLeft);
    // The ramp starts at 0 in each call. With 250 samples set and room for 100, three calls give
    // 100, 100 and 50, and the third reports done together with its samples.
    for (int32_t i = 0; i < *sampleCount; ++i)
        samples[i] = static_cast<int16_t>(i);
    engine->ttsLeft -= *sampleCount;
    *done = engine->ttsLeft == 0;
    return EBrevit_OK;
}

EBrevit Brevit_ProcessTTS(BrevitEngine* engine, int32_t maxBytes, uint8_t* bytes, int32_t* byteCount,
                          int32_t* frames, int32_t* done)
{
    logCall("ProcessTTS(" + joinArgs(engine->serial, maxBytes) + ")");
    *byteCount = std::min(maxBytes, engine->ttsLeft);
    // The same countdown in bytes, each with a fixed value; ten bytes are reported as one frame,
    // rounded down.
    std::memset(bytes, 7, static_cast<size_t>(*byteCount));
    *frames = *byteCount / 10;
    engine->ttsLeft -= *byteCount;
    *done = engine->ttsLeft == 0;
    return EBrevit_OK;
}

EBrevit Brevit_StopTTS(BrevitEngine* engine)
{
    logCall("StopTTS(" + std::to_string(engine->serial) + ")");
    engine->tts = false;
    return EBrevit_OK;
}

// ---- Enrollment ------------------------------------------------------------------------------------

EBrevit Brevit_StartEnrollmentSession(BrevitEngine* engine)
{
    const EBrevit r = enter("StartEnrollmentSession", "StartEnrollmentSession");
    if (r != kFakeNormal)
        return r;
    // From now on StartRecognizing accepts mode 8 alone, until EndEnrollmentSession succeeds.
    engine->enrollment = true;
    return EBrevit_OK;
}

EBrevit Brevit_SetEnrollmentConstraint(BrevitEngine* engine, int32_t count, const VocId* wordIds)
{
    const EBrevit r = enter("SetEnrollmentConstraint(" + utf8(wordsText(engine, wordIds, count)) + ")",
                            "SetEnrollmentConstraint");
    if (r != kFakeNormal)
        return r;
    // An end mark among the ids, such as TokenizeU gives for a word it does not know, makes the
    // whole constraint invalid.
    for (int32_t i = 0; i < count; ++i)
        if (wordIds[i] == 0xFFFFFFFFu)
            return EBrevit_BadArgument;
    return EBrevit_OK;
}

EBrevit Brevit_ProcessEnrollment(BrevitEngine*)
{
    const EBrevit r = enter("ProcessEnrollment", "ProcessEnrollment");
    return r != kFakeNormal ? r : EBrevit_OK;
}

EBrevit Brevit_EndEnrollmentSession(BrevitEngine* engine, int32_t abandon)
{
    const EBrevit r = enter("EndEnrollmentSession(" + std::to_string(abandon) + ")", "EndEnrollmentSession");
    if (r != kFakeNormal)
        return r;
    // Ending without a session has an answer of its own. A scripted failure returns earlier and
    // leaves the session open, so the caller can end it again.
    if (!engine->enrollment)
        return EBrevit_NoData;
    engine->enrollment = false;
    // Adaptation sticks: ending with 0 sets it, and abandoning a later session does not take it
    // away.
    engine->adapted = engine->adapted || abandon == 0;
    return EBrevit_OK;
}

// Reports what EndEnrollmentSession or a loaded models half has set. On a scripted failure the out
// value is not written.
EBrevit Brevit_GetEnrollmentStatus(BrevitEngine* engine, int32_t* adapted)
{
    const EBrevit r = enter("GetEnrollmentStatus", "GetEnrollmentStatus");
    if (r != kFakeNormal)
        return r;
    *adapted = engine->adapted;
    return EBrevit_OK;
}
