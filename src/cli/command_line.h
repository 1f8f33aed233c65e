// The command line of mrmr: the command, its options and its inputs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"

namespace mrmr_cli {

enum class Command { rank, convert, help, version };
enum class InputForm { automatic, dataset, csv, plink, vcf };
enum class OutputFormat { tsv, text, json };

struct Request {
  Command command = Command::help;
  // The command the help was asked for; rank or convert, or help for the
  // overview of all commands.
  Command help_topic = Command::help;

  // Inputs.
  std::vector<std::string> inputs;
  InputForm form = InputForm::automatic;
  std::string names_path;  // names of the features of this project's forms
  std::string bfile;       // PLINK fileset prefix (--bfile)
  // Delimited text: the separator (0: detect), the label column, the
  // feature columns to keep (empty: all).
  char separator = 0;
  std::string label;
  std::vector<std::string> features;
  // Delimited text: how columns become features (--bins, --discretize,
  // --sigma, --categorical, --measured, --binary-only) and what a missing
  // label does (--missing-label).
  mrmr::BinOptions bins;
  std::vector<std::string> categorical;
  std::vector<std::string> measured;
  bool binary_only = false;
  bool drop_missing_labels = false;
  // PLINK: the phenotype file (empty: from the .fam file) and the words of
  // --encoding and --missing (also for delimited text), checked.
  std::string pheno;
  std::string encoding = "dominant";
  std::string missing = "error";
  // VCF: the words of --pheno-name, --counted and --multiallelic, checked.
  std::string pheno_name;
  std::string counted = "alt";
  std::string multiallelic = "split";
  // PLINK's filters (--keep ... --mind), checked.
  mrmr::GenotypeFilters filters;
  // Which reader options were given, to refuse those the input cannot use.
  bool csv_option_given = false;
  bool column_option_given = false;  // of how columns become features
  bool plink_option_given = false;
  bool vcf_option_given = false;
  bool filter_given = false;

  // Ranking.
  mrmr::Criterion criterion = mrmr::Criterion::mid;
  float beta = 1.0f;  // of mifs
  bool beta_given = false;
  int64_t top = 0;      // 0: every feature
  int32_t threads = 0;  // 0: every hardware thread
  OutputFormat format = OutputFormat::tsv;
  std::string out;  // empty: standard output; for convert, the prefix
  std::string plot;  // the picture of the ranking (SVG); empty: none
  bool quiet = false;
};

// Parses argv (the program name first). On a bad command line returns false
// with problem saying what is wrong and request.command naming the command
// whose usage applies.
bool parse_command_line(int argc, char** argv, Request& request, std::string& problem);

// The form the request's inputs are in, from --input-format, --bfile or the
// file extensions; never automatic.
InputForm input_form(const Request& request);

// The prefix of the PLINK fileset named by --bfile, or by one of its three
// files.
std::string plink_prefix(const Request& request);
// Its three files. Named by one of them, the extensions of the other two
// take the case of the one given (DATA.BED: DATA.BIM and DATA.FAM), so that
// the file named is the one read.
mrmr::PlinkFiles plink_files(const Request& request);

// "Usage: mrmr rank [OPTION]... INPUT..." and the like.
std::string usage_line(Command command);
// The whole --help text of a command, or of mrmr itself for Command::help.
std::string help_text(Command topic);

}  // namespace mrmr_cli
