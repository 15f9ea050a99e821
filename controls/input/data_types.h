#pragma once
// The data type of a typed text control (and of the accounting controls' field
// descriptors, which share it).
#include <cstdint>

namespace corvalin::controls {

enum kyEnumDataType : int32_t {
    kydtString = 1,
    kydtInteger = 2,
    kydtCurrency = 3,
    kydtDate = 4,
    kydtQuantity = 5,
    kydtEnum = 6,
    kydtReference = 7,
    kydtBoolean = 8,
    kydtAddress = 9,
};

}  // namespace corvalin::controls
