// Every reader of the library with one allocation failing at each position
// of a small read (and with every allocation failing from there on): the
// read may fail, but the descriptors it opens are closed again, as a
// long-lived process (the Python module) needs. The probe counts the
// entries of /proc/self/fd before and after its one read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ReadCase {
  const char* name;
  std::vector<std::string> args;  // the probe's, file names below the temp dir
};

class DescriptorFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    write("d.txt", "6 3\n0 0 0 1 1 1\n");
    write("d.bin", std::string("\x1c\x8e\x00", 3));  // 18 bits, 3 features of 6 samples
    write("one.txt", "6 3\n0 0 0 1 1 1\n0 0 0 1 1 1\n0 0 1 0 0 0\n1 1 1 0 0 0\n");
    write("d.csv", "y,a,b,c\n0,1,0,0\n0,0,1,0\n1,1,1,1\n1,0,0,1\n");
    write("g.fam", "F1 I1 0 0 1 1\nF2 I2 0 0 1 2\nF3 I3 0 0 2 1\nF4 I4 0 0 2 2\n");
    write("g.bim", "1 m1 0 1 A G\n1 m2 0 2 C T\n");
    write("g.bed", std::string("\x6c\x1b\x01\xe2\x3b", 5));
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  test_support::TempDir dir_;
};

TEST_F(DescriptorFaults, NoAllocationFailureLeavesADescriptorOpen) {
  const ReadCase cases[] = {
      {"packed", {"packed", path("d.txt"), path("d.bin")}},
      {"text", {"text", path("one.txt")}},
      {"csv", {"csv", path("d.csv")}},
      {"plink", {"plink", path("g")}},
  };
  const std::string report = path("count");
  for (const ReadCase& c : cases) {
    ::setenv("LD_PRELOAD", FAILING_ALLOCATOR_PATH, 1);
    ::setenv("FAIL_ALLOCATION_AT", "0", 1);
    ::setenv("FAIL_ALLOCATION_REPORT", report.c_str(), 1);
    const test_support::ChildResult clean =
        test_support::run_program(DESCRIPTOR_PROBE_PATH, c.args);
    ::unsetenv("FAIL_ALLOCATION_REPORT");
    ASSERT_EQ(clean.status, 0) << c.name << ": " << clean.out;
    long positions = 0;
    std::ifstream(report) >> positions;
    ASSERT_GT(positions, 0) << c.name;
    for (const bool onward : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (onward ? ", failing onward" : ", failing once"));
      if (onward) ::setenv("FAIL_ALLOCATION_ONWARD", "1", 1);
      std::map<std::string, int> outcomes;
      for (long k = 1; k <= positions + 4; ++k) {
        ::setenv("FAIL_ALLOCATION_AT", std::to_string(k).c_str(), 1);
        const test_support::ChildResult run =
            test_support::run_program(DESCRIPTOR_PROBE_PATH, c.args);
        EXPECT_TRUE(run.status == 0 || run.status == 1)
            << "allocation " << k << " failing: status " << run.status << ", " << run.out
            << run.err;
        ++outcomes[run.status == 0 || run.status == 1 ? "closed" : "LEFT OPEN"];
      }
      ::unsetenv("FAIL_ALLOCATION_ONWARD");
      std::printf("%s, %s: %ld positions, %d closed, %d left open\n", c.name,
                  onward ? "failing onward" : "failing once", positions, outcomes["closed"],
                  outcomes["LEFT OPEN"]);
    }
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("FAIL_ALLOCATION_AT");
  }
}

}  // namespace
