// The criterion a program was built with: criterion_mid.cpp or
// criterion_miq.cpp, linked into select_mid or select_miq (and their MPI twins).
#pragma once

#include "mrmr/criterion.h"

namespace mrmr::detail {

extern const Criterion program_criterion;

}  // namespace mrmr::detail
