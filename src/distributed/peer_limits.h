// What a ranking of several processes cannot do yet, in one place: the
// engine ranks the criteria mid and miq over binary features across
// processes, by the full sweep (the lazy steps of a top K fall back to it,
// with the same picks). A run of one process does everything mrmr rank does.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "mrmr/mrmr.h"

namespace mrmr::detail {

// The message that refuses the request for a run of `processes`
// processes; empty when it can be ranked. `read` is the dataset once read
// (null before the input is read).
std::string refused_across_processes(const mrmr_cli::Request& request, int processes,
                                     const mrmr::Dataset* read);

}  // namespace mrmr::detail
