// The delimited-text reader (CSV, TSV and the like): a header row of names,
// one label column, every other kept column a feature. See read_csv in
// mrmr/mrmr.h for what it accepts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/feature_source.h"
#include "formats/read_progress.h"
#include "formats/read_result.h"
#include "mrmr/read_options.h"
#include "mrmr/status.h"

namespace mrmr::detail {

// The reader as stages of the read pipeline: open() reads the header row
// and counts the samples (the header stage), fill() is the block stage (a
// FeatureSource: every row of the file is read and checked, the features of
// the block kept), and code_labels() then gives the labels, which the same
// pass collected, as class codes. Values other than 0 and 1 are held apart
// while fill() reads them, and only finish() after a fill of every feature
// makes features of them: a fill of a block alone gives the features of a
// file read with CsvOptions::binary_only.
class DelimitedText final : public FeatureSource {
 public:
  DelimitedText(const std::string& path, const mrmr::CsvOptions& options, int32_t threads,
                ProgressTicker& ticker);
  ~DelimitedText() override;
  DelimitedText(const DelimitedText&) = delete;
  DelimitedText& operator=(const DelimitedText&) = delete;

  // The counts, or the message that says why the file cannot be read.
  std::string open(int64_t& samples, int64_t& features);
  // Bytes of the file (or of the text held, for a pipe).
  int64_t size() const;
  std::string fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) override;
  // After a whole fill: the class code of every sample into labels, the
  // label value of each code into classes.
  std::string code_labels(int16_t* labels, std::vector<int64_t>& classes);
  // The names of the feature columns, once.
  std::vector<std::string> take_feature_names();
  // After a whole fill (features 0 ..) and code_labels: the features of
  // every kind made from `read` (the bits filled, labels coded) into made,
  // with `rebuilt` set, or `read` as it is to keep; names of those kept.
  std::string finish(Dataset& read, std::vector<std::string>& names, Dataset& made, bool& rebuilt,
                     mrmr::ReadReport& report);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<int16_t> labels_;  // label ids, by sample, of the parts' texts
};

// The stages for a whole file, into out, with up to `threads` threads.
mrmr::Status read_delimited_text(const std::string& path, const mrmr::CsvOptions& options,
                                 int32_t threads, ReadResult& out, mrmr::ReadReport& report,
                                 const mrmr::ReadProgress& progress);

}  // namespace mrmr::detail
