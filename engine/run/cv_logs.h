#pragma once
// CVLogs: a collection of cvLog objects keyed by Name (compared without case), in the order
// they were added. Errors as every keyed collection: 9 for a position out of range, 5 for
// an unknown key, 457 for a name already present.
#include <memory>
#include <string>
#include <string_view>

#include "engine/run/cv_log.h"
#include "platform/com/keyed_collection.h"

namespace corvalin::engine {

class CVLogs {
  public:
    CVLogs() { items_.SetErrorSource("Corvalin:CVLogs"); }

    void Clear() { items_.Clear(); }
    // A new cvLog with that Name (its file made when missing), added under the cleaned name.
    std::shared_ptr<cvLog> Add(const std::string& name);
    std::shared_ptr<cvLog> AddExisting(std::shared_ptr<cvLog> log);
    const std::shared_ptr<cvLog>& Item(long position) const { return items_.Item(position); }
    const std::shared_ptr<cvLog>& Item(std::string_view name) const { return items_.Item(name); }
    // True when Item would succeed.
    bool ItemExists(long position) const { return position >= 1 && position <= Count(); }
    bool ItemExists(std::string_view name) const {
        return !name.empty() && items_.ItemExists(name);
    }
    long Count() const { return items_.Count(); }
    void Remove(long position) { items_.Remove(position); }
    void Remove(std::string_view name) { items_.Remove(name); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    com::KeyedCollection<cvLog> items_;
};

}  // namespace corvalin::engine
