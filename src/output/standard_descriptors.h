// The three standard descriptors of a program, made sure of at start-up.
#pragma once

namespace mrmr::detail {

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file the program opens later takes one of their numbers (a result file
// on descriptor 2 would receive the program's messages). Standard input is
// opened for writing and the other two for reading, as the opposite of
// their use: a program that reads or writes one of them still sees the
// failure, as it would on the closed descriptor. Call first in main.
void open_standard_descriptors();

}  // namespace mrmr::detail
