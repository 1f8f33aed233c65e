// Every line the programs print: ranking lines and messages, each ended by a
// newline and flushed, all on standard output; and their exit statuses.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace mrmr::detail {

inline constexpr int kExitUsage = -1;
inline constexpr int kExitFailure = 1;

// Each prints on standard output through a checked write and returns false
// once a write has failed; then nothing more can be said there. None of them
// allocates, so the allocation failure can be reported in any state.
bool print_line(std::string_view line);
bool print_usage();
bool print_allocation_failure();
bool print_ranking_line(int64_t feature_index, float score);
// The ranking line of a pick: its 1-based number, a space, the score as a
// stream writes a float by default; ended and flushed.
void write_ranking_line(std::ostream& out, int64_t feature_index, float score);

}  // namespace mrmr::detail
