#include "cli/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "files/messages.h"
#include "formats/variant_filters.h"
#include "mrmr/limits.h"

namespace mrmr_cli {

namespace {

enum class Takes { nothing, value };

// Which commands an option belongs to.
enum Scope : unsigned { kRank = 1, kConvert = 2, kBoth = kRank | kConvert };

struct OptionSpec {
  std::string_view name;  // long name without the dashes
  char short_name;        // 0: none
  Takes takes;
  unsigned scope;
};

constexpr OptionSpec kOptions[] = {
    {"criterion", 'c', Takes::value, kRank},    {"top", 'k', Takes::value, kRank},
    {"beta", 0, Takes::value, kRank},
    {"threads", 't', Takes::value, kRank},      {"format", 'f', Takes::value, kRank},
    {"out", 'o', Takes::value, kBoth},          {"quiet", 'q', Takes::nothing, kBoth},
    {"help", 'h', Takes::nothing, kBoth},       {"input-format", 'i', Takes::value, kBoth},
    {"names", 'n', Takes::value, kBoth},        {"sep", 's', Takes::value, kBoth},
    {"label", 'l', Takes::value, kBoth},        {"features", 0, Takes::value, kBoth},
    {"bfile", 'b', Takes::value, kBoth},        {"pheno", 0, Takes::value, kBoth},
    {"encoding", 'e', Takes::value, kBoth},     {"missing", 'm', Takes::value, kBoth},
    {"plot", 0, Takes::value, kRank},
    {"vcf", 0, Takes::value, kBoth},            {"pheno-name", 0, Takes::value, kBoth},
    {"counted", 0, Takes::value, kBoth},        {"multiallelic", 0, Takes::value, kBoth},
    {"keep", 0, Takes::value, kBoth},           {"remove", 0, Takes::value, kBoth},
    {"extract", 0, Takes::value, kBoth},        {"exclude", 0, Takes::value, kBoth},
    {"chr", 0, Takes::value, kBoth},            {"maf", 0, Takes::value, kBoth},
    {"geno", 0, Takes::value, kBoth},           {"mind", 0, Takes::value, kBoth},
    {"bins", 0, Takes::value, kBoth},           {"discretize", 0, Takes::value, kBoth},
    {"sigma", 0, Takes::value, kBoth},          {"categorical", 0, Takes::value, kBoth},
    {"measured", 0, Takes::value, kBoth},       {"binary-only", 0, Takes::nothing, kBoth},
    {"missing-label", 0, Takes::value, kBoth},
};

const OptionSpec* find_long(std::string_view name, unsigned scope) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name && (option.scope & scope) != 0) return &option;
  }
  return nullptr;
}

const OptionSpec* find_short(char name, unsigned scope) {
  for (const OptionSpec& option : kOptions) {
    if (option.short_name == name && (option.scope & scope) != 0) return &option;
  }
  return nullptr;
}

// A word of the command line in a message, escaped.
std::string quoted(std::string_view text) {
  return '\'' + mrmr::detail::escaped_text(text) + '\'';
}

// A whole number from low to high, nothing else.
bool parse_count(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= low && value <= high;
}

// A decimal number from low to high, nothing else.
bool parse_rate(std::string_view text, double high, double& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && value >= 0 && value <= high;
}

// The PLINK filters: --keep, --remove, --extract, --exclude, --chr, --maf,
// --geno and --mind.
template <typename BadValue>
bool apply_filter(std::string_view name, std::string_view value, mrmr::GenotypeFilters& filters,
                  const BadValue& bad_value) {
  std::string* const paths[] = {&filters.keep_path, &filters.remove_path, &filters.extract_path,
                                &filters.exclude_path};
  const std::string_view path_options[] = {"keep", "remove", "extract", "exclude"};
  for (std::size_t i = 0; i < 4; ++i) {
    if (name != path_options[i]) continue;
    if (value.empty()) return bad_value("a file name");
    *paths[i] = value;
    return true;
  }
  if (name == "chr") {
    std::vector<char> codes;
    std::string problem;
    if (!mrmr::detail::parse_chromosome_list(value, codes, problem)) {
      return bad_value("chromosome codes and ranges such as 1-4,22,X (" + problem + ")");
    }
    filters.chromosomes = value;
  } else if (name == "maf") {
    if (!parse_rate(value, 0.5, filters.maf)) return bad_value("a number from 0 to 0.5");
  } else if (!parse_rate(value, 1, name == "geno" ? filters.geno : filters.mind)) {
    return bad_value("a number from 0 to 1");
  }
  return true;
}

bool parse_separator(std::string_view text, char& separator) {
  if (text == "\\t" || text == "tab") {
    separator = '\t';
  } else if (text == "comma") {
    separator = ',';
  } else if (text == "semicolon") {
    separator = ';';
  } else if (text == "space" || text == "whitespace") {
    separator = ' ';
  } else if (text.size() == 1 && text[0] != '\n' && text[0] != '\r' && text[0] != '"') {
    separator = text[0];
  } else {
    return false;
  }
  return true;
}

// The comma-separated names of --features, added to those given before.
void add_names(std::string_view list, std::vector<std::string>& names) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    if (comma > start) names.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words) {
    if (value == word) return true;
  }
  return false;
}

// The options of what rank writes besides --out: --format and --plot.
template <typename BadValue>
bool apply_ranking_output(std::string_view name, std::string_view value, Request& request,
                          const BadValue& bad_value) {
  if (name == "plot") {
    if (value.empty()) return bad_value("a file name");
    request.plot = value;
  } else if (value == "tsv") {
    request.format = OutputFormat::tsv;
  } else if (value == "text") {
    request.format = OutputFormat::text;
  } else if (value == "json") {
    request.format = OutputFormat::json;
  } else {
    return bad_value("tsv, text or json");
  }
  return true;
}

// The options of VCF input: --vcf, --pheno-name, --counted and --multiallelic.
template <typename BadValue>
bool apply_vcf_option(std::string_view name, std::string_view value, Request& request,
                      const BadValue& bad_value) {
  if (name == "vcf") {
    if (value.empty()) return bad_value("a VCF or BCF file");
    request.inputs.emplace_back(value);
    request.form = InputForm::vcf;
    return true;
  }
  if (name == "pheno-name") {
    if (value.empty()) return bad_value("a column name of the --pheno file's header");
    request.pheno_name = value;
  } else if (name == "counted") {
    if (!one_of(value, {"alt", "ref"})) return bad_value("alt or ref");
    request.counted = value;
  } else if (name == "multiallelic") {
    if (!one_of(value, {"split", "skip"})) return bad_value("split or skip");
    request.multiallelic = value;
  }
  request.vcf_option_given = true;
  return true;
}

// The options of how the columns of delimited text become features.
template <typename BadValue>
bool apply_column_option(std::string_view name, std::string_view value, Request& request,
                         const BadValue& bad_value) {
  request.column_option_given = true;
  if (name == "bins") {
    int64_t bins = 0;
    if (!parse_count(value, 2, mrmr::kMaxFeatureLevels, bins)) {
      return bad_value("a whole number from 2 to " + std::to_string(mrmr::kMaxFeatureLevels));
    }
    request.bins.bins = static_cast<int32_t>(bins);
  } else if (name == "discretize") {
    if (value == "quantile") {
      request.bins.discretize = mrmr::Discretize::quantile;
    } else if (value == "uniform") {
      request.bins.discretize = mrmr::Discretize::uniform;
    } else if (value == "sigma") {
      request.bins.discretize = mrmr::Discretize::sigma;
    } else {
      return bad_value("quantile, uniform or sigma");
    }
  } else if (name == "sigma") {
    double sigma = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), sigma);
    if (error != std::errc() || end != value.data() + value.size() || !(sigma > 0) ||
        sigma > 1e6) {
      return bad_value("a number above 0");
    }
    request.bins.sigma = sigma;
  } else if (name == "categorical" || name == "measured") {
    auto& names = name == "categorical" ? request.categorical : request.measured;
    const std::size_t before = names.size();
    add_names(value, names);
    if (names.size() == before) return bad_value("column names separated by commas");
  } else if (name == "binary-only") {
    request.binary_only = true;
  } else {
    if (!one_of(value, {"error", "drop"})) return bad_value("error or drop");
    request.drop_missing_labels = value == "drop";
  }
  return true;
}

// Applies one option with its value; false with problem set when the value
// is not one the option takes.
bool apply(const OptionSpec& option, std::string_view value, Request& request,
           std::string& problem) {
  const std::string_view name = option.name;
  auto bad_value = [&](std::string_view expected) {
    problem = "invalid --" + std::string(name) + " value " + quoted(value) + ": expected " +
              std::string(expected);
    return false;
  };
  if (name == "criterion") {
    const std::optional<mrmr::Criterion> criterion = mrmr::criterion_named(value);
    if (!criterion) return bad_value("one of " + std::string(mrmr::kCriterionList));
    request.criterion = *criterion;
  } else if (name == "beta") {
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, request.beta);
    if (value.empty() || error != std::errc() || stop != end || !std::isfinite(request.beta)) {
      return bad_value("a finite number");
    }
    request.beta_given = true;
  } else if (name == "top") {
    if (!parse_count(value, 1, mrmr::kMaxCount, request.top)) {
      return bad_value("a whole number from 1 to " + std::to_string(mrmr::kMaxCount));
    }
  } else if (name == "threads") {
    int64_t threads = 0;
    if (!parse_count(value, 1, 65536, threads)) return bad_value("a whole number from 1 to 65536");
    request.threads = static_cast<int32_t>(threads);
  } else if (name == "format" || name == "plot") {
    return apply_ranking_output(name, value, request, bad_value);
  } else if (name == "out") {
    if (value.empty()) return bad_value("a file name");
    request.out = value;
  } else if (name == "quiet") {
    request.quiet = true;
  } else if (name == "help") {
    request.help_topic = request.command;
    request.command = Command::help;
  } else if (name == "input-format") {
    if (value == "dataset") {
      request.form = InputForm::dataset;
    } else if (value == "csv" || value == "tsv") {
      request.form = InputForm::csv;
    } else if (value == "plink") {
      request.form = InputForm::plink;
    } else if (value == "vcf") {
      request.form = InputForm::vcf;
    } else {
      return bad_value("dataset, csv, plink or vcf");
    }
  } else if (name == "names") {
    request.names_path = value;
  } else if (name == "sep") {
    if (!parse_separator(value, request.separator)) {
      return bad_value("one character, or tab, comma, semicolon or whitespace");
    }
    request.csv_option_given = true;
  } else if (name == "label") {
    if (value.empty()) return bad_value("a column name or number");
    request.label = value;
    request.csv_option_given = true;
  } else if (name == "features") {
    add_names(value, request.features);
    if (request.features.empty()) return bad_value("column names separated by commas");
    request.csv_option_given = true;
  } else if (name == "bfile") {
    if (value.empty()) return bad_value("the prefix of a .bed, .bim and .fam fileset");
    request.bfile = value;
    request.form = InputForm::plink;
  } else if (name == "pheno") {
    request.pheno = value;
    request.plink_option_given = true;
  } else if (name == "encoding") {
    if (!one_of(value, {"dominant", "recessive", "het", "genotype", "additive"})) {
      return bad_value("dominant, recessive, het, genotype or additive");
    }
    request.encoding = value;
    request.plink_option_given = true;
  } else if (name == "missing") {
    if (!one_of(value, {"error", "level", "drop-feature", "zero", "drop-marker"})) {
      return bad_value("error, level, drop-feature (or drop-marker) or zero");
    }
    request.missing = value == "drop-marker" ? "drop-feature" : value;
  } else if (one_of(name, {"bins", "discretize", "sigma", "categorical", "measured",
                           "binary-only", "missing-label"})) {
    return apply_column_option(name, value, request, bad_value);
  } else {
    if (one_of(name, {"vcf", "pheno-name", "counted", "multiallelic"})) {
      return apply_vcf_option(name, value, request, bad_value);
    }
    request.filter_given = true;
    return apply_filter(name, value, request.filters, bad_value);
  }
  return true;
}

// The extension of a file name, lower case, with its dot; empty if none.
std::string extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool is_plink_extension(const std::string& ext) {
  return ext == ".bed" || ext == ".bim" || ext == ".fam";
}

// A VCF or BCF by its name: "calls.vcf", "calls.vcf.gz", "calls.bcf".
bool is_vcf_name(const std::string& path) {
  const std::string ext = extension(path);
  if (ext == ".gz") return extension(path.substr(0, path.size() - 3)) == ".vcf";
  return ext == ".vcf" || ext == ".bcf";
}

bool is_delimited_extension(const std::string& ext) {
  return ext == ".csv" || ext == ".tsv" || ext == ".tab";
}

// Delimited text by its name, compressed or not: "data.csv", "data.csv.gz".
bool is_delimited_name(const std::string& path) {
  const std::string ext = extension(path);
  if (ext == ".gz") return is_delimited_extension(extension(path.substr(0, path.size() - 3)));
  return is_delimited_extension(ext);
}

// The checks that need the whole command line.
bool check_request(const Request& request, std::string& problem) {
  const InputForm form = input_form(request);
  const bool plink = form == InputForm::plink;
  if (!request.bfile.empty() && !request.inputs.empty()) {
    problem = "--bfile names the input; no other input may be given";
    return false;
  }
  if (request.inputs.empty() && request.bfile.empty()) {
    problem = "no input given";
    return false;
  }
  const std::size_t most = form == InputForm::dataset ? 2 : 1;
  if (request.inputs.size() > most) {
    problem = "too many inputs: " + std::to_string(request.inputs.size()) + " given, at most " +
              std::to_string(most) + " expected";
    return false;
  }
  if (request.beta_given && request.criterion != mrmr::Criterion::mifs) {
    problem = "--beta applies to the criterion mifs only";
    return false;
  }
  if (plink && request.csv_option_given) {
    problem = "--sep, --label and --features apply to delimited text, not to a PLINK fileset";
    return false;
  }
  if (form == InputForm::csv && request.plink_option_given) {
    problem = "--pheno and --encoding apply to a PLINK fileset, not to delimited text";
    return false;
  }
  if (form != InputForm::csv && request.column_option_given) {
    problem = "--bins, --discretize, --sigma, --categorical, --measured, --binary-only and "
              "--missing-label apply to delimited text only";
    return false;
  }
  if (form == InputForm::vcf && request.csv_option_given) {
    problem = "--sep, --label and --features apply to delimited text, not to a VCF";
    return false;
  }
  if (form != InputForm::vcf && request.vcf_option_given) {
    problem = "--pheno-name, --counted and --multiallelic apply to a VCF or BCF input only";
    return false;
  }
  if (form == InputForm::vcf && request.pheno.empty()) {
    problem = "a VCF has no phenotypes: give them with --pheno FILE";
    return false;
  }
  if (!plink && form != InputForm::vcf && request.filter_given) {
    problem = "--keep, --remove, --extract, --exclude, --chr, --maf, --geno and --mind apply to "
              "a PLINK fileset or a VCF only";
    return false;
  }
  if (!request.names_path.empty() && (plink || form == InputForm::csv || form == InputForm::vcf)) {
    problem = "--names applies to this project's dataset files only";
    return false;
  }
  if (request.command == Command::convert && request.out.empty()) {
    problem = "convert needs --out PREFIX";
    return false;
  }
  return true;
}

}  // namespace

InputForm input_form(const Request& request) {
  if (request.form != InputForm::automatic) return request.form;
  if (!request.bfile.empty()) return InputForm::plink;
  if (request.inputs.size() == 1) {
    const std::string ext = extension(request.inputs[0]);
    if (is_plink_extension(ext)) return InputForm::plink;
    if (is_delimited_name(request.inputs[0])) return InputForm::csv;
    if (is_vcf_name(request.inputs[0])) return InputForm::vcf;
  }
  return InputForm::dataset;
}

std::string plink_prefix(const Request& request) {
  if (!request.bfile.empty()) return request.bfile;
  const std::string& path = request.inputs[0];
  const std::string ext = extension(path);
  return is_plink_extension(ext) ? path.substr(0, path.size() - ext.size()) : path;
}

mrmr::PlinkFiles plink_files(const Request& request) {
  const std::string prefix = plink_prefix(request);
  if (!request.bfile.empty() || prefix.size() == request.inputs[0].size()) {
    return mrmr::plink_files(prefix);
  }
  // ".bim" with the letters of ".BeD" in their case: ".BiM".
  const std::string given = request.inputs[0].substr(prefix.size());
  const auto in_given_case = [&given](std::string ext) {
    for (std::size_t i = 1; i < ext.size(); ++i) {
      if (std::isupper(static_cast<unsigned char>(given[i])) != 0) {
        ext[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(ext[i])));
      }
    }
    return ext;
  };
  return {prefix + in_given_case(".bed"), prefix + in_given_case(".bim"),
          prefix + in_given_case(".fam")};
}

bool parse_command_line(int argc, char** argv, Request& request, std::string& problem) {
  request = Request{};
  if (argc < 2) {
    problem = "no command given";
    return false;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    request.command = Command::help;
    request.help_topic = Command::help;
    if (command == "help" && argc > 2) {
      const std::string_view topic = argv[2];
      if (topic == "rank") request.help_topic = Command::rank;
      if (topic == "convert") request.help_topic = Command::convert;
    }
    return true;
  }
  if (command == "--version" || command == "-V") {
    request.command = Command::version;
    return true;
  }
  unsigned scope = 0;
  if (command == "rank") {
    request.command = Command::rank;
    scope = kRank;
  } else if (command == "convert") {
    request.command = Command::convert;
    scope = kConvert;
  } else {
    problem = command.starts_with("-") ? "unrecognized option " + quoted(command)
                                       : "unknown command " + quoted(command);
    return false;
  }
  const Command own = request.command;

  bool options_end = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      request.inputs.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(2, equals == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : equals - 2);
      const OptionSpec* option = find_long(name, scope);
      if (option == nullptr) {
        problem = "unrecognized option " + quoted("--" + std::string(name));
        request.command = own;
        return false;
      }
      std::string_view value;
      if (option->takes == Takes::value) {
        if (equals != std::string_view::npos) {
          value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          problem = "option " + quoted("--" + std::string(name)) + " requires an argument";
          request.command = own;
          return false;
        }
      } else if (equals != std::string_view::npos) {
        problem = "option " + quoted("--" + std::string(name)) + " doesn't allow an argument";
        request.command = own;
        return false;
      }
      if (!apply(*option, value, request, problem)) {
        request.command = own;
        return false;
      }
      continue;
    }
    // Short options, possibly several flags in one word ("-qh"), the last
    // one taking the rest of the word or the next word as its value.
    for (std::size_t at = 1; at < arg.size(); ++at) {
      const OptionSpec* option = find_short(arg[at], scope);
      if (option == nullptr) {
        problem = "invalid option -- " + quoted(arg.substr(at, 1));
        request.command = own;
        return false;
      }
      std::string_view value;
      bool word_used = false;
      if (option->takes == Takes::value) {
        if (at + 1 < arg.size()) {
          value = arg.substr(at + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          problem = "option requires an argument -- " + quoted(arg.substr(at, 1));
          request.command = own;
          return false;
        }
        word_used = true;
      }
      if (!apply(*option, value, request, problem)) {
        request.command = own;
        return false;
      }
      if (word_used) break;
    }
  }
  if (request.command == Command::help) return true;
  return check_request(request, problem);
}

std::string usage_line(Command command) {
  switch (command) {
    case Command::rank:
      return "Usage: mrmr rank [OPTION]... INPUT...";
    case Command::convert:
      return "Usage: mrmr convert [OPTION]... INPUT... --out PREFIX";
    case Command::help:
    case Command::version:
      break;
  }
  return "Usage: mrmr COMMAND [OPTION]... INPUT...";
}

namespace {

constexpr std::string_view kInputHelp = R"(
Inputs (the form is taken from the option or the file's extension):
  DATASET.txt              this project's one-file form
  LABELS.txt FEATURES.bin  this project's two-file form
  DATA.csv, DATA.tsv       delimited text: a header row of names, one label
                           column, the other columns features of any kind
  DATA.bed                 a PLINK 1 binary fileset, as --bfile DATA
  -                        standard input (the text form, or -i csv); gzip
                           data (DATA.csv.gz, DATASET.txt.gz) is inflated
  CALLS.vcf[.gz], CALLS.bcf  a VCF or BCF file, as --vcf CALLS.vcf
  -i, --input-format=FORM  dataset, csv, plink or vcf, whatever the extension
  -n, --names=FILE         names of the features of a dataset-form input,
                           one a line (as written by mrmr convert)

Delimited text:
  -s, --sep=CHAR           the separator: one character, or tab, comma,
                           semicolon or whitespace (default: detected)
  -l, --label=NAME|NUMBER  the label column, by name or 1-based number
                           (default: the one column named label, class,
                           target, y or outcome, in any case, when the first
                           column is not so named; else the first column,
                           the second when the first has no name); a note
                           names it and counts its classes; labels of
                           numbers not all whole are refused as continuous
      --features=A,B,...   keep only these feature columns (repeatable)
  A column of 0/1, true/false or 0.0/1.0 is binary; of integers or texts,
  categorical (each value a level, at most 256); of other numbers, measured
  and cut into bins. A first column without a name and with distinct values
  is skipped as row names. A note counts the features of each kind.
      --bins=K             cut measured columns into K bins (2 to 256,
                           default 5)
      --discretize=HOW     quantile (equal-frequency bins, the default),
                           uniform (equal-width bins) or sigma (3 levels at
                           the mean -/+ S standard deviations)
      --sigma=S            the S of --discretize=sigma (default 1)
      --categorical=A,...  these columns are categorical, whatever their values
      --measured=A,...     these columns are measured, whatever their values
      --binary-only        every feature value must be 0, 1, true or false
  -m, --missing=WHAT       a missing value (empty, NA, NaN, ?) is an error
                           (the default), a level of its own (level), drops
                           its feature (drop-feature) or counts as 0 (zero)
      --missing-label=WHAT a missing label is an error (the default) or
                           leaves its sample out (drop)

PLINK 1 binary fileset:
  -b, --bfile=PREFIX       read PREFIX.bed, PREFIX.bim and PREFIX.fam
      --pheno=FILE         phenotypes from FILE (FID IID value), not .fam
  -e, --encoding=CODE      dominant (at least one copy of the first allele,
                           the default), recessive (two copies), het
                           (heterozygous), genotype (two features per
                           marker, NAME:het and NAME:hom), or additive (one
                           feature of 3 levels: 0, 1, 2 copies)
  -m, --missing=WHAT       a missing genotype is an error (the default),
                           counts as zero, drops its marker (drop-marker,
                           also spelled drop-feature), or is a level of its
                           own (level: 2 of a binary feature, 3 of additive)

VCF or BCF (plain, bgzip-compressed or BCF; --pheno, --encoding and
--missing as for PLINK, samples matched by IID):
      --vcf=FILE           read the genotypes (GT) of FILE
      --pheno-name=COLUMN  the phenotype column of a --pheno file with a
                           header (FID IID NAME...); default: the third
      --counted=ALLELE     the allele the encoding counts: alt (the
                           default) or ref
      --multiallelic=WHAT  a record of several ALT alleles: split (one
                           marker per ALT allele, the default) or skip

PLINK filters, for a PLINK fileset or a VCF (as plink1.9's, a VCF's samples
by IID; first the lists and --chr, then --mind, then --geno and --maf, each
on what is left; a note tells what each left out):
      --keep=FILE          only the samples of FILE (lines FID IID)
      --remove=FILE        all samples but those of FILE (lines FID IID)
      --extract=FILE       only the variants whose IDs FILE lists
      --exclude=FILE       all variants but those FILE lists
      --chr=LIST           only these chromosomes: codes and ranges, such
                           as 1-4,22,X (1-26, X, Y, XY, MT, 0)
      --mind=X             leave out samples missing more than X of their
                           calls (0 to 1)
      --geno=X             leave out variants missing more than X of their
                           calls (0 to 1)
      --maf=X              leave out variants whose minor-allele frequency
                           is below X (0 to 0.5)
)";

}  // namespace

namespace {

constexpr std::string_view kRankHelp = R"(
Rank the features of a labelled dataset by greedy minimum-redundancy
maximum-relevance selection and print them in pick order.

Ranking:
  -c, --criterion=NAME     mid (relevance - mean redundancy, the default),
                           miq (relevance / (mean redundancy + 0.01)),
                           or one of the family over S, the picks so far:
                           mim   I(X;Y)
                           mifs  I(X;Y) - beta * sum I(X;W)
                           jmi   sum I(X,W;Y)
                           disr  sum I(X,W;Y) / H(X,W,Y)
                           jmim  min I(X,W;Y)
                           njmim min I(X,W;Y) / H(X,W,Y)
                           cmim  min(I(X;Y), min I(X;Y|W))
                           cife  I(X;Y) - sum (I(X;W) - I(X;W|Y))
                           icap  I(X;Y) - sum max(0, I(X;W) - I(X;W|Y))
      --beta=B             the weight of mifs's redundancy sum (default 1)
  -k, --top=K              stop after K picks (default: rank every feature)
  -t, --threads=N          score the candidates with at most N threads
                           (default: every CPU this process may use): never
                           more than those CPUs, nor than 4096 (a note says
                           so when N is more), and one for a table too
                           small to share; the ranking is the same
Output:
  -f, --format=FORM        tsv (the default): a header, then rank, feature
                           number, name, score and relevance per pick (and
                           for a PLINK fileset or a VCF chrom, pos, id,
                           counted and other allele);
                           text: the lines of select_mid and select_miq;
                           json: one object with the input, criterion,
                           classes and picks, each number also exact
      --plot=FILE.svg      also draw the score and relevance of each pick
                           against its rank as an SVG picture
  -o, --out=FILE           write the ranking to FILE, replaced only once the
                           ranking is complete (default: standard output)
  -q, --quiet              no progress display
  -h, --help               show this help and exit
)";

static_assert(mrmr::kMaxThreads == 4096, "the help of rank names the most threads");

constexpr std::string_view kConvertHelp = R"(
Convert any input to this project's two-file form: PREFIX.txt (the sample
and feature counts and the labels), PREFIX.bin (the feature values packed
as bits) and PREFIX.names (the feature names, one a line). The files are
written under temporary names and renamed once all are complete. Rank them
with select_mid PREFIX.txt PREFIX.bin, or mrmr rank PREFIX.txt PREFIX.bin
--names PREFIX.names.

  -o, --out=PREFIX         the prefix of the three files written
  -q, --quiet              no progress display
  -h, --help               show this help and exit
)";

constexpr std::string_view kExitHelp = R"(
Exit status: 0 on success, 1 for bad input or a failed write, 2 for a bad
command line.
)";

constexpr std::string_view kOverviewHelp = R"(
Rank the features of a labelled dataset by greedy minimum-redundancy
maximum-relevance selection, from this project's dataset files, delimited
text (CSV, TSV) or a PLINK 1 binary fileset.

Commands:
  rank      rank the features and print them in pick order
  convert   write any input in this project's packed two-file form

  -h, --help     show this help and exit
  -V, --version  show the version and exit

'mrmr COMMAND --help' describes a command and its options.
)";

}  // namespace

std::string help_text(Command topic) {
  std::string text = usage_line(topic);
  if (topic != Command::rank && topic != Command::convert) {
    text += kOverviewHelp;
    return text;
  }
  text += topic == Command::rank ? kRankHelp : kConvertHelp;
  text += kInputHelp;
  text += kExitHelp;
  return text;
}

}  // namespace mrmr_cli
