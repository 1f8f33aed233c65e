// The files that `mrmr rank --out` and `mrmr convert` write, against targets
// and conditions that are not a plain new file: a FIFO, a device, a folder,
// an input of the same run, closed standard descriptors, a file-size limit,
// long names, permission bits of their own, and signals while the temporary
// file is open. Whatever happens, nothing is left beside the targets and a
// target is either replaced whole or left as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/tsv_columns.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::ChildResult;
using test_support::folder_entries;
using test_support::read_file;
using test_support::write_file;

const std::string kMrmr = MRMR_PATH;
const std::string kExamples = EXAMPLES_DIR;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// 24 samples, 400 features: a ranking of about 10 KB.
std::string large_dataset() {
  constexpr int n = 24;
  constexpr int m = 400;
  std::mt19937 random(5);
  std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
  for (int s = 0; s < n; ++s) text += std::to_string(random() % 3) + " ";
  text += "\n";
  for (int f = 0; f < m; ++f) {
    for (int s = 0; s < n; ++s) text += random() % 2 != 0 ? "1 " : "0 ";
    text += "\n";
  }
  return text;
}

// The folder of a case: the example files under short names, a larger
// dataset, and a PLINK fileset one of whose samples has no phenotype (the
// reader says so in a note on standard error).
void lay_out(const fs::path& dir) {
  write_file(dir / "d.txt", read_file(kExamples + "/example.txt"));
  write_file(dir / "in.csv", read_file(kExamples + "/example.csv"));
  write_file(dir / "large.txt", large_dataset());
  for (const char* extension : {".bed", ".bim"}) {
    write_file(dir / (std::string("p") + extension),
               read_file(kExamples + "/example" + extension));
  }
  std::istringstream fam(read_file(kExamples + "/example.fam"));
  std::string line;
  std::string first;
  std::getline(fam, first);
  first = first.substr(0, first.find_last_of(" \t") + 1) + "-9";
  std::string rest = first + "\n";
  while (std::getline(fam, line)) rest += line + "\n";
  write_file(dir / "p.fam", rest);
}

const std::vector<std::string> kLaidOut = {"d.txt", "in.csv", "large.txt", "p.bed", "p.bim",
                                           "p.fam"};

std::vector<std::string> laid_out_and(std::vector<std::string> more) {
  more.insert(more.end(), kLaidOut.begin(), kLaidOut.end());
  std::sort(more.begin(), more.end());
  return more;
}

// The ranking of `args` (files named within the folder, and options) on
// standard output.
std::string ranking_of(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> full = {"rank"};
  for (const std::string& arg : args) full.push_back(arg[0] == '-' ? arg : (dir / arg).string());
  const ChildResult run = test_support::run_program(kMrmr, full);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// A case: files made beside the laid-out ones, a shell script run in the
// folder with the command as "$0", what it ends with, and what the folder
// holds then.
struct WriteCase {
  const char* name;
  std::function<void(const fs::path&)> setup;
  std::string script;
  int status;
  std::string err;  // "{dir}" for the folder
  std::function<void(const fs::path&)> check;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class ResultFileFaults : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ResultFileFaults, EndsAsItShouldAndLeavesNothingBeside) {
  const WriteCase& c = GetParam();
  test_support::TempDir dir;
  lay_out(dir.path());
  if (c.setup) c.setup(dir.path());
  const ChildResult run = test_support::run_program(
      "/bin/sh", {"-c", "cd \"$1\" || exit 99\numask 022\n" + c.script, kMrmr, dir.path().string()});
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(run.err, replaced(c.err, "{dir}", dir.path().string()));
  EXPECT_EQ(run.out, "");
  if (c.check) c.check(dir.path());
}

void old_file(const fs::path& dir, const char* name) { write_file(dir / name, "old\n"); }

void expect_unchanged(const fs::path& dir, const std::string& name, const std::string& example) {
  EXPECT_EQ(read_file(dir / name), read_file(kExamples + "/" + example)) << name;
}

const std::string kSelfMessage = ": is an input file too; the results would replace it\n";

const WriteCase kCases[] = {
    // Targets that are not regular files are written in place; a folder is refused.
    {"OutToAFifoFeedsItsReader", [](const fs::path& dir) { ::mkfifo((dir / "r.tsv").c_str(), 0644); },
     "timeout 20 cat r.tsv > got & \"$0\" rank d.txt -o r.tsv; s=$?; wait; exit $s", 0, "",
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_fifo(dir / "r.tsv"));
       EXPECT_EQ(read_file(dir / "got"), ranking_of(dir, {"d.txt"}));
       EXPECT_EQ(folder_entries(dir), laid_out_and({"got", "r.tsv"}));
     }},
    {"OutToADeviceWritesThrough",
     [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "null"); },
     "exec \"$0\" rank d.txt -o null", 0, "",
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_symlink(dir / "null"));
       EXPECT_TRUE(fs::is_character_file(dir / "null"));
       EXPECT_EQ(folder_entries(dir), laid_out_and({"null"}));
     }},
    {"OutThroughASymlinkReplacesTheFileItLeadsTo",
     [](const fs::path& dir) {
       fs::create_directory(dir / "kept");
       old_file(dir, "kept/r.tsv");
       fs::create_symlink("kept/r.tsv", dir / "link.tsv");
     },
     "exec \"$0\" rank d.txt -o link.tsv", 0, "",
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_symlink(dir / "link.tsv"));
       EXPECT_EQ(read_file(dir / "kept/r.tsv"), ranking_of(dir, {"d.txt"}));
       EXPECT_EQ(folder_entries(dir / "kept"), std::vector<std::string>{"r.tsv"});
       EXPECT_EQ(folder_entries(dir), laid_out_and({"kept", "link.tsv"}));
     }},
    {"OutIsAFolder", [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
     "exec \"$0\" rank d.txt -o sub", 1, "mrmr: sub: is a directory\n",
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_empty(dir / "sub"));
       EXPECT_EQ(folder_entries(dir), laid_out_and({"sub"}));
     }},
    {"OutEndsInASlash", nullptr, "exec \"$0\" rank d.txt -o r.tsv/", 1,
     "mrmr: r.tsv/: is a directory\n",
     [](const fs::path& dir) { EXPECT_EQ(folder_entries(dir), kLaidOut); }},
    {"OutIsAFolderGivenWithItsPath", [](const fs::path& dir) { fs::create_directory(dir / "sub"); },
     "exec \"$0\" rank d.txt -o \"$1/sub/\"", 1, "mrmr: {dir}/sub/: is a directory\n",
     [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "sub")); }},

    // An input named as the output, by any name.
    {"OutIsTheInput", nullptr, "exec \"$0\" rank in.csv -o in.csv", 2, "mrmr: in.csv" + kSelfMessage,
     [](const fs::path& dir) { expect_unchanged(dir, "in.csv", "example.csv"); }},
    {"OutIsTheInputThroughDot", nullptr, "exec \"$0\" rank in.csv -o ./in.csv", 2,
     "mrmr: ./in.csv" + kSelfMessage,
     [](const fs::path& dir) { expect_unchanged(dir, "in.csv", "example.csv"); }},
    {"OutIsTheInputThroughASymlink",
     [](const fs::path& dir) { fs::create_symlink("in.csv", dir / "link.csv"); },
     "exec \"$0\" rank in.csv -o link.csv", 2, "mrmr: link.csv" + kSelfMessage,
     [](const fs::path& dir) {
       expect_unchanged(dir, "in.csv", "example.csv");
       EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
     }},
    {"OutIsTheInputThroughAHardLink",
     [](const fs::path& dir) { fs::create_hard_link(dir / "in.csv", dir / "same.csv"); },
     "exec \"$0\" rank in.csv -o same.csv", 2, "mrmr: same.csv" + kSelfMessage,
     [](const fs::path& dir) {
       expect_unchanged(dir, "in.csv", "example.csv");
       expect_unchanged(dir, "same.csv", "example.csv");
     }},
    {"OutIsTheBimOfTheFileset", nullptr, "exec \"$0\" rank p.bed -o p.bim", 2,
     "mrmr: p.bim" + kSelfMessage,
     [](const fs::path& dir) { expect_unchanged(dir, "p.bim", "example.bim"); }},
    {"OutIsTheFamOfTheFilesetByBfile", nullptr, "exec \"$0\" rank --bfile p -o p.fam", 2,
     "mrmr: p.fam" + kSelfMessage,
     [](const fs::path& dir) { EXPECT_EQ(folder_entries(dir), kLaidOut); }},
    {"OutIsTheNamesFile", [](const fs::path& dir) { write_file(dir / "n.names", "a\nb\n"); },
     "exec \"$0\" rank d.txt --names n.names -o n.names", 2, "mrmr: n.names" + kSelfMessage,
     [](const fs::path& dir) { EXPECT_EQ(read_file(dir / "n.names"), "a\nb\n"); }},
    {"ConvertOverItsInput", nullptr, "exec \"$0\" convert d.txt -o d", 2,
     "mrmr: d.txt" + kSelfMessage,
     [](const fs::path& dir) {
       expect_unchanged(dir, "d.txt", "example.txt");
       EXPECT_EQ(folder_entries(dir), kLaidOut);
     }},
    {"ConvertOverItsPackedInput",
     [](const fs::path& dir) {
       write_file(dir / "l.txt", read_file(kExamples + "/example_labels.txt"));
       write_file(dir / "l.bin", read_file(kExamples + "/example.bin"));
     },
     "exec \"$0\" convert l.txt l.bin -o l", 2, "mrmr: l.txt" + kSelfMessage,
     [](const fs::path& dir) {
       expect_unchanged(dir, "l.bin", "example.bin");
       EXPECT_EQ(folder_entries(dir), laid_out_and({"l.bin", "l.txt"}));
     }},

    // Closed standard descriptors: the reader's note on standard error
    // never reaches the result file.
    {"StandardErrorClosed", nullptr, "exec \"$0\" rank p.bed -o r.tsv 2>&-", 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / "r.tsv"), ranking_of(dir, {"p.bed"}));
       EXPECT_EQ(folder_entries(dir), laid_out_and({"r.tsv"}));
     }},
    {"AllThreeClosed", nullptr, "exec \"$0\" rank p.bed -o r.tsv <&- >&- 2>&-", 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / "r.tsv"), ranking_of(dir, {"p.bed"}));
     }},
    {"ConvertWithStandardErrorClosed", nullptr, "exec \"$0\" convert p.bed -o c 2>&-", 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(ranking_of(dir, {"c.txt", "c.bin", "--names", "c.names"}),
                 test_support::tsv_columns(ranking_of(dir, {"p.bed"}), 5));
     }},

    // A failed convert leaves the old set whole.
    {"ConvertTextTargetIsAFolder",
     [](const fs::path& dir) {
       old_file(dir, "c.bin");
       old_file(dir, "c.names");
       fs::create_directory(dir / "c.txt");
     },
     "exec \"$0\" convert d.txt -o c", 1, "mrmr: c.txt: is a directory\n",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / "c.bin"), "old\n");
       EXPECT_EQ(read_file(dir / "c.names"), "old\n");
       EXPECT_EQ(folder_entries(dir), laid_out_and({"c.bin", "c.names", "c.txt"}));
     }},

    // A file-size limit: the write fails with a message, the old file stays.
    {"FileSizeLimit", [](const fs::path& dir) { old_file(dir, "r.tsv"); },
     "ulimit -f 1 && exec \"$0\" rank large.txt -o r.tsv", 1,
     "mrmr: r.tsv: cannot be written: File too large\n",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / "r.tsv"), "old\n");
       EXPECT_EQ(folder_entries(dir), laid_out_and({"r.tsv"}));
     }},
    {"FileSizeLimitInConvert",
     [](const fs::path& dir) {
       old_file(dir, "c.txt");
       old_file(dir, "c.bin");
     },
     "ulimit -f 1 && exec \"$0\" convert large.txt -o c", 1,
     "mrmr: c.bin: cannot be written: File too large\n",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / "c.txt"), "old\n");
       EXPECT_EQ(read_file(dir / "c.bin"), "old\n");
       EXPECT_EQ(folder_entries(dir), laid_out_and({"c.bin", "c.txt"}));
     }},

    // Long names, and the permission bits of a target that is there.
    {"NameOf250Characters", nullptr, "exec \"$0\" rank d.txt -o " + std::string(250, 'n'), 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / std::string(250, 'n')), ranking_of(dir, {"d.txt"}));
       EXPECT_EQ(folder_entries(dir), laid_out_and({std::string(250, 'n')}));
     }},
    {"NameOf255Characters", nullptr, "exec \"$0\" rank d.txt -o " + std::string(255, 'n'), 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(read_file(dir / std::string(255, 'n')), ranking_of(dir, {"d.txt"}));
     }},
    {"ConvertPrefixOf248Characters", nullptr,
     "exec \"$0\" convert d.txt -o " + std::string(248, 'c'), 0, "",
     [](const fs::path& dir) {
       const std::string prefix(248, 'c');
       EXPECT_EQ(folder_entries(dir), laid_out_and({prefix + ".bin", prefix + ".names", prefix + ".txt"}));
     }},
    {"KeepsTheTargetsPermissions",
     [](const fs::path& dir) {
       old_file(dir, "r.tsv");
       fs::permissions(dir / "r.tsv", fs::perms(0640));
     },
     "exec \"$0\" rank d.txt -o r.tsv", 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(fs::status(dir / "r.tsv").permissions(), fs::perms(0640));
       EXPECT_EQ(read_file(dir / "r.tsv"), ranking_of(dir, {"d.txt"}));
     }},
    {"KeepsPermissionsInConvert",
     [](const fs::path& dir) {
       old_file(dir, "c.bin");
       fs::permissions(dir / "c.bin", fs::perms(0600));
     },
     "exec \"$0\" convert d.txt -o c", 0, "",
     [](const fs::path& dir) {
       EXPECT_EQ(fs::status(dir / "c.bin").permissions(), fs::perms(0600));
       EXPECT_EQ(fs::status(dir / "c.txt").permissions(), fs::perms(0644));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ResultFileFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriteCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// ---- Signals while the temporary file is open ----

struct SignalCase {
  const char* name;
  int signal_number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalFaults : public ::testing::TestWithParam<SignalCase> {};

// Starts the command with its output to files of the folder and every signal
// at its default; returns its process id.
pid_t start(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  std::vector<std::string> all = {kMrmr};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string err = (dir / "err").string();
  posix_spawn_file_actions_addopen(&actions, 1, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all_signals;
  sigfillset(&all_signals);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, kMrmr.c_str(), &actions, &attributes, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Whether a file whose name starts with "." is in the folder.
bool hidden_file_in(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().front() == '.') return true;
  }
  return false;
}

// Whether process pid holds `file` open.
bool holds_open(pid_t pid, const fs::path& file) {
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(entry.path(), unreadable) == fs::weakly_canonical(file)) return true;
  }
  return false;
}

// A command reading a FIFO that gives nothing until told: it waits in its
// read with its temporary files open. Paths "out/..." of the command are in
// the folder out of a fresh folder.
struct StalledRun {
  test_support::TempDir dir;
  fs::path out;
  int writer = -1;
  pid_t pid = -1;

  explicit StalledRun(const std::vector<std::string>& command) : out(dir.path() / "out") {
    fs::create_directory(out);
    EXPECT_EQ(::mkfifo((out / "in.csv").c_str(), 0644), 0);
    writer = ::open((out / "in.csv").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer, 0);
    std::vector<std::string> args;
    for (const std::string& arg : command) {
      args.push_back(arg.rfind("out/", 0) == 0 ? (dir.path() / arg).string() : arg);
    }
    // SIGQUIT and SIGXCPU dump core by default: no core file here.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    pid = start(args, dir.path());
    EXPECT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The result files are made before the input is opened: a FIFO fed
    // and closed before its reader comes would lose what it was given.
    const auto waiting = [&] { return !hidden_file_in(out) || !holds_open(pid, out / "in.csv"); };
    while (waiting() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(hidden_file_in(out)) << "no temporary file was made";
    EXPECT_TRUE(holds_open(pid, out / "in.csv")) << "the input was not opened";
  }
  ~StalledRun() {
    if (writer >= 0) ::close(writer);
  }
  StalledRun(const StalledRun&) = delete;
  StalledRun& operator=(const StalledRun&) = delete;

  // Feeds the input and ends it.
  void feed(const std::string& text) {
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    writer = -1;
  }
  int wait() const {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }
  std::string err() const { return read_file(dir.path() / "err"); }
};

TEST_P(SignalFaults, TheTemporaryFilesGoWithTheProcess) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"rank", "out/in.csv", "-o", "out/r.tsv"},
        std::vector<std::string>{"convert", "out/in.csv", "-o", "out/c"}}) {
    SCOPED_TRACE(command[0]);
    StalledRun run(command);
    ::kill(run.pid, GetParam().signal_number);
    const int status = run.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal_number)
        << "status " << status << ": " << run.err();
    EXPECT_EQ(folder_entries(run.out), std::vector<std::string>{"in.csv"});
  }
}

// A target of convert that turns into a folder while the input is read: the
// check before the first rename finds it, and the old set stays whole.
TEST(ConvertTargets, AllCheckedAgainBeforeTheFirstRename) {
  StalledRun run({"convert", "out/in.csv", "-o", "out/c"});
  write_file(run.out / "c.bin", "old\n");
  write_file(run.out / "c.names", "old\n");
  fs::create_directory(run.out / "c.txt");
  run.feed(read_file(kExamples + "/example.csv"));
  const int status = run.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // After the note naming the label, the one message.
  const std::string err = run.err();
  const std::string message = "mrmr: " + (run.out / "c.txt").string() + ": is a directory\n";
  ASSERT_GE(err.size(), message.size()) << err;
  EXPECT_EQ(err.substr(err.size() - message.size()), message);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_EQ(read_file(run.out / "c.bin"), "old\n");
  EXPECT_EQ(read_file(run.out / "c.names"), "old\n");
  EXPECT_EQ(folder_entries(run.out), (std::vector<std::string>{"c.bin", "c.names", "c.txt", "in.csv"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalFaults,
                         ::testing::Values(SignalCase{"HUP", SIGHUP}, SignalCase{"INT", SIGINT},
                                           SignalCase{"QUIT", SIGQUIT},
                                           SignalCase{"TERM", SIGTERM},
                                           SignalCase{"ALRM", SIGALRM},
                                           SignalCase{"USR1", SIGUSR1},
                                           SignalCase{"USR2", SIGUSR2},
                                           SignalCase{"XCPU", SIGXCPU},
                                           SignalCase{"VTALRM", SIGVTALRM},
                                           SignalCase{"PROF", SIGPROF},
                                           SignalCase{"PIPE", SIGPIPE}),
                         [](const ::testing::TestParamInfo<SignalCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
