// The error a scenario file that cannot be used is reported with. Its text
// names the file, says what is wrong and what to do about it.
#pragma once

#include <stdexcept>
#include <string>

namespace kvsim {

class ScenarioError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

}  // namespace kvsim
