#pragma once
// The collection shape every class of the system uses: items held by shared_ptr, an
// optional text key per item compared without case (ASCII), 1-based Item by index or key.
// Errors as the old Collection raised them: Item/Remove with a bad index -> 9 "Subscript
// out of range", with an unknown key -> 5 "Invalid procedure call or argument", Add with a
// key already present -> 457.
//
// Not thread-safe: a collection belongs to the thread of its owner.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/com_error.h"

namespace corvalin::com {

// Lower-cases ASCII letters; the key form used by KeyedCollection.
inline std::string FoldKey(std::string_view key) {
    std::string out(key);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

template <class T>
class KeyedCollection {
  public:
    using Item_t = std::shared_ptr<T>;
    using iterator = typename std::vector<Item_t>::const_iterator;

    // Appends an item under an optional key (empty = no key) and returns it.
    Item_t Add(Item_t item, std::string key = "") {
        if (!key.empty()) {
            std::string folded = FoldKey(key);
            if (index_.count(folded)) RaiseError(err::kKeyAlreadyExists, source_);
            index_.emplace(std::move(folded), item);
        }
        items_.push_back(item);
        keys_.push_back(std::move(key));
        return items_.back();
    }
    // Same as Add: the name the system's collections use for adding an object made elsewhere.
    Item_t AddExisting(Item_t item, std::string key = "") {
        return Add(std::move(item), std::move(key));
    }

    const Item_t& Item(long index1Based) const { return items_[Position(index1Based)]; }
    const Item_t& Item(int index1Based) const { return Item(static_cast<long>(index1Based)); }
    const Item_t& Item(std::string_view key) const {
        auto it = index_.find(FoldKey(key));
        if (key.empty() || it == index_.end()) RaiseError(err::kInvalidProcedureCall, source_);
        return it->second;
    }
    const Item_t& Item(const char* key) const { return Item(std::string_view(key)); }
    const Item_t& Item(const std::string& key) const { return Item(std::string_view(key)); }
    bool ItemExists(std::string_view key) const { return index_.count(FoldKey(key)) != 0; }
    // The key an item was added under ("" when none).
    const std::string& Key(long index1Based) const { return keys_[Position(index1Based)]; }

    long Count() const { return static_cast<long>(items_.size()); }
    bool empty() const { return items_.empty(); }

    void Remove(long index1Based) { Erase(Position(index1Based)); }
    void Remove(int index1Based) { Remove(static_cast<long>(index1Based)); }
    void Remove(std::string_view key) { Erase(Position(key)); }
    void Remove(const char* key) { Remove(std::string_view(key)); }
    void Remove(const std::string& key) { Remove(std::string_view(key)); }
    void Clear() {
        items_.clear();
        keys_.clear();
        index_.clear();
    }

    iterator begin() const { return items_.begin(); }
    iterator end() const { return items_.end(); }

    // The source text of the errors raised ("Collection" when not set).
    void SetErrorSource(std::string source) { source_ = std::move(source); }

  private:
    size_t Position(long index1Based) const {
        if (index1Based < 1 || index1Based > Count())
            RaiseError(err::kSubscriptOutOfRange, source_);
        return static_cast<size_t>(index1Based - 1);
    }
    size_t Position(std::string_view key) const {
        const std::string folded = FoldKey(key);
        if (!folded.empty() && index_.count(folded)) {
            for (size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i].size() == folded.size() && FoldKey(keys_[i]) == folded) return i;
        }
        RaiseError(err::kInvalidProcedureCall, source_);
    }
    void Erase(size_t pos) {
        if (!keys_[pos].empty()) index_.erase(FoldKey(keys_[pos]));
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(pos));
    }

    std::vector<Item_t> items_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, Item_t> index_;  // folded key -> item
    std::string source_ = "Collection";
};

}  // namespace corvalin::com
