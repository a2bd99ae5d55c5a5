/*
 * Checks the entries against the fixed capacities of the suite's tables and fills the file writers
 * that produce the bytes. Each of the four builders refuses ids out of range and content that is
 * too large with a DescriptionError, then sets the writer's fields and returns its bytes. The
 * tables are indexed by id, so the order of lines in the description doesn't matter for strings,
 * images and prompts, while gates keep theirs.
 */
#include "tools/voice_data/suite_files.h"

#include "tools/voice_data/images.h"

#include "tests/support/table_file_writers.h"

#include <set>

namespace {

[[noreturn]] void fail(const std::string& why)
{
    throw DescriptionError(why);
}

// The map points into entries, which must outlive it and stay unchanged. Ids run from 0 to count -
// 1. A repeated id would leave the later entry in place; parseTexts has refused those before.
std::map<int32_t, const TextEntry*> byId(const std::vector<TextEntry>& entries, int32_t count, const char* what)
{
    std::map<int32_t, const TextEntry*> out;
    for (const TextEntry& e : entries) {
        if (e.id < 0 || e.id >= count)
            fail(std::string(what) + " id " + std::to_string(e.id) + " is outside 0-" + std::to_string(count - 1));
        out[e.id] = &e;
    }
    return out;
}

} // namespace

bool routedGateCommand(int32_t id)
{
    // The gaps are part of the rule: 2, 8 and 27 to 30 are refused, as are 0 and anything above
    // 33.
    return id == 1 || (id >= 3 && id <= 7) || (id >= 9 && id <= 26) || id == 31 || id == 32 || id == 33;
}

std::string stringFileBytes(const Description& description)
{
    const auto texts = byId(description.strings, kStringCount, "string");
    StringFileWriter writer;
    writer.encoding = 1;
    size_t used = 0;
    // Walks all ids, not just the described ones, because a string's position in the writer is its
    // id. An id without an entry gets an empty string, which keeps the later ones in place.
    for (int32_t id = 0; id < kStringCount; ++id) {
        auto it = texts.find(id);
        std::u16string text;
        if (it != texts.end())
            for (char c : it->second->text)
                text.push_back(static_cast<unsigned char>(c));
        // Each string costs one character more than its length: "abc" takes 4, and an id without
        // text still takes 1.
        used += text.size() + 1;
        writer.strings.push_back(text);
    }
    if (used > kStringTextLength)
        fail("the strings need " + std::to_string(used) + " characters; the table holds " +
             std::to_string(kStringTextLength));
    // The length given is the table's full capacity, not the part in use, so it stays the same
    // when texts change.
    writer.textLength = kStringTextLength;
    return writer.bytes();
}

std::string imageFileBytes(const Description& description)
{
    // The exact count here, with the unique ids in range checked below, means that no image slot
    // stays unfilled.
    if (description.images.size() != static_cast<size_t>(kImageCount))
        fail("the image table holds exactly " + std::to_string(kImageCount) + " images");
    ImageFileWriter writer;
    writer.images.resize(kImageCount);
    std::set<int32_t> seen;
    size_t used = 0;
    for (const ImageEntry& image : description.images) {
        if (image.id < 0 || image.id >= kImageCount || !seen.insert(image.id).second)
            fail("image id " + std::to_string(image.id) + " is outside 0-2 or given twice");
        const Drawing drawing = drawImage(image.drawing, image.width, image.height);
        ImageSpec& spec = writer.images[static_cast<size_t>(image.id)];
        // The narrowing keeps the value for sizes that came through parseImages, which stops at
        // 0xFFFF.
        spec.width = static_cast<uint16_t>(image.width);
        spec.height = static_cast<uint16_t>(image.height);
        spec.data = drawing.pixels;
        spec.alpha = drawing.alpha;
        writer.palettes[static_cast<size_t>(image.id)] = drawing.palette;
        // Pixels and alpha share the data space, a byte each per pixel: a 64 by 64 icon with alpha
        // uses 8192 bytes. Palettes aren't counted.
        used += spec.data.size() + spec.alpha.size();
    }
    if (used > kImageDataSize)
        fail("the images need " + std::to_string(used) + " bytes; the table holds " + std::to_string(kImageDataSize));
    writer.perSizeClass = kImageCount;
    writer.dataSize = kImageDataSize;
    return writer.bytes();
}

std::string promptFileBytes(const std::map<int32_t, std::string>& audio)
{
    PromptFileWriter writer;
    // Creates all slots up front; an id without a clip keeps its default entry.
    writer.prompts.resize(kPromptCount);
    size_t used = 0;
    for (const auto& [id, frames] : audio) {
        if (id < 0 || id >= kPromptCount)
            fail("prompt id " + std::to_string(id) + " is outside 0-" + std::to_string(kPromptCount - 1));
        if (frames.empty())
            fail("prompt " + std::to_string(id) + " has no audio");
        writer.prompts[static_cast<size_t>(id)].audio = frames;
        used += frames.size();
    }
    // chooseMode worked from nominal frame sizes against the same limit; this counts the bytes
    // that were really encoded.
    if (used > kPromptAudioSize)
        fail("the prompts need " + std::to_string(used) + " bytes; the audio block holds " +
             std::to_string(kPromptAudioSize));
    writer.vocoder = "AMR";
    writer.audioSize = kPromptAudioSize;
    writer.encoding = 1;
    writer.textLength = 0;
    return writer.bytes();
}

std::string configFileBytes(const Description& description)
{
    const auto texts = byId(description.strings, kStringCount, "string");
    // Gates refer to strings by id, so a missing or empty text is caught here, with the gate and
    // the use it was meant for in the message.
    auto needText = [&](int32_t id, const std::string& what) {
        auto it = texts.find(id);
        if (it == texts.end() || it->second->text.empty())
            fail(what + " string " + std::to_string(id) + " has no text");
    };
    if (description.gates.empty() || description.gates.size() > 75)
        fail("a configuration holds 1 to 75 gates");
    ConfigFileWriter writer;
    for (const GateEntry& gate : description.gates) {
        const std::string what = "gate command " + std::to_string(gate.commandId);
        if (!routedGateCommand(gate.commandId))
            fail(what + " is not one the root menu routes");
        // -1 means no shared constraint and is let through; other values must be an index below
        // kStaticConstraints.
        if (gate.shared < -1 || gate.shared >= kStaticConstraints)
            fail(what + " shares no static constraint " + std::to_string(gate.shared));
        // kAlwaysOn itself is allowed, as the highest value.
        if (gate.feature < 0 || gate.feature > kAlwaysOn)
            fail(what + " names feature " + std::to_string(gate.feature));
        // A gate takes its constraint from the shared set or has members of its own, not both.
        // Having neither is accepted.
        if (gate.shared >= 0 && !gate.members.empty())
            fail(what + " both shares a constraint and has category members");
        // -1 stands for a gate without a display string, so there is no text to look for.
        if (gate.display != -1)
            needText(gate.display, what + " display");
        for (int32_t id : gate.phrases)
            needText(id, what + " phrase");
        for (int32_t id : gate.members)
            needText(id, what + " member");
        // Phrases and members are passed on as string ids, not as texts, so this file relies on
        // the string file built from the same description.
        ConfigGate out;
        out.phrases = gate.phrases;
        out.members = gate.members;
        out.stringId = gate.display;
        out.sharedConstraint = gate.shared;
        out.feature = gate.feature;
        out.gateCmdId = gate.commandId;
        writer.gates.push_back(out);
    }
    return writer.bytes();
}
