// What the tests of the genotype readers hold against plink1.9's output:
// a column of its text files, the whole of a dataset read, and PLINK's
// filter options as the library takes them.
#pragma once

#include <cstddef>
#include <fstream>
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

}  // namespace test_support
