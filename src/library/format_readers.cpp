// The library interface of the delimited-text and PLINK readers.
#include "formats/delimited_text.h"
#include "files/messages.h"
#include "formats/plink_fileset.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "threads/hardware_threads.h"

namespace mrmr {

using detail::DatasetAccess;

namespace {

// The dataset read, or the failure with the errno of a failed file call.
Status finish_read(Status status, Dataset& read, Dataset& out) {
  const int system_error = detail::take_system_error();
  if (status.ok()) {
    out = std::move(read);
  } else {
    status.system_error = system_error;
  }
  return status;
}

}  // namespace

Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, const ReadProgress& progress) {
  Dataset read;
  auto& data = DatasetAccess::data(read);
  detail::take_system_error();
  Status status = detail::read_delimited_text(path, options, detail::available_hardware_threads(), data.engine,
                                      data.classes, feature_names, progress);
  return finish_read(std::move(status), read, out);
}

Status read_plink(const std::string& prefix, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report,
                  const ReadProgress& progress) {
  Dataset read;
  auto& data = DatasetAccess::data(read);
  ReadReport counts;
  detail::take_system_error();
  Status status = detail::read_plink_fileset(prefix, options, detail::available_hardware_threads(), data.engine,
                                     data.classes, feature_names, counts, progress);
  if (report != nullptr) *report = counts;
  return finish_read(std::move(status), read, out);
}

}  // namespace mrmr
