// The selection criteria, named once for the library, the engine and the
// programs. S is the set picked so far, Y the label, X the candidate; the
// first pick of every criterion is the most relevant feature.
#pragma once

#include <iterator>
#include <optional>
#include <string_view>

namespace mrmr {

enum class Criterion {
  mid,    // relevance - mean redundancy
  miq,    // relevance / (mean redundancy + 0.01)
  mim,    // I(X;Y): the relevance order
  mifs,   // I(X;Y) - beta * sum over W in S of I(X;W)
  jmi,    // sum over W in S of I(X,W;Y)
  disr,   // sum over W in S of I(X,W;Y) / H(X,W,Y)
  jmim,   // min over W in S of I(X,W;Y)
  njmim,  // min over W in S of I(X,W;Y) / H(X,W,Y)
  cmim,   // min(I(X;Y), min over W in S of I(X;Y|W))
  cife,   // I(X;Y) - sum over W in S of (I(X;W) - I(X;W|Y))
  icap,   // I(X;Y) - sum over W in S of max(0, I(X;W) - I(X;W|Y))
};

struct CriterionName {
  Criterion criterion;
  std::string_view name;
};

// Every criterion with the name the command line and Python take, in the
// order of the enumeration.
inline constexpr CriterionName kCriterionNames[] = {
    {Criterion::mid, "mid"},   {Criterion::miq, "miq"},   {Criterion::mim, "mim"},
    {Criterion::mifs, "mifs"}, {Criterion::jmi, "jmi"},   {Criterion::disr, "disr"},
    {Criterion::jmim, "jmim"}, {Criterion::njmim, "njmim"}, {Criterion::cmim, "cmim"},
    {Criterion::cife, "cife"}, {Criterion::icap, "icap"},
};

inline constexpr bool criterion_names_in_order() {
  for (int i = 0; i < static_cast<int>(std::size(kCriterionNames)); ++i) {
    if (static_cast<int>(kCriterionNames[i].criterion) != i) return false;
  }
  return true;
}
static_assert(criterion_names_in_order());

inline constexpr std::string_view criterion_name(Criterion criterion) {
  return kCriterionNames[static_cast<int>(criterion)].name;
}

inline constexpr std::optional<Criterion> criterion_named(std::string_view name) {
  for (const CriterionName& entry : kCriterionNames) {
    if (entry.name == name) return entry.criterion;
  }
  return std::nullopt;
}

// The names as one list, "mid, miq, ..., icap", for messages.
inline constexpr std::string_view kCriterionList =
    "mid, miq, mim, mifs, jmi, disr, jmim, njmim, cmim, cife, icap";

}  // namespace mrmr
