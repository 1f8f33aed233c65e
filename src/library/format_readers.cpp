// The library interface of the delimited-text and PLINK readers.
#include "files/messages.h"
#include "files/stoppable_read.h"
#include "formats/delimited_text.h"
#include "formats/plink_fileset.h"
#include "library/read_delivery.h"
#include "mrmr/mrmr.h"
#include "threads/hardware_threads.h"

namespace mrmr {

using detail::deliver;

Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, const ReadProgress& progress) {
  detail::ReadResult result;
  detail::take_system_error();
  const Status status = detail::read_delimited_text(
      path, options, detail::available_hardware_threads(), result, progress);
  return deliver(status, options.stop, result, out, feature_names);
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
  if (report != nullptr) *report = std::move(counts);
  return deliver(status, options.stop, result, out, feature_names);
}

}  // namespace mrmr
