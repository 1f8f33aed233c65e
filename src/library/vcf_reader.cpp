// The library interface of the VCF and BCF reader, apart from the other
// readers so that only the programs that read VCF load htslib.
#include "formats/vcf_genotypes.h"
#include "library/read_delivery.h"
#include "mrmr/mrmr.h"
#include "threads/hardware_threads.h"

namespace mrmr {

Status read_vcf(const std::string& path, const VcfOptions& options, Dataset& out,
                std::vector<std::string>& feature_names, ReadReport* report,
                const ReadProgress& progress) {
  detail::ReadResult result;
  ReadReport counts;
  detail::take_system_error();
  const Status status = detail::read_vcf_file(path, options, detail::available_hardware_threads(),
                                              result, counts, progress);
  if (report != nullptr) *report = std::move(counts);
  return detail::deliver(status, options.stop, result, out, feature_names);
}

}  // namespace mrmr
