// mrmr_rank._engine: the library of include/mrmr/mrmr.h for Python. The pure
// Python package mrmr_rank turns array-likes into the arrays taken here. Every
// long call runs with the interpreter's lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "interruptible_call.h"
#include "interruptible_rank.h"
#include "mrmr/mrmr.h"

namespace py = pybind11;

namespace {

// A file that could not be opened, read or written: the OSError subclass of
// the errno (FileNotFoundError, PermissionError, IsADirectoryError ...),
// with the programs' message as its text and the errno in its errno (its
// strerror stays None, which keeps the text as it is).
[[noreturn]] void raise_os_error(const mrmr::Status& status) {
  // The text is fetched only because OSError picks its subclass when it is given two arguments, an
  // errno and a reason; the final exception does not show it. Errno 2 (ENOENT), for example, makes
  // `fitting` a FileNotFoundError.
  const char* reason = std::strerror(status.system_error);
  // OSError(errno, reason) is made as the subclass that fits the errno.
  const auto fitting = py::reinterpret_steal<py::object>(
      PyObject_CallFunction(PyExc_OSError, "is", status.system_error, reason));
  // A null result means that Python has already set an error of its own, which error_already_set
  // picks up and carries on in place of the one being built.
  if (!fitting) throw py::error_already_set();
  // Py_TYPE gives a borrowed reference, so it is borrowed here, whereas the new reference of
  // PyObject_CallFunction above is stolen. Swapping the two would upset the reference counts.
  const auto type = py::reinterpret_borrow<py::object>(
      reinterpret_cast<PyObject*>(Py_TYPE(fitting.ptr())));
  // With one argument OSError leaves errno unset and str() gives just the message. Two arguments
  // would bring back Python's "[Errno 2] ..." form, so the errno is set afterwards as an
  // attribute.
  py::object error = type(status.message);
  error.attr("errno") = status.system_error;
  // error_already_set takes over the error that is pending in the interpreter, so the error must
  // be set before the throw.
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// Turns a status into a Python exception, or returns when it is ok. The order matters: running out
// of memory comes first, then a status with an errno becomes an OSError, and any other code,
// `stopped` included, ends as a ValueError with the message. The caller must hold the
// interpreter's lock, since raise_os_error makes Python objects; that is why the functions below
// call it after their unlocked block has closed.
void raise_on_failure(const mrmr::Status& status) {
  if (status.ok()) return;
  if (status.code == mrmr::Status::Code::out_of_memory) throw std::bad_alloc();  // MemoryError
  if (status.system_error != 0) raise_os_error(status);
  throw py::value_error(status.message);
}

// Maps a NumPy dtype to the library's value type by its kind letter and its size in bytes: int16
// is kind 'i' of size 2 and gives i16, uint8 is kind 'u' of size 1 and gives u8. An integer of
// another size leaves the switch and meets the same TypeError as floats, texts and objects.
mrmr::ValueType value_type(const py::dtype& dtype) {
  const char kind = dtype.kind();
  const auto size = dtype.itemsize();
  if (kind == 'b' && size == 1) return mrmr::ValueType::boolean;
  if (kind == 'u' || kind == 'i') {
    const bool is_signed = kind == 'i';
    switch (size) {
      case 1:
        return is_signed ? mrmr::ValueType::i8 : mrmr::ValueType::u8;
      case 2:
        return is_signed ? mrmr::ValueType::i16 : mrmr::ValueType::u16;
      case 4:
        return is_signed ? mrmr::ValueType::i32 : mrmr::ValueType::u32;
      case 8:
        return is_signed ? mrmr::ValueType::i64 : mrmr::ValueType::u64;
      default:
        break;
    }
  }
  // The cast to a handle selects the py::str constructor that calls Python's str() on the dtype,
  // so the message reads, for example, "values of type float64".
  throw py::type_error("X: values of type " + py::str(static_cast<const py::handle&>(dtype)).cast<std::string>() +
                       " are not taken here; use bool or an integer type");
}

// Copies a vector into a new NumPy array that owns its memory, so the result stays valid once the
// vector is gone. The element type decides the dtype, and an empty vector gives an array of length
// 0. It allocates a Python object and so needs the interpreter's lock.
template <typename T>
py::array_t<T> to_array(const std::vector<T>& values) {
  py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Puts a ValueError in place of the empty optional that the library's lookup gives for an unknown
// name. The call inside must keep its mrmr:: prefix, or it would name this function itself.
mrmr::Criterion criterion_named(const std::string& name) {
  if (const std::optional<mrmr::Criterion> criterion = mrmr::criterion_named(name)) {
    return *criterion;
  }
  throw py::value_error("criterion must be one of " + std::string(mrmr::kCriterionList) +
                        ", not \"" + name + "\"");
}

using Labels = py::array_t<int64_t, py::array::c_style>;

// The dataset of a dense or a sparse view of X (and, for features of more
// than two levels, their level counts) and one int64 label per sample, made
// with the interpreter's lock released.
template <typename View, typename... LevelCounts>
std::shared_ptr<mrmr::Dataset> built_dataset(const View& view, const Labels& labels,
                                             LevelCounts... level_counts) {
  // Labels has no forcecast flag, so pybind11 converts other integer labels where NumPy calls the
  // cast safe but refuses floats instead of truncating them. The number of dimensions is still
  // open at this point, and a 2-D y would otherwise pass on the length of its first axis as the
  // label count.
  if (labels.ndim() != 1) {
    throw py::value_error("y: expected a 1-D array of labels, got " +
                          std::to_string(labels.ndim()) + "-D");
  }
  // The dataset is filled in place and handed to Python only after raise_on_failure has returned,
  // so a failed build never leaves a half-made Dataset in Python's hands.
  auto dataset = std::make_shared<mrmr::Dataset>();
  mrmr::Status status;
  {
    // Inside this block only raw pointers and C++ objects may be touched. The arrays behind `view`
    // and `labels` belong to the caller's arguments, which outlive the call.
    py::gil_scoped_release unlocked;
    // The pack expands to nothing for from_array and from_sparse, which gives make_dataset a view,
    // the labels and the output. from_codes adds one span of level counts between the view and the
    // labels and so reaches the overload for coded features.
    status = mrmr::make_dataset(view, level_counts...,
                                {labels.data(), static_cast<std::size_t>(labels.shape(0))},
                                *dataset);
  }
  raise_on_failure(status);
  return dataset;
}

// Must run before shape(1) is read, which a 1-D array does not have.
void check_two_dimensional(const py::array& x) {
  if (x.ndim() != 2) {
    throw py::value_error("X: expected a 2-D array (samples x features), got " +
                          std::to_string(x.ndim()) + "-D");
  }
}

// The view of X: a 2-D array, C- or Fortran-contiguous, of values of the
// given type.
mrmr::MatrixView dense_view(const py::array& x, mrmr::ValueType type) {
  // from_array has made this check already, but from_codes relies on this one.
  check_two_dimensional(x);
  mrmr::MatrixView view;
  view.type = type;
  view.samples = x.shape(0);
  view.features = x.shape(1);
  // NumPy's own flags tell the memory layout. A slice with a step, such as x[:, ::2] of a wide
  // matrix, generally has neither flag and is refused below, because the view has no field set
  // here for strides.
  const bool c_order = (x.flags() & py::array::c_style) != 0;
  const bool f_order = (x.flags() & py::array::f_style) != 0;
  if (!c_order && !f_order) throw py::value_error("X: the array must be contiguous");
  // A matrix with one row or one column is both; row-major is then as good.
  view.order = c_order ? mrmr::MatrixView::Order::row_major : mrmr::MatrixView::Order::column_major;
  // The view borrows the array's memory and owns nothing, so it must not outlive `x`.
  view.values = x.data();
  return view;
}

// X: a 2-D array, C- or Fortran-contiguous, of bool or integers;
// labels: one int64 per row of X.
std::shared_ptr<mrmr::Dataset> from_array(const py::array& x,
                                          const Labels& labels) {
  check_two_dimensional(x);  // the shape is named before the type
  // The temporary view lives until the end of this full expression, that is, until built_dataset
  // has returned.
  return built_dataset(dense_view(x, value_type(x.dtype())), labels);
}

// A sparse X: its offsets and indices (both int32 or both int64, as scipy
// keeps them), by feature (CSC) or by sample (CSR); values None when every
// entry is 1, else one 0/1 byte per entry.
std::shared_ptr<mrmr::Dataset> from_sparse(bool by_feature, int64_t samples, int64_t features,
                                           const py::array& offsets, const py::array& indices,
                                           const py::object& values,
                                           const Labels& labels) {
  // Accepts an index array only when its memory can be read as a plain run of int32 or int64, and
  // returns which of the two it is. Unsigned indices have kind 'u' and are refused.
  const auto index_type = [](const py::array& a, const char* name) {
    if (a.ndim() != 1 || (a.flags() & py::array::c_style) == 0 || a.dtype().kind() != 'i' ||
        (a.itemsize() != 4 && a.itemsize() != 8)) {
      throw py::value_error(std::string("X: the sparse ") + name +
                            " must be a contiguous array of int32 or int64");
    }
    return a.itemsize() == 4 ? mrmr::SparseMatrixView::IndexType::i32
                             : mrmr::SparseMatrixView::IndexType::i64;
  };
  mrmr::SparseMatrixView view;
  view.order = by_feature ? mrmr::SparseMatrixView::Order::by_feature
                          : mrmr::SparseMatrixView::Order::by_sample;
  view.index_type = index_type(offsets, "offsets");
  // The view has a single index_type for both arrays, so a mix of int32 offsets and int64 indices
  // could not be described by it.
  if (index_type(indices, "indices") != view.index_type) {
    throw py::value_error("X: the sparse offsets and indices must be of one integer type");
  }
  view.samples = samples;
  view.features = features;
  // The compressed axis: features for CSC, samples for CSR. Offsets hold one more element than
  // this axis. With 3 features and offsets 0, 2, 2, 5, feature 0 has entries 0 and 1, feature 1
  // has none and feature 2 has entries 2 to 4.
  const int64_t outer = by_feature ? features : samples;
  // This has to come before the last offset is read below, since that read uses `outer` as an
  // index into the array.
  if (offsets.shape(0) != outer + 1) {
    throw py::value_error("X: " + std::to_string(offsets.shape(0)) + " sparse offsets for " +
                          std::to_string(outer) + (by_feature ? " features" : " samples"));
  }
  view.offsets = offsets.data();
  view.indices = indices.data();
  // Every entry the offsets name must be there.
  const auto last_offset = view.index_type == mrmr::SparseMatrixView::IndexType::i32
                               ? static_cast<int64_t>(static_cast<const int32_t*>(view.offsets)[outer])
                               : static_cast<const int64_t*>(view.offsets)[outer];
  // Indices beyond the last offset are allowed: a last offset of 5 passes with 8 indices, while 9
  // would be refused.
  if (last_offset > indices.shape(0)) {
    throw py::value_error("X: the sparse offsets name " + std::to_string(last_offset) +
                          " entries, the indices hold " + std::to_string(indices.shape(0)));
  }
  // Declared outside the `if` because the cast may make a converted copy. view.values points into
  // that copy, which must stay alive until built_dataset has returned.
  py::array_t<uint8_t, py::array::c_style> bytes;
  // With None, view.values keeps its default, which stands for entries that are all 1.
  if (!values.is_none()) {
    bytes = values.cast<py::array_t<uint8_t, py::array::c_style>>();
    // The values are matched with the full length of the indices, not with the last offset: 8
    // indices need 8 values even when the offsets name 5 entries.
    if (bytes.ndim() != 1 || bytes.shape(0) != indices.shape(0)) {
      throw py::value_error("X: one sparse value is needed for every index");
    }
    view.values = bytes.data();
  }
  return built_dataset(view, labels);
}

// X of codes: a 2-D array of uint8, C- or Fortran-contiguous; feature f
// takes the values 0 .. level_counts[f] - 1.
std::shared_ptr<mrmr::Dataset> from_codes(
    const py::array& x, const py::array_t<uint16_t, py::array::c_style>& level_counts,
    const Labels& labels) {
  // Checked on the array as it came, without conversion, so codes of a wider integer type are
  // refused instead of being cut down to a byte.
  if (x.dtype().kind() != 'u' || x.itemsize() != 1) {
    throw py::value_error("X: the codes must be an array of uint8");
  }
  if (level_counts.ndim() != 1) throw py::value_error("X: the level counts must be 1-D");
  // The span is spelled out because its type is deduced through the parameter pack of
  // built_dataset, and a braced pair has no type to deduce.
  return built_dataset(
      dense_view(x, mrmr::ValueType::u8), labels,
      std::span<const uint16_t>(level_counts.data(),
                                static_cast<std::size_t>(level_counts.shape(0))));
}

// Names are matched exactly, case included, as in the other *_named functions here.
mrmr::Discretize discretize_named(const std::string& name) {
  if (name == "quantile") return mrmr::Discretize::quantile;
  if (name == "uniform") return mrmr::Discretize::uniform;
  if (name == "sigma") return mrmr::Discretize::sigma;
  throw py::value_error("discretize must be \"quantile\", \"uniform\" or \"sigma\", not \"" + name +
                        "\"");
}

// How measured columns are cut, checked by the library when it bins them.
mrmr::BinOptions bin_options(const std::string& discretize, int32_t bins, double sigma) {
  // The method's name is checked on every call, even when no column turns out to be measured,
  // while `bins` and `sigma` are passed on as they are.
  mrmr::BinOptions options;
  options.discretize = discretize_named(discretize);
  options.bins = bins;
  options.sigma = sigma;
  return options;
}

// Shared by the text reader, the PLINK reader and bin_column. Three spellings lead to
// drop_feature, and the error message offers just the first of them.
mrmr::MissingValues missing_values_named(const std::string& name) {
  if (name == "error") return mrmr::MissingValues::error;
  if (name == "level") return mrmr::MissingValues::level;
  if (name == "zero") return mrmr::MissingValues::zero;
  // "drop" is the word of earlier releases for genotypes.
  if (name == "drop-feature" || name == "drop-marker" || name == "drop") {
    return mrmr::MissingValues::drop_feature;
  }
  throw py::value_error("missing must be \"error\", \"level\", \"drop-feature\" or \"zero\", not \"" +
                        name + "\"");
}

// One column of numbers (NaN: missing) as a feature, by mrmr::bin_column:
// (levels, codes, cut points, level values, missing count, whether the last
// level is that of missing values). forced: "", "categorical" or "measured".
py::tuple bin_column(const py::array_t<double, py::array::c_style | py::array::forcecast>& values,
                     bool integers, const std::string& forced, const std::string& discretize,
                     int32_t bins, double sigma, const std::string& missing) {
  // The forcecast flag lets any array that NumPy can cast to double in, so `values` may be a
  // converted copy. It is held by the argument for the whole call, the unlocked part included.
  if (values.ndim() != 1) throw py::value_error("a column must be 1-D");
  const mrmr::BinOptions options = bin_options(discretize, bins, sigma);
  // This starting value never reaches the library: when `forced` is empty, a null pointer is
  // passed below in place of &kind, and the library decides the kind itself.
  mrmr::ColumnKind kind = mrmr::ColumnKind::binary;
  if (forced == "categorical") {
    kind = mrmr::ColumnKind::categorical;
  } else if (forced == "measured") {
    kind = mrmr::ColumnKind::measured;
  } else if (!forced.empty()) {
    throw py::value_error("a column's kind must be \"categorical\" or \"measured\", not \"" +
                          forced + "\"");
  }
  const mrmr::MissingValues missing_values = missing_values_named(missing);
  mrmr::BinnedColumn out;
  mrmr::Status status;
  {
    py::gil_scoped_release unlocked;
    // By the quantile rule in read_options.h, the values 0 to 9 forced to measured with 5 bins
    // have n = 10 and i = floor(9k / 5) = 1, 3, 5, 7, so the cut points are 2, 4, 6, 8. The value
    // 4 has two cut points at or below it and gets code 2.
    status = mrmr::bin_column({values.data(), static_cast<std::size_t>(values.shape(0))}, integers,
                              forced.empty() ? nullptr : &kind, options, missing_values, out);
  }
  raise_on_failure(status);
  // The cut points and level values do not count the level of missing values. If the column 0 to 9
  // above also held a NaN and `missing` were "level", levels would be 6 with 4 cut points and
  // missing_level true. A column left out comes back with levels 0 and no codes.
  return py::make_tuple(out.levels, to_array(out.codes),
                        to_array(out.cut_points), to_array(out.level_values), out.missing,
                        out.missing_level);
}

// Reads a dataset from disk. interruptibly supplies the stop flag that load_dataset watches, and
// its status goes through raise_on_failure, so the dataset is returned only after a read that
// succeeded.
std::shared_ptr<mrmr::Dataset> load(const std::string& text_path, const std::string& packed_path) {
  auto dataset = std::make_shared<mrmr::Dataset>();
  raise_on_failure(mrmr_python::interruptibly([&](const mrmr::StopFlag* stop) {
    return mrmr::load_dataset(text_path, packed_path, *dataset, stop);
  }));
  return dataset;
}

// "auto" stands for Strategy::automatic, since `auto` is a C++ keyword and cannot be an
// enumerator.
mrmr::Strategy strategy_named(const std::string& name) {
  if (name == "auto") return mrmr::Strategy::automatic;
  if (name == "lazy") return mrmr::Strategy::lazy;
  if (name == "full") return mrmr::Strategy::full;
  throw py::value_error("strategy must be \"auto\", \"lazy\" or \"full\", not \"" + name + "\"");
}

// For a marker whose bits are 10, the encodings in the order tested here give 1, 0, 1, the pair
// het 1 and hom 0, and 1. For 00 they give 1, 1, 0, the pair 0 and 1, and 2.
mrmr::GenotypeEncoding encoding_named(const std::string& name) {
  if (name == "dominant") return mrmr::GenotypeEncoding::dominant;
  if (name == "recessive") return mrmr::GenotypeEncoding::recessive;
  if (name == "het") return mrmr::GenotypeEncoding::het;
  if (name == "genotype") return mrmr::GenotypeEncoding::genotype;
  if (name == "additive") return mrmr::GenotypeEncoding::additive;
  throw py::value_error(
      "encoding must be \"dominant\", \"recessive\", \"het\", \"genotype\" or \"additive\", not \"" +
                        name + "\"");
}

// (dataset, feature names, (label column, label name, binary, categorical,
// measured, missing values, dropped features, samples without a label)) of
// a delimited-text file; separator 0 detects it.
std::tuple<std::shared_ptr<mrmr::Dataset>, std::vector<std::string>, py::tuple> read_csv(
    const std::string& path, char separator, const std::string& label,
    const std::vector<std::string>& features, const std::string& discretize, int32_t bins,
    double sigma, const std::string& missing, bool drop_missing_labels,
    const std::vector<std::string>& categorical, const std::vector<std::string>& measured,
    bool binary_only) {
  // The options are filled before the read starts, so a misspelled method or missing-value name
  // raises ValueError without the file being opened.
  mrmr::CsvOptions options;
  options.separator = separator;
  options.label = label;
  options.features = features;
  options.bins = bin_options(discretize, bins, sigma);
  options.missing = missing_values_named(missing);
  options.missing_labels =
      drop_missing_labels ? mrmr::MissingLabels::drop : mrmr::MissingLabels::error;
  options.categorical = categorical;
  options.measured = measured;
  options.binary_only = binary_only;
  auto dataset = std::make_shared<mrmr::Dataset>();
  std::vector<std::string> names;
  mrmr::ReadReport report;
  raise_on_failure(mrmr_python::interruptibly([&](const mrmr::StopFlag* stop) {
    // The flag is supplied by interruptibly and known only inside this call, so it is put into the
    // options here. `options` is captured by reference, which lets the read on the next line see
    // it.
    options.stop = stop;
    return mrmr::read_csv(path, options, *dataset, names, &report);
  }));
  // The counts go out by position, not by name, so their order is a contract with the Python code
  // that unpacks them and with the docstring at the module's end. A new count belongs at the end.
  return {dataset, names,
          py::make_tuple(report.label_column, report.label_name, report.binary_features,
                         report.categorical_features, report.measured_features,
                         report.missing_values, report.dropped_features,
                         report.samples_without_label)};
}

// (dataset, feature names, (samples without phenotype, missing genotypes,
// dropped markers)) of a PLINK fileset.
std::tuple<std::shared_ptr<mrmr::Dataset>, std::vector<std::string>,
           std::tuple<int64_t, int64_t, int64_t>>
read_plink(const std::string& prefix, const std::string& encoding, const std::string& missing,
           const std::string& pheno_path) {
  // The filters keep their defaults, which means that none is applied. An empty pheno_path leaves
  // the phenotypes of the .fam file in use.
  mrmr::PlinkOptions options;
  options.encoding = encoding_named(encoding);
  options.missing = missing_values_named(missing);
  options.pheno_path = pheno_path;
  auto dataset = std::make_shared<mrmr::Dataset>();
  std::vector<std::string> names;
  mrmr::ReadReport report;
  raise_on_failure(mrmr_python::interruptibly([&](const mrmr::StopFlag* stop) {
    options.stop = stop;
    return mrmr::read_plink(prefix, options, *dataset, names, &report);
  }));
  // The inner braces build the nested tuple of three counts, again told apart by position alone.
  return {dataset, names,
          {report.samples_without_phenotype, report.missing_genotypes, report.dropped_markers}};
}

// Translates the names into enums first, so a wrong criterion or strategy raises ValueError before
// any ranking work, then runs the ranking and copies its three vectors into arrays. `on_pick` is
// passed on as a Python object, None included.
std::tuple<py::array_t<int64_t>, py::array_t<float>, py::array_t<float>> rank(
    const mrmr::Dataset& dataset, const std::string& criterion, int64_t count, int32_t workers,
    const py::object& on_pick, const std::string& strategy, float beta) {
  mrmr::RankOptions options;
  options.criterion = criterion_named(criterion);
  options.beta = beta;
  options.count = count;
  options.workers = workers;
  options.strategy = strategy_named(strategy);
  mrmr::Ranking ranking;
  raise_on_failure(mrmr_python::rank_interruptibly(dataset, options, on_pick, ranking));
  return {to_array(ranking.features), to_array(ranking.scores), to_array(ranking.relevance)};
}

// Copies the dataset's matrix into a new array of samples x features. The shape is the same for
// both layouts and just the order in memory differs: with 3 samples and 2 features, sample 1 of
// feature 1 lies at byte 1 * 2 + 1 = 3 in row-major order and at 1 * 3 + 1 = 4 in column-major
// order.
py::array_t<uint8_t> values(const mrmr::Dataset& dataset, bool row_major) {
  const auto n = static_cast<py::ssize_t>(dataset.sample_count());
  const auto m = static_cast<py::ssize_t>(dataset.feature_count());
  py::array_t<uint8_t> out = row_major ? py::array_t<uint8_t>({n, m})
                                       : py::array_t<uint8_t>(py::array_t<uint8_t, py::array::f_style>({n, m}));
  // The library writes through this raw pointer, so the layout chosen for `out` above and the
  // `order` passed along must agree, or the values would land in the wrong cells.
  uint8_t* data = out.mutable_data();
  const auto order =
      row_major ? mrmr::MatrixView::Order::row_major : mrmr::MatrixView::Order::column_major;
  mrmr_python::interruptibly(
      [&](const mrmr::StopFlag* stop) { return mrmr::copy_values(dataset, order, data, stop); });
  return out;
}

// write_dataset is given no stop flag here, so the lock is released directly instead of through
// interruptibly. The status is turned into an exception once the lock is held again.
void write_files(const mrmr::Dataset& dataset, const std::string& text_path,
           const std::string& packed_path) {
  mrmr::Status status;
  {
    py::gil_scoped_release unlocked;
    status = mrmr::write_dataset(dataset, text_path, packed_path);
  }
  raise_on_failure(status);
}

}  // namespace

PYBIND11_MODULE(_engine, module) {
  module.doc() = "The ranking engine; use the mrmr_rank package rather than this module.";
  // MRMR_VERSION is a macro that has to be defined as a string where this file is compiled.
  module.attr("__version__") = MRMR_VERSION;
  // The tuple takes its size from the library's table, so a criterion added there shows up in
  // CRITERIA without a change here.
  py::tuple criteria(std::size(mrmr::kCriterionNames));
  for (std::size_t i = 0; i < std::size(mrmr::kCriterionNames); ++i) {
    criteria[i] = std::string(mrmr::kCriterionNames[i].name);
  }
  module.attr("CRITERIA") = criteria;

  // The shared_ptr holder must match what the factories and readers return. No constructor is
  // bound, so calling Dataset() in Python raises a TypeError and datasets come from the static
  // methods or the read functions.
  py::class_<mrmr::Dataset, std::shared_ptr<mrmr::Dataset>>(module, "Dataset")
      .def_static("from_array", &from_array, py::arg("X"), py::arg("labels"),
                  "A dataset from a contiguous 2-D array of 0/1 values and int64 labels.")
      .def_static("from_sparse", &from_sparse, py::arg("by_feature"), py::arg("samples"),
                  py::arg("features"), py::arg("offsets"), py::arg("indices"), py::arg("values"),
                  py::arg("labels"),
                  "A dataset from a compressed sparse 0/1 matrix (CSC when by_feature, "
                  "else CSR): offsets and indices of one integer type, values None (all 1) "
                  "or one 0/1 byte per entry.")
      .def_static("from_codes", &from_codes, py::arg("codes"), py::arg("level_counts"),
                  py::arg("labels"),
                  "A dataset from a contiguous 2-D uint8 array of codes, feature f of "
                  "level_counts[f] levels, and int64 labels.")
      .def_static("load", &load, py::arg("text_path"), py::arg("packed_path") = "",
                  "A dataset read from the one-file form, or the two-file form when "
                  "packed_path is given. Ctrl-C stops the read with KeyboardInterrupt.")
      .def_property_readonly("sample_count", &mrmr::Dataset::sample_count)
      .def_property_readonly("feature_count", &mrmr::Dataset::feature_count)
      .def_property_readonly("classes",
                             [](const mrmr::Dataset& d) {
                               // Each access makes a new array, so changing the result in Python
                               // does not touch the dataset.
                               return to_array(std::vector<int64_t>(d.classes().begin(),
                                                                    d.classes().end()));
                             })
      .def_property_readonly("label_codes",
                             [](const mrmr::Dataset& d) {
                               // The codes stay int16 in the array; the classes above are int64.
                               return to_array(std::vector<int16_t>(d.label_codes().begin(),
                                                                    d.label_codes().end()));
                             })
      .def("rank", &rank, py::arg("criterion") = "mid", py::arg("count") = 0,
           py::arg("workers") = 0, py::arg("on_pick") = py::none(),
           py::arg("strategy") = "auto", py::arg("beta") = 1.0f,
           "(features, scores, relevance): count picks (0 for all) with the given "
           "number of workers (0 for every hardware thread). on_pick(step, feature, "
           "score) is called for every pick, step counted from 1. Ctrl-C stops the "
           "ranking between two steps with KeyboardInterrupt. strategy \"auto\", "
           "\"lazy\" or \"full\" changes the work done, never the result.")
      .def("values", &values, py::arg("row_major") = true,
           "The matrix as 0/1 bytes, samples x features. Ctrl-C stops the copy with "
           "KeyboardInterrupt.")
      .def("write", &write_files, py::arg("text_path"), py::arg("packed_path") = "",
           "Writes the one-file form, or the two-file form when packed_path is given.");

  // pybind11 fills the `char` separator from a str of one character and refuses a longer one. The
  // list defaults become Python objects once, when the module loads, but each call copies them
  // into fresh C++ vectors.
  module.def("read_csv", &read_csv, py::arg("path"), py::arg("separator"), py::arg("label"),
             py::arg("features"), py::arg("discretize") = "quantile", py::arg("bins") = 5,
             py::arg("sigma") = 1.0, py::arg("missing") = "error",
             py::arg("drop_missing_labels") = false,
             py::arg("categorical") = std::vector<std::string>{},
             py::arg("measured") = std::vector<std::string>{}, py::arg("binary_only") = false,
             "(dataset, names, (label column, label name, binary, categorical, measured, "
             "missing values, dropped features, samples without a label)) of a "
             "delimited-text file; separator \\0 detects it. Ctrl-C stops the read with "
             "KeyboardInterrupt.");
  // None of the four arguments has a default, so the caller must pass `missing` and `pheno_path`
  // explicitly, an empty path included.
  module.def("read_plink", &read_plink, py::arg("prefix"), py::arg("encoding"),
             py::arg("missing"), py::arg("pheno_path"),
             "(dataset, names, (samples without phenotype, missing genotypes, dropped "
             "markers)) of a PLINK fileset PREFIX.bed/.bim/.fam. Ctrl-C stops the read with "
             "KeyboardInterrupt.");
  // All arguments are required here too, unlike read_csv, whose binning arguments have defaults.
  module.def("bin_column", &bin_column, py::arg("values"), py::arg("integers"), py::arg("forced"),
             py::arg("discretize"), py::arg("bins"), py::arg("sigma"), py::arg("missing"),
             "(levels, codes, cut_points, level_values, missing, missing_level): a "
             "column of numbers (NaN missing) as a feature, as the delimited-text reader "
             "makes each column.");
  module.def("format_score", &mrmr::format_score, py::arg("score"),
             "A float32 score as the programs print it.");
  module.def("hardware_workers", &mrmr::hardware_workers,
             "The hardware threads this process may run on.");
  // Builds the text and raises nothing itself. The matrix name "X" is fixed here, which leaves
  // Python to pass the two positions, the two sizes and the value as text.
  module.def(
      "not_binary_message",
      [](int64_t feature, int64_t features, int64_t sample, int64_t samples,
         const std::string& value_text) {
        return mrmr::not_binary_message("X", feature, features, sample, samples, value_text);
      },
      py::arg("feature"), py::arg("features"), py::arg("sample"), py::arg("samples"),
      py::arg("value_text"),
      "The message about a value of X that is neither 0 nor 1 (0-based positions).");
}
