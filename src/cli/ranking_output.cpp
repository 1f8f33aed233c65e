/*
 * Turns a ranking into lines of the format asked for. ranking_facts gathers what the JSON head
 * tells about the input; ranking_head, ranking_line and ranking_tail then choose the writer by
 * format and are meant to be output in that order. Features come in 0-based and are printed
 * 1-based. Plain text is the fallback of each choice, with no head and no tail.
 */
#include "cli/ranking_output.h"

#include "files/messages.h"
#include "mrmr/mrmr.h"

namespace mrmr_cli {

// The flag must agree with the variant pointer given to tsv_line: ten columns with variants, five
// without, or the header would not fit the lines.
std::string tsv_header(bool variants) {
  return variants ? "rank\tfeature\tname\tscore\trelevance\tchrom\tpos\tid\tcounted\tother\n"
                  : "rank\tfeature\tname\tscore\trelevance\n";
}

std::string tsv_line(int64_t rank, int64_t feature, const std::string& name, float score,
                     float relevance, const mrmr::VariantFacts* variant) {
  // Texts escaped as in messages (a tab as \t, a NUL as \000), so that
  // every line keeps its columns and no control character.
  using mrmr::detail::escaped_text;
  std::string line = std::to_string(rank) + '\t' + std::to_string(feature + 1) + '\t' +
                     escaped_text(name) + '\t' + mrmr::format_score(score) + '\t' +
                     mrmr::format_score(relevance);
  // The position is a number and needs no escaping; the four texts around it do.
  if (variant != nullptr) {
    line += '\t' + escaped_text(variant->chrom) + '\t' + std::to_string(variant->pos) + '\t' +
            escaped_text(variant->id) + '\t' + escaped_text(variant->counted) + '\t' +
            escaped_text(variant->other);
  }
  return line + '\n';
}

// Feature 0 is printed as 1. Rank, name and relevance have no place in this format.
std::string text_line(int64_t feature, float score) {
  return std::to_string(feature + 1) + ' ' + mrmr::format_score(score) + '\n';
}

}  // namespace mrmr_cli

namespace mrmr_cli {

RankingFacts ranking_facts(const Request& request, const mrmr::Dataset& dataset,
                           bool variants) {
  RankingFacts facts;
  facts.variants = variants;
  // The three files come from the prefix form of the request, so they are named one by one instead
  // of copying the inputs.
  if (input_form(request) == InputForm::plink) {
    const mrmr::PlinkFiles files = plink_files(request);
    facts.inputs = {files.bed, files.bim, files.fam};
    if (!request.pheno.empty()) facts.inputs.push_back(request.pheno);
  } else {
    facts.inputs = request.inputs;
    if (!request.names_path.empty()) facts.inputs.push_back(request.names_path);
    if (input_form(request) == InputForm::vcf) facts.inputs.push_back(request.pheno);
  }
  facts.criterion = std::string(mrmr::criterion_name(request.criterion));
  facts.label = request.label;
  const std::span<const int64_t> classes = dataset.classes();
  std::vector<int64_t> counts(classes.size(), 0);
  // A label code is an index into the classes, not the class value, and must lie within them.
  // Classes -1 and 1 with codes 0, 1, 1 give counts 1 and 2, paired below as (-1, 1) and (1, 2). A
  // class without samples keeps the count 0.
  for (const int16_t code : dataset.label_codes()) ++counts[static_cast<std::size_t>(code)];
  for (std::size_t c = 0; c < classes.size(); ++c) facts.classes.emplace_back(classes[c], counts[c]);
  return facts;
}

std::string ranking_head(OutputFormat format, const RankingFacts& facts) {
  switch (format) {
    case OutputFormat::tsv: return tsv_header(facts.variants);
    case OutputFormat::json: return json_head(facts);
    case OutputFormat::text: break;
  }
  return {};
}

std::string ranking_line(OutputFormat format, int64_t rank, int64_t feature,
                         const std::string& name, float score, float relevance,
                         const mrmr::VariantFacts* variant) {
  switch (format) {
    case OutputFormat::tsv: return tsv_line(rank, feature, name, score, relevance, variant);
    case OutputFormat::json: return json_pick(rank, feature, name, score, relevance, variant);
    case OutputFormat::text: break;
  }
  // Reached for the text format, which leaves the switch by its break.
  return text_line(feature, score);
}

std::string ranking_tail(OutputFormat format) {
  // JSON alone has brackets left open by its head.
  return format == OutputFormat::json ? json_tail() : std::string();
}

}  // namespace mrmr_cli
