// What the engine's timing tools share: a clock, the message of a failure
// and the parsing of a count argument.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prints the message on standard output; the tool's status 1.
inline int fail(const std::string& message) {
  std::printf("%s\n", message.c_str());
  return 1;
}

inline bool parse_count(const char* text, int64_t lowest, int64_t highest, int64_t& value) {
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || parsed < lowest || parsed > highest) return false;
  value = parsed;
  return true;
}

}  // namespace bench
