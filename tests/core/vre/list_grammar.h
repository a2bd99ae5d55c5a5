// Grammar records of the recogniser wrapper's tests: a word class over a
// list of texts and a constraint over such classes, its transitions named
// as the static classes are. For tests over the scripted engine and the
// real one alike.
#pragma once

#include "core/constraints/dvk_constraints.h"
#include "sdk/common/dvk_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

// A word class over a list of texts ("surface" or "surface\tspoken").
struct ListClass {
    dvk_constraints_WordClass wordClass{};
    std::vector<std::u16string> entries;

    ListClass(const char* name, int32_t memberType, int32_t key, std::vector<std::u16string> texts = {})
        : entries(std::move(texts))
    {
        wordClass.name = name;
        wordClass.memberType = memberType;
        wordClass.key = key;
        wordClass.context = this;
        wordClass.getFirst = [](dvk_constraints_WordClass* c) -> dvk_constraints_Iterator {
            return static_cast<ListClass*>(c->context)->entries.empty() ? 0 : 1;
        };
        wordClass.getNext = [](dvk_constraints_WordClass* c, dvk_constraints_Iterator it) -> dvk_constraints_Iterator {
            return static_cast<size_t>(it) < static_cast<ListClass*>(c->context)->entries.size() ? it + 1 : 0;
        };
        wordClass.getEntry = [](dvk_constraints_WordClass* c, dvk_string_Table*, dvk_constraints_Iterator it,
                                dvk_ucs2_Char** surface, dvk_ucs2_Char** spoken) {
            const std::u16string& entry = static_cast<ListClass*>(c->context)->entries[static_cast<size_t>(it - 1)];
            const size_t tab = entry.find(u'\t');
            *surface = copy(entry.substr(0, tab));
            *spoken = tab == std::u16string::npos ? nullptr : copy(entry.substr(tab + 1));
        };
        wordClass.freeEntry = [](dvk_constraints_WordClass*, dvk_ucs2_Char** surface, dvk_ucs2_Char** spoken) {
            dvk_mem_dealloc(surface);
            dvk_mem_dealloc(spoken);
        };
    }
    ListClass(const ListClass&) = delete;

    static dvk_ucs2_Char* copy(const std::u16string& text)
    {
        auto* out = static_cast<dvk_ucs2_Char*>(dvk_mem_alloc(2 * (text.size() + 1)));
        if (out != nullptr) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return out;
    }
};

// The static class id of a class name (transitions name classes by id).
inline uint32_t staticClassId(const char* name)
{
    dvk_constraints_WordClass** list = dvk_constraints_getWordClassList();
    for (uint32_t id = 1; id <= 66; ++id) {
        if (std::string(list[id]->name) == name)
            return id;
    }
    ADD_FAILURE() << "no class " << name;
    return 1;
}

// A constraint over the given classes (between the two boundaries), with
// transitions between classes named as the static ones are.
struct ListConstraint {
    dvk_constraints_Constraint constraint{};
    std::vector<dvk_constraints_WordClass*> classes;
    std::vector<std::array<uint32_t, 3>> rows{{0, 0, 0}};

    ListConstraint(int32_t id, const char* name, std::vector<dvk_constraints_WordClass*> wordClasses)
    {
        dvk_constraints_WordClass** list = dvk_constraints_getWordClassList();
        classes.push_back(list[66]);
        classes.push_back(list[1]);
        for (dvk_constraints_WordClass* c : wordClasses)
            classes.push_back(c);
        classes.push_back(nullptr);
        constraint.id = id;
        constraint.name = name;
        constraint.wordClasses = classes.data();
        constraint.transitions = rows.data();
    }
    ListConstraint(const ListConstraint&) = delete;

    // "_CONSTRAINT_CLASS_START" and "_CONSTRAINT_CLASS_END" stand for the ends.
    ListConstraint& transition(const char* from, const char* to, uint32_t penalty = 0)
    {
        rows.insert(rows.end() - 1, {staticClassId(from), staticClassId(to), penalty});
        constraint.transitions = rows.data();
        return *this;
    }
    // start -> class -> end
    ListConstraint& through(const char* name)
    {
        return transition("_CONSTRAINT_CLASS_START", name).transition(name, "_CONSTRAINT_CLASS_END");
    }
};
