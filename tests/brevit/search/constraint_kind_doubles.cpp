// The installed readers of scripted constraint records, and the wrappers the
// linker puts between the search and the kinds' own readers
// (--wrap=SYMBOL: a call of SYMBOL reaches __wrap_SYMBOL, which reaches the
// real one as __real_SYMBOL). The symbols are the readers' C++ names.
#include "tests/brevit/search/constraint_kind_doubles.h"

namespace {

const ConstraintKindDoubles* gDoubles = nullptr;

} // namespace

const ConstraintKindDoubles* ConstraintKinds_InstallDoubles(const ConstraintKindDoubles* doubles)
{
    const ConstraintKindDoubles* previous = gDoubles;
    gDoubles = doubles;
    return previous;
}

const ConstraintKindDoubles* ConstraintKinds_InstalledDoubles() { return gDoubles; }

// Reserved identifiers are what the linker's wrapping names them.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

Constraint* __real__Z34WholeVocConstraint_ReadFromBinFileP13BinFileReaderP3Voc(BinFileReader*, Voc*);
Constraint* __real__Z35ClassPairConstraint_ReadFromBinFileP13BinFileReaderP12ClassManager(BinFileReader*,
                                                                                          ClassManager*);
Constraint* __real__Z42ClassPairConstraint_ReadFromConstraintFileP13BinFileReaderP12ClassManager(BinFileReader*,
                                                                                                 ClassManager*);

Constraint* __wrap__Z34WholeVocConstraint_ReadFromBinFileP13BinFileReaderP3Voc(BinFileReader* reader, Voc* voc)
{
    if (gDoubles != nullptr && gDoubles->wholeVocReadFromBinFile != nullptr)
        return gDoubles->wholeVocReadFromBinFile(reader, voc);
    return __real__Z34WholeVocConstraint_ReadFromBinFileP13BinFileReaderP3Voc(reader, voc);
}

Constraint* __wrap__Z35ClassPairConstraint_ReadFromBinFileP13BinFileReaderP12ClassManager(BinFileReader* reader,
                                                                                          ClassManager* cm)
{
    if (gDoubles != nullptr && gDoubles->classPairReadFromBinFile != nullptr)
        return gDoubles->classPairReadFromBinFile(reader, cm);
    return __real__Z35ClassPairConstraint_ReadFromBinFileP13BinFileReaderP12ClassManager(reader, cm);
}

Constraint* __wrap__Z42ClassPairConstraint_ReadFromConstraintFileP13BinFileReaderP12ClassManager(
    BinFileReader* reader, ClassManager* cm)
{
    if (gDoubles != nullptr && gDoubles->classPairReadFromConstraintFile != nullptr)
        return gDoubles->classPairReadFromConstraintFile(reader, cm);
    return __real__Z42ClassPairConstraint_ReadFromConstraintFileP13BinFileReaderP12ClassManager(reader, cm);
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
