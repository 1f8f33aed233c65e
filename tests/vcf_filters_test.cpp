// PLINK's filters on a VCF against Debian's plink1.9 reading the same VCF
// (--vcf with --double-id, so that a sample's FID and IID are its name, as
// the reader matches samples by IID): on a VCF of markers over chromosomes
// 1, 2, X and MT, with haploid calls beside diploid ones (phased and not),
// missing calls and samples without a phenotype, each row of filters keeps
// the samples and variants that `plink1.9 --make-bed` keeps with the same
// filters, with the same genotypes; chromosome Y, whose calls plink1.9
// counts by sex, is refused for the counting filters with a clear message,
// and so is chromosome X of a fileset with males.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

const std::string kQuiet = " >/dev/null 2>&1";



// "s7": the name of sample 7.
std::string sample_name(int s) {
  std::string name(1, 's');
  name += std::to_string(s);
  return name;
}

// A small linear congruential generator: the same VCF on every machine.
struct Draws {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

// 60 samples; 30 records on each chromosome, every third with haploid calls
// for the odd samples; calls missing at a rate of about 6%, more for a few
// samples and records so that --mind and --geno have something to leave.
std::string simulated_vcf(const Strings& chromosomes) {
  Draws draws{42};
  std::string vcf = "##fileformat=VCFv4.2\n";
  for (const std::string& chromosome : chromosomes) vcf += "##contig=<ID=" + chromosome + ">\n";
  vcf += "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
  for (int s = 0; s < 60; ++s) {
    vcf += '\t';
    vcf += sample_name(s);
  }
  vcf += "\n";
  int id = 0;
  for (const std::string& chromosome : chromosomes) {
    for (int k = 0; k < 30; ++k, ++id) {
      const double p = 0.02 + draws.next() * 0.5;
      const bool haploid = k % 3 == 0;
      const double missing = k % 7 == 2 ? 0.15 : 0.04;
      vcf += chromosome + "\t" + std::to_string(1000 + 10 * k) + "\tv" + std::to_string(id) +
             "\tA\tG\t.\t.\t.\tGT";
      for (int s = 0; s < 60; ++s) {
        const bool half = haploid && s % 2 == 1;
        const double lost = s % 11 == 5 ? 3 * missing : missing;
        vcf += '\t';
        if (draws.next() < lost) {
          vcf += half ? "." : "./.";
        } else if (half) {
          vcf += draws.next() < p ? '1' : '0';
        } else {
          vcf += draws.next() < p ? '1' : '0';
          vcf += s % 3 == 0 ? '|' : '/';
          vcf += draws.next() < p ? '1' : '0';
        }
      }
      vcf += "\n";
    }
  }
  return vcf;
}

class VcfFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    std::ofstream(file("x.vcf")) << simulated_vcf({"1", "2", "X", "MT"});
    std::ofstream(file("y.vcf")) << simulated_vcf({"1", "Y"});
    // Phenotypes by FID IID (both the name); every 13th sample without one,
    // and sample s59 not in the file at all.
    std::ofstream pheno(file("pheno.txt"));
    for (int s = 0; s < 59; ++s) {
      const std::string name = sample_name(s);
      pheno << name << " " << name << " " << (s % 13 == 4 ? "-9" : s % 2 == 0 ? "1" : "2")
            << "\n";
    }
    pheno.close();
    // Sample and variant lists, by IID (any FID) for the samples.
    std::ofstream keep(file("keep.txt")), remove(file("remove.txt"));
    for (int s = 0; s < 60; ++s) {
      const std::string name = sample_name(s);
      if (s % 3 != 1) keep << name << " " << name << "\n";
      if (s % 7 == 2) remove << name << " " << name << "\n";
    }
    std::ofstream extract(file("extract.txt")), exclude(file("exclude.txt"));
    for (int v = 0; v < 120; ++v) {
      if (v % 4 != 0) extract << "v" << v << (v % 3 == 0 ? " " : "\n");
      if (v % 9 == 5) exclude << "v" << v << "\n";
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string& name) { return (dir_->path() / name).string(); }

  static test_support::TempDir* dir_;
};

test_support::TempDir* VcfFilters::dir_ = nullptr;

TEST_F(VcfFilters, KeepWhatPlinkKeeps) {
  const struct {
    const char* name;
    Strings options;  // the same words for plink1.9 and mrmr; NAME.txt a file of the fixture
  } rows[] = {
      {"keep", {"--keep", "keep.txt"}},
      {"remove", {"--remove", "remove.txt"}},
      {"extract", {"--extract", "extract.txt"}},
      {"exclude", {"--exclude", "exclude.txt"}},
      {"chr", {"--chr", "2,X"}},
      {"mind", {"--mind", "0.08"}},
      {"geno", {"--geno", "0.06"}},
      {"maf", {"--maf", "0.15"}},
      {"maf on X and MT", {"--chr", "X,MT", "--maf", "0.2"}},
      {"everything",
       {"--keep", "keep.txt", "--remove", "remove.txt", "--extract", "extract.txt", "--exclude",
        "exclude.txt", "--chr", "1-2,X,MT", "--mind", "0.1", "--geno", "0.08", "--maf", "0.1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out = file("plink_out");
    mrmr::VcfOptions options;
    options.missing = mrmr::MissingGenotypes::zero;
    options.pheno_path = file("pheno.txt");
    const std::string command = std::string(PLINK_PATH) + " --vcf " + file("x.vcf") +
                                " --double-id --keep-allele-order --pheno " + file("pheno.txt") +
                                test_support::apply_filter_words(row.options, file, options.filters)
                                    .plink_arguments;
    ASSERT_EQ(std::system((command + " --make-bed --out " + out + kQuiet).c_str()), 0) << command;

    mrmr::Dataset ours;
    Strings names;
    mrmr::ReadReport report;
    const mrmr::Status read = mrmr::read_vcf(file("x.vcf"), options, ours, names, &report);
    ASSERT_TRUE(read.ok()) << read.message;
    test_support::expect_plinks_fileset(ours, names, report, 60, out);
    const mrmr::FilterCounts& c = report.filtered;
    EXPECT_GT(c.keep + c.remove + c.extract + c.exclude + c.chr + c.mind + c.geno + c.maf, 0);
  }
}

TEST_F(VcfFilters, HaploidCountsThatAreNotPlinksAreRefused) {
  // plink1.9's own fileset of the VCF, half of its samples male.
  const std::string fileset = file("males");
  ASSERT_EQ(std::system((std::string(PLINK_PATH) + " --vcf " + file("x.vcf") +
                         " --double-id --keep-allele-order --pheno " + file("pheno.txt") +
                         " --make-bed --out " + fileset + kQuiet)
                            .c_str()),
            0);
  {
    std::ifstream in(fileset + ".fam");
    std::string fam;
    int s = 0;
    for (std::string fid, iid, father, mother, sex, phenotype;
         in >> fid >> iid >> father >> mother >> sex >> phenotype; ++s) {
      fam += fid + " " + iid + " 0 0 " + (s % 2 == 0 ? "1" : "2") + " " + phenotype + "\n";
    }
    in.close();
    std::ofstream(fileset + ".fam") << fam;
  }
  const std::string y_message =
      "--mind, --geno and --maf are not applied over chromosome Y, whose haploid calls plink1.9 "
      "counts apart; leave it out with --chr, or filter it with plink1.9 first";
  const std::string x_message =
      "--mind, --geno and --maf are not applied over chromosome X with male samples";
  const struct {
    const char* name;
    Strings args;
    int status;
    std::string says;
  } rows[] = {
      {"Y of a VCF", {"--vcf", file("y.vcf"), "--maf", "0.1"}, 1, y_message},
      {"Y left out by --chr", {"--vcf", file("y.vcf"), "--chr", "1", "--geno", "0.1"}, 0, ""},
      {"Y without counts", {"--vcf", file("y.vcf"), "--chr", "Y"}, 0, ""},
      {"X of males", {"--bfile", fileset, "--mind", "0.1"}, 1, x_message},
      {"X of males left out", {"--bfile", fileset, "--chr", "1-2,MT", "--mind", "0.1"}, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Strings args = {"rank", "-q", "-m", "zero", "--pheno", file("pheno.txt")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const test_support::ChildResult run = test_support::run_program(MRMR_PATH, args);
    EXPECT_EQ(run.status, row.status) << run.err;
    if (row.status != 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.out, "");
    }
  }
}

}  // namespace
