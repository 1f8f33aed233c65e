// The files a command writes, and the refusal to write one of its inputs.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace mrmr_cli {

// The files the request writes: none for standard output, the ranking file
// of rank --out and its picture of --plot, PREFIX.txt, PREFIX.bin and PREFIX.names of convert (the
// text file first).
std::vector<std::string> output_targets(const Request& request);

// The message when a file the request writes is one it reads (by any name:
// the same device and inode), empty when none is. For a PLINK fileset every
// file of the set is an input.
std::string output_over_input(const Request& request);

// The message when --plot and --out name one file (by any name), empty when
// they do not.
std::string plot_over_out(const Request& request);

}  // namespace mrmr_cli
