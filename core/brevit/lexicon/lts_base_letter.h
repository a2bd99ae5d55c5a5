// The letter a marked character outside the engine's text tables is
// written on, for reading names in scripts the tables only partly cover
// (Vietnamese "ễ" is an "e" with two marks).
#pragma once

#include <cstdint>

// The first unit of c's canonical decomposition when it is a letter of the
// text tables and everything after it a non-spacing mark; 0 otherwise.
uint16_t LTS_BaseLetter(uint16_t c);
