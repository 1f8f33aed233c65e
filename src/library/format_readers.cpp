// The library interface of the delimited-text and PLINK readers.
#include <new>

#include "files/messages.h"
#include "files/stoppable_read.h"
#include "formats/column_bins.h"
#include "formats/delimited_text.h"
#include "formats/plink_fileset.h"
#include "library/read_delivery.h"
#include "mrmr/mrmr.h"
#include "threads/hardware_threads.h"

namespace mrmr {

using detail::deliver;

Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, const ReadProgress& progress) {
  // The null report selects the overload below, which then drops its counts.
  return read_csv(path, options, out, feature_names, nullptr, progress);
}

Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, ReadReport* report,
                const ReadProgress& progress) {
  detail::ReadResult result;
  ReadReport counts;
  // The result is dropped on purpose: this discards an error left by earlier calls, so that one
  // found after the read belongs to the read.
  detail::take_system_error();
  // The bin options are judged before the file is read, yet the message still carries the path,
  // like the other messages about this input.
  std::string problem = detail::check_bin_options(options.bins);
  if (!problem.empty()) return {Status::Code::bad_input, detail::file_message(path, problem)};
  const Status status = detail::read_delimited_text(
      path, options, detail::available_hardware_threads(), result, counts, progress);
  // The caller's report changes only on success; read_plink below hands its counts over whatever
  // the status.
  if (report != nullptr && status.ok()) *report = counts;
  return deliver(status, options.stop, result, out, feature_names);
}

// Works on values in memory, so the problem is returned without a path in front. The values are
// binned only if the options pass, and the first problem found is the one reported.
Status bin_column(std::span<const double> values, bool integers, const ColumnKind* forced,
                  const BinOptions& options, MissingValues missing, BinnedColumn& out) {
  try {
    std::string problem = detail::check_bin_options(options);
    if (problem.empty()) problem = detail::bin_values(values, integers, forced, options, missing, out);
    if (!problem.empty()) return {Status::Code::bad_input, std::move(problem)};
  } catch (const std::bad_alloc&) {
    return {Status::Code::out_of_memory, std::string(detail::kOutOfMemoryMessage)};
  }
  return {};
}

Status read_plink(const std::string& prefix, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report,
                  const ReadProgress& progress) {
  return read_plink(plink_files(prefix), options, out, feature_names, report, progress);
}

Status read_plink(const PlinkFiles& files, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report,
                  const ReadProgress& progress) {
  detail::ReadResult result;
  ReadReport counts;
  detail::take_system_error();
  const Status status = detail::read_plink_fileset(
      files, options, detail::available_hardware_threads(), result, counts, progress);
  // Filled even when the read failed, so a caller must look at the status before taking the counts
  // as those of a whole fileset.
  if (report != nullptr) *report = std::move(counts);
  // No earlier call here is given out or feature_names, so they can change only through deliver.
  return deliver(status, options.stop, result, out, feature_names);
}

}  // namespace mrmr
