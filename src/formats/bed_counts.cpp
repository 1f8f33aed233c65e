#include "formats/bed_counts.h"

#include <cerrno>

#include "files/messages.h"
#include "files/stoppable_read.h"

namespace mrmr::detail {

std::string count_bed_genotypes(const std::string& bed_path, int fd, int64_t sample_total,
                                const FilterSelection& selection, const std::vector<char>& founders,
                                const StopFlag* stop, std::vector<int64_t>* by_sample,
                                std::vector<VariantCounts>* by_variant) {
  const int64_t block_bytes = (sample_total + 3) / 4;
  std::vector<uint8_t> block(static_cast<std::size_t>(block_bytes));
  if (by_sample != nullptr) by_sample->assign(static_cast<std::size_t>(sample_total), 0);
  if (by_variant != nullptr) by_variant->assign(selection.variants.size(), {});
  for (std::size_t v = 0; v < selection.variants.size(); ++v) {
    if (selection.variants[v] == 0) continue;
    const int64_t offset = 3 + static_cast<int64_t>(v) * block_bytes;
    int64_t got = 0;
    while (got < block_bytes) {
      const ssize_t r = read_unless_stopped(
          fd, block.data() + got, static_cast<std::size_t>(block_bytes - got), offset + got, stop);
      if (r < 0) return cannot_read_message(bed_path, errno);
      if (r == 0) {
        return file_message(bed_path,
                            "ended at byte " + std::to_string(offset + got) + " while it was read");
      }
      got += r;
    }
    VariantCounts counts;
    for (int64_t s = 0; s < sample_total; ++s) {
      if (selection.samples[static_cast<std::size_t>(s)] == 0) continue;
      // 00: two copies of the first allele, 01: missing, 10: one, 11: none.
      const unsigned shift = 2 * static_cast<unsigned>(s % 4);
      const unsigned call =
          (static_cast<unsigned>(block[static_cast<std::size_t>(s / 4)]) >> shift) & 3u;
      if (call == 1) {
        ++counts.missing;
        if (by_sample != nullptr) ++(*by_sample)[static_cast<std::size_t>(s)];
      } else if (founders[static_cast<std::size_t>(s)] != 0) {
        ++counts.founder_calls;
        counts.first_allele += call == 0 ? 2 : call == 2 ? 1 : 0;
      }
    }
    if (by_variant != nullptr) (*by_variant)[v] = counts;
  }
  return {};
}

}  // namespace mrmr::detail
