// The ranking engine as a library: load or build a labelled binary dataset,
// rank its features by greedy minimum-redundancy maximum-relevance selection
// (MID or MIQ), and get the picks, their scores and every feature's
// relevance. The select_mid and select_miq programs are built on this
// interface and print exactly what it returns.
//
// Failures come back as a Status whose message is worded as the programs'
// messages; nothing here prints anything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mrmr {

enum class Criterion {
  mid,  // relevance - mean redundancy
  miq,  // relevance / (mean redundancy + 0.01)
};

// At most this many distinct labels in a dataset.
inline constexpr int64_t kMaxClasses = 1600;
// The sample count and the feature count lie between 1 and this.
inline constexpr int64_t kMaxCount = 2147483647;

struct Status {
  enum class Code {
    ok,
    bad_input,      // a file or an array that cannot be ranked; message says why
    out_of_memory,  // message: the programs' second allocation-failure line
  };
  Code code = Code::ok;
  std::string message;  // one line, without a newline; empty when ok

  bool ok() const { return code == Code::ok; }
};

// Labels with their values and the 0/1 feature matrix, one bit per value.
// Labels are kept as class codes: classes() holds the distinct label values
// in ascending order and label_codes()[s] is the index in it of the label of
// sample s.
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
  bool value(int64_t feature, int64_t sample) const;

  // The library's own view of the contents (src/library/dataset_data.h).
  struct Data;
  Data& data() { return *data_; }
  const Data& data() const { return *data_; }

 private:
  std::unique_ptr<Data> data_;
};

// ---- Datasets from the two file forms ----

// Reads a dataset in two stages, as the programs do: open() opens the text
// file, reads its header and sets aside the memory; read_text() or
// read_packed() then reads the labels and the features of the one-file or
// the two-file form. Messages start with the file name as given.
class DatasetReader {
 public:
  DatasetReader();
  ~DatasetReader();
  DatasetReader(const DatasetReader&) = delete;
  DatasetReader& operator=(const DatasetReader&) = delete;

  Status open(const std::string& text_path);
  Status read_text(Dataset& out);
  Status read_packed(const std::string& packed_path, Dataset& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// open() and read_text() or read_packed(); an empty packed_path means the
// one-file form.
Status load_dataset(const std::string& text_path, const std::string& packed_path, Dataset& out);

// Writes the dataset in the one-file form (empty packed_path) or the
// two-file form. Every label must fit in 16 bits, as the programs read them.
Status write_dataset(const Dataset& dataset, const std::string& text_path,
                     const std::string& packed_path);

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

// The matrix as 0/1 bytes, samples x features in the given order; out holds
// samples x features bytes.
void copy_values(const Dataset& dataset, MatrixView::Order order, uint8_t* out);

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
  int32_t workers = 0;  // threads that score the candidates; 0 for hardware_workers()
  Strategy strategy = Strategy::automatic;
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
// receives the relevance of every feature before the first pick.
Status rank(const Dataset& dataset, const RankOptions& options, const PickCallback& on_pick,
            std::vector<float>* relevance = nullptr);
Status rank(const Dataset& dataset, const RankOptions& options, Ranking& out);

// The hardware threads this process may run on, at least 1.
int32_t hardware_workers();

// A score as the programs print it: as a C++ stream writes a float by default.
std::string format_score(float score);

}  // namespace mrmr
