// A one-line progress display on standard error, for a terminal only:
// what is being read with its rate and time left, then the picks of the
// ranking done of K with their rate and time left. A thread of its own
// redraws the line a few times a second, so that it moves on also while
// one long step runs; the callers only post where they are.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace mrmr_cli {

// The text of the line, apart from the terminal: "reading data.csv: 45%,
// 120 of 266 MB, 310 MB/s, 0:01 left", "ranking: 120 of 500 picks, 35.2
// picks/s, 0:11 left". Seconds is the time since the phase began.
std::string reading_text(const std::string& what, int64_t done, int64_t total, double seconds);
std::string ranking_text(int64_t done, int64_t picks, int64_t features, double seconds);

class ProgressLine {
 public:
  // Shown only when enabled and standard error is a terminal.
  explicit ProgressLine(bool enabled);
  ~ProgressLine();  // erases the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return thread_.joinable(); }

  void reading(const std::string& what, int64_t done, int64_t total);
  void ranking(int64_t done, int64_t picks, int64_t features);
  // Erases the line and draws no more.
  void stop();

  // Takes the line off the terminal while held, for writing to standard
  // output when that is the same terminal, and puts it back below what was
  // written when let go.
  class Hold {
   public:
    explicit Hold(ProgressLine& line);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ProgressLine& line_;
    std::unique_lock<std::mutex> lock_;
    bool was_drawn_;
  };
  Hold hold() { return Hold(*this); }

 private:
  enum class Phase { none, reading, ranking };
  void run();
  void draw_locked();
  void show_locked();
  void erase_locked();

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool drawn_ = false;
  std::string text_;  // the line last drawn
  Phase phase_ = Phase::none;
  std::chrono::steady_clock::time_point phase_start_;
  std::string what_;
  int64_t done_ = 0;
  int64_t total_ = 0;
  int64_t features_ = 0;
  std::thread thread_;
};

}  // namespace mrmr_cli
