// Ranks a 4 x 3 matrix through the installed library; prints the ranking
// lines as the programs would.
#include <mrmr/mrmr.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// One status runs through both library calls, so a failed make_dataset skips rank, and either
// failure prints its message and returns 1.
int main() {
  // One row per sample: 4 rows of 3 features, matching the four labels in y.
  const std::vector<uint8_t> x = {1, 0, 1,  //
                                  0, 0, 1,  //
                                  1, 1, 0,  //
                                  0, 1, 1};
  const std::vector<int64_t> y = {1, 0, 1, 0};
  mrmr::Dataset dataset;
  mrmr::Status status = mrmr::make_dataset({x.data(), mrmr::ValueType::u8, 4, 3}, y, dataset);
  mrmr::Ranking ranking;
  if (status.ok()) status = mrmr::rank(dataset, {mrmr::Criterion::mid, 0, 1}, ranking);
  if (!status.ok()) {
    std::printf("%s\n", status.message.c_str());
    return 1;
  }
  for (std::size_t i = 0; i < ranking.features.size(); ++i) {
    // Feature indices count from 0 but print from 1, so index 2 appears as 3.
    std::printf("%lld %s\n", static_cast<long long>(ranking.features[i] + 1),
                mrmr::format_score(ranking.scores[i]).c_str());
  }
  return 0;
}
