// The programs' ranking by their fixed criterion, printed as it is made. It
// lives apart from the selection driver so that the library, which offers
// both criteria, does not need a program criterion.
#include "front/messages.h"
#include "select/selection_driver.h"

namespace {

struct StreamSink {
  std::ostream* out;
};

void print_pick(void* context, int64_t feature, float score) {
  write_ranking_line(*static_cast<StreamSink*>(context)->out, feature, score);
}

}  // namespace

bool run_selection(Dataset& dataset, int32_t count, int32_t worker_count, std::ostream& out) {
  StreamSink sink{&out};
  return rank_features(dataset, program_criterion, count, worker_count, print_pick, &sink);
}
