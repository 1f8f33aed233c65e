// The ranking by a family criterion (criteria.h: mim, mifs, jmi, disr,
// jmim, njmim, cmim, cife, icap) over a dataset of binary features or of
// features of any number of levels, one process.
//
// Each candidate keeps one float, the fold of its terms with the picks so
// far in pick order (a sum or a minimum, FamilyCriterion), so its score
// after h picks is the same bits whichever worker computed which term. The
// full sweep scores every candidate against every pick; for the criteria
// whose score never rises (jmim, njmim, cmim, and mim) the lazy steps bring
// up to date only the candidates whose stale score can still win.
//
// Why a stale score is an upper bound, in floats: the state after picks
// W1 .. Wh is fminf(... fminf(start, t1) ..., th) for the float terms t_i,
// and fminf(s, t) <= s for every s and t that are not NaN (no term is: the
// quotients guard 0 / 0, every estimate is finite). The score is the state
// itself, so it cannot rise as picks are folded in. A candidate whose stale
// score is below the best current score cannot win; the candidate at the
// top of the queue, ordered by score and then by the lowest feature, whose
// score is current beats or ties every other candidate's current score and
// is the full sweep's pick, the tie going to the lowest feature as there.
//
// The summing criteria have no such bound: jmi's and disr's terms are
// non-negative only in exact arithmetic (an estimate may round below 0), so
// a partial sum bounds nothing; mifs, cife and icap subtract a sum whose
// terms may have either sign. They take the full sweep.
#pragma once

#include "estimate/dataset.h"
#include "select/selection_driver.h"

namespace mrmr::detail {

// rank_features for a family criterion (request.peers null).
RankEnd rank_by_family(const Dataset& dataset, const SelectionRequest& request, PickSink sink);

}  // namespace mrmr::detail
