// The fuzz input of the dialog sessions: a script of two-byte steps,
// shared by the target and the test that writes its seeds.
//   op % 4 == 0  a UI event: event arg % 33, item index (next byte % 43) - 2
//   op % 4 == 1  no recognition result; with op & 4 instead the phonebook
//                changes: arg % 4 adds a second Ann, drops the last contact,
//                empties it, or brings the first one back
//   op % 4 == 2  the phrase of gate arg % gate count (a second entry when op & 4,
//                names "Ann" and "Bob" in the entries when op & 8)
//   op % 4 == 3  a phrase of the always-available grammar: string arg % 100;
//                with op & 4 instead an answer to a question: arg % 8 picks
//                yes, no, "Mobile", "Home", digits, the next-page word, a
//                location no one has, or a yes/no word that is neither
// A session that ends (or fails) is replaced by a new one.
#pragma once

#include <cstdint>
#include <string>

namespace dialog_script {

inline std::string event(uint8_t event, int index)
{
    return std::string{'\0', static_cast<char>(event), static_cast<char>(index + 2)};
}
inline std::string noResult()
{
    return std::string{'\1', '\0'};
}
inline std::string said(uint8_t gate, bool second = false, bool named = false)
{
    return std::string{static_cast<char>(2 | (second ? 4 : 0) | (named ? 8 : 0)), static_cast<char>(gate)};
}
inline std::string phonebook(uint8_t how)
{
    return std::string{'\5', static_cast<char>(how)};
}
inline std::string always(uint8_t stringId)
{
    return std::string{'\3', static_cast<char>(stringId)};
}
inline std::string answer(uint8_t kind)
{
    return std::string{'\7', static_cast<char>(kind)};
}

}  // namespace dialog_script
