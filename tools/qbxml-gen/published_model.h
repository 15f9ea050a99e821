#pragma once
// The published qbXML definitions read into a plain tree: each element with its type word,
// its annotation (the comment that follows it on its line) and what the comments before it
// say (allowed values, choices, attributes).
#include <filesystem>
#include <string>
#include <vector>

namespace corvalin::qbxml::gen {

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

// Annotation parts, for the edition's desktop product ("QBD" in both published files).
struct Annotation {
    bool optional = false;
    bool repeats = false;
    int maxLength = 0;
    std::string since;
    bool notInEdition = false;
    bool notInOnline = false;
};
Annotation ParseAnnotation(const std::string& text);

}  // namespace corvalin::qbxml::gen
