// The letters under marks, for reading names in scripts the engine's text
// tables only partly cover (Vietnamese "ễ" is an "e" with two marks) and
// names written decomposed.
#pragma once

#include <cstdint>

// The first unit of c's canonical decomposition when it is a letter of the
// text tables and everything after it a non-spacing mark; 0 otherwise.
uint16_t LTS_BaseLetter(uint16_t c);

// Whether c is a non-spacing mark, written after the letter it marks
// (decomposed text: "u" and U+0303 for "ũ").
bool LTS_IsMark(uint16_t c);
