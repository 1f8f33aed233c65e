#include "select/criteria.h"

const Criterion program_criterion = Criterion::miq;
