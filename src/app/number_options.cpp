#include "app/number_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace app {

namespace {

// A bound as people write it: 86400, 0.1, 16777216.
std::string Readable(double bound) {
    char text[32];
    if (std::floor(bound) == bound && std::fabs(bound) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", bound);
    } else {
        std::snprintf(text, sizeof text, "%g", bound);
    }
    return text;
}

}  // namespace

std::string NumberProblem(const std::string& value, double lowest, double highest, const std::string& unit,
                          bool whole) {
    const char* begin = value.data();
    const char* end = begin + value.size();
    if (begin != end && *begin == '+') ++begin;
    std::string range = " is out of range: " + Readable(lowest) + " to " + Readable(highest) +
                        (unit.empty() ? "" : " " + unit);
    double number = 0;
    if (whole) {
        long long integer = 0;
        auto [at, error] = std::from_chars(begin, end, integer);
        if (error == std::errc::result_out_of_range) return value + range;
        if (error != std::errc() || at != end) {
            double any = 0;
            auto [anyAt, anyError] = std::from_chars(begin, end, any);
            bool numeric = anyError == std::errc() && anyAt == end && std::isfinite(any);
            return value + (numeric ? " is not a whole number" : " is not a number");
        }
        number = static_cast<double>(integer);
    } else {
        auto [at, error] = std::from_chars(begin, end, number);
        if (error == std::errc::result_out_of_range) return value + range;
        if (error != std::errc() || at != end || std::isnan(number)) return value + " is not a number";
        if (std::isinf(number)) return value + " is not a finite number";
    }
    if (!(number >= lowest && number <= highest)) return value + range;
    return {};
}

CLI::Validator NumberIn(double lowest, double highest, const std::string& unit) {
    return CLI::Validator(
        [=](std::string& value) { return NumberProblem(value, lowest, highest, unit, false); },
        "", "");
}

CLI::Validator WholeNumberIn(long long lowest, long long highest, const std::string& unit) {
    auto low = static_cast<double>(lowest), high = static_cast<double>(highest);
    return CLI::Validator([=](std::string& value) { return NumberProblem(value, low, high, unit, true); }, "", "");
}

}  // namespace app
