// The library interface over the readers, the writers and the engine.
#include "mrmr/mrmr.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <exception>
#include <new>
#include <sstream>
#include <type_traits>

#include "estimate/bit_rows.h"
#include "estimate/feature_levels.h"
#include "files/dataset_files.h"
#include "files/dataset_writer.h"
#include "files/feature_source.h"
#include "estimate/feature_levels.h"
#include "files/input_stream.h"
#include "files/leveled_dataset_file.h"
#include "files/messages.h"
#include "files/stoppable_read.h"
#include "files/text_scanner.h"
#include "library/dataset_data.h"
#include "library/dataset_reader_state.h"
#include "library/engine_choices.h"
#include "library/dataset_output.h"
#include "estimate/label_codes.h"
#include "estimate/ranking_threads.h"
#include "library/pack_bits.h"
#include "library/pack_codes.h"
#include "library/pack_sparse.h"
#include "select/criteria.h"
#include "select/selection_driver.h"
#include "select/worker_pool.h"
#include "threads/hardware_threads.h"

namespace mrmr {

using namespace detail;

namespace {

// These stand in messages about matrices and labels in memory, where messages about files have the
// path.
constexpr const char* kMatrixName = "X";
constexpr const char* kLabelsName = "y";

Status bad_input(std::string message) { return {Status::Code::bad_input, std::move(message)}; }
Status out_of_memory() { return {Status::Code::out_of_memory, std::string(kOutOfMemoryMessage)}; }
// The functions that return a string use the empty one for success; this turns that convention
// into a Status, with every other text as bad input.
Status from_message(std::string message) {
  return message.empty() ? Status{} : bad_input(std::move(message));
}

detail::Dataset& engine_of(mrmr::Dataset& dataset) { return DatasetAccess::data(dataset).engine; }

// Runs a call of the interface: a failed allocation anywhere in it becomes
// the out-of-memory status, and a failure of the system's file calls comes
// with its errno.
template <typename Call>
Status guarded(Call call) {
  // Discards an error left over from before the call, which would otherwise be attached to a
  // failure that has nothing to do with it.
  take_system_error();
  Status status;
  try {
    status = call();
  } catch (const std::bad_alloc&) {
    // Leaves without a system error: the status for a failed allocation carries only its code and
    // message.
    return out_of_memory();
  }
  // Taken straight after the call, before other work can replace it, and attached only to a
  // failure, so an ok status never carries a stray error.
  const int system_error = take_system_error();
  if (!status.ok()) status.system_error = system_error;
  return status;
}

}  // namespace

// ---- Dataset ----

mrmr::Dataset::Dataset() : data_(std::make_unique<Data>()) {}
// Defaulted here and not in the class, because destroying the owned Data needs its complete type,
// which library/dataset_data.h gives.
mrmr::Dataset::~Dataset() = default;
// The source is left without its Data. The accessors below dereference data_ unchecked, so a
// moved-from dataset may only be destroyed or assigned to.
mrmr::Dataset::Dataset(mrmr::Dataset&&) noexcept = default;
mrmr::Dataset& mrmr::Dataset::operator=(mrmr::Dataset&&) noexcept = default;

int64_t mrmr::Dataset::sample_count() const { return data_->engine.sample_count; }
int64_t mrmr::Dataset::feature_count() const { return data_->engine.feature_count; }
std::span<const int64_t> mrmr::Dataset::classes() const { return data_->classes; }
// A view into the dataset's own memory, one code per sample, each an index into classes(). It must
// not be used after the dataset is gone.
std::span<const int16_t> mrmr::Dataset::label_codes() const {
  return {data_->engine.labels.get(), static_cast<std::size_t>(data_->engine.sample_count)};
}
// True for any code but 0, so on a feature of several levels the codes 1 and 2 both give true;
// code() tells them apart.
bool mrmr::Dataset::value(int64_t feature, int64_t sample) const {
  return feature_code(data_->engine, feature, sample) != 0;
}
int mrmr::Dataset::levels(int64_t feature) const { return feature_levels(data_->engine, feature); }
int mrmr::Dataset::code(int64_t feature, int64_t sample) const {
  return feature_code(data_->engine, feature, sample);
}

// ---- Files ----

DatasetReader::DatasetReader(const StopFlag* stop) : state_(std::make_unique<State>()) {
  // Only the pointer is kept, and it is consulted at the end of the open and read stages, so the
  // flag must outlive the reader.
  state_->text.stop = stop;
}
// Covers a reader that was opened but never read. After a read the scanner has been closed
// already, so close_scanner must accept being called again.
DatasetReader::~DatasetReader() { close_scanner(state_->text); }

// The plain-file form: it differs from open_stream only in the header reader passed to open_text,
// and sets no stream_outcome.
Status DatasetReader::open(const std::string& text_path) {
  return open_text(text_path, [&](int64_t& samples, int64_t& features) {
    return open_text_dataset(text_path, state_->text, samples, features);
  });
}

// The stage shared by open and open_stream. It drops what an earlier open left, lets read_header
// open the text and report the two counts, picks the block, and sets aside the memory. The labels
// and rows are left to read_text or read_packed.
Status DatasetReader::open_text(const std::string& text_path,
                                const std::function<std::string(int64_t&, int64_t&)>& read_header) {
  const Status status = guarded([&] {
    State& s = *state_;
    close_scanner(s.text);
    // Must come before read_header, since the one from open_stream sets this again on success. A
    // value from an earlier stream would otherwise be applied to a plain file.
    s.stream_outcome = nullptr;
    // Stays false until the last step below, so after a failure at any point the read methods
    // refuse to run.
    s.opened = false;
    s.text_path = text_path;
    int64_t samples = 0;
    int64_t features = 0;
    std::string error = read_header(samples, features);
    if (!error.empty()) return bad_input(std::move(error));
    s.feature_total = features;
    // The block is chosen once the header has told how many features there are. With 1000 in the
    // file and a block of 50 starting at 200, 50 rows are allocated, while feature_total stays
    // 1000 so that the read still knows the layout of the whole file.
    s.block = s.choose ? s.choose(features) : FeatureBlock{0, features};
    // An empty block still has a row, unused, so that the matrix is there.
    detail::Dataset& engine = engine_of(s.dataset);
    if (!allocate_dataset(engine, samples, std::max<int64_t>(s.block.count, 1))) {
      return out_of_memory();
    }
    // Puts the true count in both places: for an empty block one row was allocated, but the
    // dataset must report 0 features.
    engine.feature_count = engine.features.feature_count = s.block.count;
    s.opened = true;
    return Status{};
  });
  return stopped_if_asked(status, state_->text.stop);
}

namespace {

// The stages after the header: the labels, coded, then the rows held
// (features first .. of feature_total) from the source; the dataset goes to
// out only when complete, and when read from a stream, only when the whole
// stream came through.
Status read_all_features(TextScanner& text, const std::string& text_path, mrmr::Dataset& read,
                         FeatureSource& source, const StreamOutcome& stream_outcome,
                         int64_t first, int64_t feature_total, mrmr::Dataset& out) {
  auto& data = DatasetAccess::data(read);
  // The rows land in the matrix allocated by open_text, and the label values in data.classes. An
  // empty string means that both were read in full.
  std::string error = read_labels_and_features(data.engine, text, text_path, source, data.classes,
                                               first, feature_total);
  // Called even when there is no error so far, because a stream can fail in ways the parsed text
  // does not show. It receives the error found and returns the one to report, empty if the whole
  // dataset came through.
  if (stream_outcome) error = stream_outcome(text, std::move(error));
  if (!error.empty()) return bad_input(std::move(error));
  out = std::move(read);
  return {};
}

}  // namespace

// Has to be called before the open, which consults the choice while it sizes the matrix. A later
// call does not change a block already chosen. The choice stays in force for later opens.
void DatasetReader::hold_block(BlockChoice choose) { state_->choose = std::move(choose); }

Status DatasetReader::read_text(mrmr::Dataset& out) {
  State& s = *state_;
  if (!s.opened) return bad_input("no dataset file is open");
  // One open allows one read, whether or not it succeeds: the text has been consumed and the
  // dataset may have been moved to the caller. A second read gets the message above.
  s.opened = false;
  const Status status = guarded([&] {
    // The rows follow the labels in the same text, so this source shares the scanner and relies on
    // the labels having been read first.
    TextFeatures source(s.text, s.text_path);
    return read_all_features(s.text, s.text_path, s.dataset, source, s.stream_outcome,
                             s.block.first, s.feature_total, out);
  });
  // Outside the guarded call, so that the file is closed after a failed allocation too.
  close_scanner(s.text);
  return stopped_if_asked(status, s.text.stop);
}

Status DatasetReader::read_packed(const std::string& packed_path, mrmr::Dataset& out) {
  State& s = *state_;
  if (!s.opened) return bad_input("no dataset file is open");
  s.opened = false;
  // A large file is read by several threads at once, each filling its rows.
  const Status status = guarded([&] {
    // stream_outcome is set only by open_stream, so this applies only there; after a plain open()
    // the same name is taken as an ordinary path. The text file must still be opened and read for
    // its labels even though the features come from the packed file.
    if (s.stream_outcome && packed_path == kStandardInput) {
      return bad_input(file_message(
          packed_path, "a packed feature file must be a regular file, not standard input"));
    }
    PackedFeatures source(packed_path, available_hardware_threads(), s.text.stop);
    return read_all_features(s.text, s.text_path, s.dataset, source, s.stream_outcome,
                             s.block.first, s.feature_total, out);
  });
  close_scanner(s.text);
  return stopped_if_asked(status, s.text.stop);
}

namespace {

// Writes the content for both write_dataset and write_dataset_into and returns an empty string on
// success. It opens and commits nothing, so after an error the caller must not commit the files.
std::string written_dataset(const mrmr::Dataset& dataset, ResultFile& text, ResultFile* packed) {
  const auto& data = DatasetAccess::data(dataset);
  if (data.engine.feature_count < 1) return "the dataset is empty";
  // One feature of more than two levels is enough to put the whole dataset in the leveled form,
  // which has no packed companion; a caller that passes one is refused before anything is written.
  if (has_leveled_features(data.engine)) {
    if (packed != nullptr) {
      return "a dataset of features of several levels is written in one file, not with a "
             "packed feature file";
    }
    return write_leveled_dataset(text, data.engine, data.classes);
  }
  const LabelValues labels{data.classes, data.engine.labels.get()};
  // The last argument says whether the features go into the text file as well: yes without a
  // packed file, no when the packed file takes them.
  std::string error = write_text_dataset(text, labels, data.engine.features, packed == nullptr);
  // Skipped after a failed text file, so the first error is the one reported.
  if (error.empty() && packed != nullptr) {
    error = write_packed_features(*packed, data.engine.features);
  }
  return error;
}

}  // namespace

Status detail::load_leveled_dataset(const std::string& path, mrmr::Dataset& out,
                                    const StopFlag* stop) {
  const Status status = guarded([&] {
    // Read into a local dataset and moved out at the end, so a failure halfway leaves the caller's
    // dataset alone.
    mrmr::Dataset read;
    auto& data = DatasetAccess::data(read);
    std::string error = read_leveled_dataset(path, stop, available_hardware_threads(),
                                             data.engine, data.classes);
    if (!error.empty()) return bad_input(std::move(error));
    out = std::move(read);
    return Status{};
  });
  return stopped_if_asked(status, stop);
}

bool detail::has_leveled_features(const mrmr::Dataset& dataset) {
  // Not a recursion: the argument is the engine's dataset, which selects the overload declared
  // with the engine.
  return has_leveled_features(DatasetAccess::data(dataset).engine);
}

Status detail::write_dataset_into(const mrmr::Dataset& dataset, ResultFile& text,
                                  ResultFile* packed) {
  return guarded([&] { return from_message(written_dataset(dataset, text, packed)); });
}

Status write_dataset(const mrmr::Dataset& dataset, const std::string& text_path,
                     const std::string& packed_path) {
  return guarded([&] {
    // Checked before any file is opened, so an empty dataset creates no temporary file.
    // written_dataset checks again for callers that come through write_dataset_into.
    if (dataset.feature_count() < 1) return bad_input("the dataset is empty");
    // Both files under temporary names, the text file renamed last: until
    // it is in place, the packed file beside it is not read as the new one's.
    ResultFile text(kDatasetWriteBlock);
    ResultFile packed(kDatasetWriteBlock);
    const bool two_files = !packed_path.empty();
    std::string problem;
    // An empty name is refused here with the message for a file that does not exist, before the
    // ResultFile is asked to open it.
    if (text_path.empty()) return from_message(cannot_open_for_writing_message("", ENOENT));
    // The packed file is opened only in the two-file form, and only once the text file could be;
    // problem then describes whichever failed.
    if (!text.open(text_path, problem) || (two_files && !packed.open(packed_path, problem))) {
      return from_message(std::move(problem));
    }
    std::string error = written_dataset(dataset, text, two_files ? &packed : nullptr);
    if (!error.empty()) return from_message(std::move(error));
    ResultFile* const both[] = {&packed, &text};
    // For a single file, last(1) keeps only the text file, so the packed one, never opened, is
    // left out of the commit.
    const std::span<ResultFile* const> files = two_files ? std::span(both) : std::span(both).last(1);
    if (!ResultFile::commit_together(files, problem)) return from_message(std::move(problem));
    return Status{};
  });
}

// ---- Memory ----

namespace {

// Packs a matrix of one element type into bits, and on a value other than 0 or 1 builds the
// message that names it.
template <typename T>
Status pack_typed(const MatrixView& matrix, const ValueGrid& grid, FeatureMatrix& out) {
  const auto* values = static_cast<const T*>(matrix.values);
  bool packed = false;
  // One-byte types share the threaded byte packer. Reading int8_t as uint8_t hides no bad value:
  // -1 becomes 255, which is still neither 0 nor 1.
  if constexpr (sizeof(T) == 1) {
    packed = pack_bytes(reinterpret_cast<const uint8_t*>(values), grid, out,
                        available_hardware_threads());
  } else {
    packed = pack_values(values, grid, out);
  }
  if (packed) return {};
  int64_t feature = 0;
  int64_t sample = 0;
  // Packing reports only that some value was bad, so the matrix is searched again for its
  // position. This cost falls on the failing case alone.
  first_non_binary(values, grid, feature, sample);
  const T value = values[grid.index(feature, sample)];
  // Widened according to signedness, so the largest uint64_t is not shown as -1, and a one-byte
  // value prints as a number and not as a character.
  const std::string text = std::is_signed_v<T> ? std::to_string(static_cast<int64_t>(value))
                                               : std::to_string(static_cast<uint64_t>(value));
  return bad_input(bad_feature_value_message(kMatrixName, feature, grid.features, sample,
                                             grid.samples, text));
}

// Turns the run-time element type into the matching pack_typed. The grid carries the shape and the
// order, so the packers need not know the view.
Status pack_matrix(const MatrixView& matrix, FeatureMatrix& out) {
  const ValueGrid grid{matrix.samples, matrix.features,
                       matrix.order == MatrixView::Order::row_major};
  switch (matrix.type) {
    // Booleans are read as bytes and checked like any others, so they must be stored as exactly 0
    // or 1.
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
  // Reached when the type holds a value outside the enumeration, as a cast from an integer can
  // produce.
  return bad_input("X: unknown value type");
}

// The allocation of a binary dataset.
auto binary_allocation(int64_t samples, int64_t features) {
  // Captures by value because the returned function is called after the parameters here are gone.
  return [=](detail::Dataset& engine) { return allocate_dataset(engine, samples, features); };
}

// The checks and the labels that every matrix shares; allocate sets aside
// the dataset (false when the memory cannot be had), pack fills the rows.
template <typename Allocate, typename Pack>
Status build_dataset(int64_t samples, int64_t features, std::span<const int64_t> labels,
                     mrmr::Dataset& out, Allocate allocate, Pack pack) {
  // The counts are checked before allocate runs, so the allocation and the packing can rely on
  // both being between 1 and kMaxCount.
  if (samples < 1 || samples > kMaxCount) {
    return bad_input(count_outside_message(kMatrixName, "sample count", samples));
  }
  if (features < 1 || features > kMaxCount) {
    return bad_input(count_outside_message(kMatrixName, "feature count", features));
  }
  if (static_cast<int64_t>(labels.size()) != samples) {
    return bad_input(file_message(kLabelsName, std::to_string(labels.size()) + " labels for " +
                                                   std::to_string(samples) + " samples"));
  }
  // Built apart from out, which is assigned only after the last step; a refused label or value
  // leaves the caller's dataset as it was.
  mrmr::Dataset built;
  auto& data = DatasetAccess::data(built);
  // Comes before the labels are coded, since the codes are written straight into the memory set
  // aside here.
  if (!allocate(data.engine)) return out_of_memory();
  int64_t distinct = 0;
  // Each label becomes its index among the distinct values in ascending order: labels 7, -1, 7
  // give the classes -1, 7 and the codes 1, 0, 1. With more than kMaxClasses distinct labels it
  // fails, and distinct supplies the number for the message.
  if (!code_labels(labels, kMaxClasses, data.engine.labels.get(), data.classes, distinct)) {
    return bad_input(too_many_labels_message(kLabelsName, distinct));
  }
  Status status = pack(data.engine);
  if (!status.ok()) return status;
  out = std::move(built);
  return {};
}

}  // namespace

Status make_dataset(const MatrixView& matrix, std::span<const int64_t> labels, mrmr::Dataset& out) {
  return guarded([&] {
    return build_dataset(
        matrix.samples, matrix.features, labels, out, binary_allocation(matrix.samples, matrix.features),
        [&](detail::Dataset& engine) { return pack_matrix(matrix, engine.features); });
  });
}

Status make_dataset(const MatrixView& codes, std::span<const uint16_t> level_counts,
                    std::span<const int64_t> labels, mrmr::Dataset& out) {
  return guarded([&] {
    // The level counts must be checked before build_dataset, whose allocation is sized by them. If
    // the sample or feature count is itself out of range, this check is skipped and build_dataset
    // refuses that count before it allocates.
    if (codes.samples >= 1 && codes.samples <= kMaxCount && codes.features >= 1 &&
        codes.features <= kMaxCount) {
      std::string problem = level_counts_problem(kMatrixName, level_counts, codes.features);
      if (!problem.empty()) return bad_input(std::move(problem));
    }
    return build_dataset(
        codes.samples, codes.features, labels, out,
        [&](detail::Dataset& engine) {
          return allocate_leveled_dataset(engine, codes.samples, level_counts);
        },
        [&](detail::Dataset& engine) {
          return from_message(
              pack_codes(kMatrixName, codes, engine, available_hardware_threads()));
        });
  });
}

Status make_dataset(const SparseMatrixView& matrix, std::span<const int64_t> labels,
                    mrmr::Dataset& out) {
  // Both arrays are required even for a matrix with no entries, so a caller must pass non-null
  // pointers there as well.
  if (matrix.offsets == nullptr || matrix.indices == nullptr) {
    return bad_input("X: the sparse matrix has no offsets or no indices");
  }
  return guarded([&] {
    return build_dataset(matrix.samples, matrix.features, labels, out,
                         binary_allocation(matrix.samples, matrix.features),
                         [&](detail::Dataset& engine) {
                           return from_message(
                               pack_sparse(matrix, engine.features, available_hardware_threads()));
                         });
  });
}

bool copy_values(const mrmr::Dataset& dataset, MatrixView::Order order, uint8_t* out,
                 const StopFlag* stop) {
  const detail::Dataset& engine = DatasetAccess::data(dataset).engine;
  // A dataset with leveled features yields its codes, not just 0 and 1; the other branch expands
  // the packed bits to one byte per value.
  if (has_leveled_features(engine)) {
    unpack_codes(engine, order == MatrixView::Order::row_major, out);
    return true;
  }
  const FeatureMatrix& rows = engine.features;
  return unpack_bytes(
      rows, {rows.sample_count, rows.feature_count, order == MatrixView::Order::row_major}, out,
      stop);
}

// ---- Ranking ----

namespace {

// The ranking behind every public form: checks the options, resolves the defaults, runs the engine
// and translates how it ended. It may throw, both from allocation and from the handler, so callers
// wrap it in guarded.
Status rank_checked(const mrmr::Dataset& dataset, const RankOptions& options,
                    const PickHandler& on_pick, std::vector<float>* relevance,
                    const EngineChoices& choices = {}) {
  const detail::Dataset& engine = DatasetAccess::data(dataset).engine;
  const int64_t m = engine.feature_count;
  if (m < 1) return bad_input("the dataset is empty");
  // A count of 0 asks for all features. With 100 features, 0 becomes 100, while -1 and 101 are
  // refused below.
  const int64_t count = options.count == 0 ? m : options.count;
  if (count < 1 || count > m) {
    return bad_input("the pick count " + std::to_string(count) + " is outside 1 to " +
                     std::to_string(m));
  }
  if (!std::isfinite(options.beta)) return bad_input("beta is not a finite number");
  // As many as the work can use, up to every usable CPU and at most the
  // count asked for: more threads than CPUs only take turns.
  const int32_t workers =
      ranking_threads(engine.sample_count, m, static_cast<int64_t>(dataset.classes().size()), count,
                      std::clamp(options.workers, 0, WorkerPool::kMostWorkers));
  // One value for each feature, not for each pick. It is sized before its address goes into the
  // request, and must not be resized while the engine writes through that pointer.
  if (relevance != nullptr) relevance->resize(static_cast<std::size_t>(m));
  SelectionRequest request;
  request.criterion = options.criterion;
  request.beta = options.beta;
  request.count = count;
  request.workers = workers;
  request.relevance = relevance != nullptr ? relevance->data() : nullptr;
  // The interface and the engine each have a Strategy of their own. The automatic choice is
  // settled here, from the resolved count, so the engine is told either lazy or full.
  request.strategy = chosen_strategy(options.strategy, count, m) == mrmr::Strategy::lazy
                         ? detail::Strategy::lazy
                         : detail::Strategy::full;
  request.kernels = choices.kernels;
  request.chaining = choices.chaining;
  // What the handler throws is kept for after the ranking: an exception may
  // not pass through the engine, whose workers are still at the next step.
  std::exception_ptr thrown;
  const RankEnd end = rank_features(engine, request, [&](int64_t feature, float score) {
    try {
      return on_pick(feature, score);
    } catch (...) {
      thrown = std::current_exception();
      // Returning false is how a handler ends the ranking, so an exception ends it the same way as
      // a handler that asks to stop.
      return false;
    }
  });
  // Must come before the switch, or the exception would be reported as an ordinary stop. Inside
  // guarded, a std::bad_alloc from the handler becomes the out-of-memory status; other exceptions
  // go on to the caller.
  if (thrown) std::rethrow_exception(thrown);
  switch (end) {
    case RankEnd::complete:
      return {};
    case RankEnd::out_of_memory:
      return out_of_memory();
    case RankEnd::stopped:
      break;
  }
  // The command-line driver gets this when print_ranking_line fails, and prints nothing for this
  // code because its output no longer works.
  return {Status::Code::stopped, "the ranking was stopped"};
}

}  // namespace

Status rank_while(const mrmr::Dataset& dataset, const RankOptions& options,
                  const PickHandler& on_pick, std::vector<float>* relevance) {
  return guarded([&] { return rank_checked(dataset, options, on_pick, relevance); });
}

// For callbacks without a result: the wrapper always returns true, so such a callback can end the
// ranking only by throwing. Holding it by reference is enough, as rank_while returns only after
// the last pick.
Status rank(const mrmr::Dataset& dataset, const RankOptions& options, const PickCallback& on_pick,
            std::vector<float>* relevance) {
  return rank_while(
      dataset, options,
      [&on_pick](int64_t feature, float score) {
        on_pick(feature, score);
        return true;
      },
      relevance);
}

// With m = 1000 the limit is 50, so 50 picks are lazy and 51 are full. Below 20 features the limit
// is 0 and the choice is full. A count of 0 also gives full, in line with its meaning of every
// feature.
mrmr::Strategy chosen_strategy(mrmr::Strategy strategy, int64_t count, int64_t m) {
  if (strategy != mrmr::Strategy::automatic) return strategy;
  // Below about one pick in twenty, the lazy steps make several times fewer
  // estimates than the full sweep on marker-like data and take less time;
  // above it their bookkeeping costs more than it saves (docs/performance.md).
  return count >= 1 && count <= m / 20 ? mrmr::Strategy::lazy : mrmr::Strategy::full;
}

Status detail::rank_with_choices(const mrmr::Dataset& dataset, const RankOptions& options,
                                 const EngineChoices& choices, Ranking& out) {
  // Cleared first, so picks of an earlier ranking never remain beside a failure. Picks made before
  // a stop or an error do stay, so the status must be checked.
  out.features.clear();
  out.scores.clear();
  const int64_t m = dataset.feature_count();
  return guarded([&] {
    // Clamped only to give reserve a sensible size: -3 becomes 0, and 500 of 100 features becomes
    // 100. The unclamped option still goes to rank_checked, which refuses both.
    const int64_t count = options.count == 0 ? m : std::clamp<int64_t>(options.count, 0, m);
    out.features.reserve(static_cast<std::size_t>(count));
    out.scores.reserve(static_cast<std::size_t>(count));
    return rank_checked(
        dataset, options,
        [&out](int64_t feature, float score) {
          out.features.push_back(feature);
          out.scores.push_back(score);
          return true;
        },
        &out.relevance, choices);
  });
}

Status rank(const mrmr::Dataset& dataset, const RankOptions& options, Ranking& out) {
  // The empty choices are the defaults, with automatic chaining.
  return detail::rank_with_choices(dataset, options, {}, out);
}

int32_t hardware_workers() { return available_hardware_threads(); }

std::string format_score(float score) {
  std::ostringstream text;
  // Default stream formatting, the same as in the printed ranking lines: up to six significant
  // digits, so 0.123456789 gives 0.123457.
  text << score;
  return text.str();
}

// Gives callers that check values themselves the same wording that pack_typed uses, with a matrix
// name of their own.
std::string not_binary_message(std::string_view name, int64_t feature, int64_t features,
                               int64_t sample, int64_t samples, std::string_view value_text) {
  return bad_feature_value_message(name, feature, features, sample, samples, value_text);
}

}  // namespace mrmr
