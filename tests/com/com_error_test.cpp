#include "platform/com/com_error.h"

#include <gtest/gtest.h>

namespace corvalin::com {
namespace {

TEST(ComErrorTest, ObjectErrorNumbersKeepTheirValues) {
    EXPECT_EQ(vbObjectError, static_cast<int32_t>(0x80040000));
    EXPECT_EQ(ObjectError(513), static_cast<int32_t>(0x80040201));
    EXPECT_EQ(ObjectError(1000), -2147220504);
}

TEST(ComErrorTest, RaiseCarriesNumberSourceAndDescription) {
    try {
        RaiseError(ObjectError(5), "Corvalin:CVDatabase", "Database name missing");
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, ObjectError(5));
        EXPECT_EQ(e.source, "Corvalin:CVDatabase");
        EXPECT_STREQ(e.what(), "Database name missing");
    }
}

TEST(ComErrorTest, RuntimeErrorsGetTheirStandardText) {
    try {
        RaiseError(err::kTypeMismatch);
        FAIL();
    } catch (const ComError& e) {
        EXPECT_EQ(e.number, 13);
        EXPECT_EQ(e.description, "Type mismatch");
    }
    EXPECT_EQ(ComError(err::kKeyAlreadyExists, "x", "").description,
              "This key is already associated with an element of this collection");
}

}  // namespace
}  // namespace corvalin::com
