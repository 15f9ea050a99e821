#pragma once
// The interface the test plug-ins implement and the tests use.
#include <string>

#include "platform/com/com_object.h"

namespace corvalin::com::testing {

class Greeter : public ComObject {
  public:
    virtual std::string Greet(const std::string& name) = 0;
};

}  // namespace corvalin::com::testing
