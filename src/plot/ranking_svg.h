// The ranking as a picture: the score and the relevance of each pick against
// its rank, as a self-contained SVG document. Text in, text out: the caller
// writes it wherever it goes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mrmr::detail {

struct RankingPicture {
  std::string_view title;            // UTF-8; other bytes are drawn as U+FFFD
  std::span<const float> scores;     // of each pick, in pick order
  std::span<const float> relevance;  // of each pick, in pick order
  int64_t marked_rank = 0;           // a line at this rank ("top K"); 0: none
};

// The width of the plotting area in pixels. Up to two points per pixel
// column are drawn as they are; beyond that each column is drawn by the
// smallest and the largest value of its picks, in rank order, so that a
// million picks are a few thousand points of the same shape.
inline constexpr int kPlotColumns = 700;

// The document: axes with ticks and labels, one path per series (class
// "score" and "relevance"), a legend and the title. Picks whose value is not
// finite are left out of their series (a gap in the line) and counted in a
// note under the plot.
std::string ranking_svg(const RankingPicture& picture);

}  // namespace mrmr::detail
