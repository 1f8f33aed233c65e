// The library interface of the delimited-text and PLINK readers.
#include "formats/delimited_text.h"
#include "formats/plink_fileset.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "threads/hardware_threads.h"

namespace mrmr {

using detail::DatasetAccess;

Status read_csv(const std::string& path, const CsvOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, const ReadProgress& progress) {
  Dataset read;
  auto& data = DatasetAccess::data(read);
  Status status = detail::read_delimited_text(path, options, detail::available_hardware_threads(), data.engine,
                                      data.classes, feature_names, progress);
  if (status.ok()) out = std::move(read);
  return status;
}

Status read_plink(const std::string& prefix, const PlinkOptions& options, Dataset& out,
                  std::vector<std::string>& feature_names, ReadReport* report,
                  const ReadProgress& progress) {
  Dataset read;
  auto& data = DatasetAccess::data(read);
  ReadReport counts;
  Status status = detail::read_plink_fileset(prefix, options, detail::available_hardware_threads(), data.engine,
                                     data.classes, feature_names, counts, progress);
  if (report != nullptr) *report = counts;
  if (status.ok()) out = std::move(read);
  return status;
}

}  // namespace mrmr
