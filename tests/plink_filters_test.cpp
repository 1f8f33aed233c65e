// PLINK's filters against Debian's plink1.9: on a fileset that plink1.9
// simulates (missing calls, markers spread over chromosomes, a few samples
// without a phenotype or with a parent, one marker with no call at all), each row of filters
// keeps the samples and variants that `plink1.9 --make-bed` keeps with the
// same filters (the order of the variants and their alleles kept), each
// filter leaves out as many as plink1.9's log says, and
// ranking with the filters gives the bytes of ranking plink1.9's filtered
// fileset without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"
#include "support/child_process.h"
#include "support/genotype_checks.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;


std::string text_of(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The number that starts the line of plink1.9's log holding `phrase`, or -1.
int64_t logged(const std::string& log, const std::string& phrase) {
  const std::size_t at = log.find(phrase);
  if (at == std::string::npos) return -1;
  const std::size_t start = log.rfind('\n', at) + 1;  // 0 on the first line
  return std::stoll(log.substr(start, at - start));
}


class PlinkFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    const std::string d = dir_->path().string();
    std::ofstream(d + "/sim.txt") << "150 null 0.05 0.95 1.00 1.00\n"
                                  << "10 assoc 0.10 0.60 2.50 mult\n";
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system((std::string(PLINK_PATH) + " --simulate " + d +
                           "/sim.txt --simulate-ncases 90 --simulate-ncontrols 90 "
                           "--simulate-missing 0.04 --seed 11 --make-bed --out " +
                           d + "/sim" + quiet)
                              .c_str()),
              0);
    // Markers over chromosomes 1 to 5 and 22, in runs (in the order of the
    // chromosomes, which plink1.9 would otherwise sort them into), the
    // causal ones among them.
    const char *chromosomes[] = {"1", "2", "3", "4", "5", "22"};
    std::ifstream bim_in(d + "/sim.bim");
    std::string bim, line;
    for (int m = 0; std::getline(bim_in, line); ++m) {
      bim += chromosomes[m * 6 / 160] + line.substr(line.find('\t')) + "\n";
    }
    bim_in.close();
    std::ofstream(d + "/sim.bim") << bim;
    // Every 13th sample without a phenotype; every 11th with a parent named
    // (in the fileset or not), so not a founder, whose alleles plink1.9
    // leaves out of the allele frequencies.
    std::ifstream fam_in(d + "/sim.fam");
    std::string fam;
    Strings ids;
    for (int s = 0; std::getline(fam_in, line); ++s) {
      std::istringstream in(line);
      Strings f(6);
      for (std::string &word : f) in >> word;
      if (s % 13 == 4) f[5] = "-9";
      if (s % 11 == 6) f[s % 2 == 0 ? 2 : 3] = s % 3 == 0 ? "nobody" : "per0";
      ids.push_back(f[0] + " " + f[1]);
      fam += f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5] + "\n";
    }
    fam_in.close();
    std::ofstream(d + "/sim.fam") << fam;
    // Marker 7 without any call.
    {
      std::fstream bed(d + "/sim.bed", std::ios::in | std::ios::out | std::ios::binary);
      const std::size_t block = (ids.size() + 3) / 4;
      bed.seekp(static_cast<std::streamoff>(3 + 7 * block));
      bed << std::string(block, '\x55');
    }
    // Sample lists (the whole line read, as plink1.9 reads FID IID first)
    // and variant lists, one a line and several on a line.
    std::ofstream keep(d + "/keep.txt"), remove(d + "/remove.txt");
    for (std::size_t s = 0; s < ids.size(); ++s) {
      if (s % 3 != 1) keep << ids[s] << " extra words\n";
      if (s % 7 == 2) remove << ids[s] << "\n";
    }
    keep << "NOT_A_FAMILY NOT_A_SAMPLE\n";
    const Strings markers = test_support::column_of(d + "/sim.bim", 1);
    std::ofstream extract(d + "/extract.txt"), exclude(d + "/exclude.txt");
    for (std::size_t m = 0; m < markers.size(); ++m) {
      if (m % 4 != 0) extract << markers[m] << (m % 3 == 0 ? " " : "\n");
      if (m % 9 == 5) exclude << markers[m] << "\n";
    }
    extract << "not_a_marker\n";
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string &name) { return (dir_->path() / name).string(); }

  static test_support::TempDir *dir_;
};

test_support::TempDir *PlinkFilters::dir_ = nullptr;

struct FilterRow {
  const char *name;
  Strings options;  // the same words for plink1.9 and mrmr, FILE for a file of
                    // the fixture
};

TEST_F(PlinkFilters, KeepWhatPlinkKeeps) {
  const FilterRow rows[] = {
      {"keep", {"--keep", "keep.txt"}},
      {"remove", {"--remove", "remove.txt"}},
      {"extract", {"--extract", "extract.txt"}},
      {"exclude", {"--exclude", "exclude.txt"}},
      {"chr", {"--chr", "1-3,22"}},
      {"mind", {"--mind", "0.05"}},
      {"geno", {"--geno", "0.05"}},
      {"maf", {"--maf", "0.2"}},
      {"maf edge", {"--maf", "0.5"}},
      {"mind before geno", {"--mind", "0.05", "--geno", "0.04"}},
      {"geno and maf", {"--geno", "0.03", "--maf", "0.1"}},
      {"lists and chr",
       {"--keep", "keep.txt", "--remove", "remove.txt", "--extract", "extract.txt", "--exclude",
        "exclude.txt", "--chr", "2,4-5"}},
      {"everything",
       {"--keep", "keep.txt", "--remove", "remove.txt", "--extract", "extract.txt", "--exclude",
        "exclude.txt", "--chr", "1-4,22", "--mind", "0.06", "--geno", "0.05", "--maf", "0.15"}},
  };
  for (const FilterRow &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = file("plink_out");
    mrmr::PlinkOptions options;
    options.missing = mrmr::MissingGenotypes::zero;
    mrmr::GenotypeFilters &f = options.filters;
    const test_support::FilterWords words = test_support::apply_filter_words(row.options, file, f);
    const std::string command = std::string(PLINK_PATH) + " --bfile " + file("sim") +
                                words.plink_arguments;
    Strings mrmr_args = {"rank", "-q", "--missing", "zero", "--bfile", file("sim")};
    mrmr_args.insert(mrmr_args.end(), words.mrmr_arguments.begin(), words.mrmr_arguments.end());
    // --keep-allele-order: the first allele stays the first, as the
    // encoding counts it, rather than the minor allele of what is left.
    ASSERT_EQ(
        std::system((command + " --keep-allele-order --make-bed --out " + out + " >/dev/null 2>&1")
                        .c_str()),
        0);
    const std::string log = text_of(out + ".log");

    mrmr::Dataset filtered;
    Strings names;
    mrmr::ReadReport report;
    const mrmr::Status read = mrmr::read_plink(file("sim"), options, filtered, names, &report);
    ASSERT_TRUE(read.ok()) << read.message;
    test_support::expect_plinks_fileset(filtered, names, report, 180, out);
    const mrmr::FilterCounts &c = report.filtered;
    // Each filter's count, as plink1.9 logs it.
    if (f.mind >= 0) {
      EXPECT_EQ(c.mind, logged(log, " removed due to missing genotype data (--mind)"));
    }
    if (f.geno >= 0) {
      EXPECT_EQ(c.geno, logged(log, " removed due to missing genotype data (--geno)"));
    }
    if (f.maf >= 0) {
      EXPECT_EQ(c.maf, logged(log, " removed due to minor allele threshold"));
    }
    // A filter that leaves out nothing shows nothing of it here.
    EXPECT_GT(c.keep + c.remove + c.extract + c.exclude + c.chr + c.mind + c.geno + c.maf, 0);

    // Ranked with the filters, the bytes of ranking plink1.9's fileset.
    const test_support::ChildResult ours = test_support::run_program(MRMR_PATH, mrmr_args);
    const test_support::ChildResult plain_run =
        test_support::run_program(MRMR_PATH, {"rank", "-q", "--missing", "zero", "--bfile", out});
    EXPECT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(plain_run.status, 0) << plain_run.err;
    EXPECT_FALSE(ours.out.empty());
    EXPECT_EQ(ours.out, plain_run.out);
    if (c.mind > 0) {
      EXPECT_NE(ours.err.find(std::to_string(c.mind) + " samples left out by --mind"),
                std::string::npos)
          << ours.err;
    }
  }
}

// Faults: each a clear message on stderr and a failing status.
TEST_F(PlinkFilters, RefusesWhatCannotBeFiltered) {
  std::ofstream(file("strangers.txt")) << "NOBODY NOBODY\n";
  const struct {
    const char *name;
    Strings options;
    const char *message;
  } rows[] = {
      {"keep file missing", {"--keep", file("no_such_file.txt")}, "no_such_file.txt"},
      {"maf above 0.5",
       {"--maf", "0.6"},
       "invalid --maf value '0.6': expected a number from 0 to 0.5"},
      {"maf not a number", {"--maf", "abc"}, "invalid --maf value 'abc'"},
      {"geno above 1", {"--geno", "1.5"}, "invalid --geno value '1.5'"},
      {"mind negative", {"--mind", "-0.1"}, "invalid --mind value '-0.1'"},
      {"chr bad code", {"--chr", "1-Q"}, "invalid --chr value '1-Q'"},
      {"chr backwards", {"--chr", "5-2"}, "'5-2' is not a chromosome code"},
      {"no sample left",
       {"--keep", file("strangers.txt")},
       "the filters leave no sample (180 samples left out by --keep)"},
      {"no variant left",
       {"--chr", "6-21"},
       "the filters leave no variant (160 variants left out by --chr)"},
      {"every sample by mind",
       {"--mind", "0"},
       "the filters leave no sample (180 samples left out by --mind)"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Strings args = {"rank", "-q", "--missing", "zero", "--bfile", file("sim")};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const test_support::ChildResult run = test_support::run_program(MRMR_PATH, args);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
  }
  // The filters apply to a PLINK fileset only.
  std::ofstream(file("data.csv")) << "y,a\n0,1\n1,0\n";
  const test_support::ChildResult csv =
      test_support::run_program(MRMR_PATH, {"rank", "--maf", "0.1", file("data.csv")});
  EXPECT_NE(csv.status, 0);
  EXPECT_NE(csv.err.find("apply to a PLINK fileset or a VCF only"), std::string::npos) << csv.err;
}

}  // namespace
