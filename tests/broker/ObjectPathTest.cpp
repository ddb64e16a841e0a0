// Key values on the way out of and back into an object path's text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "broker/Value.h"

namespace nexa::broker {
namespace {

// One parameter row: the test's name, the key value to print, and the exact text that must follow
// "A=" in the printed path.
struct RealKeyCase {
    const char* name;
    Value value;
    const char* text;  // as the key prints
};

// gtest looks up this PrintTo overload, so a failing case is reported by its name instead of by
// the raw bytes of the Value inside it.
void PrintTo(const RealKeyCase& c, std::ostream* os) { *os << c.name; }

class RealKey : public ::testing::TestWithParam<RealKeyCase> {};

// A real key prints so that it reads back as a real of the same value: a
// real64 exactly, a real32 at float precision.
TEST_P(RealKey, PrintsSoThatItReadsBackAsAReal) {
    const RealKeyCase& c = GetParam();
    // The namespace is empty, so the printed path starts with the class name, which is what the
    // expectation below relies on.
    ObjectPath path{"", "NEXA_X", {{"A", c.value}}};
    const std::string text = path.toString();
    EXPECT_EQ(text, std::string("NEXA_X.A=") + c.text);
    const ObjectPath back = ObjectPath::parse(text);
    ASSERT_EQ(back.keys.size(), 1u);
    const Value& read = back.keys[0].second;
    // The value must read back as a double, not as an integer: a whole real prints with ".0" (as
    // in "1.0"), because a bare "12" reads back as Uint64.
    ASSERT_TRUE(std::holds_alternative<double>(read.data)) << text << " read back as another type";
    EXPECT_EQ(read.type, CimType::Real64);
    const double expected = c.value.asReal();
    // NaN never compares equal to itself, so only its NaN-ness is checked.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(read.asReal()));
    } else if (c.value.type == CimType::Real32) {
        // A Real32 prints at float precision: float 0.1 prints "0.1", which reads back as the
        // double 0.1. That differs from the widened float, so both sides are narrowed to float
        // before comparing.
        EXPECT_EQ(static_cast<float>(read.asReal()), static_cast<float>(expected));
    } else {
        EXPECT_EQ(read.asReal(), expected);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is checked on its own.
        EXPECT_EQ(std::signbit(read.asReal()), std::signbit(expected));
    }
    // Parsing the printed text and printing it again must give the same text.
    EXPECT_EQ(ObjectPath::parse(text).toString(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RealKey,
    ::testing::Values(RealKeyCase{"NegativeZero", Value::real(CimType::Real64, -0.0), "-0.0"},
                      RealKeyCase{"Zero", Value::real(CimType::Real64, 0.0), "0.0"},
                      RealKeyCase{"One", Value::real(CimType::Real64, 1.0), "1.0"},
                      RealKeyCase{"Fraction", Value::real(CimType::Real64, -2.5), "-2.5"},
                      RealKeyCase{"Tenth", Value::real(CimType::Real64, 0.1), "0.1"},
                      RealKeyCase{"Large", Value::real(CimType::Real64, 1e20), "1e+20"},
                      RealKeyCase{"Tiny", Value::real(CimType::Real64, 5e-324), "5e-324"},
                      RealKeyCase{"Infinite", Value::real(CimType::Real64, -std::numeric_limits<double>::infinity()), "-inf"},
                      RealKeyCase{"NotANumber", Value::real(CimType::Real64, std::numeric_limits<double>::quiet_NaN()), "nan"},
                      RealKeyCase{"Real32Tenth", Value::real(CimType::Real32, static_cast<float>(0.1)), "0.1"},
                      RealKeyCase{"Real32Whole", Value::real(CimType::Real32, 16777216.0), "16777216.0"}),
    [](const auto& info) { return std::string(info.param.name); });

// As clients write reals; "-0" and "12" stay integers.
TEST(ObjectPathText, ReadsBareNumbersByTheirSpelling) {
    // A and B have no digit before the point, and D is a negative zero written as an integer.
    const ObjectPath p = ObjectPath::parse("NEXA_X.A=-.0,B=.5,C=1.0,D=-0,E=12,F=2e3");
    ASSERT_EQ(p.keys.size(), 6u);
    EXPECT_EQ(p.keys[0].second.type, CimType::Real64);
    EXPECT_TRUE(std::signbit(p.keys[0].second.asReal()));
    EXPECT_EQ(p.keys[1].second, Value::real(CimType::Real64, 0.5));
    EXPECT_EQ(p.keys[2].second, Value::real(CimType::Real64, 1.0));
    // A zero is no negative number, however it is written.
    EXPECT_EQ(p.keys[3].second, Value::unsignedInt(CimType::Uint64, 0));
    EXPECT_EQ(p.keys[4].second, Value::unsignedInt(CimType::Uint64, 12));
    EXPECT_EQ(p.keys[5].second, Value::real(CimType::Real64, 2000.0));
    // On the way out, "-.0" prints as "-0.0", ".5" as "0.5" and "2e3" as "2000.0", while D's "-0"
    // prints as "0".
    EXPECT_EQ(p.toString(), "NEXA_X.A=-0.0,B=0.5,C=1.0,D=0,E=12,F=2000.0");
    EXPECT_EQ(ObjectPath::parse(p.toString()), p);
}

TEST(ObjectPathText, RealArrayElementsKeepTheirType) {
    const Value reals = Value::array(CimType::Real64, {Value::real(CimType::Real64, 1.0), Value::real(CimType::Real64, -0.0)});
    // Each array element prints in the same real form as a scalar key, ".0" and sign of zero
    // included.
    EXPECT_EQ(reals.toText(), "{1.0,-0.0}");
}

}  // namespace
}  // namespace nexa::broker
