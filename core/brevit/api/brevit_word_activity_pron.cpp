// Pronunciations given in an external phoneme notation, and tokenising a
// text into word ids with its unknown pieces made words of their own.
#include "core/brevit/api/brevit_word_activity.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_tokenize.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_unicode_str.h"
#include "core/brevit/runtime/dvk_unicode_width.h"

#include <algorithm>
#include <cstring>

namespace {

// Results of Voc_AddPronunciation from this value up count as a refusal, not as a pronunciation's
// number.
constexpr int32_t kNoPron = 65535;
// Variants asked of the vocabulary beside the tokenisation.
constexpr int32_t kVariantKind = 7;

bool empty(const char* text)
{
    return text == nullptr || text[0] == '\0';
}

bool emptyU(const uint16_t* text)
{
    return text == nullptr || text[0] == 0;
}

bool languageMatches(const BrevitEngine* engine, const char* language)
{
    // The comparison is exact, including case, and a vocabulary that names no language matches
    // none.
    const char* own = Voc_GetLanguage(engine->vocabulary);
    return own != nullptr && std::strcmp(own, language) == 0;
}

// Tokenising scratch: ids, starts and lengths of capacity tokens.
struct Tokens {
    VocId* ids = nullptr;
    int32_t* starts = nullptr;
    int32_t* lengths = nullptr;
    uint16_t* text = nullptr;   // the width-normalised copy
    uint16_t* piece = nullptr;  // one token's text
    // True only when all five buffers exist; to be checked before any of them is used.
    bool made = false;

    Tokens(int32_t capacity, int32_t length)
    {
        const auto n = static_cast<uint32_t>(capacity);
        ids = static_cast<VocId*>(DVKMem_Calloc(n * 4));
        starts = static_cast<int32_t*>(DVKMem_Calloc(n * 4));
        lengths = static_cast<int32_t*>(DVKMem_Calloc(n * 4));
        // Both text buffers have room for the whole text and a terminator. The memory comes
        // zero-filled, so text is terminated once its length characters are copied in.
        text = static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(length + 1) * 2));
        piece = static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(length + 1) * 2));
        made = ids != nullptr && starts != nullptr && lengths != nullptr && text != nullptr && piece != nullptr;
    }
    // Releases the buffers on each way out of the caller, early returns included. Copying is ruled
    // out below because two owners would free them twice.
    ~Tokens()
    {
        DVKMem_Free(piece);
        DVKMem_Free(text);
        DVKMem_Free(lengths);
        DVKMem_Free(starts);
        DVKMem_Free(ids);
    }
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;
};

// Expects tokens.text to be filled. The result can exceed capacity, so the caller must compare or
// limit it before using it as a bound for the arrays.
int32_t tokenize(BrevitEngine* engine, int32_t kind, Tokens& tokens, int32_t capacity)
{
    return Voc_Tokenize(engine->vocabulary, kind, tokens.text, 0, 0, capacity, tokens.ids, tokens.starts,
                        tokens.lengths, nullptr, nullptr);
}

} // namespace

EBrevit BrevitPriv_AddExternalPronunciation(BrevitEngine* engine, const uint16_t* writtenForm, VocId wordId,
                                            const char* phonemes, const char* language, const char* format,
                                            VocId* wordIdOut)
{
    if (!languageMatches(engine, language))
        return EBrevit_WrongState;
    Voc* vocabulary = engine->vocabulary;
    const auto length = static_cast<int32_t>(std::strlen(phonemes));
    // Counted in 16-bit characters, and passed to the conversion as its limit: 4 notation
    // characters give room for 22, or 44 bytes.
    const int32_t size = 5 * length + 2;
    auto* pron = static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(size) * 2));
    auto* notation = static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(length + 1) * 2));
    if (pron == nullptr || notation == nullptr) {
        DVKMem_Free(notation);
        DVKMem_Free(pron);
        return EBrevit_MemoryError;
    }
    // The cast to an unsigned byte keeps values above 127 from being sign-extended where char is
    // signed: 0xE9 becomes 0x00E9, not 0xFFE9. The zero-filled buffer supplies the terminator.
    for (int32_t k = 0; k < length; ++k)
        notation[k] = static_cast<uint8_t>(phonemes[k]);
    EBrevit result = EBrevit_OK;
    // The conversion comes before any change to the vocabulary; unless it gives 0, both ways of
    // adding below are skipped.
    switch (Voc_ConvertExternalPronunciation(vocabulary, nullptr, notation, format, size, pron)) {
    case 0:
        break;
    case 2:
        result = EBrevit_BadArgument;
        break;
    case 3:
        result = EBrevit_WrongState;
        break;
    default:
        result = EBrevit_EngineError;
        break;
    }
    VocId id = wordId;
    // Without an id, a new word is added together with its pronunciation and id receives its
    // number; otherwise the pronunciation joins the existing word and writtenForm is not used.
    if (result == EBrevit_OK && wordId == kVocNoId) {
        int32_t added = 0;
        switch (Voc_AddWord(vocabulary, writtenForm, nullptr, pron, &id, &added)) {
        case 0:
            break;
        case kVocAddUnusable:
            result = EBrevit_WordNotAdded;
            break;
        case kVocAddRefused:
            result = EBrevit_AdditionRefused;
            break;
        default:
            result = EBrevit_BadArgument;
            break;
        }
    } else if (result == EBrevit_OK && Voc_AddPronunciation(vocabulary, wordId, pron) >= kNoPron) {
        result = EBrevit_AdditionRefused;
    }
    // Both buffers are done with once the adding is over, and freeing them before the result is
    // looked at covers success and failure alike.
    DVKMem_Free(notation);
    DVKMem_Free(pron);
    if (result != EBrevit_OK)
        return result;
    result = BrevitPriv_MakeWordActive(engine, id, nullptr);
    // Written whatever the activation gave, because the word list already holds the pronunciation
    // under this id.
    if (wordIdOut != nullptr)
        *wordIdOut = id;
    return result;
}

EBrevit Brevit_AddExternalPronunciation(BrevitEngine* engine, VocId wordId, const char* phonemes,
                                        const char* language, const char* format)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (wordId == kVocNoId || empty(phonemes) || empty(language) || empty(format))
            return EBrevit_BadArgument;
        // The language is judged before the id, so a mismatch gives EBrevit_WrongState even for an
        // id not in use.
        if (!languageMatches(e, language))
            return EBrevit_WrongState;
        if (Voc_IsWordIdInUse(e->vocabulary, wordId) == 0)
            return EBrevit_BadArgument;
        return BrevitPriv_AddExternalPronunciation(e, nullptr, wordId, phonemes, language, format, nullptr);
    });
}

EBrevit Brevit_AddWordAndExternalPronunciationU(BrevitEngine* engine, const uint16_t* writtenForm,
                                                const char* phonemes, const char* language, const char* format,
                                                VocId* wordId)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (emptyU(writtenForm) || empty(phonemes) || empty(language) || empty(format) || wordId == nullptr)
            return EBrevit_BadArgument;
        *wordId = kVocNoId;
        if (!languageMatches(e, language))
            return EBrevit_WrongState;
        // The written form must be new when looked up without a spoken form; a word that exists
        // already gets a pronunciation through Brevit_AddExternalPronunciation.
        if (Voc_LookupMasterIdFromOrthography(e->vocabulary, writtenForm, nullptr) != kVocNoId)
            return EBrevit_BadArgument;
        return BrevitPriv_AddExternalPronunciation(e, writtenForm, kVocNoId, phonemes, language, format, wordId);
    });
}

EBrevit Brevit_TokenizeCreateVariants(BrevitEngine* engine, const uint16_t* text, int32_t tokenizeType,
                                      int32_t capacity, VocId* wordIds, int32_t* variantCount)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        // The smallest useful buffer has two entries: one token and the kVocNoId that closes the
        // sequence.
        if (emptyU(text) || variantCount == nullptr || capacity < 2 || wordIds == nullptr)
            return EBrevit_BadArgument;
        *variantCount = 0;
        const int32_t kind = BrevitPriv_MapTokenizeKind(tokenizeType);
        const int32_t length = DVKUnicode_Length(text);
        Tokens tokens(capacity, length);
        if (!tokens.made)
            return EBrevit_MemoryError;
        // Characters are normalised one for one, so the copy keeps the length of the text. The
        // starts and lengths of the tokens refer to this copy.
        for (int32_t k = 0; k < length; ++k)
            tokens.text[k] = DVKUnicode_NormalizeWidth(text[k]);
        int32_t n = tokenize(e, kind, tokens, capacity);
        // A text without tokens is a success with variantCount 0, and wordIds is left untouched.
        if (n == 0)
            return EBrevit_OK;
        // Checked before any word is made, so a text with too many tokens adds nothing.
        if (n > capacity)
            return EBrevit_BufferTooSmall;
        bool anyNew = false;
        for (int32_t k = 0; k < n; ++k) {
            if (tokens.ids[k] != kVocNoId) {
                BrevitPriv_MakeWordActive(e, tokens.ids[k], nullptr);
                continue;
            }
            // Start and length are kept inside the text, so the copy cannot run past piece: with
            // 10 characters, a start of 8 and a length of 5 give 2 characters.
            const int32_t start = std::clamp(tokens.starts[k], 0, length);
            const int32_t count = std::clamp(tokens.lengths[k], 0, length - start);
            std::copy(tokens.text + start, tokens.text + start + count, tokens.piece);
            tokens.piece[count] = 0;
            VocId id = kVocNoId;
            const EBrevit made = BrevitPriv_MakeSpokenWord(e, tokens.piece, nullptr, &id, nullptr);
            if (made != EBrevit_OK)
                return made;
            anyNew = true;
        }
        // The new words have ids now, and the boundaries may fall differently with them, so ids,
        // starts and lengths are all fetched again. The limit is needed because the second count
        // may be higher than the first.
        if (anyNew)
            n = std::min(tokenize(e, kind, tokens, capacity), capacity);
        // One entry is kept back for the closing kVocNoId. With capacity 8 and 3 tokens, the ids
        // fill 0 to 2, the end mark sits at 3 and the variants get the 4 entries from 4 on; with 8
        // tokens, 7 are written and no room is left for variants.
        const int32_t written = std::min(n, capacity - 1);
        for (int32_t k = 0; k < written; ++k)
            wordIds[k] = tokens.ids[k];
        wordIds[written] = kVocNoId;
        *variantCount = 1;
        const int32_t variants = Voc_CreateTokenVariants(e->vocabulary, kVariantKind, tokens.text, n, tokens.ids,
                                                         tokens.starts, capacity - written - 1,
                                                         wordIds + written + 1);
        // The tokenisation itself is the first variant, already counted; a result of 0 or below
        // adds nothing to it.
        if (variants > 0)
            *variantCount += variants;
        return EBrevit_OK;
    });
}
