// The delimited-text reader on any bytes: the first byte picks the label
// column (bit 0 set: "2", the column of that name or else the second column;
// else the first); the rest is the file. The reader must accept exactly what the plain reading
// accepts, with the same feature names, labels and values, every padding bit
// 0, and must leave the output alone when it fails. A file that starts as
// gzip data (1f 8b) is read as the text it inflates to, member after
// member; gzip data cut short or damaged must fail the read. The file is
// also read with the columns by their kinds (missing values a level): that
// read must not crash, and when it succeeds every code is below its
// feature's level count.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "fuzz_support.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "reference/matrix_values.h"
#include "reference/plain_csv_read.h"

namespace {

// The text of gzip data, every member inflated in turn; false when the data
// is cut short, damaged, or followed by bytes that are no member.
bool inflate_all(const std::string& data, std::string& text) {
  std::size_t at = 0;
  while (at < data.size()) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = static_cast<uInt>(data.size() - at);
    int result = Z_OK;
    char out[4096];
    while (result == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      result = inflate(&z, Z_NO_FLUSH);
      text.append(out, sizeof out - z.avail_out);
    }
    at = data.size() - z.avail_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END) return false;
  }
  return true;
}

// The read by kinds of the columns, missing values a level.
void check_kinds(const std::string& path, mrmr::CsvOptions options) {
  options.missing = mrmr::MissingValues::level;
  mrmr::Dataset dataset;
  std::vector<std::string> names;
  if (!mrmr::read_csv(path, options, dataset, names).ok()) return;
  const auto& engine = mrmr::detail::DatasetAccess::data(dataset).engine;
  FUZZ_CHECK(static_cast<int64_t>(names.size()) == dataset.feature_count(), "feature names");
  for (int64_t f = 0; f < dataset.feature_count(); ++f) {
    const int levels = mrmr::detail::feature_levels(engine, f);
    for (int64_t s = 0; s < dataset.sample_count(); ++s) {
      FUZZ_CHECK(mrmr::detail::feature_code(engine, f, s) < levels, "a code above its levels");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool second = (data[0] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const MemoryFile file(text);
  mrmr::CsvOptions options;
  if (second) options.label.push_back('2');
  check_kinds(file.path(), options);
  options.label.clear();
  options.binary_only = true;  // what the plain reading reads
  if (second) options.label.push_back('2');  // the column named 2, else the second
  mrmr::Dataset dataset;
  std::vector<std::string> names = {"untouched"};
  const mrmr::Status status = mrmr::read_csv(file.path(), options, dataset, names);
  std::string inflated;
  const bool gzip = text.size() >= 2 && text[0] == '\x1f' && text[1] == '\x8b';
  if (gzip && !inflate_all(text, inflated)) {
    FUZZ_CHECK(!status.ok(), "accepted gzip data cut short or damaged");
    FUZZ_CHECK(names.size() == 1 && names[0] == "untouched" && dataset.feature_count() == 0,
               "a failed read changed the output");
    return 0;
  }
  const reference::PlainCsv plain =
      reference::plain_csv_read(gzip ? inflated : text, options.label);

  FUZZ_CHECK(status.ok() == plain.ok, status.ok() ? "accepted a bad file" : status.message);
  if (!status.ok()) {
    FUZZ_CHECK(status.code == mrmr::Status::Code::bad_input, status.message);
    FUZZ_CHECK(names.size() == 1 && names[0] == "untouched" && dataset.feature_count() == 0,
               "a failed read changed the output");
    return 0;
  }
  FUZZ_CHECK(names == plain.names, "feature names differ");
  FUZZ_CHECK(dataset.feature_count() == static_cast<int64_t>(plain.values.size()), "feature count");
  FUZZ_CHECK(dataset.sample_count() == static_cast<int64_t>(plain.labels.size()), "sample count");
  for (int64_t s = 0; s < dataset.sample_count(); ++s) {
    const int16_t code = dataset.label_codes()[static_cast<std::size_t>(s)];
    FUZZ_CHECK(dataset.classes()[static_cast<std::size_t>(code)] ==
                   plain.labels[static_cast<std::size_t>(s)],
               "labels differ");
    for (int64_t f = 0; f < dataset.feature_count(); ++f) {
      FUZZ_CHECK(dataset.value(f, s) ==
                     (plain.values[static_cast<std::size_t>(f)][static_cast<std::size_t>(s)] != 0),
                 "values differ");
    }
  }
  const auto& rows = mrmr::detail::DatasetAccess::data(dataset).engine.features;
  FUZZ_CHECK(reference::rows_with_padding_set(rows) == 0, "padding bits set");
  return 0;
}
