// The dataset reader over a stream: standard input, or gzip data inflated.
// Apart from the rest of the reader, so that the programs that read their
// files as they are (select_mid, select_miq) hold no inflating code.
#include <memory>

#include "files/input_stream.h"
#include "files/leveled_dataset_file.h"
#include "library/dataset_output.h"
#include "files/text_stream.h"
#include "library/dataset_reader_state.h"
#include "mrmr/mrmr.h"

namespace mrmr {

Status DatasetReader::open_stream(const std::string& text_path) {
  return open_text(text_path, [&](int64_t& samples, int64_t& features) {
    auto input = std::make_shared<detail::InputStream>();
    std::string error =
        detail::open_text_stream(text_path, *input, state_->text, samples, features);
    if (error.empty()) {
      state_->stream_outcome = [input](const detail::TextScanner& text, std::string problem) {
        return detail::stream_read_outcome(*input, text, std::move(problem));
      };
    }
    return error;
  });
}

Status load_dataset(const std::string& text_path, const std::string& packed_path, Dataset& out,
                    const StopFlag* stop) {
  return load_dataset(text_path, packed_path, BlockChoice(), out, stop);
}

Status load_dataset(const std::string& text_path, const std::string& packed_path,
                    const BlockChoice& choose, Dataset& out, const StopFlag* stop) {
  if (packed_path.empty() && text_path != detail::kStandardInput &&
      detail::is_leveled_dataset_file(text_path)) {
    return detail::load_leveled_dataset(text_path, out, stop);
  }
  DatasetReader reader(stop);
  if (choose) reader.hold_block(choose);
  Status status = reader.open_stream(text_path);
  if (!status.ok()) return status;
  return packed_path.empty() ? reader.read_text(out) : reader.read_packed(packed_path, out);
}

}  // namespace mrmr
