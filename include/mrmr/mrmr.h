// The ranking engine as a library: load or build a labelled binary dataset,
// rank its features by greedy minimum-redundancy maximum-relevance selection
// (MID or MIQ), and get the picks, their scores and every feature's
// relevance. The select_mid and select_miq programs are built on this
// interface and print exactly what it returns.
//
// Failures come back as a Status whose message is worded as the programs'
// messages; nothing here prints anything. A failed allocation anywhere comes
// back as Status::Code::out_of_memory; no call throws for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mrmr/criterion.h"
#include "mrmr/limits.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr {

namespace detail {
struct DatasetAccess;
}  // namespace detail

// Labels with their values and the feature matrix. A feature takes the
// values 0 to levels(feature) - 1: two levels (0/1, one bit per value) for
// every feature of a dataset read from the files or built from 0/1 values,
// 1 to kMaxFeatureLevels for one built from codes. Labels are kept as class
// codes: classes() holds the distinct label values in ascending order and
// label_codes()[s] is the index in it of the label of sample s.
class Dataset {
 public:
  Dataset();
  ~Dataset();
  Dataset(Dataset&&) noexcept;
  Dataset& operator=(Dataset&&) noexcept;

  int64_t sample_count() const;
  int64_t feature_count() const;
  std::span<const int64_t> classes() const;
  std::span<const int16_t> label_codes() const;
  // The value of a feature of a binary dataset (for any dataset, whether
  // its code is above 0).
  bool value(int64_t feature, int64_t sample) const;
  int levels(int64_t feature) const;
  int code(int64_t feature, int64_t sample) const;

 private:
  friend struct detail::DatasetAccess;
  struct Data;
  std::unique_ptr<Data> data_;
};

// ---- Datasets from the two file forms ----

// One block of the features of an input, its features first .. first +
// count - 1, for a run of several processes that each hold one block.
struct FeatureBlock {
  int64_t first = 0;
  int64_t count = 0;
};
// Chooses the block to hold from the input's feature count; the block must
// lie within it.
using BlockChoice = std::function<FeatureBlock(int64_t feature_total)>;

// Reads a dataset in two stages, as the programs do: open() opens the text
// file, reads its header and sets aside the memory; read_text() or
// read_packed() then reads the labels and the features of the one-file or
// the two-file form. Messages start with the file name as given. With a
// stop flag, a stage stops reading once it is set and returns
// Status::Code::stopped.
class DatasetReader {
 public:
  explicit DatasetReader(const StopFlag* stop = nullptr);
  ~DatasetReader();
  DatasetReader(const DatasetReader&) = delete;
  DatasetReader& operator=(const DatasetReader&) = delete;

  Status open(const std::string& text_path);
  // As open(), and "-" reads standard input, and a file of gzip data (told
  // by its first bytes, whatever its name) is inflated as it is read, its
  // messages those of the text it holds. A packed file must then be a
  // regular file, not "-".
  Status open_stream(const std::string& text_path);
  Status read_text(Dataset& out);
  Status read_packed(const std::string& packed_path, Dataset& out);
  // Before open() or open_stream(): the dataset read holds only the block
  // that `choose` picks from the header's feature count, its features in
  // order; memory is set aside for that block alone, and only as much of
  // the input is read as the form allows (the packed file: the block's
  // bytes; the text file: up to the block's end). Messages count lines and
  // features in the whole input. Without it, every feature is held.
  void hold_block(BlockChoice choose);

 private:
  // open() and open_stream(): the header read by read_header (an empty
  // result, or the message), then the memory set aside.
  Status open_text(const std::string& text_path,
                   const std::function<std::string(int64_t&, int64_t&)>& read_header);

  struct State;
  std::unique_ptr<State> state_;
};

// open_stream() and read_text() or read_packed(); an empty packed_path
// means the one-file form.
Status load_dataset(const std::string& text_path, const std::string& packed_path, Dataset& out,
                    const StopFlag* stop = nullptr);

// The same holding one block of the features (DatasetReader::hold_block);
// a leveled dataset file is read whole, without a call of choose.
Status load_dataset(const std::string& text_path, const std::string& packed_path,
                    const BlockChoice& choose, Dataset& out, const StopFlag* stop = nullptr);

// Writes the dataset in the one-file form (empty packed_path) or the
// two-file form. Every label must fit in 16 bits, as the programs read them;
// every feature must have at most two levels ("the dataset has features of
// more than two levels, which a dataset file cannot hold").
Status write_dataset(const Dataset& dataset, const std::string& text_path,
                     const std::string& packed_path);

// ---- Datasets from the files people have (options in mrmr/read_options.h) ----

// Reads a delimited text file into out, the names of its features (header
// names) into feature_names. Messages name the file and the line and column
// (with its name) of the problem. A regular file is read twice, once to count
// its rows and once to fill the bit rows; any other file (a pipe) is first
// held in memory. "-" reads standard input; a file of gzip data (told by its
// first bytes, whatever its name) is inflated as it is read, with the
// messages and line numbers of the text it holds, and a gzip stream that is
// cut short or damaged is an error naming the file. On failure out and
// feature_names are left as they were.
Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, const ReadProgress& progress = {});
// The same, with what the reader made of the columns into report (when not
// null, and only when the read succeeds): the label column, the features of
// each kind, the missing values and what was left out.
Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, ReadReport* report,
                const ReadProgress& progress = {});

// One column of numbers as a feature, as read_csv makes each column of
// delimited text (see ColumnKind, Discretize and BinOptions in
// mrmr/read_options.h): NaN is a missing value; `integers` says that every
// value was written as an integer (such a column is categorical, unless
// every value is 0 or 1); `forced`, when not null, is the kind the column
// must have; `missing` says what a missing value becomes. A missing value
// under MissingValues::error, an infinite value,
// more than kMaxFeatureLevels levels or options out of range are bad_input
// with a message saying so; with MissingValues::drop_feature and a value
// missing, out.levels is 0.
Status bin_column(std::span<const double> values, bool integers, const ColumnKind* forced,
                  const BinOptions& options, MissingValues missing, BinnedColumn& out);

// Reads the PLINK 1 binary fileset PREFIX.bed, PREFIX.bim and PREFIX.fam:
// the .bed file in SNP-major mode, marker names from column 2 of the .bim
// file, samples and phenotypes from the .fam file (column 6) or pheno_path.
// A phenotype of 0, -9 or NA is missing and its sample is left out; 1
// (control), 2 (case) and any other integer are classes, other values an
// error. feature_names receives the marker names (NAME:het and NAME:hom for
// the genotype encoding) of the markers kept. report, when given, receives
// the counts even when the read fails. On failure out and feature_names are
// left as they were.
Status read_plink(const std::string& prefix, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report = nullptr,
                  const ReadProgress& progress = {});
// The same with the three files named apart.
Status read_plink(const PlinkFiles& files, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report = nullptr,
                  const ReadProgress& progress = {});

// Reads a VCF or BCF file (plain text, BGZF- or gzip-compressed, or BCF,
// told apart by their first bytes): one marker per record from its GT field,
// the samples of the VCF matched by IID to the phenotype file
// options.pheno_path (required; a sample it names that the VCF lacks is an
// error, a VCF sample it does not name has no phenotype). A genotype counts
// the copies of options.counted; a haploid call counts as its one allele
// twice (as plink does), a call with a missing allele is missing. A record
// of several alternate alleles is one marker per alternate allele (NAME:ALT,
// REF against that ALT, the other ALT alleles counted as REF, as bcftools
// norm -m- splits it) or left out, by options.multiallelic. Marker names are the records' IDs,
// or CHROM:POS:REF:ALT where the ID is ".". Phenotypes, encodings and
// missing genotypes as for read_plink; the same genotypes as a PLINK fileset
// give the same bits. On failure out and feature_names are left as they were.
Status read_vcf(const std::string& path, const VcfOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, ReadReport* report = nullptr,
                const ReadProgress& progress = {});

// ---- Datasets from memory ----

enum class ValueType { u8, i8, u16, i16, u32, i32, u64, i64, boolean };

// A samples x features matrix of 0/1 values. Row-major: the features of a
// sample are adjacent (C order). Column-major: the samples of a feature are
// adjacent (Fortran order, the order of the dataset files).
struct MatrixView {
  enum class Order { row_major, column_major };
  const void* values = nullptr;
  ValueType type = ValueType::u8;
  int64_t samples = 0;
  int64_t features = 0;
  Order order = Order::row_major;
};

// Builds a dataset from the matrix and one integer label per sample. Labels
// may be any 64-bit integers; only which samples share a label matters to
// the ranking, so they are kept as codes (see Dataset). Messages name the
// matrix "X" and the labels "y": a value neither 0 nor 1 (the first one in
// feature-by-feature order), a sample count or feature count outside 1 to
// 2147483647, a label count that differs from the sample count, more than
// 1600 distinct labels.
Status make_dataset(const MatrixView& matrix, std::span<const int64_t> labels, Dataset& out);

// Builds a dataset of features of any number of levels from a matrix of
// integer codes: feature f takes the values 0 to
// level_counts[f] - 1, each count 1 to kMaxFeatureLevels. Where no count is
// above 2 the dataset is the one make_dataset builds from the same 0/1
// values. Besides make_dataset's messages: a level count list of another
// length than the feature count ("X: 2 level counts for 3 features"), a
// count outside 1 to kMaxFeatureLevels ("X: feature 2 of 3 has 300 levels,
// outside 1 to 256") and a code outside its feature's levels, the first in
// feature-by-feature order ("X: feature 2 of 3, sample 2 of 4 is 5, outside
// its levels 0 to 2").
Status make_dataset(const MatrixView& codes, std::span<const uint16_t> level_counts,
                    std::span<const int64_t> labels, Dataset& out);

// A samples x features matrix of 0/1 values held as the places of its
// entries (compressed sparse columns or rows, as scipy keeps them). By
// feature: the entries of feature f are indices[offsets[f]] ..
// indices[offsets[f + 1] - 1], the samples where it is 1. By sample: those
// of sample s are the features where it is 1. offsets has features + 1 (by
// feature) or samples + 1 (by sample) elements, never falling; offsets and
// indices are both 32-bit or both 64-bit integers. values, when not null,
// holds one byte per entry, 1 or 0 for an entry that is stored but 0; null
// means every entry is 1. Every place not listed is 0.
struct SparseMatrixView {
  enum class Order { by_feature, by_sample };
  enum class IndexType { i32, i64 };
  Order order = Order::by_feature;
  IndexType index_type = IndexType::i32;
  int64_t samples = 0;
  int64_t features = 0;
  const void* offsets = nullptr;
  const void* indices = nullptr;
  const uint8_t* values = nullptr;
};

// Builds a dataset from a sparse matrix as make_dataset does from a dense
// one, straight into the bit rows, with several threads when there are many
// entries. Besides make_dataset's messages: a negative offset or one below
// the one before it ("X: offset 4 of 6 is below the one before it"), an
// entry outside the matrix, given by its 0-based index ("X: feature 2 of 5
// has an entry at sample index 7, outside 0 to 3") and a place listed twice
// ("X: feature 2 of 5, sample 3 of 4 is listed twice"); the first such entry
// in the order of the entries.
Status make_dataset(const SparseMatrixView& matrix, std::span<const int64_t> labels, Dataset& out);

// The matrix as bytes, samples x features in the given order (0/1, or the
// codes of features of more levels); out holds samples x features bytes. With a stop flag, the copy ends early once it is
// set and returns false, out then partly written.
bool copy_values(const Dataset& dataset, MatrixView::Order order, uint8_t* out,
                 const StopFlag* stop = nullptr);

// ---- Ranking ----

// How each step finds its pick; all three give the same picks and scores,
// bit for bit, and differ only in the work they do.
enum class Strategy {
  // lazy when the picks are few against the features (count at most M / 20),
  // full otherwise
  automatic,
  // score only the candidates that can still beat the best score of the
  // step, from a proven bound on each; far fewer pair estimates for a few
  // picks of many features. When nearly every candidate must be scored at
  // every step anyway, it hands over to the full sweep early in the ranking.
  lazy,
  // score every candidate against every pick (the programs' full rankings)
  full,
};

struct RankOptions {
  Criterion criterion = Criterion::mid;
  int64_t count = 0;    // picks to make, 1 to M; 0 for every feature
  // The most threads that score the candidates; 0 for hardware_workers().
  // No more run than hardware_workers() nor kMaxThreads, and a table whose
  // steps are too small to share runs on the calling thread alone.
  int32_t workers = 0;
  Strategy strategy = Strategy::automatic;
  // The weight of the redundancy sum under Criterion::mifs.
  float beta = 1.0f;
};

// The strategy that `automatic` stands for with count picks of m features.
Strategy chosen_strategy(Strategy strategy, int64_t count, int64_t m);

// Receives every pick as soon as it is made: the 0-based feature and its
// score (the relevance for the first pick, the criterion for later ones).
using PickCallback = std::function<void(int64_t feature, float score)>;

struct Ranking {
  std::vector<int64_t> features;  // 0-based, in pick order
  std::vector<float> scores;      // the score of each pick
  std::vector<float> relevance;   // of every feature, by feature index
};

// The picks do not depend on the number of workers. relevance, when given,
// receives the relevance of every feature before the first pick. An
// exception thrown by on_pick stops the ranking and leaves rank once its
// workers are idle.
Status rank(const Dataset& dataset, const RankOptions& options, const PickCallback& on_pick,
            std::vector<float>* relevance = nullptr);

// Receives every pick as PickCallback does and says whether to go on: false
// stops the ranking at once (for instance when the pick could not be
// written), and rank_while then returns Status::Code::stopped.
using PickHandler = std::function<bool(int64_t feature, float score)>;
Status rank_while(const Dataset& dataset, const RankOptions& options,
                  const PickHandler& on_pick, std::vector<float>* relevance = nullptr);
Status rank(const Dataset& dataset, const RankOptions& options, Ranking& out);

// The hardware threads this process may run on, at least 1.
int32_t hardware_workers();

// A score as the programs print it: as a C++ stream writes a float by default.
std::string format_score(float score);

// The message about a value of the matrix `name` that is neither 0 nor 1, at
// 0-based positions, with the value as text: "X: feature 2 of 3, sample 2 of
// 4 is 2, not 0 or 1".
std::string not_binary_message(std::string_view name, int64_t feature, int64_t features,
                               int64_t sample, int64_t samples, std::string_view value_text);

}  // namespace mrmr
