/*
 * Loads the input a request names into a LoadedInput: the dataset, the feature names and notes on
 * what the reader left out or changed. load_input picks one loader by the form of the input. Each
 * loader turns the request's words into library options, calls the library's reader and, after a
 * good read, takes over what the reader's report holds. A failure comes back at once as a Status,
 * before notes or variants are set. Only the dataset form uses an InputShare; the other loaders
 * are not handed one.
 */
#include "cli/input_files.h"

#include "cli/column_notes.h"

#include "base/file_descriptor.h"
#include "files/input_stream.h"
#include "files/messages.h"
#include "formats/line_reader.h"
#include "formats/variant_filters.h"

namespace mrmr_cli {

namespace {

using mrmr::detail::file_message;

// Puts problems found here into the same Status the library's readers return, so callers handle
// both alike.
mrmr::Status bad_input(std::string message) {
  return {mrmr::Status::Code::bad_input, std::move(message)};
}

// Names of a dataset-form input: one a line, as many as there are
// features; without a names file, the feature numbers.
mrmr::Status read_names(const std::string& path, int64_t feature_count,
                        std::vector<std::string>& names) {
  // Names from an earlier load would otherwise stay in front and spoil the count check below.
  names.clear();
  if (path.empty()) {
    // Numbers start at 1: three features are named "1", "2" and "3".
    names.reserve(static_cast<std::size_t>(feature_count));
    for (int64_t f = 1; f <= feature_count; ++f) names.push_back(std::to_string(f));
    return {};
  }
  mrmr::detail::FileDescriptor fd;
  int64_t size = 0;
  // An empty string means success, here and for lines.problem below.
  std::string error = mrmr::detail::open_input_file(path, fd, size);
  if (!error.empty()) return bad_input(std::move(error));
  // The line source gets the bare descriptor while fd keeps ownership. fd is declared first and so
  // destroyed last, which keeps the descriptor open as long as lines exists.
  mrmr::detail::LineReader lines(mrmr::detail::LineSource{fd.get(), false, 0, -1, {}}, 1,
                                 mrmr::detail::LineReader::kBlockBytes,
                                 mrmr::detail::kLongestRecordLine);
  std::string_view line;
  while (lines.next(line)) names.emplace_back(line);
  // The loop ends in the same way at the end of the file and on a failed read, so the problem is
  // asked for before the count is judged. Otherwise a read error would be reported as too few
  // names.
  error = lines.problem(path);
  if (!error.empty()) return bad_input(std::move(error));
  // Names belong to features by position, so a list of another length is refused: 99 lines for 100
  // features is an error, not one unnamed feature.
  if (static_cast<int64_t>(names.size()) != feature_count) {
    return bad_input(file_message(path, std::to_string(names.size()) + " names for " +
                                            std::to_string(feature_count) + " features"));
  }
  return {};
}

// Without a share the whole dataset is loaded and always gets names, from the file or as numbers.
// With a share the library reports the feature count through a callback, and share->choose answers
// which part to load.
mrmr::Status load_dataset_form(const Request& request, LoadedInput& out,
                               const ReadingProgress& progress, const InputShare* share) {
  const std::string& text = request.inputs[0];
  const std::string packed = request.inputs.size() > 1 ? request.inputs[1] : std::string();
  if (progress) progress(packed.empty() ? text : packed, 0, 0);
  if (share == nullptr) {
    const mrmr::Status status = mrmr::load_dataset(text, packed, out.dataset);
    if (!status.ok()) return status;
    return read_names(request.names_path, out.dataset.feature_count(), out.names);
  }
  int64_t total = 0;
  const mrmr::Status status = mrmr::load_dataset(
      text, packed,
      [&](int64_t features) {
        // Kept from the callback because out.dataset may afterwards hold only the chosen part, and
        // its own count would then be too small.
        total = features;
        return share->choose(features);
      },
      out.dataset);
  if (!status.ok()) return status;
  // Read whole (a leveled dataset file): no call of the choice.
  if (total == 0) total = out.dataset.feature_count();
  // A names file covers the whole input, so it is checked against the total and not against the
  // loaded share. Without a names file, or when the share asks for no names, out.names is left as
  // it was; no numbers are made up.
  out.feature_total = total;
  return share->names && !request.names_path.empty()
             ? read_names(request.names_path, total, out.names)
             : mrmr::Status{};
}

// Adapts the caller's progress, which also takes a name, to the reader's two counts. An empty
// function stays empty. The lambda holds copies, so it remains valid after the arguments of this
// call are gone.
mrmr::ReadProgress reader_progress(const std::string& what, const ReadingProgress& progress) {
  if (!progress) return {};
  progress(what, 0, 0);
  return [what, progress](int64_t done, int64_t total) { progress(what, done, total); };
}

// Any word without a branch, "error" included, gives the strictest choice.
mrmr::MissingValues missing_values(const std::string& word) {
  if (word == "zero") return mrmr::MissingValues::zero;
  if (word == "drop-feature") return mrmr::MissingValues::drop_feature;
  if (word == "level") return mrmr::MissingValues::level;
  return mrmr::MissingValues::error;
}

mrmr::Status load_delimited(const Request& request, LoadedInput& out,
                            const ReadingProgress& progress) {
  const std::string& path = request.inputs[0];
  mrmr::CsvOptions options;
  options.separator = request.separator;
  options.label = request.label;
  options.features = request.features;
  options.bins = request.bins;
  options.missing = missing_values(request.missing);
  options.missing_labels =
      request.drop_missing_labels ? mrmr::MissingLabels::drop : mrmr::MissingLabels::error;
  options.categorical = request.categorical;
  options.measured = request.measured;
  options.binary_only = request.binary_only;
  mrmr::ReadReport report;
  const mrmr::Status status = mrmr::read_csv(path, options, out.dataset, out.names, &report,
                                             reader_progress(path, progress));
  if (!status.ok()) return status;
  // The notes are built from the report first, since the next line moves the feature levels out of
  // it.
  out.notes = column_notes(path, report, options, out.dataset);
  out.feature_levels = std::move(report.feature_levels);
  return status;
}

// "dominant" and "error" have no branch: for them the defaults of mrmr::PlinkOptions stand, so
// this code relies on those defaults meaning the same.
mrmr::PlinkOptions plink_options(const Request& request) {
  mrmr::PlinkOptions options;
  options.pheno_path = request.pheno;
  options.filters = request.filters;
  if (request.encoding == "recessive") {
    options.encoding = mrmr::GenotypeEncoding::recessive;
  } else if (request.encoding == "het") {
    options.encoding = mrmr::GenotypeEncoding::het;
  } else if (request.encoding == "genotype") {
    options.encoding = mrmr::GenotypeEncoding::genotype;
  } else if (request.encoding == "additive") {
    options.encoding = mrmr::GenotypeEncoding::additive;
  }
  // --missing is shared with delimited text, so "drop-feature" is taken as another word for
  // "drop-marker".
  if (request.missing == "zero") {
    options.missing = mrmr::MissingGenotypes::zero;
  } else if (request.missing == "drop-marker" || request.missing == "drop-feature") {
    options.missing = mrmr::MissingGenotypes::drop_marker;
  } else if (request.missing == "level") {
    options.missing = mrmr::MissingGenotypes::level;
  }
  return options;
}

// What the PLINK reader left out or changed, one note a kind.
std::vector<std::string> plink_notes(const std::string& prefix, const mrmr::ReadReport& report,
                                     mrmr::MissingGenotypes missing) {
  std::vector<std::string> notes;
  for (const std::string& note : mrmr::detail::filter_notes(report.filtered)) {
    notes.push_back(file_message(prefix, note));
  }
  if (report.samples_without_phenotype > 0) {
    notes.push_back(file_message(prefix, counted(report.samples_without_phenotype, "sample") +
                                             " without a phenotype left out"));
  }
  // The report only counts missing genotypes; the option tells what became of them, so it picks
  // the wording here and in the next test.
  if (report.missing_genotypes > 0 && missing == mrmr::MissingGenotypes::zero) {
    notes.push_back(file_message(
        prefix, counted(report.missing_genotypes, "missing genotype") + " counted as 0"));
  }
  if (report.missing_genotypes > 0 && missing == mrmr::MissingGenotypes::level) {
    notes.push_back(file_message(
        prefix, counted(report.missing_genotypes, "missing genotype") + " as a level of its own"));
  }
  if (report.dropped_markers > 0) {
    notes.push_back(file_message(prefix, counted(report.dropped_markers, "marker") +
                                             " with missing genotypes left out (" +
                                             counted(report.missing_genotypes, "missing genotype") +
                                             ")"));
  }
  return notes;
}

mrmr::Status load_vcf(const Request& request, LoadedInput& out, const ReadingProgress& progress) {
  const std::string& path = request.inputs[0];
  // Encoding and missing words mean the same as for PLINK, so their translation is reused; the
  // remaining options come straight from the request.
  const mrmr::PlinkOptions genotypes = plink_options(request);
  mrmr::VcfOptions options;
  options.encoding = genotypes.encoding;
  options.missing = genotypes.missing;
  options.pheno_path = request.pheno;
  options.pheno_name = request.pheno_name;
  options.counted = request.counted == "ref" ? mrmr::CountedAllele::ref : mrmr::CountedAllele::alt;
  options.multiallelic =
      request.multiallelic == "skip" ? mrmr::Multiallelic::skip : mrmr::Multiallelic::split;
  options.filters = request.filters;
  mrmr::ReadReport report;
  const mrmr::Status status =
      mrmr::read_vcf(path, options, out.dataset, out.names, &report, reader_progress(path, progress));
  if (!status.ok()) return status;
  out.notes = plink_notes(path, report, options.missing);
  out.variants = std::move(report.variants);
  if (report.skipped_multiallelic > 0) {
    out.notes.push_back(file_message(
        path, counted(report.skipped_multiallelic, "multi-allelic record") + " left out"));
  }
  return status;
}

mrmr::Status load_plink(const Request& request, LoadedInput& out,
                        const ReadingProgress& progress) {
  const std::string prefix = plink_prefix(request);
  // Checked before the three file names are worked out, as standard input cannot stand for a
  // fileset.
  if (prefix == mrmr::detail::kStandardInput) {
    return bad_input(file_message(
        prefix, "a PLINK fileset is read from its files: the .bed file must be a regular file, "
                "not standard input"));
  }
  const mrmr::PlinkOptions options = plink_options(request);
  mrmr::ReadReport report;
  const mrmr::PlinkFiles files = plink_files(request);
  const mrmr::Status status = mrmr::read_plink(files, options, out.dataset, out.names, &report,
                                               reader_progress(files.bed, progress));
  if (status.ok()) {
    // Notes carry the fileset's prefix, while progress names the .bed file.
    out.notes = plink_notes(prefix, report, options.missing);
    out.variants = std::move(report.variants);
  }
  return status;
}

}  // namespace

// Except for PLINK, the loaders take request.inputs[0] unchecked, so the request must hold at
// least one input. input_form never returns automatic; its label only completes the switch. The
// PLINK case breaks out to the final return, so every path returns a Status.
mrmr::Status load_input(const Request& request, LoadedInput& out,
                        const ReadingProgress& progress, const InputShare* share) {
  switch (input_form(request)) {
    case InputForm::automatic:
    case InputForm::dataset:
      return load_dataset_form(request, out, progress, share);
    case InputForm::csv:
      return load_delimited(request, out, progress);
    case InputForm::vcf:
      return load_vcf(request, out, progress);
    case InputForm::plink:
      break;
  }
  return load_plink(request, out, progress);
}

}  // namespace mrmr_cli
