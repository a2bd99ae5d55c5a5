// The dialling rules of the phone's region run over a finished pass's
// choices as the service's result handler runs them, so a bench counts the
// hearings the service acts on: a choice whose digits the rules refuse is
// dropped, one they rewrite takes its new words and place.
#pragma once

#include "core/brevit/api/brevit.h"

#include <string>

// The rules of a US English phone, as the suite's settings choose them,
// then (secondLook) the service's second look at a list of more than one
// choice; confidence: what the dialog reads of the list left (0-100).
bool applyDiallingRules(BrevitEngine* engine, bool secondLook, int32_t& confidence, std::string& error);

// Whether the rules take a digit string as said ("8 1 3"), as the service
// first asks of a choice's digits.
bool diallingRulesTake(BrevitEngine* engine, const std::string& digits, bool& taken, std::string& error);
