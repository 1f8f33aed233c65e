// The PLINK reader against Debian's plink1.9, a tool that no one here wrote:
// a fileset that plink1.9 simulates (cases and controls, a few hundred
// markers, some missing calls, a few samples without a phenotype) is ranked
// from its .bed and from a CSV made of plink1.9's own --recode A output (the
// count of the first allele per sample) after the same encoding; both give
// the same picks with the same score bits. The dataset written in this
// project's two file forms gives the same lines from select_mid and
// select_miq.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "estimate/feature_levels.h"
#include "library/dataset_data.h"
#include "mrmr/mrmr.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using Strings = std::vector<std::string>;

Strings words_of(const std::string& line) {
  std::istringstream in(line);
  Strings words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The whole .raw file of --recode A: a header row, then per sample FID IID
// PAT MAT SEX PHENOTYPE and one count (0, 1, 2 or NA) per marker.
struct Recoded {
  Strings names;                    // marker columns, NAME_ALLELE
  std::vector<std::string> labels;  // PHENOTYPE of each sample kept
  std::vector<Strings> counts;      // [sample][marker]
};

Recoded read_raw(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  Recoded raw;
  Strings header = words_of(line);
  raw.names.assign(header.begin() + 6, header.end());
  while (std::getline(in, line)) {
    Strings fields = words_of(line);
    if (fields.size() != header.size()) ADD_FAILURE() << "a short line in " << path;
    if (fields[5] == "-9" || fields[5] == "0") continue;  // no phenotype
    raw.labels.push_back(fields[5]);
    raw.counts.emplace_back(fields.begin() + 6, fields.end());
  }
  return raw;
}

// The CSV of the recoded counts after the encoding: label first, then the
// features of every marker (those with a missing call left out when
// dropping, missing calls 0 otherwise).
std::string encoded_csv(const Recoded& raw, mrmr::GenotypeEncoding encoding, bool drop) {
  using mrmr::GenotypeEncoding;
  const std::size_t markers = raw.names.size();
  std::vector<bool> keep(markers, true);
  if (drop) {
    for (const Strings& sample : raw.counts) {
      for (std::size_t m = 0; m < markers; ++m) keep[m] = keep[m] && sample[m] != "NA";
    }
  }
  std::string csv = "PHENOTYPE";
  for (std::size_t m = 0; m < markers; ++m) {
    if (!keep[m]) continue;
    const std::string name = raw.names[m].substr(0, raw.names[m].rfind('_'));
    csv +=
        encoding == GenotypeEncoding::genotype ? "," + name + ":het," + name + ":hom" : "," + name;
  }
  csv += "\n";
  for (std::size_t s = 0; s < raw.counts.size(); ++s) {
    csv += raw.labels[s];
    for (std::size_t m = 0; m < markers; ++m) {
      if (!keep[m]) continue;
      const std::string& count = raw.counts[s][m];  // copies of the first allele
      const bool one = count == "1", two = count == "2";
      switch (encoding) {
        case GenotypeEncoding::dominant:
          csv += one || two ? ",1" : ",0";
          break;
        case GenotypeEncoding::recessive:
          csv += two ? ",1" : ",0";
          break;
        case GenotypeEncoding::het:
          csv += one ? ",1" : ",0";
          break;
        case GenotypeEncoding::genotype:
          csv += one ? ",1" : ",0";
          csv += two ? ",1" : ",0";
          break;
        case GenotypeEncoding::additive:
          csv += two ? ",2" : one ? ",1" : ",0";
          break;
      }
    }
    csv += "\n";
  }
  return csv;
}

std::string ranking_lines(const mrmr::Ranking& ranking) {
  std::string lines;
  for (std::size_t i = 0; i < ranking.features.size(); ++i) {
    lines += std::to_string(ranking.features[i] + 1) + " " + mrmr::format_score(ranking.scores[i]) +
             "\n";
  }
  return lines;
}

class PlinkCrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    const std::string d = dir_->path().string();
    {
      std::ofstream params(d + "/sim.txt");
      params << "240 null 0.05 0.95 1.00 1.00\n"
             << "12 assoc 0.10 0.60 2.50 mult\n"
             << "8 weak 0.20 0.80 1.40 mult\n";
    }
    const std::string plink = PLINK_PATH;
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(std::system((plink + " --simulate " + d +
                           "/sim.txt --simulate-ncases 160 "
                           "--simulate-ncontrols 150 --simulate-missing 0.01 --seed 7 "
                           "--make-bed --out " +
                           d + "/sim" + quiet)
                              .c_str()),
              0);
    // Some samples without a phenotype: every 17th.
    std::ifstream fam_in(d + "/sim.fam");
    std::string fam, line;
    for (int s = 0; std::getline(fam_in, line); ++s) {
      if (s % 17 == 3) line = line.substr(0, line.rfind(' ')) + " -9";
      fam += line + "\n";
    }
    fam_in.close();
    std::ofstream(d + "/sim.fam") << fam;
    ASSERT_EQ(
        std::system(
            (plink + " --bfile " + d + "/sim --recode A --out " + d + "/sim" + quiet).c_str()),
        0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string& name) { return (dir_->path() / name).string(); }

  static test_support::TempDir* dir_;
};

test_support::TempDir* PlinkCrossCheck::dir_ = nullptr;

TEST_F(PlinkCrossCheck, BedAndRecodedCsvGiveTheSameRanking) {
  const Recoded raw = read_raw(file("sim.raw"));
  ASSERT_EQ(raw.names.size(), 260u);
  int64_t missing_calls = 0;
  for (const Strings& sample : raw.counts) {
    for (const std::string& count : sample) missing_calls += count == "NA";
  }
  ASSERT_GT(missing_calls, 100);  // the simulation has missing calls to handle

  using mrmr::GenotypeEncoding;
  int checked = 0;
  for (GenotypeEncoding encoding : {GenotypeEncoding::dominant, GenotypeEncoding::recessive,
                                    GenotypeEncoding::het, GenotypeEncoding::genotype}) {
    for (mrmr::MissingGenotypes missing :
         {mrmr::MissingGenotypes::zero, mrmr::MissingGenotypes::drop_marker}) {
      SCOPED_TRACE("encoding " + std::to_string(static_cast<int>(encoding)) + ", missing " +
                   std::to_string(static_cast<int>(missing)));
      mrmr::Dataset from_bed, from_csv;
      Strings bed_names, csv_names;
      mrmr::ReadReport report;
      const mrmr::Status bed =
          mrmr::read_plink(file("sim"), {encoding, missing, ""}, from_bed, bed_names, &report);
      ASSERT_TRUE(bed.ok()) << bed.message;
      const bool drop = missing == mrmr::MissingGenotypes::drop_marker;
      const std::string csv_path = file("encoded.csv");
      std::ofstream(csv_path) << encoded_csv(raw, encoding, drop);
      const mrmr::Status csv = mrmr::read_csv(csv_path, {}, from_csv, csv_names);
      ASSERT_TRUE(csv.ok()) << csv.message;

      EXPECT_EQ(bed_names, csv_names);
      EXPECT_EQ(report.samples_without_phenotype, 19);
      EXPECT_EQ(report.missing_genotypes, missing_calls);
      if (drop) {
        EXPECT_GT(report.dropped_markers, 10);
      }
      ASSERT_EQ(from_bed.sample_count(), static_cast<int64_t>(raw.labels.size()));
      for (mrmr::Criterion criterion : {mrmr::Criterion::mid, mrmr::Criterion::miq}) {
        mrmr::Ranking a, b;
        ASSERT_TRUE(mrmr::rank(from_bed, {criterion, 0, 0}, a).ok());
        ASSERT_TRUE(mrmr::rank(from_csv, {criterion, 0, 0}, b).ok());
        EXPECT_EQ(a.features, b.features);
        ASSERT_EQ(a.scores.size(), b.scores.size());
        EXPECT_EQ(std::memcmp(a.scores.data(), b.scores.data(), a.scores.size() * sizeof(float)),
                  0);
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 16);
}

// The encodings of several levels, decoded: every value of the .bed read
// with --encoding additive is the count of the first allele that plink1.9's
// --recode A gives (its A1 is the .bim file's first allele), and a missing
// call (NA) is 0, the level of its own, or drops its marker; a binary
// encoding with missing as a level has the values 0, 1 and 2 for missing.
TEST_F(PlinkCrossCheck, LeveledEncodingsDecodeToPlinksCounts) {
  const Recoded raw = read_raw(file("sim.raw"));
  using mrmr::GenotypeEncoding;
  using mrmr::MissingGenotypes;
  // The value expected of a sample's count (0, 1, 2, NA) in feature k.
  using Expected = int (*)(const std::string& count, int k);
  const struct {
    const char* name;
    GenotypeEncoding encoding;
    MissingGenotypes missing;
    int levels;
    Expected value;
  } rows[] = {
      {"additive, missing 0", GenotypeEncoding::additive, MissingGenotypes::zero, 3,
       [](const std::string& c, int) { return c == "NA" ? 0 : std::stoi(c); }},
      {"additive, missing a level", GenotypeEncoding::additive, MissingGenotypes::level, 4,
       [](const std::string& c, int) { return c == "NA" ? 3 : std::stoi(c); }},
      {"additive, markers dropped", GenotypeEncoding::additive, MissingGenotypes::drop_feature, 3,
       [](const std::string& c, int) { return std::stoi(c); }},
      {"dominant, missing a level", GenotypeEncoding::dominant, MissingGenotypes::level, 3,
       [](const std::string& c, int) { return c == "NA" ? 2 : c != "0" ? 1 : 0; }},
      {"genotype, missing a level", GenotypeEncoding::genotype, MissingGenotypes::level, 3,
       [](const std::string& c, int k) { return c == "NA" ? 2 : c == (k == 0 ? "1" : "2"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    mrmr::Dataset dataset;
    Strings names;
    mrmr::ReadReport report;
    const mrmr::Status read =
        mrmr::read_plink(file("sim"), {row.encoding, row.missing, ""}, dataset, names, &report);
    ASSERT_TRUE(read.ok()) << read.message;
    const bool drop = row.missing == MissingGenotypes::drop_feature;
    const int per_marker = row.encoding == GenotypeEncoding::genotype ? 2 : 1;
    const mrmr::detail::Dataset& engine = mrmr::detail::DatasetAccess::data(dataset).engine;
    ASSERT_EQ(engine.sample_count, static_cast<int64_t>(raw.labels.size()));
    int64_t feature = 0, missing_seen = 0;
    for (std::size_t m = 0; m < raw.names.size(); ++m) {
      bool any_missing = false;
      for (const Strings& sample : raw.counts) any_missing = any_missing || sample[m] == "NA";
      if (drop && any_missing) continue;
      const std::string name = raw.names[m].substr(0, raw.names[m].rfind('_'));
      for (int k = 0; k < per_marker; ++k, ++feature) {
        ASSERT_LT(feature, engine.feature_count);
        EXPECT_EQ(names[static_cast<std::size_t>(feature)],
                  per_marker == 1 ? name : name + (k == 0 ? ":het" : ":hom"));
        ASSERT_EQ(mrmr::detail::feature_levels(engine, feature), row.levels);
        for (std::size_t s = 0; s < raw.counts.size(); ++s) {
          const std::string& count = raw.counts[s][m];
          missing_seen += count == "NA";
          ASSERT_EQ(mrmr::detail::feature_code(engine, feature, static_cast<int64_t>(s)),
                    row.value(count, k))
              << raw.names[m] << ", sample " << s << ", count " << count;
        }
      }
    }
    EXPECT_EQ(feature, engine.feature_count);
    if (drop) {
      EXPECT_GT(report.dropped_markers, 10);
    } else {
      EXPECT_EQ(report.missing_genotypes, missing_seen / per_marker);
      EXPECT_GT(missing_seen, 100);
    }
  }
}

// The tsv of a fileset joins plink1.9's --assoc table on (chromosome,
// position, ID): every ranked marker finds its row, whose A1 and A2 (the
// .bim file's alleles, kept in order) are the counted and the other allele.
// The JSON picks carry the same fields.
TEST_F(PlinkCrossCheck, RankingJoinsPlinksAssociationTable) {
  namespace fs = std::filesystem;
  const std::string join = file("join");
  fs::copy_file(file("sim.bed"), join + ".bed", fs::copy_options::overwrite_existing);
  fs::copy_file(file("sim.fam"), join + ".fam", fs::copy_options::overwrite_existing);
  // Markers over chromosomes 1 to 3 at positions of their own, so that no
  // column of the key stands for another.
  std::ifstream bim_in(file("sim.bim"));
  std::ofstream bim_out(join + ".bim");
  int m = 0;
  for (std::string line; std::getline(bim_in, line); ++m) {
    Strings f = words_of(line);
    bim_out << (1 + m * 3 / 260) << "\t" << f[1] << "\t0\t" << (m % 87) * 1000 + 7 << "\t" << f[4]
            << "\t" << f[5] << "\n";
  }
  bim_out.close();
  ASSERT_EQ(std::system((std::string(PLINK_PATH) + " --bfile " + join +
                         " --assoc --keep-allele-order --allow-no-sex --out " + join +
                         " >/dev/null 2>&1")
                            .c_str()),
            0);
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<std::string, std::string>>
      assoc;
  std::ifstream assoc_in(join + ".assoc");
  std::string line;
  std::getline(assoc_in, line);
  ASSERT_EQ(words_of(line)[0], "CHR");
  while (std::getline(assoc_in, line)) {
    const Strings f = words_of(line);  // CHR SNP BP A1 F_A F_U A2 ...
    assoc[{f[0], f[2], f[1]}] = {f[3], f[6]};
  }
  ASSERT_EQ(assoc.size(), 260u);

  const test_support::ChildResult run =
      test_support::run_program(MRMR_PATH, {"rank", "-q", "-m", "zero", "--bfile", join});
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream tsv(run.out);
  std::getline(tsv, line);
  EXPECT_EQ(line, "rank\tfeature\tname\tscore\trelevance\tchrom\tpos\tid\tcounted\tother");
  std::size_t joined = 0;
  while (std::getline(tsv, line)) {
    Strings f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    ASSERT_EQ(f.size(), 10u) << line;
    const auto found = assoc.find({f[5], f[6], f[7]});
    ASSERT_NE(found, assoc.end()) << line;
    EXPECT_EQ(f[2], f[7]);
    EXPECT_EQ(found->second, std::make_pair(f[8], f[9])) << line;
    ++joined;
  }
  EXPECT_EQ(joined, 260u);

  const test_support::ChildResult json = test_support::run_program(
      MRMR_PATH, {"rank", "-q", "-m", "zero", "-k", "1", "-f", "json", "--bfile", join});
  ASSERT_EQ(json.status, 0) << json.err;
  std::istringstream first(run.out);
  std::getline(first, line);
  std::getline(first, line);
  Strings top;
  std::istringstream fields(line);
  for (std::string field; std::getline(fields, field, '\t');) top.push_back(field);
  EXPECT_NE(json.out.find(",\"chrom\":\"" + top[5] + "\",\"pos\":" + top[6] + ",\"id\":\"" +
                          top[7] + "\",\"counted\":\"" + top[8] + "\",\"other\":\"" + top[9] +
                          "\"}"),
            std::string::npos)
      << json.out;
}

// The .bed read, written in both file forms and ranked by the programs: the
// same lines as the library's ranking.
TEST_F(PlinkCrossCheck, ProgramsRankTheWrittenFilesetAlike) {
  mrmr::Dataset dataset;
  Strings names;
  const mrmr::Status read = mrmr::read_plink(
      file("sim"), {mrmr::GenotypeEncoding::genotype, mrmr::MissingGenotypes::zero, ""}, dataset,
      names);
  ASSERT_TRUE(read.ok()) << read.message;
  ASSERT_TRUE(mrmr::write_dataset(dataset, file("one.txt"), "").ok());
  ASSERT_TRUE(mrmr::write_dataset(dataset, file("two.txt"), file("two.bin")).ok());
  const std::pair<mrmr::Criterion, std::string> programs[] = {
      {mrmr::Criterion::mid, SELECT_MID_PATH}, {mrmr::Criterion::miq, SELECT_MIQ_PATH}};
  for (const auto& [criterion, program] : programs) {
    mrmr::Ranking ranking;
    ASSERT_TRUE(mrmr::rank(dataset, {criterion, 0, 0}, ranking).ok());
    const std::string expected = ranking_lines(ranking);
    for (const Strings& args :
         {Strings{file("one.txt")}, Strings{file("two.txt"), file("two.bin")}}) {
      const test_support::ChildResult run = test_support::run_program(program, args);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, expected) << program << " " << args[0];
    }
  }
}

}  // namespace
