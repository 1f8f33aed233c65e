// What a ranking of several processes cannot do, in one place: every
// criterion, strategy and kind of feature ranks across processes, but
// standard input reaches process 0 alone. A run of one process does
// everything mrmr rank does.
#pragma once

#include <string>

#include "cli/command_line.h"

namespace mrmr::detail {

// The message that refuses the request for a run of `processes`
// processes; empty when it can be ranked.
std::string refused_across_processes(const mrmr_cli::Request& request, int processes);

}  // namespace mrmr::detail
