// The two selection criteria, named once for the library, the engine and the
// programs.
#pragma once

namespace mrmr {

enum class Criterion {
  mid,  // relevance - mean redundancy
  miq,  // relevance / (mean redundancy + 0.01)
};

}  // namespace mrmr
