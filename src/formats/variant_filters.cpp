/*
 * Applies the filters one after another by clearing entries in the two masks of a FilterSelection.
 * Each goes through select, which looks only at entries still kept, so an entry is counted once,
 * under the first filter that clears it. select_by_ids sets up the masks and the kept totals;
 * apply_mind and apply_geno_maf use those totals as the base of their rates and then lower them,
 * so the order of the calls changes the result. The remaining functions turn the counts into
 * messages and read chromosome names, with one parser for the --chr list and the variants.
 */
#include "formats/variant_filters.h"

#include <limits>
#include <unordered_set>

#include "files/messages.h"
#include "formats/read_result.h"
#include "formats/word_rows.h"

namespace mrmr::detail {

namespace {

constexpr int kLastCode = 26;
// plink1.9's allowance for rounding when a rate meets its threshold.
constexpr double kRoundingAllowance = 1.0 / (int64_t{1} << 44);

// The IDs of a --keep or --remove file: "FID IID" of each line, or its
// IID alone.
std::string read_sample_ids(const std::string& path, const StopFlag* stop, bool by_iid,
                            std::unordered_set<std::string>& ids) {
  return for_each_row(path, stop, 2,
                      [&](int64_t line, const std::vector<std::string_view>& fields,
                          std::size_t count) -> std::string {
                        // The FID must be there even when by_iid leaves it out of the key.
                        if (count < 2) {
                          return line_message(path, line,
                                              "has 1 field; a sample's line starts FID IID");
                        }
                        // The key has to be spelled as in sample_ids, with one space between FID
                        // and IID, or select_listed finds no match.
                        ids.insert(by_iid ? std::string(fields[1])
                                          : std::string(fields[0]) + " " + std::string(fields[1]));
                        return {};
                      });
}

// The IDs of an --extract or --exclude file: every word.
std::string read_variant_ids(const std::string& path, const StopFlag* stop,
                             std::unordered_set<std::string>& ids) {
  return for_each_row(
      path, stop, std::numeric_limits<std::size_t>::max(),
      [&](int64_t, const std::vector<std::string_view>& fields, std::size_t) -> std::string {
        for (std::string_view id : fields) ids.emplace(id);
        return {};
      });
}

// Leaves out the kept entries for which in_file(i) is not `wanted`; counts them.
template <typename InFile>
void select(std::vector<char>& kept, bool wanted, int64_t& left_out, const InFile& in_file) {
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Skipping entries already cleared keeps the counts of the filters disjoint, so they can be
    // added up. left_out is added to, not reset.
    if (kept[i] != 0 && in_file(i) != wanted) {
      kept[i] = 0;
      ++left_out;
    }
  }
}

// A filter of IDs read from path, if one is named.
template <typename Read, typename Ids>
std::string select_listed(const std::string& path, const StopFlag* stop, bool wanted,
                          const Read& read, const Ids& ids, std::vector<char>& kept,
                          int64_t& left_out) {
  // No path means no filter. A named file without IDs is different: as a --keep or --extract list
  // it leaves out everything.
  if (path.empty()) return {};
  std::unordered_set<std::string> listed;
  std::string error = read(path, stop, listed);
  if (!error.empty()) return error;
  // ids runs parallel to kept: entry i of both is the same sample or variant.
  select(kept, wanted, left_out, [&](std::size_t i) { return listed.count(ids[i]) != 0; });
  return {};
}

int64_t kept_count(const std::vector<char>& kept) {
  int64_t count = 0;
  for (char k : kept) count += k != 0;
  return count;
}

// The most calls of `total` that may be missing at a rate of at most `rate`.
int64_t most_missing(double rate, int64_t total) {
  // The cast cuts off the fraction, so a product just below a whole number would lose one. 0.29 *
  // 100 is 28.999999999999996 in doubles; the allowance lifts it over 29, and 29 missing calls are
  // still allowed.
  return static_cast<int64_t>(rate * static_cast<double>(total) * (1 + kRoundingAllowance));
}

// "3 samples left out by --keep", for a count above 0.
void add_note(std::vector<std::string>& notes, int64_t count, const char* thing,
              const char* option) {
  if (count <= 0) return;
  notes.push_back(std::to_string(count) + " " + thing + (count == 1 ? "" : "s") +
                  " left out by --" + option);
}

void add_sample_notes(std::vector<std::string>& notes, const FilterCounts& c) {
  add_note(notes, c.keep, "sample", "keep");
  add_note(notes, c.remove, "sample", "remove");
  add_note(notes, c.mind, "sample", "mind");
}

void add_variant_notes(std::vector<std::string>& notes, const FilterCounts& c) {
  add_note(notes, c.extract, "variant", "extract");
  add_note(notes, c.exclude, "variant", "exclude");
  add_note(notes, c.chr, "variant", "chr");
  add_note(notes, c.geno, "variant", "geno");
  add_note(notes, c.maf, "variant", "maf");
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

std::string quoted_item(std::string_view item) {
  std::string text(1, '\'');
  text.append(escaped_text(item));
  text.push_back('\'');
  return text;
}

}  // namespace

std::vector<std::string> filter_notes(const FilterCounts& counts) {
  std::vector<std::string> notes;
  add_sample_notes(notes, counts);
  add_variant_notes(notes, counts);
  return notes;
}

std::string nothing_left(const FilterSelection& selection, const FilterCounts& counts) {
  std::vector<std::string> notes;
  // Samples go first: if neither samples nor variants are left, only the sample filters are named.
  if (selection.sample_count == 0) {
    add_sample_notes(notes, counts);
    return "the filters leave no sample (" + joined(notes) + ")";
  }
  if (selection.variant_count == 0) {
    add_variant_notes(notes, counts);
    return "the filters leave no variant (" + joined(notes) + ")";
  }
  return {};
}

int chromosome_code(std::string_view name) {
  // The length test leaves a bare "chr" as it is, and it then fails as a non-digit. Only all-lower
  // and all-upper prefixes are removed.
  if (name.size() > 3 && (name.substr(0, 3) == "chr" || name.substr(0, 3) == "CHR")) {
    name.remove_prefix(3);
  }
  if (name.empty()) return -1;
  if (name == "X" || name == "x") return 23;
  if (name == "Y" || name == "y") return 24;
  if (name == "XY" || name == "xy") return 25;
  if (name == "MT" || name == "mt" || name == "M" || name == "m") return 26;
  int code = 0;
  for (char c : name) {
    // Testing code before the next digit is added stops long digit strings well before int could
    // overflow: "999" returns here at its third digit. Leading zeros do no harm, so "01" is 1.
    if (c < '0' || c > '9' || code > kLastCode) return -1;
    code = code * 10 + (c - '0');
  }
  // Catches what the loop lets through, such as "27".
  return code <= kLastCode ? code : -1;
}

bool parse_chromosome_list(std::string_view list, std::vector<char>& kept, std::string& problem) {
  kept.assign(kLastCode + 1, 0);
  bool any = false;
  std::size_t start = 0;
  // The test is <= so that a list ending in a comma gives one last empty item, which is skipped,
  // and start then moves past the end.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string_view item = list.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    const std::size_t dash = item.find('-');
    // Without a dash, substr takes the whole item. "-5" has an empty first half and "1-2-3" the
    // second half "2-3"; both give -1 and are refused.
    const int first = chromosome_code(item.substr(0, dash));
    const int last =
        dash == std::string_view::npos ? first : chromosome_code(item.substr(dash + 1));
    // Ranges follow the codes, so "21-X" covers 21, 22 and 23, while "X-22" runs backwards and is
    // refused.
    if (first < 0 || last < 0 || last < first) {
      problem = quoted_item(item);
      problem += " is not a chromosome code (1-26, X, Y, XY, MT, 0) nor a range of them";
      return false;
    }
    for (int code = first; code <= last; ++code) kept[static_cast<std::size_t>(code)] = 1;
    any = true;
  }
  // Reached by a list of nothing but commas, for example.
  if (!any) problem = "no chromosome code given";
  return any;
}

std::string VariantFilters::select_by_ids(const std::vector<std::string>& sample_ids,
                                          const std::vector<std::string>& variant_ids,
                                          const std::vector<std::string>& chromosomes,
                                          const StopFlag* stop, FilterSelection& selection,
                                          FilterCounts& counts) const {
  selection.samples.assign(sample_ids.size(), 1);
  selection.variants.assign(variant_ids.size(), 1);
  const GenotypeFilters& f = filters_;
  // Binds by_iid_, so that this reader takes the same three arguments as read_variant_ids and
  // select_listed can call either.
  const auto read_samples = [this](const std::string& path, const StopFlag* flag,
                                   std::unordered_set<std::string>& ids) {
    return read_sample_ids(path, flag, by_iid_, ids);
  };
  // A sample in both lists passes --keep and is counted under --remove; one in neither is counted
  // under --keep.
  std::string error = select_listed(f.keep_path, stop, true, read_samples, sample_ids,
                                    selection.samples, counts.keep);
  if (error.empty()) {
    error = select_listed(f.remove_path, stop, false, read_samples, sample_ids,
                          selection.samples, counts.remove);
  }
  if (error.empty()) {
    error = select_listed(f.extract_path, stop, true, read_variant_ids, variant_ids,
                          selection.variants, counts.extract);
  }
  if (error.empty()) {
    error = select_listed(f.exclude_path, stop, false, read_variant_ids, variant_ids,
                          selection.variants, counts.exclude);
  }
  if (!error.empty()) return error;
  if (!f.chromosomes.empty()) {
    std::vector<char> codes;
    std::string problem;
    if (!parse_chromosome_list(f.chromosomes, codes, problem)) return "--chr: " + problem;
    select(selection.variants, true, counts.chr, [&](std::size_t v) {
      const int code = chromosome_code(chromosomes[v]);
      // A name without a code is left out as soon as --chr is given; the test also keeps -1 from
      // being used as an index.
      return code >= 0 && codes[static_cast<std::size_t>(code)] != 0;
    });
  }
  // Counted after all the ID filters, because the rates of --mind and --geno are taken over what
  // is left.
  selection.sample_count = kept_count(selection.samples);
  selection.variant_count = kept_count(selection.variants);
  return {};
}

bool VariantFilters::needs_counts() const {
  // A negative value means the option was not given; 0 is a real threshold.
  return filters_.mind >= 0 || filters_.geno >= 0 || filters_.maf >= 0;
}

void VariantFilters::apply_mind(const std::vector<int64_t>& missing, FilterSelection& selection,
                                FilterCounts& counts) const {
  if (filters_.mind < 0) return;
  // At a rate of 0.1 over 50 kept variants, a sample with 5 missing calls stays and one with 6
  // goes.
  const int64_t most = most_missing(filters_.mind, selection.variant_count);
  select(selection.samples, true, counts.mind, [&](std::size_t s) { return missing[s] <= most; });
  // Subtracts the whole count, so counts.mind must be 0 on entry and the step must run once per
  // selection.
  selection.sample_count -= counts.mind;
}

void VariantFilters::apply_geno_maf(const std::vector<VariantCounts>& variant_counts,
                                    FilterSelection& selection, FilterCounts& counts) const {
  if (filters_.geno >= 0) {
    // sample_count is already lowered by --mind here, so variant_counts must be taken over the
    // same remaining samples.
    const int64_t most = most_missing(filters_.geno, selection.sample_count);
    select(selection.variants, true, counts.geno,
           [&](std::size_t v) { return variant_counts[v].missing <= most; });
  }
  if (filters_.maf >= 0) {
    // Lowered a little so that a frequency equal to the threshold passes despite rounding: 180
    // copies among 200 alleles give 1 - 0.9, which is 0.09999999999999998 in doubles, and must
    // still meet 0.1.
    const double least = filters_.maf * (1 - kRoundingAllowance);
    select(selection.variants, true, counts.maf, [&](std::size_t v) {
      const VariantCounts& c = variant_counts[v];
      const int64_t alleles = 2 * c.founder_calls;
      // With no founder calls there is no frequency; the variant stays, and the division by zero
      // is avoided.
      if (alleles == 0) return true;
      const double frequency = static_cast<double>(c.first_allele) / static_cast<double>(alleles);
      // Folds to the rarer allele, so it does not matter which of the two was counted first.
      return std::min(frequency, 1 - frequency) >= least;
    });
  }
  // The sum is right because --maf passes over variants that --geno has already cleared.
  selection.variant_count -= counts.geno + counts.maf;
}

}  // namespace mrmr::detail
