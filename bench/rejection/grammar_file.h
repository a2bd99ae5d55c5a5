// A class-pair grammar as text, one item a line: "class NAME" (then its
// members), "names NAME" (members are contact names), "member TEXT" and
// "next FROM TO PENALTY" ("_CONSTRAINT_CLASS_START" and
// "_CONSTRAINT_CLASS_END" are the boundaries); "#" starts a comment line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct GrammarFile {
    struct Class {
        std::string name;
        bool names = false;
        std::vector<std::string> members;
    };
    struct Next {
        std::string from, to;
        uint8_t penalty = 0;
    };
    std::vector<Class> classes;
    std::vector<Next> transitions;
};

// False with the line and what is wrong with it.
bool parseGrammarFile(std::istream& in, GrammarFile& grammar, std::string& error);
