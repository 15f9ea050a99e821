/*
 * Checks the two ways an error leaves a failing call: thrown as a ComError holding number, source
 * and description, or read back by CurrentError inside a catch-all handler. Each try block calls
 * FAIL right after the raise, so a raise that returns normally cannot pass unnoticed.
 */
#include "platform/com/com_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace corvalin::com {
namespace {

TEST(ComErrorTest, ObjectErrorNumbersKeepTheirValues) {
    EXPECT_EQ(vbObjectError, static_cast<int32_t>(0x80040000));
    // The offset is added to the base: 513 is 0x201, which gives 0x80040201. As a signed number
    // the base is -2147221504, so an offset of 1000 gives -2147220504.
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
    // An empty description is replaced by the standard text for the number, even when a source is
    // given.
    EXPECT_EQ(ComError(err::kKeyAlreadyExists, "x", "").description,
              "This key is already associated with an element of this collection");
}

// What a catch-all handler reports: a ComError as it is, anything else as an unspecified
// failure with its text.
TEST(ComErrorTest, CurrentErrorReadsTheExceptionBeingHandled) {
    struct Case {
        std::function<void()> raise;
        int32_t number;
        const char* description;
    };
    const Case cases[] = {
        {[] { RaiseError(ObjectError(7), "Src", "Seven"); }, ObjectError(7), "Seven"},
        {[] { throw std::runtime_error("disk gone"); }, int32_t(0x80004005), "disk gone"},
        {[] { throw 42; }, int32_t(0x80004005), "Unknown error"},
    };
    for (const Case& c : cases) {
        // Both outputs are reset for each case, so a raise that throws nothing leaves 0 and an
        // empty text, which match no row.
        int32_t number = 0;
        std::string description;
        try {
            c.raise();
        } catch (...) {
            CurrentError(number, description);
        }
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(description, c.description);
    }
}

}  // namespace
}  // namespace corvalin::com
