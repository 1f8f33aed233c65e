// The VCF and BCF reader against tools that no one here wrote: a fileset
// that plink1.9 simulates becomes a VCF through plink1.9's --recode vcf-iid
// (ALT is the fileset's first allele, the allele the .bed reader counts),
// a .vcf.gz through bgzip and a BCF through bcftools view -Ob. All three
// rank as the .bed does, with the same picks and score bits, and the bits
// of the reader are those of bcftools query's own decoding of GT. A
// multi-allelic record split is the record bcftools norm -m- makes of it.
// Then the faults of VCF input on the command line, a table of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mrmr/mrmr.h"
#include "support/child_process.h"
#include "support/tsv_columns.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;
using mrmr::GenotypeEncoding;

// Outside programs make one simulated data set in several file formats, once for the suite, and
// the tests compare what the reader and the command line tool make of each format. SetUpTestSuite
// builds the files in a shared temporary directory and sets ready_ as its last step; SetUp fails
// each test while that flag is false. The expected genotype bits come from a second decoder kept
// apart from the reader: queried_calls fetches genotype text from bcftools and copies counts
// alleles in it. Tests add their own files to the same directory, so a new file name must not
// overwrite the sim files or the phenotype files that other tests read.
const std::string kQuiet = " >/dev/null 2>&1";

// ASSERT_EQ returns from this helper only, so a caller goes on after a failed command.
// SetUpTestSuite therefore asks HasFailure at its end instead of relying on an early exit.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + kQuiet).c_str()), 0) << command;
}

// A file that cannot be opened gives an empty string rather than an error, so callers must compare
// with text that is not empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

class VcfCrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    const std::string d = dir_->path().string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before plink1.9 opens it. Giving the stream a name that lives on could leave the file
    // incomplete when the command runs. The three rows ask for 240 + 12 + 8 = 260 markers.
    std::ofstream(d + "/sim.txt") << "240 null 0.05 0.95 1.00 1.00\n"
                                  << "12 assoc 0.10 0.60 2.50 mult\n"
                                  << "8 weak 0.20 0.80 1.40 mult\n";
    const std::string plink = PLINK_PATH;
    // The fixed seed makes the data repeatable. There are 160 + 150 = 310 samples, and the count
    // of samples without a phenotype that a later test expects depends on this number.
    run(plink + " --simulate " + d + "/sim.txt --simulate-ncases 160 --simulate-ncontrols 150 " +
        "--simulate-missing 0.01 --seed 7 --make-bed --out " + d + "/sim");
    // Some samples without a phenotype (every 17th), in the .fam file and
    // in the phenotype file of the VCF alike.
    std::ifstream fam_in(d + "/sim.fam");
    std::string fam, pheno, named = "FID IID other trait\n", line;
    for (int s = 0; std::getline(fam_in, line); ++s) {
      // Only the last field is replaced, by cutting at the last space. Samples 3, 20, 37 and so on
      // up to 309 are hit, which is 19 of the 310.
      if (s % 17 == 3) line = line.substr(0, line.rfind(' ')) + " -9";
      fam += line + "\n";
      std::istringstream words(line);
      std::string fid, iid, father, mother, sex, phenotype;
      words >> fid >> iid >> father >> mother >> sex >> phenotype;
      pheno += fid + " " + iid + " " + phenotype + "\n";
      // The column "other" cycles through 1, 2, 3 and stands before "trait", so a reader that took
      // the first phenotype column whatever its name would get three classes instead of two.
      named += fid + " " + iid + " " + std::to_string(s % 3 + 1) + " " + phenotype + "\n";
    }
    fam_in.close();
    // The .fam file is replaced before the recode step below, so the VCF is made from the same
    // fileset that the .bed tests read.
    std::ofstream(d + "/sim.fam") << fam;
    std::ofstream(d + "/pheno.txt") << pheno;
    std::ofstream(d + "/named.txt") << named;
    run(plink + " --bfile " + d + "/sim --recode vcf-iid --out " + d + "/sim");
    // -k keeps sim.vcf beside the compressed copy, as the tests read both; the BCF is then made
    // from the compressed one.
    run(std::string(BGZIP_PATH) + " -k -f " + d + "/sim.vcf");
    run(std::string(BCFTOOLS_PATH) + " view -Ob -o " + d + "/sim.bcf " + d + "/sim.vcf.gz");
    // Failures inside run are recorded by the test framework while the suite is set up, so this
    // one check covers all the commands above.
    ready_ = !::testing::Test::HasFailure();
  }
  // A fault while the files were made fails every test (not a skip).
  void SetUp() override { ASSERT_TRUE(ready_) << "the test files could not be made"; }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Usable only between SetUpTestSuite and TearDownTestSuite, as dir_ is null outside them.
  static std::string file(const std::string& name) { return (dir_->path() / name).string(); }

  static test_support::TempDir* dir_;
  static bool ready_;
};

test_support::TempDir* VcfCrossCheck::dir_ = nullptr;
bool VcfCrossCheck::ready_ = false;

// Holds two data sets to identical results under both criteria. Its ASSERTs leave only this
// function, so the calling test continues after a failure here.
void expect_same_ranking(const mrmr::Dataset& a, const mrmr::Dataset& b) {
  for (mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
    mrmr::Ranking x, y;
    ASSERT_TRUE(mrmr::rank(a, {criterion, 0, 0}, x).ok());
    ASSERT_TRUE(mrmr::rank(b, {criterion, 0, 0}, y).ok());
    EXPECT_EQ(x.features, y.features);
    ASSERT_EQ(x.scores.size(), y.scores.size());
    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 would differ here although
    // == calls them equal. The size check above keeps memcmp from reading past the shorter array.
    EXPECT_EQ(std::memcmp(x.scores.data(), y.scores.data(), x.scores.size() * sizeof(float)), 0);
  }
}

TEST_F(VcfCrossCheck, VcfGzipAndBcfRankAsTheBedDoes) {
  int checked = 0;
  for (GenotypeEncoding encoding : {GenotypeEncoding::dominant, GenotypeEncoding::recessive,
                                    GenotypeEncoding::het, GenotypeEncoding::genotype}) {
    for (mrmr::MissingGenotypes missing :
         {mrmr::MissingGenotypes::zero, mrmr::MissingGenotypes::drop_marker}) {
      SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(encoding)) + ", missing " +
                   std::to_string(static_cast<int>(missing)));
      mrmr::Dataset bed;
      Strings bed_names;
      mrmr::ReadReport bed_report;
      const mrmr::Status read =
          mrmr::read_plink(file("sim"), {encoding, missing, ""}, bed, bed_names, &bed_report);
      ASSERT_TRUE(read.ok()) << read.message;
      // Without missing genotypes the two policies would give the same data and half of the rows
      // would prove nothing. At a rate of 0.01 over 310 x 260 = 80600 genotypes about 800 are
      // expected, well above this bound.
      ASSERT_GT(bed_report.missing_genotypes, 100);
      for (const char* name : {"sim.vcf", "sim.vcf.gz", "sim.bcf"}) {
        SCOPED_TRACE(name);
        mrmr::VcfOptions options;
        options.encoding = encoding;
        options.missing = missing;
        options.pheno_path = file("pheno.txt");
        mrmr::Dataset vcf;
        Strings vcf_names;
        mrmr::ReadReport report;
        const mrmr::Status status = mrmr::read_vcf(file(name), options, vcf, vcf_names, &report);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(vcf_names, bed_names);
        // The fixed number shows that the phenotypes were really blanked; the next line alone
        // would also pass if both readers reported 0.
        EXPECT_EQ(report.samples_without_phenotype, 19);
        EXPECT_EQ(report.samples_without_phenotype, bed_report.samples_without_phenotype);
        EXPECT_EQ(report.missing_genotypes, bed_report.missing_genotypes);
        EXPECT_EQ(report.dropped_markers, bed_report.dropped_markers);
        // Both sizes must agree before the loops, which index the two data sets with the bounds of
        // the .bed one.
        ASSERT_EQ(vcf.sample_count(), bed.sample_count());
        ASSERT_EQ(vcf.feature_count(), bed.feature_count());
        for (int64_t f = 0; f < bed.feature_count(); ++f) {
          for (int64_t s = 0; s < bed.sample_count(); ++s) {
            ASSERT_EQ(vcf.value(f, s), bed.value(f, s)) << "feature " << f << " sample " << s;
          }
        }
        // The form of std::equal with both end iterators also compares the lengths, so a shorter
        // list of labels cannot pass as a prefix.
        ASSERT_TRUE(std::equal(vcf.label_codes().begin(), vcf.label_codes().end(),
                               bed.label_codes().begin(), bed.label_codes().end()));
        expect_same_ranking(vcf, bed);
        ++checked;
      }
    }
  }
  // 4 encodings x 2 policies x 3 files = 24; the number must change with the lists, and it catches
  // a list that was emptied.
  EXPECT_EQ(checked, 24);
}

TEST_F(VcfCrossCheck, CommandLineOutputIsTheBedsByteForByte) {
  for (const char* encoding : {"dominant", "genotype"}) {
    for (const char* format : {"tsv", "text"}) {
      SCOPED_TRACE(std::string(encoding) + " " + format);
      // The data contain missing calls, and for a VCF those are an error unless -m chooses a
      // policy, as the table of command line cases shows.
      const Strings common = {"-e", encoding, "-m", "zero", "-f", format};
      Strings bed_args = {"rank", file("sim.bed")};
      bed_args.insert(bed_args.end(), common.begin(), common.end());
      const test_support::ChildResult bed = test_support::run_program(MRMR_PATH, bed_args);
      ASSERT_EQ(bed.status, 0) << bed.err;
      // Rules out a match between two empty outputs further down.
      ASSERT_FALSE(bed.out.empty());
      for (const char* name : {"sim.vcf", "sim.vcf.gz", "sim.bcf"}) {
        Strings args = {"rank", "--vcf", file(name), "--pheno", file("pheno.txt")};
        args.insert(args.end(), common.begin(), common.end());
        const test_support::ChildResult vcf = test_support::run_program(MRMR_PATH, args);
        ASSERT_EQ(vcf.status, 0) << vcf.err;
        EXPECT_EQ(vcf.out, bed.out) << name;
      }
    }
  }
}

TEST_F(VcfCrossCheck, PhenoNamePicksTheColumnOfTheHeader) {
  mrmr::VcfOptions plain;
  plain.missing = mrmr::MissingGenotypes::zero;
  plain.pheno_path = file("pheno.txt");
  mrmr::VcfOptions named = plain;
  named.pheno_path = file("named.txt");
  named.pheno_name = "trait";
  mrmr::Dataset a, b;
  Strings names_a, names_b;
  ASSERT_TRUE(mrmr::read_vcf(file("sim.vcf.gz"), plain, a, names_a).ok());
  const mrmr::Status status = mrmr::read_vcf(file("sim.vcf.gz"), named, b, names_b);
  ASSERT_TRUE(status.ok()) << status.message;
  // "trait" is the fourth field of named.txt but the third of pheno.txt, so equal rankings show
  // that the column was found by its name.
  expect_same_ranking(a, b);
  // The other column: three classes, another ranking.
  named.pheno_name = "other";
  ASSERT_TRUE(mrmr::read_vcf(file("sim.vcf.gz"), named, b, names_b).ok());
  // The values s % 3 + 1 give the classes 1, 2 and 3, while "trait" has only two. Samples whose
  // trait is -9 still have a value in this column.
  EXPECT_EQ(b.classes().size(), 3u);
}

// bcftools query's GT of every sample of every record: "0/1", "./." ...
std::vector<Strings> queried_calls(const std::string& vcf, const std::string& out,
                                   const std::string& format = "[%GT ]\\n") {
  // The single quotes keep the shell away from the brackets and the backslash, so bcftools itself
  // turns the \n into a line end. The brackets repeat their content for each sample, giving one
  // line per record and one word per sample.
  const std::string command =
      std::string(BCFTOOLS_PATH) + " query -f '" + format + "' " + vcf + " > " + out;
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
  // function still reads what the file holds, so callers check the sizes before they index.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::vector<Strings> calls;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Strings record;
    for (std::string word; words >> word;) record.push_back(word);
    calls.push_back(record);
  }
  return calls;
}

// The copies of allele `alt` (counted alt) or of any other allele (counted
// ref) in a call as bcftools prints it; -1 when missing. A haploid call
// counts as its one allele twice.
int copies(const std::string& call, int alt, bool count_alt) {
  Strings alleles;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final allele, which no separator
  // follows, is stored too.
  for (std::size_t i = 0; i <= call.size(); ++i) {
    if (i == call.size() || call[i] == '/' || call[i] == '|') {
      alleles.push_back(call.substr(start, i - start));
      start = i + 1;
    }
  }
  // A haploid "1" becomes two alleles and scores 2, which is the hom bit. A haploid "." is doubled
  // as well and still ends as missing.
  if (alleles.size() == 1) alleles.push_back(alleles[0]);
  int count = 0;
  for (const std::string& allele : alleles) {
    // This test must come before std::stoi, which throws on a dot.
    if (allele == ".") return -1;
    count += (std::stoi(allele) == alt) == count_alt;
  }
  return count;
}

// Every bit of the genotype encoding (NAME:het, NAME:hom) read from `vcf`
// against bcftools query's decoding, for both counted alleles; the records
// are biallelic, or split into one marker per ALT allele.
void expect_query_bits(const std::string& vcf, const std::string& pheno, const std::string& out,
                       int samples) {
  const std::vector<Strings> calls = queried_calls(vcf, out);
  for (mrmr::CountedAllele counted : {mrmr::CountedAllele::alt, mrmr::CountedAllele::ref}) {
    SCOPED_TRACE(counted == mrmr::CountedAllele::alt ? "counted alt" : "counted ref");
    mrmr::VcfOptions options;
    options.encoding = GenotypeEncoding::genotype;
    options.missing = mrmr::MissingGenotypes::zero;
    options.counted = counted;
    options.pheno_path = pheno;
    mrmr::Dataset data;
    Strings names;
    const mrmr::Status status = mrmr::read_vcf(vcf, options, data, names);
    ASSERT_TRUE(status.ok()) << status.message;
    ASSERT_EQ(data.sample_count(), samples);
    int64_t feature = 0;
    for (const Strings& record : calls) {
      ASSERT_EQ(record.size(), static_cast<std::size_t>(samples));
      // Starting at 1 makes a record whose calls are all reference still use up its pair of
      // features.
      int most = 1;
      for (const std::string& call : record) {
        for (char c : call) {
          // Reads one character at a time, so it suits allele numbers up to 9; "10" would be taken
          // as 1 and 0.
          if (c >= '1' && c <= '9') most = std::max(most, c - '0');
        }
      }
      // A record whose calls name ALT alleles up to `most`: at least as
      // many markers; the names tell how many the record has.
      for (int alt = 1; alt <= most; ++alt, feature += 2) {
        ASSERT_LT(feature + 1, data.feature_count());
        for (int s = 0; s < samples; ++s) {
          const int c = copies(record[static_cast<std::size_t>(s)], alt,
                               counted == mrmr::CountedAllele::alt);
          // A missing call has c = -1, so both bits are expected to be clear, which is what
          // MissingGenotypes::zero asks for.
          ASSERT_EQ(data.value(feature, s), c == 1) << names[static_cast<std::size_t>(feature)];
          ASSERT_EQ(data.value(feature + 1, s), c == 2)
              << names[static_cast<std::size_t>(feature)] << " sample " << s;
        }
      }
    }
    // Catches features left over after the last record, which the bound check inside the loop
    // cannot see.
    EXPECT_EQ(feature, data.feature_count());
  }
}

TEST_F(VcfCrossCheck, BitsAreThoseOfBcftoolsQuery) {
  // Every sample with a phenotype, so that the samples are the VCF's.
  std::ifstream in(file("pheno.txt"));
  std::string all, line;
  int samples = 0;
  // The phenotype is cut off and replaced by 1 for everyone, including the samples marked -9. One
  // class is enough here, since only genotype bits are compared and nothing is ranked.
  for (; std::getline(in, line); ++samples) all += line.substr(0, line.rfind(' ')) + " 1\n";
  std::ofstream(file("all.txt")) << all;
  for (const char* name : {"sim.vcf.gz", "sim.bcf"}) {
    SCOPED_TRACE(name);
    expect_query_bits(file(name), file("all.txt"), file("query.txt"), samples);
  }
}

// A small VCF of phased, unphased, haploid and missing calls and two
// multi-allelic records.
constexpr const char* kMixedVcf =
    "##fileformat=VCFv4.2\n"
    "##contig=<ID=1>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\te\n"
    "1\t10\trs1\tA\tG\t.\t.\t.\tGT\t0|1\t1|1\t0/0\t./.\t1\n"
    "1\t20\t.\tC\tT,G\t.\t.\t.\tGT\t1/2\t2/2\t0|2\t1/1\t0\n"
    "1\t30\trs3\tG\tA\t.\t.\t.\tGT\t0/1\t./1\t1/0\t0|0\t.\n"
    "1\t40\trs4\tT\tC,A,G\t.\t.\t.\tGT\t3/1\t0/2\t1/1\t2|3\t3\n";

constexpr const char* kMixedPheno = "a a 1\nb b 2\nc c 1\nd d 2\ne e 2\n";

TEST_F(VcfCrossCheck, MixedCallsAndSplitRecordsAreBcftoolsNormsRecords) {
  const std::string vcf = file("mixed.vcf");
  std::ofstream(vcf) << kMixedVcf;
  std::ofstream(file("mixed.txt")) << kMixedPheno;
  // Split by bcftools: the bits of each split record from query.
  run(std::string(BCFTOOLS_PATH) + " norm -m-any -Oz -o " + file("normed.vcf.gz") + " " + vcf);
  const std::vector<Strings> normed = queried_calls(file("normed.vcf.gz"), file("normed.txt"));
  // The four records have 1, 2, 1 and 3 ALT alleles, so splitting gives 7.
  ASSERT_EQ(normed.size(), 7u);
  const std::vector<Strings> sites = queried_calls(file("normed.vcf.gz"), file("sites.txt"),
                                                   "%CHROM %POS %ID %REF %ALT\\n");
  ASSERT_EQ(sites.size(), 7u);
  for (mrmr::CountedAllele counted : {mrmr::CountedAllele::alt, mrmr::CountedAllele::ref}) {
    mrmr::VcfOptions options;
    options.encoding = GenotypeEncoding::genotype;
    options.missing = mrmr::MissingGenotypes::zero;
    options.counted = counted;
    options.pheno_path = file("mixed.txt");
    mrmr::Dataset data;
    Strings names;
    mrmr::ReadReport report;
    const mrmr::Status status = mrmr::read_vcf(vcf, options, data, names, &report);
    ASSERT_TRUE(status.ok()) << status.message;
    // Each feature's variant is that of its split record, the counted
    // allele its ALT (or REF).
    ASSERT_EQ(report.variants.size(), 14u);
    for (std::size_t f = 0; f < 14; ++f) {
      // Features 2r and 2r + 1 both come from split record r: feature 5 belongs to site 2, which
      // is position 20 with C and G, and is named 1:20:C:G:hom.
      const Strings& site = sites[f / 2];
      const mrmr::VariantFacts& v = report.variants[f];
      const bool alt = counted == mrmr::CountedAllele::alt;
      // The site's words are chromosome, position, ID, REF and ALT. Counting REF swaps the last
      // two expected fields and nothing else.
      const Strings expected = {site[0], site[1], site[2], alt ? site[4] : site[3],
                                alt ? site[3] : site[4]};
      EXPECT_EQ((Strings{v.chrom, std::to_string(v.pos), v.id, v.counted, v.other}), expected)
          << names[f];
    }
    // These names are the same for both counted alleles. A record without an ID is named by
    // chromosome, position, REF and ALT; one with an ID adds the ALT only if it had several.
    ASSERT_EQ(names, (Strings{"rs1:het", "rs1:hom", "1:20:C:T:het", "1:20:C:T:hom",
                              "1:20:C:G:het", "1:20:C:G:hom", "rs3:het", "rs3:hom", "rs4:C:het",
                              "rs4:C:hom", "rs4:A:het", "rs4:A:hom", "rs4:G:het", "rs4:G:hom"}));
    for (std::size_t r = 0; r < normed.size(); ++r) {
      for (int s = 0; s < 5; ++s) {
        // After the split each record has a single ALT, so the allele number is 1 throughout.
        // Sample a's call 3/1 at rs4 sets the het bits of rs4:C and rs4:G and leaves both bits of
        // rs4:A clear.
        const int c = copies(normed[r][static_cast<std::size_t>(s)], 1,
                             counted == mrmr::CountedAllele::alt);
        EXPECT_EQ(data.value(static_cast<int64_t>(2 * r), s), c == 1) << names[2 * r] << " " << s;
        EXPECT_EQ(data.value(static_cast<int64_t>(2 * r + 1), s), c == 2)
            << names[2 * r] << " " << s;
      }
    }
  }
}

// The command line's faults and notes of VCF input: each case's status,
// and a part of what it says on stderr.
struct CommandCase {
  const char* what;
  // Null means that the case runs on sim.bed instead of a VCF.
  const char* vcf;    // the file's text
  // Null leaves --pheno off the command line.
  const char* pheno;  // the phenotype file's text
  Strings options;
  // In this table 1 goes with faults found in the input files, 2 with options that are refused,
  // and 0 with runs that succeed but print a note.
  int status;
  const char* says;
};

TEST_F(VcfCrossCheck, CommandLineCases) {
  const char* no_gt =
      "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
      "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n"
      "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\n"
      "1\t10\trs1\tA\tG\t.\t.\t.\tDP\t3\t4\n";
  const char* pheno_ab = "a a 1\nb b 2\n";
  // The numbers in the expected messages count markers after splitting: kMixedVcf gives 1 + 2 + 1
  // + 3 = 7, hence "1 of 7", and sample d is the fourth of five with ./. at rs1.
  const std::vector<CommandCase> cases = {
      {"not a VCF", "label,f1\n1,0\n", pheno_ab, {}, 1, "is not a VCF or BCF file"},
      {"a pheno sample the VCF lacks", kMixedVcf, "a a 1\nz z 2\n", {}, 1,
       "line 2: sample z z is not a sample of"},
      {"no GT field", no_gt, pheno_ab, {}, 1, "has no GT field"},
      {"no such --pheno-name", kMixedVcf, "FID IID t\na a 1\n", {"--pheno-name", "u"}, 1,
       "the header has no column u"},
      {"--pheno-name without a header", kMixedVcf, kMixedPheno, {"--pheno-name", "t"}, 1,
       "is not a header"},
      {"a missing call under --missing error", kMixedVcf, kMixedPheno, {}, 1,
       "marker rs1 (1 of 7), sample d (4 of 5): the genotype is missing"},
      {"multi-allelic records under skip", kMixedVcf, kMixedPheno,
       {"-m", "zero", "--multiallelic", "skip"}, 0, "2 multi-allelic records left out"},
      {"multi-allelic records split", kMixedVcf, kMixedPheno, {"-m", "zero", "-f", "tsv"}, 0,
       "missing genotypes counted as 0"},
      {"no --pheno", kMixedVcf, nullptr, {}, 2, "a VCF has no phenotypes"},
      {"--counted on a .bed", nullptr, nullptr, {"--counted", "ref"}, 2,
       "apply to a VCF or BCF input only"},
      {"a bad --multiallelic", kMixedVcf, kMixedPheno, {"--multiallelic", "keep"}, 2,
       "expected split or skip"},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    Strings args = {"rank"};
    if (c.vcf != nullptr) {
      // Each case overwrites the same two files. A case with a null text does not name the file at
      // all, so content left by an earlier case cannot reach it.
      std::ofstream(file("case.vcf")) << c.vcf;
      args.insert(args.end(), {"--vcf", file("case.vcf")});
    } else {
      args.push_back(file("sim.bed"));
    }
    if (c.pheno != nullptr) {
      std::ofstream(file("case.txt")) << c.pheno;
      args.insert(args.end(), {"--pheno", file("case.txt")});
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test_support::ChildResult result = test_support::run_program(MRMR_PATH, args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    // A failing run must leave stdout empty, so that no partial ranking is taken for a result.
    if (c.status != 0) {
      EXPECT_EQ(result.out, "");
    }
  }
  // Skipped, the multi-allelic records leave the two others; split, their
  // markers are named after their ALT alleles.
  std::ofstream(file("case.vcf")) << kMixedVcf;
  std::ofstream(file("case.txt")) << kMixedPheno;
  const Strings base = {"rank", "--vcf", file("case.vcf"), "--pheno", file("case.txt"), "-m",
                        "zero"};
  Strings skip = base;
  skip.insert(skip.end(), {"--multiallelic", "skip"});
  const test_support::ChildResult skipped = test_support::run_program(MRMR_PATH, skip);
  EXPECT_EQ(std::count(skipped.out.begin(), skipped.out.end(), '\n'), 3);  // header and 2
  const test_support::ChildResult split = test_support::run_program(MRMR_PATH, base);
  // A header and 7 markers. No encoding is given here, and the default yields one row per marker,
  // not the het and hom pair of the genotype encoding.
  EXPECT_EQ(std::count(split.out.begin(), split.out.end(), '\n'), 8);
  // The tabs on both sides require the whole field to be rs4:G, so a longer name that merely
  // contains it does not match.
  EXPECT_NE(split.out.find("\trs4:G\t"), std::string::npos) << split.out;
}

TEST_F(VcfCrossCheck, ConvertWritesWhatRankReads) {
  const test_support::ChildResult converted = test_support::run_program(
      MRMR_PATH, {"convert", "--vcf", file("sim.bcf"), "--pheno", file("pheno.txt"), "-m", "zero",
                  "--out", file("packed")});
  ASSERT_EQ(converted.status, 0) << converted.err;
  // The packed files are ranked without any VCF or phenotype option: labels and genotypes must
  // both have survived the conversion, and the marker names come from the file given with --names.
  const test_support::ChildResult packed = test_support::run_program(
      MRMR_PATH, {"rank", file("packed.txt"), file("packed.bin"), "--names", file("packed.names")});
  const test_support::ChildResult bed =
      test_support::run_program(MRMR_PATH, {"rank", file("sim.bed"), "-m", "zero"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The two outputs are not compared whole; the .bed one first goes through tsv_columns. Neither
  // run passes -f, so both use the default format.
  EXPECT_EQ(packed.out, test_support::tsv_columns(bed.out, 5));
  // The seven characters include the line end, so the first name must be exactly null_0, the first
  // marker of the simulation's "null" row, and not a longer name that starts the same way.
  EXPECT_EQ(read_file(file("packed.names")).substr(0, 7), "null_0\n");
}

}  // namespace
