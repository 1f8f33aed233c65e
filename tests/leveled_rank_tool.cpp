// Ranks a table of codes given as text with the library, for tests that
// hold the engine against tools of others. Standard input: the sample count
// N and feature count M; M level counts; N labels; then M rows of N codes,
// one row per feature. Standard output: "relevance F VALUE" for every
// feature, then "mid F SCORE" and "miq F SCORE" for every pick of a full
// ranking by each criterion (F 0-based, values with 9 significant digits).
#include <cstdio>
#include <iostream>
#include <vector>

#include "mrmr/mrmr.h"

int main() {
  int64_t n = 0;
  int64_t m = 0;
  if (!(std::cin >> n >> m) || n < 1 || m < 1) {
    std::cerr << "leveled_rank_tool: no counts\n";
    return 2;
  }
  std::vector<uint16_t> levels(static_cast<std::size_t>(m));
  for (uint16_t& l : levels) std::cin >> l;
  std::vector<int64_t> labels(static_cast<std::size_t>(n));
  for (int64_t& y : labels) std::cin >> y;
  std::vector<int32_t> codes(static_cast<std::size_t>(n * m));  // column-major
  for (int32_t& c : codes) std::cin >> c;
  if (!std::cin) {
    std::cerr << "leveled_rank_tool: the table is cut short\n";
    return 2;
  }
  const mrmr::MatrixView view{codes.data(), mrmr::ValueType::i32, n, m,
                              mrmr::MatrixView::Order::column_major};
  mrmr::Dataset dataset;
  mrmr::Status status = mrmr::make_dataset(view, levels, labels, dataset);
  if (!status.ok()) {
    std::cerr << "leveled_rank_tool: " << status.message << "\n";
    return 1;
  }
  for (const mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
    mrmr::RankOptions options;
    options.criterion = criterion;
    mrmr::Ranking ranking;
    status = mrmr::rank(dataset, options, ranking);
    if (!status.ok()) {
      std::cerr << "leveled_rank_tool: " << status.message << "\n";
      return 1;
    }
    if (criterion == mrmr::Criterion::mid) {
      for (int64_t f = 0; f < m; ++f) {
        std::printf("relevance %lld %.9g\n", static_cast<long long>(f),
                    static_cast<double>(ranking.relevance[static_cast<std::size_t>(f)]));
      }
    }
    for (std::size_t i = 0; i < ranking.features.size(); ++i) {
      std::printf("%s %lld %.9g\n", criterion == mrmr::Criterion::mid ? "mid" : "miq",
                  static_cast<long long>(ranking.features[i]),
                  static_cast<double>(ranking.scores[i]));
    }
  }
  return 0;
}
