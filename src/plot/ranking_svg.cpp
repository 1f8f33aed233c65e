/*
 * Builds the SVG text of a ranking plot by appending fragments to one string. ranking_svg first
 * fixes a Frame, a rank axis and a value axis that together map data to pixels, and hands it to
 * the helpers for axes, mark and series so that they share one scale. Values that are not finite
 * are skipped both when the value axis is sized and when the curves are drawn, and a final pass
 * counts the picks concerned. SVG paints in document order, so the order of the appends decides
 * what covers what.
 */
#include "plot/ranking_svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/utf8.h"

namespace mrmr::detail {

namespace {

// The page and the plotting area, in pixels.
constexpr int kWidth = 800;
constexpr int kHeight = 520;
constexpr int kLeft = 80;
constexpr int kTop = 50;
constexpr int kPlotHeight = 380;
// One pixel per plot column, so the plot spans x 80 to 780, and y 50 to 430 by the next line. The
// remaining 90 pixels below hold the tick numbers, the axis label and the note.
constexpr int kRight = kLeft + kPlotColumns;
constexpr int kBottom = kTop + kPlotHeight;
// Up to this many picks each is drawn as a dot as well, so that one pick, or
// a few, are seen.
constexpr int64_t kMostDots = 60;

constexpr std::string_view kScoreColour = "#1f77b4";
constexpr std::string_view kRelevanceColour = "#d95f02";

// A number with a fixed count of decimals, whatever the locale.
std::string fixed(double value, int decimals) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string out(text, result.ptr);
  // A small negative value can round to a signed zero: -0.001 with two decimals gives "-0.00",
  // which becomes "0.00". "-0.10" keeps its sign because a digit other than 0 follows.
  if (out.starts_with('-') && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);
  return out;
}

// Coordinates on the page: two decimals are well below a pixel.
std::string coordinate(double value) { return fixed(value, 2); }

// Text for an XML element or attribute: the markup characters as entities,
// a byte that is not part of a UTF-8 character and a control character as
// U+FFFD, which XML can hold.
std::string xml_text(std::string_view raw) {
  std::string text;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t length = utf8_length_at(raw, at);
    const char c = raw[at];
    // The cast matters where char is signed: the first byte of a multi-byte character would
    // otherwise be negative and pass for a control character. Tab and newline are replaced as
    // well.
    if (length == 0 || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      text += "\xef\xbf\xbd";
      // A malformed byte has length 0, so it is stepped over by one; without that the loop would
      // not advance.
      at += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '&': text += "&amp;"; break;
      case '<': text += "&lt;"; break;
      case '>': text += "&gt;"; break;
      case '"': text += "&quot;"; break;
      default: text.append(raw.substr(at, length));
    }
    at += length;
  }
  return text;
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over
// span.
double tick_step(double span, int ticks) {
  // span must be above 0, or the logarithm below has no finite value; both callers see to that.
  const double raw = span / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  // A span of 99 with 8 ticks gives raw 12.375, magnitude 10 and norm 1.2375, so the step is 10. A
  // norm of 7 or more moves up to the next power of ten.
  const double factor = norm < 1.5 ? 1 : norm < 3 ? 2 : norm < 7 ? 5 : 10;
  return factor * magnitude;
}

// The decimals that tell apart the ticks of step apart.
int tick_decimals(double step) {
  // A step of 0.05 has a logarithm of about -1.3, floored to -2, so two decimals; a step of 20
  // gives -1, clamped to 0. The 1e-9 keeps a power of ten whose logarithm lands just under the
  // whole number from getting one decimal too many.
  return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 15);
}

// The range shown along one axis and the distance between its ticks, in data units. high must
// exceed low, as Frame divides by the difference.
struct Axis {
  double low;
  double high;
  double step;
};

// The rank axis: 1 to N, or half a rank either side of the one pick.
Axis rank_axis(int64_t picks) {
  if (picks <= 1) return {0.5, 1.5, 1};
  const double high = static_cast<double>(picks);
  // Ranks are whole, so the step never goes below 1: five picks would otherwise give 4 / 8 and a
  // tick at every half rank.
  return {1, high, std::max(1.0, tick_step(high - 1, 8))};
}

// The value axis: every finite value and 0, out to whole ticks.
Axis value_axis(std::span<const float> scores, std::span<const float> relevance) {
  // Starting both ends at 0 is what keeps 0 on the axis, even when all values lie on one side of
  // it.
  double low = 0;
  double high = 0;
  for (const std::span<const float> series : {scores, relevance}) {
    for (const float value : series) {
      if (!std::isfinite(value)) continue;
      low = std::min(low, static_cast<double>(value));
      high = std::max(high, static_cast<double>(value));
    }
  }
  // Only reached with both ends at 0, when there are no finite values or all are 0; the axis then
  // runs from 0 to 1.
  if (high <= low) high = low + 1;
  const double step = tick_step(high - low, 6);
  // A value a float's rounding off a tick is on it.
  constexpr double kSlack = 1e-6;
  // The float 0.3 is slightly above 0.3 as a double. With a step of 0.05 it lies at about
  // 6.0000002 steps, and the slack lets it end the axis at 0.3 instead of 0.35.
  return {std::floor(low / step + kSlack) * step, std::ceil(high / step - kSlack) * step, step};
}

// Maps data to page coordinates. Rank 1 of several falls on x 80 and the last on 780, while a
// single pick lands in the middle at 430. The y mapping is turned round because page y grows
// downwards.
struct Frame {
  Axis x;
  Axis y;
  double page_x(double rank) const { return kLeft + (rank - x.low) / (x.high - x.low) * kPlotColumns; }
  double page_y(double value) const {
    return kTop + (y.high - value) / (y.high - y.low) * kPlotHeight;
  }
};

// The picks drawn of one series, by 0-based index: all of them, or per
// pixel column the smallest and the largest in rank order.
std::vector<int64_t> drawn_picks(std::span<const float> values) {
  const auto picks = static_cast<int64_t>(values.size());
  std::vector<int64_t> drawn;
  if (picks <= 2 * int64_t{kPlotColumns}) {
    for (int64_t i = 0; i < picks; ++i) drawn.push_back(i);
    return drawn;
  }
  for (int64_t column = 0; column < kPlotColumns; ++column) {
    // Multiplying before dividing spreads the remainder over the columns and makes each end the
    // next begin, so no pick is missed or taken twice. With 7000 picks, column 0 covers indices 0
    // to 9.
    const int64_t begin = column * picks / kPlotColumns;
    const int64_t end = (column + 1) * picks / kPlotColumns;
    int64_t least = -1;
    int64_t most = -1;
    for (int64_t i = begin; i < end; ++i) {
      const float value = values[static_cast<std::size_t>(i)];
      if (!std::isfinite(value)) continue;
      // Strict comparisons keep the earliest of equal values; -1 means no finite value has been
      // met in this column yet.
      if (least < 0 || value < values[static_cast<std::size_t>(least)]) least = i;
      if (most < 0 || value > values[static_cast<std::size_t>(most)]) most = i;
    }
    if (least < 0) continue;
    // The lower index goes first so that the path never runs backwards in rank. A column whose
    // values are all equal gives one point.
    drawn.push_back(std::min(least, most));
    if (least != most) drawn.push_back(std::max(least, most));
  }
  return drawn;
}

// Appends one series as a single path, plus a group of dots for short rankings. name becomes the
// class and is written unescaped, so it must hold no markup characters.
void add_series(std::string& svg, const Frame& frame, std::span<const float> values,
                std::string_view name, std::string_view colour) {
  std::string path;
  std::string dots;
  bool pen_down = false;
  const bool with_dots = static_cast<int64_t>(values.size()) <= kMostDots;
  for (const int64_t i : drawn_picks(values)) {
    const float value = values[static_cast<std::size_t>(i)];
    if (!std::isfinite(value)) {
      // Lifting the pen makes the next finite value start a new subpath with M, which leaves the
      // gap. A lone value between two gaps has no line at all and shows only by its dot.
      pen_down = false;
      continue;
    }
    // Indices are 0-based, ranks 1-based.
    const std::string x = coordinate(frame.page_x(static_cast<double>(i + 1)));
    const std::string y = coordinate(frame.page_y(value));
    path += path.empty() ? "M" : pen_down ? " L" : " M";
    path += x + ' ' + y;
    pen_down = true;
    if (with_dots) dots += "<circle cx=\"" + x + "\" cy=\"" + y + "\" r=\"3\"/>";
  }
  svg += "<path class=\"" + std::string(name) + "\" fill=\"none\" stroke=\"" +
         std::string(colour) + "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" d=\"" + path +
         "\"/>\n";
  if (!dots.empty()) {
    svg += "<g class=\"" + std::string(name) + "-dots\" fill=\"" + std::string(colour) + "\">" +
           dots + "</g>\n";
  }
}

void add_axes(std::string& svg, const Frame& frame) {
  const std::string left = std::to_string(kLeft);
  const std::string right = std::to_string(kRight);
  const std::string top = std::to_string(kTop);
  const std::string bottom = std::to_string(kBottom);
  svg += "<g class=\"axes\" stroke=\"#000\" stroke-width=\"1\">";
  svg += "<line class=\"x-axis\" x1=\"" + left + "\" y1=\"" + bottom + "\" x2=\"" + right +
         "\" y2=\"" + bottom + "\"/>";
  svg += "<line class=\"y-axis\" x1=\"" + left + "\" y1=\"" + top + "\" x2=\"" + left +
         "\" y2=\"" + bottom + "\"/></g>\n";
  std::string ticks = "<g class=\"x-ticks\" font-size=\"12\" text-anchor=\"middle\">";
  const Axis& x = frame.x;
  // Ticks stand on multiples of the step, not at the axis start: for 100 picks the step is 10,
  // first is 1 and x_steps is 9, giving ticks 10 to 100.
  const double first = std::ceil(x.low / x.step);
  const auto x_steps = static_cast<int64_t>(std::floor(x.high / x.step + 1e-9) - first);
  for (int64_t k = 0; k <= x_steps; ++k) {
    const double tick = (first + static_cast<double>(k)) * x.step;
    const std::string at = coordinate(frame.page_x(tick));
    ticks += "<line x1=\"" + at + "\" y1=\"" + bottom + "\" x2=\"" + at + "\" y2=\"" +
             std::to_string(kBottom + 5) + "\" stroke=\"#000\"/><text x=\"" + at + "\" y=\"" +
             std::to_string(kBottom + 20) + "\">" + fixed(tick, 0) + "</text>";
  }
  ticks += "</g>\n<g class=\"y-ticks\" font-size=\"12\" text-anchor=\"end\">";
  const Axis& y = frame.y;
  const int decimals = tick_decimals(y.step);
  // Both ends are whole ticks, so the quotient is a whole number but for rounding; truncating
  // 8.9999 would lose the top tick.
  const auto steps = static_cast<int64_t>(std::llround((y.high - y.low) / y.step));
  for (int64_t k = 0; k <= steps; ++k) {
    // Multiplied out from low rather than summed, so that rounding errors do not build up.
    const double tick = y.low + static_cast<double>(k) * y.step;
    const std::string at = coordinate(frame.page_y(tick));
    ticks += "<line x1=\"" + std::to_string(kLeft - 5) + "\" y1=\"" + at + "\" x2=\"" + left +
             "\" y2=\"" + at + "\" stroke=\"#000\"/><line x1=\"" + left + "\" y1=\"" + at +
             "\" x2=\"" + right + "\" y2=\"" + at + "\" stroke=\"#ddd\"/><text x=\"" +
             std::to_string(kLeft - 8) + "\" y=\"" + at + "\" dy=\"4\">" + fixed(tick, decimals) +
             "</text>";
  }
  svg += ticks + "</g>\n";
  svg += "<text class=\"x-label\" x=\"" + std::to_string(kLeft + kPlotColumns / 2) + "\" y=\"" +
         std::to_string(kBottom + 42) + "\" font-size=\"14\" text-anchor=\"middle\">rank</text>\n";
  svg += "<text class=\"y-label\" font-size=\"14\" text-anchor=\"middle\" transform=\"translate(22 " +
         std::to_string(kTop + kPlotHeight / 2) +
         ") rotate(-90)\">score, relevance (bits)</text>\n";
}

// The opaque box hides whatever was drawn beneath it, so this has to come after the series. It
// spans x 650 to 770 and y 60 to 108, with its rows at y 76 and 96.
void add_legend(std::string& svg) {
  const int x = kRight - 130;
  const int y = kTop + 10;
  svg += "<g class=\"legend\" font-size=\"13\"><rect x=\"" + std::to_string(x) + "\" y=\"" +
         std::to_string(y) + "\" width=\"120\" height=\"48\" fill=\"#fff\" stroke=\"#999\"/>";
  int row = y + 16;
  for (const auto& [name, colour] : {std::pair{"score", kScoreColour},
                                     std::pair{"relevance", kRelevanceColour}}) {
    svg += "<line x1=\"" + std::to_string(x + 8) + "\" y1=\"" + std::to_string(row) +
           "\" x2=\"" + std::to_string(x + 36) + "\" y2=\"" + std::to_string(row) +
           "\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"/><text x=\"" +
           std::to_string(x + 44) + "\" y=\"" + std::to_string(row + 4) + "\">" + name +
           "</text>";
    row += 20;
  }
  svg += "</g>\n";
}

void add_mark(std::string& svg, const Frame& frame, int64_t rank, int64_t picks) {
  // Rank 0, the default for no mark, ends here too, as does a rank beyond the last pick, which
  // would fall outside the plot.
  if (rank < 1 || rank > picks) return;
  const std::string at = coordinate(frame.page_x(static_cast<double>(rank)));
  svg += "<g class=\"top-k\"><line x1=\"" + at + "\" y1=\"" + std::to_string(kTop) + "\" x2=\"" +
         at + "\" y2=\"" + std::to_string(kBottom) +
         "\" stroke=\"#555\" stroke-dasharray=\"5 4\"/><text x=\"" + at + "\" y=\"" +
         std::to_string(kTop - 4) + "\" font-size=\"12\" text-anchor=\"middle\">top " +
         std::to_string(rank) + "</text></g>\n";
}

// Counts picks, not values: one with both score and relevance not finite counts once. A pick past
// the end of a shorter relevance is judged by its score alone.
int64_t not_finite(std::span<const float> scores, std::span<const float> relevance) {
  int64_t count = 0;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (!std::isfinite(scores[i]) || (i < relevance.size() && !std::isfinite(relevance[i]))) {
      ++count;
    }
  }
  return count;
}

}  // namespace

std::string ranking_svg(const RankingPicture& picture) {
  const auto picks = static_cast<int64_t>(picture.scores.size());
  const Frame frame{rank_axis(picks), value_axis(picture.scores, picture.relevance)};
  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
      std::to_string(kWidth) + ' ' + std::to_string(kHeight) +
      "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  svg += "<text class=\"title\" x=\"" + std::to_string(kWidth / 2) +
         "\" y=\"24\" font-size=\"16\" text-anchor=\"middle\">" + xml_text(picture.title) +
         "</text>\n";
  add_axes(svg, frame);
  add_mark(svg, frame, picture.marked_rank, picks);
  // Relevance first, so that the score curve lies on top where the two cross.
  add_series(svg, frame, picture.relevance, "relevance", kRelevanceColour);
  add_series(svg, frame, picture.scores, "score", kScoreColour);
  add_legend(svg);
  const int64_t left_out = not_finite(picture.scores, picture.relevance);
  if (left_out > 0 || picks == 0) {
    const std::string note = picks == 0 ? "no picks"
                                        : std::to_string(left_out) +
                                              (left_out == 1 ? " pick" : " picks") +
                                              " with a value that is not finite left out";
    svg += "<text class=\"note\" x=\"" + std::to_string(kLeft) + "\" y=\"" +
           std::to_string(kHeight - 6) + "\" font-size=\"12\">" + note + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace mrmr::detail
