/*
 * Fixes program_criterion at Criterion::miq, a constant that cannot change at run time.
 */
#include "front/program_criterion.h"

namespace mrmr::detail {

const Criterion program_criterion = Criterion::miq;

}  // namespace mrmr::detail
