#pragma once
// Field maps the list writers share.
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater::field_maps {

// The parts of one address, each column prefix + "_Addr1" ... into element + "/Addr1" ...,
// sent as read: Addr1 to Addr4, City, Country, PostalCode, State (and Note with `note`).
inline std::vector<FieldRule> AddressColumns(const char* prefix, bool note) {
    std::vector<FieldRule> fields;
    for (const char* part :
         {"Addr1", "Addr2", "Addr3", "Addr4", "City", "Country", "PostalCode", "State", "Note"}) {
        if (!note && std::string(part) == "Note") continue;
        fields.push_back({std::string(prefix) + "_" + part, std::string(prefix) + "/" + part,
                          Conv::Text, Gate::Always});
    }
    return fields;
}

}  // namespace corvalin::updater::field_maps
