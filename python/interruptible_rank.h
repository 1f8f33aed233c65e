// A ranking that the interpreter can interrupt: Ctrl-C, or an exception
// raised by the pick callback, stops the engine before its next step.
#pragma once

#include <pybind11/pybind11.h>

#include "mrmr/mrmr.h"

namespace mrmr_python {

// Ranks as an InterruptibleCall (interruptible_call.h): the calling thread
// hands every new pick to on_pick (a callable (step, feature, score) with
// step counted from 1, or None) and runs the interpreter's signal handlers
// every few milliseconds. A Python exception from either stops the engine,
// waits for it to let go of everything, and propagates. Returns the library's status otherwise; the
// picks are in `out` as far as they were made.
mrmr::Status rank_interruptibly(const mrmr::Dataset& dataset, const mrmr::RankOptions& options,
                                const pybind11::object& on_pick, mrmr::Ranking& out);

}  // namespace mrmr_python
