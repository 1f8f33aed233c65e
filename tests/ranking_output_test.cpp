// The picture of a ranking (SVG) and the JSON strings of the ranking's names,
// as text: what a reader of either needs from it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/ranking_json.h"
#include "plot/ranking_svg.h"

namespace {

using mrmr::detail::kPlotColumns;
using mrmr::detail::ranking_svg;

// The d attribute of the path of a series.
std::string path_of(const std::string& svg, const std::string& series) {
  const std::string start = "<path class=\"" + series + "\"";
  const std::size_t at = svg.find(start);
  // A series that was not drawn gives an empty string, which points_of turns into no points, so a
  // missing path shows as a wrong count.
  if (at == std::string::npos) return {};
  // The 4 skips the characters of ` d="`, so the text returned starts at the first M and ends
  // before the closing quote.
  const std::size_t d = svg.find(" d=\"", at) + 4;
  return svg.substr(d, svg.find('"', d) - d);
}

struct Point {
  double x;
  double y;
};

// The points of "Mx y Lx y Lx y Mx y ...".
std::vector<Point> points_of(std::string path) {
  // Blanking the letters leaves plain pairs of numbers: "M1 2 L3 4 M5 6" gives three points. Where
  // the path breaks is lost here, so a test of gaps has to count the M's in the path itself.
  for (char& c : path) {
    if (c == 'M' || c == 'L') c = ' ';
  }
  std::istringstream words(path);
  std::vector<Point> points;
  Point point{};
  while (words >> point.x >> point.y) points.push_back(point);
  return points;
}

// The defaults draw no top-k mark and a one-letter title, so a test names only what it is about.
std::string picture(const std::vector<float>& scores, const std::vector<float>& relevance,
                    int64_t marked = 0, std::string_view title = "t") {
  return ranking_svg({title, scores, relevance, marked});
}

struct SizeCase {
  int64_t picks;
  std::size_t points;  // drawn of each series
  bool dots;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase; failures then name the number of picks instead of dumping bytes.
void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.picks << " picks"; }

class PictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSize, DrawsEveryPickUpToTwoAColumnAndMinAndMaxPerColumnBeyond) {
  const SizeCase& c = GetParam();
  std::vector<float> scores(static_cast<std::size_t>(c.picks));
  std::vector<float> relevance(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Falling, with a wiggle inside every pixel column of the larger cases.
    scores[i] = 1.0f / static_cast<float>(i + 1) + ((i % 3 == 0) ? 0.001f : 0.0f);
    // Neighbours differ, so the minimum and maximum of a column with two or more picks are two
    // distinct values.
    relevance[i] = 0.5f + ((i % 2 == 0) ? 0.01f : 0.0f);
  }
  const std::string svg = picture(scores, relevance);
  for (const char* series : {"score", "relevance"}) {
    const std::vector<Point> points = points_of(path_of(svg, series));
    EXPECT_EQ(points.size(), c.points) << series;
    for (const Point& p : points) {
      // The plot area in pixels: x from 80 over kPlotColumns columns, y from 50 at the top to 430
      // at the bottom.
      EXPECT_GE(p.x, 80);
      EXPECT_LE(p.x, 80 + kPlotColumns);
      EXPECT_GE(p.y, 50);
      EXPECT_LE(p.y, 430);
    }
    // Equal x is allowed, since two points may share a column; going back is not.
    for (std::size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i - 1].x, points[i].x);
  }
  EXPECT_EQ(svg.find("score-dots") != std::string::npos, c.dots);
  EXPECT_NE(svg.find("class=\"x-axis\""), std::string::npos);
  EXPECT_NE(svg.find("class=\"y-axis\""), std::string::npos);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

// The cases sit on both sides of each switch: 60 picks still have dots and 61 do not; one pick
// more than 2 * kPlotColumns no longer adds a point.
INSTANTIATE_TEST_SUITE_P(
    Ranking, PictureSize,
    ::testing::Values(SizeCase{1, 1, true}, SizeCase{2, 2, true}, SizeCase{60, 60, true},
                      SizeCase{61, 61, false}, SizeCase{2 * kPlotColumns, 2 * kPlotColumns, false},
                      SizeCase{2 * kPlotColumns + 1, 2 * kPlotColumns, false},
                      SizeCase{1000000, 2 * kPlotColumns, false}));

// Thinning a million picks by sampling or averaging would lose single values; keeping the extremes
// of each column must not.
TEST(Picture, AOnePickSpikeAmongAMillionIsDrawnAtItsHeight) {
  std::vector<float> scores(1000000, 0.1f);
  scores[654321] = 0.9f;
  scores[123456] = -0.2f;
  const std::vector<float> relevance(scores.size(), 0.5f);
  const std::vector<Point> points = points_of(path_of(picture(scores, relevance), "score"));
  // SVG's y grows downwards, so the highest point has the smallest y. Both start values lie far
  // outside the picture, so a path without points fails the checks.
  double highest = 1e9;
  double lowest = -1e9;
  for (const Point& p : points) {
    highest = std::min(highest, p.y);
    lowest = std::max(lowest, p.y);
  }
  // The axis runs from -0.2 to 1.0 over 380 pixels from y = 50.
  EXPECT_NEAR(highest, 50 + (1.0 - 0.9) / 1.2 * 380, 0.01);
  // The dip to -0.2 is the lower end of the axis, hence the bottom edge, 50 + 380.
  EXPECT_NEAR(lowest, 430, 0.01);
}

TEST(Picture, ValuesThatAreNotFiniteLeaveAGapAndANote) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::string svg = picture({0.5f, inf, 0.3f, nan, 0.2f}, {0.5f, 0.4f, 0.3f, 0.3f, 0.2f});
  const std::string path = path_of(svg, "score");
  EXPECT_EQ(points_of(path).size(), 3u);
  // The infinity and the NaN stand between the three finite scores, so no two of them may be
  // joined and each starts its own subpath.
  EXPECT_EQ(std::count(path.begin(), path.end(), 'M'), 3);
  EXPECT_NE(svg.find("2 picks with a value that is not finite left out"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(Picture, MarksTheTopKRankOnlyWhenItIsAPick) {
  const std::vector<float> scores = {0.5f, 0.4f, 0.3f, 0.2f};
  EXPECT_NE(picture(scores, scores, 3).find(">top 3</text>"), std::string::npos);
  // With four picks the ranks run from 1 to 4, so 0 and 5 both leave the mark out.
  EXPECT_EQ(picture(scores, scores, 0).find("top-k"), std::string::npos);
  EXPECT_EQ(picture(scores, scores, 5).find("top-k"), std::string::npos);
}

TEST(Picture, TitleIsWellFormedXmlWhateverItsBytes) {
  // Byte ff is never valid UTF-8 and XML 1.0 forbids the control character 01 even when escaped,
  // so each becomes U+FFFD (ef bf bd). The valid two-byte c3 a9 passes unchanged.
  const std::string svg = picture({0.5f}, {0.5f}, 0, "a<b & \"c\" \xff\x01 \xc3\xa9");
  EXPECT_NE(svg.find(">a&lt;b &amp; &quot;c&quot; \xef\xbf\xbd\xef\xbf\xbd \xc3\xa9</text>"),
            std::string::npos);
}

struct JsonCase {
  std::string bytes;
  std::string json;
};

// Prints the escaped form, as the raw bytes may hold control characters or broken UTF-8.
void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.json; }

class JsonString : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonString, EscapesWhatJsonCannotHoldAsItIs) {
  EXPECT_EQ(mrmr_cli::json_string(GetParam().bytes), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JsonString,
    ::testing::Values(JsonCase{"plain", "\"plain\""}, JsonCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                      JsonCase{std::string("t\tn\nr\r\x01\x1f\x7f", 9),
                               "\"t\\tn\\nr\\r\\u0001\\u001f\\u007f\""},
                      JsonCase{std::string("\0", 1), "\"\\u0000\""},
                      JsonCase{"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                               "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
                      // A stray continuation byte, a cut-off sequence, an
                      // overlong one, a surrogate, beyond U+10FFFF.
                      JsonCase{"\x80", "\"\\udc80\""}, JsonCase{"\xc3", "\"\\udcc3\""},
                      JsonCase{"\xc0\xaf", "\"\\udcc0\\udcaf\""},
                      JsonCase{"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
                      JsonCase{"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""}));

TEST(JsonNumber, IsTheShortestDecimalThatReadsBackAsTheFloatAndNullWhenNotFinite) {
  // The float nearest 0.1 is about 0.10000000149, but "0.1" already reads back as it, so no
  // further digits are wanted.
  EXPECT_EQ(mrmr_cli::json_number(0.1f), "0.1");
  EXPECT_EQ(mrmr_cli::json_number(0.67555416f), "0.67555416");
  EXPECT_EQ(mrmr_cli::json_number(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(mrmr_cli::json_number(std::numeric_limits<float>::quiet_NaN()), "null");
  // Includes the ends of the float range: the largest finite value, the smallest normal one and
  // the smallest subnormal, where digits are most easily lost.
  for (const float value : {1e-30f, 3.4028235e38f, -0.0f, 1.17549435e-38f, 1e-45f}) {
    EXPECT_EQ(std::strtof(mrmr_cli::json_number(value).c_str(), nullptr), value);
  }
}

}  // namespace
