/*
 * Writes a ranking as pieces of one JSON object: json_head opens the list of picks, json_pick adds
 * one entry, and json_tail closes both. The pieces form valid JSON only when joined in that order,
 * with ranks starting at 1. Texts go through json_string and scores through json_number, so
 * unusual bytes and non-finite values still give valid tokens.
 */
#include "cli/ranking_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

std::string json_string(std::string_view bytes) {
  std::string text = "\"";
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = mrmr::detail::utf8_length_at(bytes, at);
    const char c = bytes[at];
    const auto byte = static_cast<unsigned char>(c);
    char escape[8];
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
      text += escape;
      ++at;
      continue;
    }
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\t') {
      text += "\\t";
    } else if (c == '\r') {
      text += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text += escape;
    } else {
      // A character of several bytes is copied whole, and the step below moves past all of it.
      text.append(bytes.substr(at, length));
    }
    at += length;
  }
  text += '"';
  return text;
}

std::string json_number(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  // The float overload gives the shortest text for a float: 0.1f becomes 0.1, where a conversion
  // to double first would give 0.10000000149011612.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string json_head(const RankingFacts& facts) {
  std::string head = "{\"input\":[";
  for (std::size_t i = 0; i < facts.inputs.size(); ++i) {
    if (i > 0) head += ',';
    head += json_string(facts.inputs[i]);
  }
  // An empty label means none was asked for and becomes null, not an empty string.
  head += "],\"criterion\":" + json_string(facts.criterion) + ",\"label\":" +
          (facts.label.empty() ? std::string("null") : json_string(facts.label)) +
          ",\"classes\":[";
  for (std::size_t i = 0; i < facts.classes.size(); ++i) {
    if (i > 0) head += ',';
    head += "{\"value\":" + std::to_string(facts.classes[i].first) +
            ",\"count\":" + std::to_string(facts.classes[i].second) + '}';
  }
  head += "],\"picks\":[\n";
  return head;
}

std::string json_pick(int64_t rank, int64_t feature, std::string_view name, float score,
                      float relevance, const mrmr::VariantFacts* variant) {
  // The comma depends on the rank alone, so no state is kept between calls; a list without picks
  // is still valid once the tail follows.
  std::string pick = std::string(rank > 1 ? "," : "") + "{\"rank\":" + std::to_string(rank) +
                     ",\"feature\":" + std::to_string(feature + 1) +
                     ",\"name\":" + json_string(name) + ",\"score\":" + json_number(score) +
                     ",\"score_text\":" + json_string(mrmr::format_score(score)) +
                     ",\"relevance\":" + json_number(relevance) +
                     ",\"relevance_text\":" + json_string(mrmr::format_score(relevance));
  if (variant != nullptr) {
    pick += ",\"chrom\":" + json_string(variant->chrom) +
            ",\"pos\":" + std::to_string(variant->pos) + ",\"id\":" + json_string(variant->id) +
            ",\"counted\":" + json_string(variant->counted) +
            ",\"other\":" + json_string(variant->other);
  }
  return pick + "}\n";
}

std::string json_tail() { return "]}\n"; }

}  // namespace mrmr_cli
