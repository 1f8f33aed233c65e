// What the tests of the genotype readers hold against plink1.9's output:
// a column of its text files, the whole of a dataset read, PLINK's filter
// options as the library takes them, and a filtered read against the
// fileset plink1.9 made with the same filters.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"

namespace test_support {

// The words of `column` (0-based) of each line of a text file.
inline std::vector<std::string> column_of(const std::string& path, std::size_t column) {
  std::ifstream in(path);
  std::vector<std::string> values;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    for (std::size_t i = 0; i <= column && words >> word; ++i) {
    }
    values.push_back(word);
  }
  return values;
}

// The classes, each sample's label code and every feature's bits as text.
inline std::string dataset_bits(const mrmr::Dataset& dataset) {
  std::string text;
  for (int64_t value : dataset.classes()) text += std::to_string(value) + " ";
  text += "\n";
  for (int16_t code : dataset.label_codes()) text += std::to_string(code) + " ";
  for (int64_t j = 0; j < dataset.feature_count(); ++j) {
    text += "\n";
    for (int64_t s = 0; s < dataset.sample_count(); ++s) text += dataset.value(j, s) ? '1' : '0';
  }
  return text;
}

// A filter option of plink1.9's command line (--keep FILE, --maf X, ...)
// into the library's filters.
inline void add_filter(mrmr::GenotypeFilters& f, const std::string& flag,
                       const std::string& value) {
  if (flag == "--keep") f.keep_path = value;
  if (flag == "--remove") f.remove_path = value;
  if (flag == "--extract") f.extract_path = value;
  if (flag == "--exclude") f.exclude_path = value;
  if (flag == "--chr") f.chromosomes = value;
  if (flag == "--mind") f.mind = std::stod(value);
  if (flag == "--geno") f.geno = std::stod(value);
  if (flag == "--maf") f.maf = std::stod(value);
}

// A row of filter words, the same for plink1.9 and for the library (a word
// NAME.txt is a file of the fixture, file(NAME.txt)): set in f, and given
// back as plink1.9's arguments (" --keep PATH ...") and as the command's
// (--keep=PATH ...).
struct FilterWords {
  std::string plink_arguments;
  std::vector<std::string> mrmr_arguments;
};

inline FilterWords apply_filter_words(const std::vector<std::string>& words,
                                      const std::function<std::string(const std::string&)>& file,
                                      mrmr::GenotypeFilters& f) {
  FilterWords out;
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
    const std::string& flag = words[i];
    const std::string& word = words[i + 1];
    const std::string value =
        word.size() > 4 && word.substr(word.size() - 4) == ".txt" ? file(word) : word;
    out.plink_arguments += " " + flag + " " + value;
    out.mrmr_arguments.push_back(flag + "=" + value);
    add_filter(f, flag, value);
  }
  return out;
}

// What a reader kept with the filters (ours, its feature names and report,
// of all_samples samples before them) is plink1.9's fileset `out` made with
// the same filters: the same variants in order, as many samples, as many of
// them without a phenotype, and the same genotypes and phenotypes of each.
inline void expect_plinks_fileset(const mrmr::Dataset& ours, const std::vector<std::string>& names,
                                  const mrmr::ReadReport& report, int64_t all_samples,
                                  const std::string& out) {
  mrmr::Dataset theirs;
  std::vector<std::string> their_names;
  mrmr::ReadReport their_report;
  mrmr::PlinkOptions plain;
  plain.missing = mrmr::MissingGenotypes::zero;
  const mrmr::Status read_theirs = mrmr::read_plink(out, plain, theirs, their_names, &their_report);
  ASSERT_TRUE(read_theirs.ok()) << read_theirs.message;
  EXPECT_EQ(names, column_of(out + ".bim", 1));
  const mrmr::FilterCounts& c = report.filtered;
  EXPECT_EQ(all_samples - c.keep - c.remove - c.mind,
            static_cast<int64_t>(column_of(out + ".fam", 1).size()));
  EXPECT_EQ(report.samples_without_phenotype, their_report.samples_without_phenotype);
  ASSERT_EQ(ours.sample_count(), theirs.sample_count());
  ASSERT_EQ(ours.feature_count(), theirs.feature_count());
  EXPECT_EQ(dataset_bits(ours), dataset_bits(theirs));
}

}  // namespace test_support
