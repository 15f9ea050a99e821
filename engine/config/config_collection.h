#pragma once
// The keyed collection shape of the configuration model (CVTasks, CVQBFiles, CVExtensions,
// CVTaskStatuses, CVDatabases): items held by shared_ptr in insertion order, 1-based
// positions, one text key per item taken from a field of the item and compared without
// letter case.
//
// Errors (ComError, with the collection's source): a position out of range 9, an unknown
// or empty key 5, a key already present 457, a key that is blank or holds a control
// character 5 (nothing is added).
//
// Belongs to the thread of its owner; nothing is locked.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "engine/config/config_names.h"
#include "engine/config/cv_xml_bldr.h"
#include "platform/com/com_error.h"
#include "platform/com/keyed_collection.h"
#include "platform/com/text.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

template <class T, std::string T::*KeyField>
class ConfigCollection {
  public:
    using Item_t = std::shared_ptr<T>;

    explicit ConfigCollection(std::string errorSource) : source_(std::move(errorSource)) {
        items_.SetErrorSource(source_);
    }

    // Starts over with an empty collection (the items live on in any other holder), the
    // entries left out of the last read included.
    void Clear() {
        items_.Clear();
        leftOut_.clear();
    }

    // An entry of the file that is not read as an item (its name is blank, holds a character
    // no name may hold, or is taken by an entry read before it; or the entry holds a
    // reference to no character): kept as the file held it, so that a save writes it back
    // where it stood, with why it was left out.
    struct LeftOutEntry {
        std::string xml;
        std::string problem;
        // The item read just before it; none when it came first.
        std::weak_ptr<T> after;
        bool first = false;
    };
    const std::vector<LeftOutEntry>& LeftOut() const { return leftOut_; }

    // Takes the entries `read` left out in place of its own: with `read`'s items taken over
    // too (a collection read again from the file), each is written back where it stood.
    void TakeLeftOut(const ConfigCollection& read) { leftOut_ = read.leftOut_; }

    // Why an entry of the file named `name` cannot be read as an item of this collection;
    // `kind` names the entry ("task"). Empty when it can. Only that entry is left out: one
    // entry must never stop the others.
    std::string ReadNameProblem(std::string_view kind, std::string_view name) const {
        const CheckedName checked = CheckNewName(name);
        const std::string shown = "\"" + xml::VisibleText(checked.name) + "\"";
        switch (checked.fault) {
            case NameFault::None:
                return {};
            case NameFault::Blank:
                return "A " + std::string(kind) +
                       " of the settings file has no name, so it is left out. Give it a name "
                       "of its own in the file.";
            case NameFault::ControlCharacter:
                return NameControlCharacterProblem(
                           "The " + std::string(kind) + " " + shown + " of the settings file",
                           checked.name) +
                       " It is left out until it is renamed in the file.";
            case NameFault::Duplicate:
                return "The settings file holds a second " + std::string(kind) + " named " + shown +
                       "; the first is used and the second left out. Rename or remove "
                       "one of them in the file.";
        }
        return {};
    }

    // As ReadNameProblem, first refusing an entry `node` that holds a character reference to
    // no character anywhere: no item could keep that text, and a save would turn it into
    // other characters.
    std::string ReadEntryProblem(std::string_view kind, std::string_view name,
                                 pugi::xml_node node) const {
        if (const std::string reference = xml::NoCharacterReference(node); !reference.empty())
            return "The " + std::string(kind) + " \"" + xml::VisibleText(text::TrimSpaces(name)) +
                   "\" of the settings file holds the character reference \"" + reference +
                   "\", which names no character. It is left out until that is mended in the "
                   "file.";
        return ReadNameProblem(kind, name);
    }

    // Keeps `node` as a left-out entry (see LeftOut), placed after the last item read. The
    // rest of the file is ASCII and the entry is kept in a form that stays UTF-8, so the
    // whole file still reads as UTF-8 and the entry as it was.
    void LeaveOut(pugi::xml_node node, std::string problem) {
        LeftOutEntry entry{xml::KeptOuterXml(node), std::move(problem), {}, Count() == 0};
        if (!entry.first) entry.after = Item(Count());
        leftOut_.push_back(std::move(entry));
    }

    // Writes the items with `writeItem` and the left-out entries where the file held them:
    // each after the item it followed, or at the end once that item is gone.
    template <class WriteItem>
    void WriteWithLeftOut(cvXMLBldr& b, WriteItem writeItem) const {
        std::vector<bool> written(leftOut_.size(), false);
        const auto writeEntry = [&](size_t i) {
            b.InsertXML(leftOut_[i].xml);
            b.InsertXML("\r\n");
            written[i] = true;
        };
        for (size_t i = 0; i < leftOut_.size(); ++i)
            if (leftOut_[i].first) writeEntry(i);
        for (const Item_t& item : items_) {
            writeItem(*item);
            for (size_t i = 0; i < leftOut_.size(); ++i)
                if (!written[i] && !leftOut_[i].first && leftOut_[i].after.lock() == item)
                    writeEntry(i);
        }
        for (size_t i = 0; i < leftOut_.size(); ++i)
            if (!written[i]) writeEntry(i);
    }

    // Adds an item made by the caller under its key field. A key that is blank or holds a
    // control character is refused, whether typed or read from a file: the file could not
    // carry it.
    Item_t AddExisting(Item_t item) {
        if (!item) com::RaiseError(com::err::kObjectNotSet, source_);
        const std::string& key = (*item).*KeyField;
        if (key.empty()) com::RaiseError(com::err::kInvalidProcedureCall, source_);
        const CheckedName checked = CheckName(key, nullptr);
        if (checked.fault != NameFault::None)
            com::RaiseError(com::err::kInvalidProcedureCall, source_,
                            checked.fault == NameFault::Blank
                                ? std::string("A name of blanks alone is not a name.")
                                : NameControlCharacterProblem("The name", checked.name));
        return items_.Add(std::move(item), key);
    }

    // The name as it would be added (trimmed) and what stands in its way; a name equal to
    // a key present without regard to letter case is a Duplicate.
    CheckedName CheckNewName(std::string_view typed) const {
        return CheckName(typed, [this](const std::string& name) { return ItemExists(name); });
    }

    const Item_t& Item(long position) const { return items_.Item(position); }
    const Item_t& Item(std::string_view key) const { return items_.Item(key); }
    const Item_t& Item(const char* key) const { return items_.Item(std::string_view(key)); }
    const Item_t& Item(const std::string& key) const { return items_.Item(std::string_view(key)); }

    bool ItemExists(long position) const { return position >= 1 && position <= Count(); }
    bool ItemExists(std::string_view key) const { return !key.empty() && items_.ItemExists(key); }
    bool ItemExists(const char* key) const { return ItemExists(std::string_view(key)); }
    bool ItemExists(const std::string& key) const { return ItemExists(std::string_view(key)); }

    long Count() const { return items_.Count(); }

    void Remove(long position) { items_.Remove(position); }
    void Remove(std::string_view key) { items_.Remove(key); }
    void Remove(const char* key) { items_.Remove(std::string_view(key)); }
    void Remove(const std::string& key) { items_.Remove(std::string_view(key)); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  protected:
    const std::string& ErrorSource() const { return source_; }

  private:
    std::string source_;
    com::KeyedCollection<T> items_;
    std::vector<LeftOutEntry> leftOut_;
};

}  // namespace corvalin::engine
