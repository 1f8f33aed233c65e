// Reads the input of a command in whichever form it comes: this project's
// one-file or two-file form, delimited text or a PLINK 1 binary fileset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

struct LoadedInput {
  mrmr::Dataset dataset;
  // One per feature; of a run of several processes, empty where the names
  // are the feature numbers (see name()).
  std::vector<std::string> names;
  // Of a PLINK fileset or a VCF, one per feature; otherwise empty.
  std::vector<mrmr::VariantFacts> variants;
  std::vector<std::string> notes;  // what the reader left out or changed
  // How the features of delimited text that are not plainly binary were
  // made (levels_file.h).
  std::vector<mrmr::FeatureLevels> feature_levels;
  // The input's feature count when the dataset holds one block of its
  // features (InputShare); 0 when it holds them all.
  int64_t feature_total = 0;

  int64_t all_features() const {
    return feature_total > 0 ? feature_total : dataset.feature_count();
  }
  // The name of a feature (0-based) of the whole input.
  std::string name(int64_t feature) const {
    return names.empty() ? std::to_string(feature + 1) : names[static_cast<std::size_t>(feature)];
  }
};

// What one process of a run of several reads of the input: the block of the
// features that `choose` picks (read alone where the form allows: this
// project's dataset forms; the other forms are read whole), and the names
// of the features only where `names` says so (those of a names file; the
// feature numbers are not held).
struct InputShare {
  mrmr::BlockChoice choose;
  bool names = true;
};

// What is being read, for the progress display: a name and, once known,
// the bytes done of a total (total 0: not known).
using ReadingProgress =
    std::function<void(const std::string& what, int64_t done, int64_t total)>;

mrmr::Status load_input(const Request& request, LoadedInput& out,
                        const ReadingProgress& progress, const InputShare* share = nullptr);

}  // namespace mrmr_cli
