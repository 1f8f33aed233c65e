// What the readers of delimited text, PLINK filesets and VCF are asked to do, and
// what they tell about it (the readers themselves are in mrmr/mrmr.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mrmr {

// Reports how far a reader has come: `done` of `total` units (bytes of the
// file being read). Called on the calling thread, a few times a second at
// most, and once more with done == total at the end.
using ReadProgress = std::function<void(int64_t done, int64_t total)>;

// Set from another thread to stop a read: a reader looks at it before every
// block it reads and, while a pipe has nothing for it yet (or no writer),
// every few milliseconds. A stopped read returns Status::Code::stopped and leaves its
// output as it was.
using StopFlag = std::atomic<bool>;

// What to do with a missing value (an empty or NA cell of a text file, a
// missing genotype call of a sample that has a phenotype), the same for
// every reader.
enum class MissingValues {
  error,                        // the read fails, naming the feature and the sample
  zero,                         // the value is 0 (every feature of a marker, for a genotype)
  drop_feature,                 // the feature (the marker) is left out
  drop_marker = drop_feature,   // PLINK's name for it
  level,                        // missing is a level of its own, the feature's highest
                                // (a genotype feature: 2 when binary, 3 when additive)
};
using MissingGenotypes = MissingValues;

// What a column of values becomes as a feature.
//   binary:      only the values 0 and 1: the feature's values as they are;
//   categorical: each distinct value a level, in numeric order (texts: in
//                byte-wise order);
//   measured:    real values, cut into bins (see Discretize).
enum class ColumnKind { binary, categorical, measured };

// How a measured column is cut into levels. A value goes to the level of
// the number of cut points at or below it.
//   quantile: equal-frequency bins. Of the n values in ascending order
//             v[0] .. v[n-1], cut point k (1 .. bins-1) is v[i + 1] where
//             i = floor(k (n - 1) / bins): the least value above the k/bins
//             quantile position. Equal cut points are one, and a cut point at
//             the minimum is none, so equal values always share a bin and
//             no level is empty.
//   uniform:  bins of equal width: cut point k is min + k * ((max - min) / bins).
//   sigma:    three levels: below mean - s * sd, from there to below
//             mean + s * sd, and from there up (the cut points mean -/+ s * sd,
//             sd with n - 1 in its denominator; s = sigma).
// A column whose values are all equal is one level, whatever the method.
enum class Discretize { quantile, uniform, sigma };

// How a measured column is cut into levels (bin_column in mrmr/mrmr.h, and
// each column of delimited text).
struct BinOptions {
  Discretize discretize = Discretize::quantile;
  int32_t bins = 5;  // quantile and uniform: 2 .. kMaxFeatureLevels
  double sigma = 1;  // sigma: the cut points' distance from the mean, in sd (> 0)
};

// A column as a feature: its values as codes 0 .. levels - 1, one per value
// (empty when the feature is left out, levels 0).
struct BinnedColumn {
  ColumnKind kind = ColumnKind::binary;
  int32_t levels = 0;
  std::vector<uint8_t> codes;
  // measured: the cut points, ascending (levels - 1 of them, without the
  // level of missing values).
  std::vector<double> cut_points;
  // binary and categorical: the value of each level (without the level of
  // missing values).
  std::vector<double> level_values;
  int64_t missing = 0;       // values missing
  bool missing_level = false;  // the last level is that of missing values
};

// What to do with a sample whose label is missing: the read fails, naming
// the line, or the sample is left out.
enum class MissingLabels { error, drop };

// Delimited text (CSV, TSV): a header row of column names, then one row per
// sample. One column holds the label, every other column kept is a feature.
// Fields may be quoted with double quotes ("" inside a quoted field is one
// quote); spaces around a field are ignored; \r\n line ends are read as \n;
// empty lines are skipped.
//
// Features: the kind of each column is decided from all of its values (see
// ColumnKind): binary when every value is 0, 1, true or false (in any case),
// 0.0 or 1.0; categorical when every value is an integer or some value is a
// text (a number in a column of texts is the text of its value, "1.50" is
// "1.5"); measured otherwise, cut into options.bins.bins levels. A value is
// missing when it is empty, NA, NaN (in any case) or ?.
//
// A first column with an empty name (the row names that R's write.csv and
// pandas' to_csv write) whose values are all distinct is skipped; with
// values that repeat it is a feature.
//
// Labels: when every label is an integer, the classes are those integers.
// Otherwise each distinct label text is a class, and the classes are the
// codes 0, 1, ... of the texts in byte-wise sorted order ("case" 0,
// "control" 1; "false" 0, "true" 1). A label column of numbers some of which
// are not whole is refused as continuous. With no label given, the label is
// the one column named label, class, target, y or outcome (in any case) when
// exactly one is and the first column is not; otherwise the first column
// (the second when the first has an empty name).
struct CsvOptions {
  // ',', '\t', ';' or ' ' (any run of spaces and tabs); 0 detects it from
  // the header row: the most frequent of tab, comma and semicolon outside
  // quotes, else whitespace.
  char separator = 0;
  // The label column: a column name, or else a 1-based column number; empty
  // for the first column.
  std::string label;
  // The feature columns by name, in the order given, which is the order of
  // the features; empty for every column but the label, in file order.
  std::vector<std::string> features;
  // When not null, the read stops once this is set.
  const StopFlag* stop = nullptr;
  // How measured columns are cut.
  BinOptions bins = {};
  // What a missing feature value becomes, and a missing label.
  MissingValues missing = MissingValues::error;
  MissingLabels missing_labels = MissingLabels::error;
  // Columns, by name, that are categorical, or measured, whatever their
  // values say.
  std::vector<std::string> categorical = {};
  std::vector<std::string> measured = {};
  // Every feature value must be 0, 1, true or false (in any case): anything
  // else, a missing value too, is an error.
  bool binary_only = false;
};

// How the genotype of a marker becomes features. The first allele is the one
// in column 5 of the .bim file (two bits 00 in the .bed file).
enum class GenotypeEncoding {
  dominant,   // at least one copy of the first allele: 1 for 00 and 10
  recessive,  // two copies of the first allele: 1 for 00
  het,        // heterozygous: 1 for 10
  genotype,   // two features per marker, NAME:het (10) and NAME:hom (00)
  additive,   // one feature of 3 levels: the copies of the first allele, 0 (11), 1 (10), 2 (00)
};

// The three files of a PLINK fileset by name: those of a prefix
// (plink_files), or named apart, e.g. DATA.BED, DATA.BIM and DATA.FAM.
struct PlinkFiles {
  std::string bed;
  std::string bim;
  std::string fam;
};

// PREFIX.bed, PREFIX.bim and PREFIX.fam.
inline PlinkFiles plink_files(const std::string& prefix) {
  return {prefix + ".bed", prefix + ".bim", prefix + ".fam"};
}

// PLINK's filters, spelled and applied as plink1.9 does: first the samples
// of --keep and --remove and the variants of --extract, --exclude and --chr,
// then --mind (over the variants left), then --geno and --maf (over the
// samples left, those without a phenotype included). What is left out by
// each is counted in ReadReport::filtered.
struct GenotypeFilters {
  // Files of sample IDs, a line "FID IID ..." each: only those samples, or
  // all but those. Empty: not applied.
  std::string keep_path;
  std::string remove_path;
  // Files of variant IDs separated by blanks or lines: only those variants,
  // or all but those. Empty: not applied.
  std::string extract_path;
  std::string exclude_path;
  // Chromosome codes and ranges of them, e.g. "1-4,22,X" (1 to 26, X, Y, XY,
  // MT, 0, with or without "chr"). Empty: every chromosome.
  std::string chromosomes;
  // Variants whose minor-allele frequency is below maf (0 to 0.5); variants
  // with a missing-call rate above geno; samples with a missing-call rate
  // above mind (0 to 1). Negative: not applied.
  double maf = -1;
  double geno = -1;
  double mind = -1;
};

struct PlinkOptions {
  GenotypeEncoding encoding = GenotypeEncoding::dominant;
  MissingGenotypes missing = MissingGenotypes::error;
  // A file of lines "FID IID value" (a first line "FID IID ..." is a header)
  // whose values replace the phenotypes of the .fam file; empty for the .fam
  // file's. A sample that it does not name has no phenotype.
  std::string pheno_path;
  // When not null, the read stops once this is set.
  const StopFlag* stop = nullptr;
  // Samples and variants left out before the features are made.
  GenotypeFilters filters = {};
};

// How many samples or variants each filter left out, of those the filters
// before it left.
struct FilterCounts {
  int64_t keep = 0;     // samples
  int64_t remove = 0;   // samples
  int64_t extract = 0;  // variants
  int64_t exclude = 0;  // variants
  int64_t chr = 0;      // variants
  int64_t mind = 0;     // samples
  int64_t geno = 0;     // variants
  int64_t maf = 0;      // variants
};

// The allele of a VCF or BCF record whose copies the encoding counts: the
// alternate allele (the first allele of a PLINK fileset converted to VCF),
// or the reference allele.
enum class CountedAllele { alt, ref };

// A record with more than one alternate allele: one marker per alternate
// allele (split), or left out (skip).
enum class Multiallelic { split, skip };

struct VcfOptions {
  GenotypeEncoding encoding = GenotypeEncoding::dominant;
  MissingGenotypes missing = MissingGenotypes::error;
  CountedAllele counted = CountedAllele::alt;
  Multiallelic multiallelic = Multiallelic::split;
  // The file of lines "FID IID value" whose samples, by IID, are those of
  // the VCF; required, since a VCF has no phenotypes. A first line
  // "FID IID ..." is a header.
  std::string pheno_path;
  // The column of a phenotype file with a header, by its name; empty for
  // the third column.
  std::string pheno_name;
  // Threads that decompress a BGZF-compressed file or a BCF; 0: as many as
  // the hardware has, up to a few.
  int32_t threads = 0;
  // When not null, the read stops once this is set.
  const StopFlag* stop = nullptr;
  // Samples and variants left out before the features are made, as for a
  // PLINK fileset: a sample is known by its name (a --keep or --remove
  // line "FID IID" names the sample IID, as plink1.9 --double-id reads the
  // VCF), a variant by its marker name, every sample is a founder, and a
  // haploid call counts as two copies of its allele on every chromosome.
  GenotypeFilters filters = {};
};

// Where a genotype feature comes from, to join a ranking with other tables
// of the same variants.
struct VariantFacts {
  std::string chrom;    // the chromosome as the file names it
  int64_t pos = 0;      // the base-pair position (1-based)
  std::string id;       // the variant's ID as the file gives it ("." for none in a VCF)
  std::string counted;  // the allele whose copies the encoding counts
  std::string other;    // the other allele
};

// How a feature of delimited text that is not plainly binary was made.
struct FeatureLevels {
  int64_t feature = 0;  // its index among the features read
  ColumnKind kind = ColumnKind::categorical;
  int32_t levels = 0;  // with that of missing values
  // measured: the cut points; categorical: each level's name (a text, or a
  // number's shortest text), in level order.
  std::vector<double> cut_points = {};
  std::vector<std::string> level_names = {};
  bool missing_level = false;  // the last level is that of missing values
};

// What a reader left out or changed, to tell the user.
struct ReadReport {
  int64_t samples_without_phenotype = 0;  // left out
  int64_t missing_genotypes = 0;          // counted as 0, or in dropped markers
  int64_t dropped_markers = 0;
  int64_t skipped_multiallelic = 0;       // VCF records left out (Multiallelic::skip)
  FilterCounts filtered;
  // Of a PLINK or VCF read that succeeds: the variant of each feature, in
  // the order of the features (both features of a marker of the genotype
  // encoding have its facts).
  std::vector<VariantFacts> variants;
  // Delimited text: the label column (1-based) and its name; the features of
  // each kind; missing feature values (made 0 or a level, or in the features
  // left out); the features left out for their missing values; the samples
  // left out for a missing label; whether the first column was skipped as
  // row names.
  int64_t label_column = 0;
  std::string label_name;
  int64_t binary_features = 0;
  int64_t categorical_features = 0;
  int64_t measured_features = 0;
  int64_t missing_values = 0;
  int64_t dropped_features = 0;
  int64_t samples_without_label = 0;
  bool row_names_skipped = false;
  // Of each feature that is categorical or measured, or has a level of
  // missing values, in feature order.
  std::vector<FeatureLevels> feature_levels;
};

}  // namespace mrmr
