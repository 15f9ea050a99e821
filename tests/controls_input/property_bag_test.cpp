#include "controls/input/property_bag.h"

#include <gtest/gtest.h>

namespace corvalin::controls {
namespace {

TEST(PropertyBag, StoresOnlyValuesThatDifferFromTheirDefault) {
    PropertyBag bag;
    bag.WriteProperty("Text", "Text1", "Text1");
    bag.WriteProperty("AllowNull", false, true);
    bag.WriteProperty("Width", int32_t(10), 10.0);  // numbers compare by value
    EXPECT_EQ(bag.Names(), std::vector<std::string>{"AllowNull"});
    EXPECT_EQ(bag.ReadProperty("Text", "Text1").ToString(), "Text1");
    EXPECT_FALSE(bag.ReadProperty("allownull", true).ToBool());

    // Writing the default again removes what was stored.
    bag.WriteProperty("ALLOWNULL", true, true);
    EXPECT_FALSE(bag.Contains("AllowNull"));

    // An empty text differs from a non-empty default, so it is stored.
    bag.WriteProperty("Text", "", "Text1");
    EXPECT_EQ(bag.ReadProperty("Text", "Text1").ToString(), "");
}

TEST(PropertyBag, FontsKeepEveryAttribute) {
    PropertyBag bag;
    StdFont font = TahomaFont();
    font.bold = true;
    bag.WriteFont("Font", font, StdFont());
    EXPECT_EQ(bag.ReadFont("Font", StdFont()), font);
    bag.WriteFont("Font", StdFont(), StdFont());
    EXPECT_FALSE(bag.Contains("Font"));
    EXPECT_EQ(bag.ReadFont("Font", TahomaFont()), TahomaFont());
}

}  // namespace
}  // namespace corvalin::controls
