// FormatFixed against printf's "%.Nf": the same characters for random
// doubles of every size, the exact halves (rounded to even), the values
// next to them, negative zero, and what is left to to_chars.

#include "platform/FixedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace qf {
namespace {

// The buffer must hold the longest text asked for here. The largest double has 309 digits before
// the point, so with the point, 15 decimals and the final zero it takes 326 characters of the 400.
std::string Printf(double value, int decimals) {
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// What FormatFixed returns tells where the text ends, so the string is built without relying on a
// terminating zero in the buffer.
std::string Fixed(double value, int decimals) {
  char text[kFixedTextMax];
  return std::string(text, FormatFixed(text, value, decimals));
}

TEST(FixedText, MatchesPrintfOnRandomValues) {
  // The constant seed gives the same sequence on every run, so a mismatch can be repeated.
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> exponent(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    // Drawing the exponent spreads the values evenly over the scales. With the factor from 1 to 2
    // below, magnitudes run from about 9.3e-10 to about 2.1e9.
    const double magnitude = std::pow(2.0, exponent(random));
    const double value = (random() % 2 ? -1 : 1) * magnitude * std::uniform_real_distribution<double>(1, 2)(random);
    const int decimals = static_cast<int>(random() % 16);
    ASSERT_EQ(Fixed(value, decimals), Printf(value, decimals)) << value << " " << decimals;
  }
}

TEST(FixedText, HalvesAndTheirNeighbours) {
  // Only some of these are true ties: 2.5 with no decimals gives 2, and 0.125 with two gives 0.12.
  // Decimal texts such as 2.675 have no exact double; the stored value lies just below, so two
  // decimals give 2.67.
  const double halves[] = {0.5, 1.5, 2.5, 0.25, 0.75, 0.125, 2.675, 1.005, 0.05, 123.45, 1e-7 * 0.5, 4.35};
  for (double h : halves) {
    for (double v : {h, std::nextafter(h, 0.0), std::nextafter(h, 10.0), -h}) {
      for (int decimals = 0; decimals <= 7; ++decimals) EXPECT_EQ(Fixed(v, decimals), Printf(v, decimals)) << v;
    }
  }
}

TEST(FixedText, EdgesLeftToThePrinterRules) {
  // The sign must survive rounding to zero: -1e-9 with 7 decimals is "-0.0000000". 1099511627775.9
  // lies just under 2 to the 40th and carries into 1099511627776 when no decimals are asked for.
  const double values[] = {0.0,
                           -0.0,
                           -1e-9,
                           std::numeric_limits<double>::denorm_min(),
                           1099511627775.9,
                           1e12,
                           -3.5e200,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values)
    for (int decimals : {0, 1, 7, 15}) EXPECT_EQ(Fixed(v, decimals), Printf(v, decimals)) << v;
}

}  // namespace
}  // namespace qf
