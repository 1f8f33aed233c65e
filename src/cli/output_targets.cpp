/*
 * Works out which paths a request reads and which it writes, and compares the two before results
 * can replace anything. The checks return a message, or an empty string when there is no clash.
 * Files are compared by device and inode, so links and different spellings of a path are seen as
 * one file.
 */
#include "cli/output_targets.h"

#include <sys/stat.h>

#include <filesystem>

#include "files/messages.h"

namespace mrmr_cli {

namespace {

// Every file the request reads.
std::vector<std::string> input_files(const Request& request) {
  std::vector<std::string> files = request.inputs;
  for (const std::string* path : {&request.names_path, &request.pheno}) {
    if (!path->empty()) files.push_back(*path);
  }
  // A fileset is three files behind one prefix, so each is added by name. The list only feeds stat
  // calls, where a repeated or absent path does no harm.
  if (input_form(request) == InputForm::plink) {
    const std::string prefix = plink_prefix(request);
    for (const char* extension : {".bed", ".bim", ".fam"}) files.push_back(prefix + extension);
  }
  return files;
}

}  // namespace

std::vector<std::string> output_targets(const Request& request) {
  if (request.command == Command::convert) {
    if (request.out.empty()) return {};
    // All five names are listed whatever the data; output_over_input passes over those that do not
    // exist.
    return {request.out + ".txt", request.out + ".bin", request.out + ".names",
            request.out + ".lvl", request.out + ".levels"};
  }
  std::vector<std::string> targets;
  for (const std::string* path : {&request.out, &request.plot}) {
    if (!path->empty()) targets.push_back(*path);
  }
  return targets;
}

std::string plot_over_out(const Request& request) {
  if (request.plot.empty() || request.out.empty()) return {};
  std::error_code error;
  // weakly_canonical also takes a path whose last part does not exist yet: with a folder d
  // present, d/r and d/./r come out equal. The stat test below adds what paths cannot show, such
  // as two hard links to one file.
  const auto plot = std::filesystem::weakly_canonical(request.plot, error);
  const auto out = std::filesystem::weakly_canonical(request.out, error);
  struct stat plot_file {};
  struct stat out_file {};
  const bool same = request.plot == request.out || (!error && plot == out) ||
                    (::stat(request.plot.c_str(), &plot_file) == 0 &&
                     ::stat(request.out.c_str(), &out_file) == 0 &&
                     plot_file.st_dev == out_file.st_dev && plot_file.st_ino == out_file.st_ino);
  return same ? "--plot and --out name the same file" : std::string();
}

std::string output_over_input(const Request& request) {
  const std::vector<std::string> targets = output_targets(request);
  if (targets.empty()) return {};
  const std::vector<std::string> inputs = input_files(request);
  for (const std::string& target : targets) {
    struct stat written {};
    // Only a file that is there and regular can be replaced by the results.
    if (::stat(target.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) continue;
    for (const std::string& input : inputs) {
      struct stat read {};
      // A path that cannot be read by stat matches nothing here.
      if (::stat(input.c_str(), &read) == 0 && read.st_dev == written.st_dev &&
          read.st_ino == written.st_ino) {
        return mrmr::detail::file_message(target,
                                          "is an input file too; the results would replace it");
      }
    }
  }
  return {};
}

}  // namespace mrmr_cli
