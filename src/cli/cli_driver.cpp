#include "cli/cli_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/room_to_start.h"
#include "cli/command_line.h"
#include "cli/input_files.h"
#include "cli/levels_file.h"
#include "cli/progress_line.h"
#include "cli/ranking_output.h"
#include "cli/ranking_run.h"
#include "cli/output_targets.h"
#include "files/messages.h"
#include "files/result_file.h"
#include "library/dataset_output.h"
#include "mrmr/limits.h"
#include "mrmr/mrmr.h"
#include "output/checked_output.h"
#include "output/temporary_files.h"
#include "plot/ranking_svg.h"

#ifndef MRMR_VERSION
#error "MRMR_VERSION must be defined by the build"
#endif

namespace mrmr_cli {

using mrmr::detail::ResultFile;

namespace {

// Messages go to standard error as whole lines, "mrmr: " first.
void print_error(std::string_view message) {
  std::string line = "mrmr: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int usage_error(Command command, std::string_view problem) {
  print_error(problem);
  const std::string command_name = command == Command::rank      ? "mrmr rank"
                                   : command == Command::convert ? "mrmr convert"
                                                                 : "mrmr";
  std::string text = usage_line(command) + "\nTry '" + command_name +
                     " --help' for more information.\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return kExitUsage;
}

// Text that the user asked for (help, version) on standard output, checked.
int print_requested(const std::string& text) {
  ResultFile out;
  std::string problem;
  out.open("", problem);
  out.write(text);
  if (!out.commit(problem)) {
    print_error(problem);
    return kExitFailure;
  }
  return kExitOk;
}

int failure(const mrmr::Status& status) {
  print_error(status.message);
  return kExitFailure;
}

// The agreed outcome of a step that failed on this process when `problem`
// is not empty; false, with the message printed by the process that
// speaks, when it failed on any.
bool agreed(RankingRun& run, const std::string& problem) {
  const mrmr::Status status = run.agree(
      problem.empty() ? mrmr::Status{} : mrmr::Status{mrmr::Status::Code::bad_input, problem});
  if (status.ok()) return true;
  if (run.speaks()) print_error(status.message);
  return false;
}

// Reads the input with the progress line showing it, and prints the
// reader's notes.
bool load(const Request& request, RankingRun& run, ProgressLine& progress, LoadedInput& input) {
  const mrmr::Status status =
      run.load(request, input, [&progress](const std::string& what, int64_t done, int64_t total) {
        progress.reading(what, done, total);
      });
  if (!status.ok()) {
    progress.stop();
    if (run.speaks()) failure(status);
    return false;
  }
  if (!run.speaks()) return true;
  for (const std::string& note : input.notes) {
    const auto hold = progress.hold();
    print_error(note);
  }
  return true;
}

// The picture of --plot: the score and the relevance of each pick, kept
// as the picks come and drawn once the ranking is complete.
struct RankingPlot {
  ResultFile file;
  bool wanted = false;
  std::vector<float> scores;
  std::vector<float> relevance;

  bool open(const Request& request, std::string& problem) {
    wanted = !request.plot.empty();
    return !wanted || file.open(request.plot, problem);
  }
  void add(float score, float pick_relevance) {
    if (!wanted) return;
    scores.push_back(score);
    relevance.push_back(pick_relevance);
  }
  void draw(const Request& request, const RankingFacts& facts) {
    std::string title = "mrmr rank";
    for (const std::string& input : facts.inputs) title += ' ' + mrmr::detail::escaped_text(input);
    std::string name(mrmr::criterion_name(request.criterion));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    title += " (" + name + ")";
    file.write(mrmr::detail::ranking_svg({title, scores, relevance, request.top}));
  }
};

// Commits the ranking and its picture together: either both are in place
// or neither is replaced.
bool commit_ranking(ResultFile& out, RankingPlot& plot, std::string& problem) {
  if (!plot.wanted) return out.commit(problem);
  ResultFile* const in_order[] = {&plot.file, &out};
  return ResultFile::commit_together(in_order, problem);
}

int rank_command(const Request& request, RankingRun& run) {
  // Only the process that speaks writes; the others take the same steps.
  ResultFile out;
  RankingPlot plot;
  std::string problem;
  const bool speaks = run.speaks();
  if (speaks && out.open(request.out, problem)) plot.open(request, problem);
  if (!agreed(run, problem)) return kExitFailure;
  // The engine's own limit; below it no more threads run than there are
  // CPUs to run them, without a note (--help says so).
  if (speaks && request.threads > mrmr::kMaxThreads) {
    print_error("note: --threads=" + std::to_string(request.threads) + ": ranking with at most " +
                std::to_string(mrmr::kMaxThreads) + " threads, the most a run can have");
  }
  ProgressLine progress(!request.quiet && speaks);
  LoadedInput input;
  if (!load(request, run, progress, input)) return kExitFailure;

  const int64_t features = input.all_features();
  const int64_t picks = request.top == 0 ? features : std::min(request.top, features);
  // Lines on standard output are written as they come, and kept off the
  // progress line when both are the same terminal.
  const bool streamed = request.out.empty();
  const bool shares_terminal = streamed && progress.shown() && ::isatty(STDOUT_FILENO) == 1;
  const bool variants = !input.variants.empty();
  const RankingFacts facts = ranking_facts(request, input.dataset, variants);
  if (speaks) out.write(ranking_head(request.format, facts));

  std::vector<float> relevance;
  int64_t done = 0;
  progress.ranking(0, picks, features);
  mrmr::RankOptions options{request.criterion, picks, request.threads};
  options.beta = request.beta;
  // A failed write stops the ranking at once; commit() reports it.
  const mrmr::Status status = run.rank(
      input, options,
      [&](int64_t feature, float score) {
        ++done;
        const float pick_relevance = relevance[static_cast<std::size_t>(feature)];
        const std::string line =
            ranking_line(request.format, done, feature,
                         input.name(feature), score, pick_relevance,
                         variants ? &input.variants[static_cast<std::size_t>(feature)] : nullptr);
        plot.add(score, pick_relevance);
        if (shares_terminal) {
          const auto hold = progress.hold();
          out.write(line);
          out.flush();
        } else {
          out.write(line);
          if (streamed) out.flush();
        }
        progress.ranking(done, picks, features);
        return !out.failed();
      },
      relevance);
  progress.stop();
  if (!status.ok() && status.code != mrmr::Status::Code::stopped) {
    out.discard();
    return speaks ? failure(status) : kExitFailure;
  }
  // The others end here; the status of the one that speaks is theirs.
  if (!speaks) return kExitOk;
  out.write(ranking_tail(request.format));
  if (plot.wanted) plot.draw(request, facts);
  if (!commit_ranking(out, plot, problem)) {
    print_error(problem);
    return kExitFailure;
  }
  return kExitOk;
}

int convert_command(const Request& request) {
  // All three files are written under temporary names first.
  ResultFile text(mrmr::detail::kDatasetWriteBlock);
  ResultFile packed(mrmr::detail::kDatasetWriteBlock);
  ResultFile names;
  std::string problem;
  const std::vector<std::string> targets = output_targets(request);
  if (!text.open(targets[0], problem) || !packed.open(targets[1], problem) ||
      !names.open(targets[2], problem)) {
    print_error(problem);
    return kExitFailure;
  }
  ProgressLine progress(!request.quiet);
  LoadedInput input;
  RankingRun alone;
  if (!load(request, alone, progress, input)) return kExitFailure;
  progress.stop();
  // Features of several levels go to one file of their own form, in place
  // of the text and the packed file (which are not written).
  const bool leveled = mrmr::detail::has_leveled_features(input.dataset);
  ResultFile levels(mrmr::detail::kDatasetWriteBlock);
  if (leveled && !levels.open(targets[3], problem)) {
    print_error(problem);
    return kExitFailure;
  }
  // Beside the data of delimited text: how each feature that is not plainly
  // binary was made (its kind, cut points and level names).
  const std::string levels_text = levels_file_text(input.names, input.feature_levels);
  ResultFile levels_made;
  if (!levels_text.empty() && !levels_made.open(targets[4], problem)) {
    print_error(problem);
    return kExitFailure;
  }
  if (!levels_text.empty()) levels_made.write(levels_text);
  const mrmr::Status status = leveled
                                  ? mrmr::detail::write_dataset_into(input.dataset, levels, nullptr)
                                  : mrmr::detail::write_dataset_into(input.dataset, text, &packed);
  if (!status.ok()) return failure(status);
  for (const std::string& name : input.names) {
    names.write(name);
    names.write("\n");
  }
  // The text file last: until it is in place, the packed file beside it is
  // not read as the new one's.
  std::vector<ResultFile*> order = {&names};
  if (!levels_text.empty()) order.push_back(&levels_made);
  if (leveled) {
    order.push_back(&levels);
  } else {
    order.push_back(&packed);
    order.push_back(&text);
  }
  if (!ResultFile::commit_together(order, problem)) {
    print_error(problem);
    return kExitFailure;
  }
  return kExitOk;
}

int run_command(int argc, char** argv, RankingRun& run) {
  Request request;
  std::string problem;
  // Every process of a run parses the same command line the same way.
  const bool speaks = run.speaks();
  if (!parse_command_line(argc, argv, request, problem)) {
    return speaks ? usage_error(request.command, problem) : kExitUsage;
  }
  // Refused before anything is read or written.
  std::string over_input = output_over_input(request);
  if (over_input.empty()) over_input = plot_over_out(request);
  if (!over_input.empty()) {
    if (speaks) print_error(over_input);
    return kExitUsage;
  }
  // What needs no ranking is done by the process that speaks alone.
  switch (request.command) {
    case Command::help:
      return speaks ? print_requested(help_text(request.help_topic)) : kExitOk;
    case Command::version:
      return speaks ? print_requested("mrmr (mrmr_rank) " MRMR_VERSION "\n") : kExitOk;
    case Command::rank:
      return rank_command(request, run);
    case Command::convert:
      return speaks ? convert_command(request) : kExitOk;
  }
  return kExitFailure;
}

}  // namespace

// The allocation message, written without allocating.
int report_no_memory() {
  char line[128];
  const std::string_view parts[] = {"mrmr: ", mrmr::detail::kOutOfMemoryMessage, "\n"};
  std::size_t length = 0;
  for (const std::string_view part : parts) {
    part.copy(line + length, part.size());
    length += part.size();
  }
  mrmr::detail::write_all(STDERR_FILENO, line, length);
  return kExitFailure;
}

int run(int argc, char** argv, RankingRun& how) { return run_command(argc, argv, how); }

int run(int argc, char** argv) {
  if (!mrmr::detail::room_to_start()) return report_no_memory();
  mrmr::detail::remove_temporary_files_on_signals();
  // The library reports its own failed allocations; this catches those of
  // the command's own strings and tables, anywhere, and says so without
  // allocating.
  RankingRun alone;
  try {
    return run_command(argc, argv, alone);
  } catch (const std::bad_alloc&) {
    return report_no_memory();
  }
}

}  // namespace mrmr_cli
