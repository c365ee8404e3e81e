// The check of a number option: a finite number (a whole one where asked)
// within readable bounds. What is wrong is said plainly: "abc is not a
// number", "1.5 is not a whole number", "0 is out of range: 0.1 to 86400 s".
#pragma once

#include <string>

namespace CLI {
class Validator;
}  // namespace CLI

namespace app {

// unit follows the bounds in the message ("s", "Hz"; empty for none).
CLI::Validator NumberIn(double lowest, double highest, const std::string& unit);
CLI::Validator WholeNumberIn(long long lowest, long long highest, const std::string& unit);

// The message of a value that does not pass, or empty when it does.
std::string NumberProblem(const std::string& value, double lowest, double highest, const std::string& unit,
                          bool whole);

}  // namespace app
