// The library interface over the readers, the writers and the engine.
#include "mrmr/mrmr.h"

#include <algorithm>
#include <new>
#include <sstream>
#include <type_traits>

#include "estimate/bit_rows.h"
#include "front/dataset_files.h"
#include "front/dataset_writer.h"
#include "front/messages.h"
#include "front/text_scanner.h"
#include "library/dataset_data.h"
#include "library/label_codes.h"
#include "library/pack_bits.h"
#include "select/criteria.h"
#include "select/selection_driver.h"
#include "select/worker_pool.h"

namespace mrmr {

namespace {

constexpr const char* kMatrixName = "X";
constexpr const char* kLabelsName = "y";
constexpr const char* kOutOfMemory =
    "Memory could not be allocated. Do you have enough memory available?";

Status bad_input(std::string message) { return {Status::Code::bad_input, std::move(message)}; }
Status out_of_memory() { return {Status::Code::out_of_memory, kOutOfMemory}; }
Status from_message(std::string message) {
  return message.empty() ? Status{} : bad_input(std::move(message));
}

::Criterion engine_criterion(Criterion criterion) {
  return criterion == Criterion::mid ? ::Criterion::mid : ::Criterion::miq;
}

}  // namespace

// ---- Dataset ----

Dataset::Dataset() : data_(std::make_unique<Data>()) {}
Dataset::~Dataset() = default;
Dataset::Dataset(Dataset&&) noexcept = default;
Dataset& Dataset::operator=(Dataset&&) noexcept = default;

int64_t Dataset::sample_count() const { return data_->engine.sample_count; }
int64_t Dataset::feature_count() const { return data_->engine.feature_count; }
std::span<const int64_t> Dataset::classes() const { return data_->classes; }
std::span<const int16_t> Dataset::label_codes() const {
  return {data_->engine.labels.get(), static_cast<std::size_t>(data_->engine.sample_count)};
}
bool Dataset::value(int64_t feature, int64_t sample) const {
  return sample_value(data_->engine.features.row(feature), sample);
}

// ---- Files ----

struct DatasetReader::State {
  std::string text_path;
  TextScanner text;
  Dataset dataset;
  bool opened = false;
};

DatasetReader::DatasetReader() : state_(std::make_unique<State>()) {}
DatasetReader::~DatasetReader() { close_scanner(state_->text); }

Status DatasetReader::open(const std::string& text_path) {
  State& s = *state_;
  close_scanner(s.text);
  s.opened = false;
  s.text_path = text_path;
  int fd = -1;
  std::string error = open_dataset_file(text_path, fd);
  if (!error.empty()) return bad_input(std::move(error));
  open_scanner(s.text, fd);
  int64_t samples = 0;
  int64_t features = 0;
  error = read_header(s.text, text_path, samples, features);
  if (!error.empty()) return bad_input(std::move(error));
  if (!allocate_dataset(s.dataset.data().engine, samples, features)) return out_of_memory();
  s.opened = true;
  return {};
}

namespace {

// After a complete read: the labels become class codes.
Status finish_read(std::string error, Dataset& read, Dataset& out) {
  if (!error.empty()) return bad_input(std::move(error));
  Dataset::Data& data = read.data();
  try {
    code_labels(data.engine.labels.get(), data.engine.sample_count, data.classes);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  out = std::move(read);
  return {};
}

}  // namespace

Status DatasetReader::read_text(Dataset& out) {
  State& s = *state_;
  if (!s.opened) return bad_input("no dataset file is open");
  s.opened = false;
  std::string error = read_text_features(s.dataset.data().engine, s.text, s.text_path);
  close_scanner(s.text);
  return finish_read(std::move(error), s.dataset, out);
}

Status DatasetReader::read_packed(const std::string& packed_path, Dataset& out) {
  State& s = *state_;
  if (!s.opened) return bad_input("no dataset file is open");
  s.opened = false;
  // A large file is read by several threads at once, each filling its rows.
  std::string error = read_packed_features(s.dataset.data().engine, s.text, s.text_path,
                                           packed_path, available_hardware_threads());
  close_scanner(s.text);
  return finish_read(std::move(error), s.dataset, out);
}

Status load_dataset(const std::string& text_path, const std::string& packed_path, Dataset& out) {
  DatasetReader reader;
  Status status = reader.open(text_path);
  if (!status.ok()) return status;
  return packed_path.empty() ? reader.read_text(out) : reader.read_packed(packed_path, out);
}

Status write_dataset(const Dataset& dataset, const std::string& text_path,
                     const std::string& packed_path) {
  const Dataset::Data& data = dataset.data();
  if (data.engine.feature_count < 1) return bad_input("the dataset is empty");
  const LabelValues labels{data.classes, data.engine.labels.get()};
  std::string error =
      write_text_dataset(text_path, labels, data.engine.features, packed_path.empty());
  if (error.empty() && !packed_path.empty()) {
    error = write_packed_features(packed_path, data.engine.features);
  }
  return from_message(std::move(error));
}

// ---- Memory ----

namespace {

template <typename T>
Status pack_typed(const MatrixView& matrix, const ValueGrid& grid, FeatureMatrix& out) {
  const auto* values = static_cast<const T*>(matrix.values);
  bool packed = false;
  if constexpr (sizeof(T) == 1) {
    packed = pack_bytes(reinterpret_cast<const uint8_t*>(values), grid, out,
                        available_hardware_threads());
  } else {
    packed = pack_values(values, grid, out);
  }
  if (packed) return {};
  int64_t feature = 0;
  int64_t sample = 0;
  first_non_binary(values, grid, feature, sample);
  const T value = values[grid.index(feature, sample)];
  const std::string text = std::is_signed_v<T> ? std::to_string(static_cast<int64_t>(value))
                                               : std::to_string(static_cast<uint64_t>(value));
  return bad_input(bad_feature_value_message(kMatrixName, feature, grid.features, sample,
                                             grid.samples, text));
}

Status pack_matrix(const MatrixView& matrix, FeatureMatrix& out) {
  const ValueGrid grid{matrix.samples, matrix.features,
                       matrix.order == MatrixView::Order::row_major};
  switch (matrix.type) {
    case ValueType::u8:
    case ValueType::boolean:
      return pack_typed<uint8_t>(matrix, grid, out);
    case ValueType::i8:
      return pack_typed<int8_t>(matrix, grid, out);
    case ValueType::u16:
      return pack_typed<uint16_t>(matrix, grid, out);
    case ValueType::i16:
      return pack_typed<int16_t>(matrix, grid, out);
    case ValueType::u32:
      return pack_typed<uint32_t>(matrix, grid, out);
    case ValueType::i32:
      return pack_typed<int32_t>(matrix, grid, out);
    case ValueType::u64:
      return pack_typed<uint64_t>(matrix, grid, out);
    case ValueType::i64:
      return pack_typed<int64_t>(matrix, grid, out);
  }
  return bad_input("X: unknown value type");
}

}  // namespace

Status make_dataset(const MatrixView& matrix, std::span<const int64_t> labels, Dataset& out) {
  if (matrix.samples < 1 || matrix.samples > kMaxCount) {
    return bad_input(count_outside_message(kMatrixName, "sample count", matrix.samples));
  }
  if (matrix.features < 1 || matrix.features > kMaxCount) {
    return bad_input(count_outside_message(kMatrixName, "feature count", matrix.features));
  }
  if (static_cast<int64_t>(labels.size()) != matrix.samples) {
    return bad_input(file_message(kLabelsName, std::to_string(labels.size()) + " labels for " +
                                                   std::to_string(matrix.samples) +
                                                   " samples"));
  }
  Dataset built;
  Dataset::Data& data = built.data();
  if (!allocate_dataset(data.engine, matrix.samples, matrix.features)) return out_of_memory();
  try {
    int64_t distinct = 0;
    if (!code_labels(labels, kMaxClasses, data.engine.labels.get(), data.classes, distinct)) {
      return bad_input(too_many_labels_message(kLabelsName, distinct));
    }
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  Status status = pack_matrix(matrix, data.engine.features);
  if (!status.ok()) return status;
  out = std::move(built);
  return {};
}

void copy_values(const Dataset& dataset, MatrixView::Order order, uint8_t* out) {
  const FeatureMatrix& rows = dataset.data().engine.features;
  unpack_bytes(rows, {rows.sample_count, rows.feature_count, order == MatrixView::Order::row_major},
               out);
}

// ---- Ranking ----

namespace {

void call_back(void* context, int64_t feature, float score) {
  (*static_cast<const PickCallback*>(context))(feature, score);
}

}  // namespace

Status rank(const Dataset& dataset, const RankOptions& options, const PickCallback& on_pick,
            std::vector<float>* relevance) {
  const ::Dataset& engine = dataset.data().engine;
  const int64_t m = engine.feature_count;
  if (m < 1) return bad_input("the dataset is empty");
  const int64_t count = options.count == 0 ? m : options.count;
  if (count < 1 || count > m) {
    return bad_input("the pick count " + std::to_string(count) + " is outside 1 to " +
                     std::to_string(m));
  }
  const int32_t workers =
      options.workers > 0 ? std::min(options.workers, WorkerPool::kMostWorkers) : hardware_workers();
  try {
    if (relevance != nullptr) relevance->resize(static_cast<std::size_t>(m));
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  // The labels are class codes already, which re-coding leaves untouched:
  // the dataset is only read, as its constness promises.
  auto& shared = const_cast<::Dataset&>(engine);
  const ::Strategy strategy =
      chosen_strategy(options.strategy, count, m) == Strategy::lazy ? ::Strategy::lazy
                                                                    : ::Strategy::full;
  if (!rank_features(shared, engine_criterion(options.criterion), static_cast<int32_t>(count),
                     workers, call_back, const_cast<PickCallback*>(&on_pick),
                     relevance != nullptr ? relevance->data() : nullptr, strategy)) {
    return out_of_memory();
  }
  return {};
}

Strategy chosen_strategy(Strategy strategy, int64_t count, int64_t m) {
  if (strategy != Strategy::automatic) return strategy;
  // Below about one pick in twenty, the lazy steps make several times fewer
  // estimates than the full sweep on marker-like data and take less time;
  // above it their bookkeeping costs more than it saves (README).
  return count >= 1 && count <= m / 20 ? Strategy::lazy : Strategy::full;
}

Status rank(const Dataset& dataset, const RankOptions& options, Ranking& out) {
  out.features.clear();
  out.scores.clear();
  const int64_t m = dataset.feature_count();
  try {
    const int64_t count = options.count == 0 ? m : std::clamp<int64_t>(options.count, 0, m);
    out.features.reserve(static_cast<std::size_t>(count));
    out.scores.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
  return rank(
      dataset, options,
      [&out](int64_t feature, float score) {
        out.features.push_back(feature);
        out.scores.push_back(score);
      },
      &out.relevance);
}

int32_t hardware_workers() { return available_hardware_threads(); }

std::string format_score(float score) {
  std::ostringstream text;
  text << score;
  return text.str();
}

}  // namespace mrmr
