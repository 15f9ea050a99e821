#pragma once
// The published qbXML definitions read into a plain tree: each element with its type word,
// its annotation (the comment that follows it on its line) and what the comments before it
// say (allowed values, choices, attributes).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvalin::qbxml::gen {

// Annotation parts, for the edition's desktop product ("QBD" in both published files).
struct Annotation {
    bool optional = false;
    bool repeats = false;
    int maxLength = 0;
    std::string since;
    bool notInEdition = false;
    bool notInOnline = false;
};

struct AttrDef {
    std::string name;
    std::string type;  // the attribute's value in the sample: a type word
    bool optional = true;
    std::vector<std::string> enumValues;
    std::string enumDefault;
};

struct Def {
    std::string name;
    std::string type;  // type word of a leaf; empty for an aggregate
    bool aggregate = false;
    std::string annotation;         // "opt, may rep, v2.0"; empty when none
    std::string firstChildComment;  // the text of the first child node when it is a comment
    std::vector<AttrDef> attributes;
    std::vector<std::string> enumValues;
    std::string enumDefault;
    int orGroup = 0;
    int orBranch = 0;
    // The choices around the innermost one (group, branch), outermost first.
    std::vector<std::pair<int, int>> outerChoices;
    // What the choices around the element say about each of their alternatives: optional
    // when a choice may be left out ("You may optionally have", "0 or more"), repeats for
    // "0 or more" / "1 or more", and the version and edition notes written before "BEGIN OR".
    Annotation choice;
    std::string templateName;  // response records: name in the response template ("" = left out)
    std::vector<Def> children;

    Def* Child(const std::string& childName);
    const Def* Child(const std::string& childName) const;
};

// One message set ("QBXMLMsgsRq", "QBXMLMsgsRs", ...) with its top-level messages.
struct MessageSet {
    std::string name;
    std::vector<Def> messages;
};

struct Published {
    std::string version;  // from the qbxml processing instruction, e.g. "13.0"
    std::vector<MessageSet> sets;

    // The first message of that name in the response sets (or request sets), or nullptr.
    const Def* FindResponse(const std::string& name) const;
};

// Reads one published file. Throws std::runtime_error with the file name on failure.
Published ReadPublished(const std::filesystem::path& file);

Annotation ParseAnnotation(const std::string& text);

// The comments that mark choices. A marker may follow other annotation parts in the same
// comment ("v3.0, BEGIN OR: You may optionally have A OR B").
enum class ChoiceMarker { None, Begin, Branch, End };
ChoiceMarker ParseChoiceMarker(const std::string& comment);
// For a "BEGIN OR" comment: what it says about every alternative of the choice.
Annotation ChoiceAnnotation(const std::string& comment);

}  // namespace corvalin::qbxml::gen
