/*
 * Keeps one status line on standard error up to date from a thread of its own. Callers post their
 * position with reading() and ranking(), which only store numbers under the mutex; run() wakes at
 * each interval, turns them into text and draws it. The methods ending in _locked expect the mutex
 * to be held, or the drawing thread to have ended. Without a running thread, shown() is false and
 * posting does nothing.
 */
#include "cli/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>
#include <system_error>

#include "files/messages.h"

namespace mrmr_cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

std::string formatted(const char* format, auto... values) {
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// "0:07", "12:30", "3:05:00".
std::string duration_text(double seconds) {
  // Written as a negation so that NaN fails it too; the upper limit is 99:59:59.
  if (!(seconds >= 0) || seconds > 359999) return "?";
  const auto whole = static_cast<int64_t>(std::lround(seconds));
  const int64_t hours = whole / 3600;
  const int64_t minutes = whole / 60 % 60;
  const int64_t rest = whole % 60;
  if (hours > 0) return formatted("%" PRId64 ":%02" PRId64 ":%02" PRId64, hours, minutes, rest);
  return formatted("%" PRId64 ":%02" PRId64, minutes, rest);
}

// A rate with three significant digits or so: "310", "35.2", "0.42".
std::string rate_text(double rate) {
  if (rate >= 100) return formatted("%.0f", rate);
  if (rate >= 10) return formatted("%.1f", rate);
  return formatted("%.2f", rate);
}

// The work of the first `done` picks of a ranking of M features: the first
// pick estimates M relevances, pick j (from 0) after it compares the last
// pick with the M - j candidates left.
double ranking_work(int64_t done, int64_t features) {
  if (done <= 0) return 0;
  const auto m = static_cast<double>(features);
  // With 5 features and 3 picks done, later is 2 and the work is 5 + 10 - 3 = 12, which is 5 + 4 +
  // 3.
  const auto later = static_cast<double>(done - 1);
  // M for the first pick, then (M - 1) + ... + (M - (done - 1)).
  return m + later * m - later * (later + 1) / 2;
}

int terminal_width() {
  winsize size{};
  // A terminal may report a width of 0; it then counts as 80, so draw_locked can subtract one
  // column.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void write_stderr(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;  // a display only: nothing to report
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string reading_text(const std::string& what, int64_t done, int64_t total, double seconds) {
  std::string text = "reading " + mrmr::detail::escaped_text(what);
  // With no total or no bytes yet there is no share or rate to work out, so the elapsed time
  // stands in their place.
  if (total <= 0 || done <= 0) return text + ", " + duration_text(seconds);
  const double megabytes = 1e6;
  text += formatted(": %d%%, %.0f of %.0f MB", static_cast<int>(100.0 * static_cast<double>(done) /
                                                                 static_cast<double>(total)),
                    static_cast<double>(done) / megabytes, static_cast<double>(total) / megabytes);
  if (seconds > 0) {
    // For 120 of 266 MB after 2 seconds the rate is 60 MB/s, and the 146 MB left take 2.4 seconds,
    // shown as 0:02.
    const double rate = static_cast<double>(done) / seconds;
    text += ", " + rate_text(rate / megabytes) + " MB/s, " +
            duration_text(static_cast<double>(total - done) / rate) + " left";
  }
  return text;
}

std::string ranking_text(int64_t done, int64_t picks, int64_t features, double seconds) {
  std::string text = formatted("ranking: %" PRId64 " of %" PRId64 " picks", done, picks);
  if (done <= 0 || seconds <= 0) return text + ", " + duration_text(seconds);
  const double done_work = ranking_work(done, features);
  // Later picks cost less, so time is scaled by work and not by picks: with 5 features, 2 of 3
  // picks done in 6 seconds are 9 units of work, and the 3 units left take 2 seconds.
  const double left_work = ranking_work(picks, features) - done_work;
  return text + ", " + rate_text(static_cast<double>(done) / seconds) + " picks/s, " +
         duration_text(seconds * left_work / done_work) + " left";
}

ProgressLine::ProgressLine(bool enabled) {
  if (!enabled || ::isatty(STDERR_FILENO) != 1) return;
  // The line is a courtesy: where its thread cannot start, the run goes on
  // without it.
  try {
    // The thread member is declared last, so the mutex and the other state that run() uses are
    // already built when it starts.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::reading(const std::string& what, int64_t done, int64_t total) {
  if (!shown()) return;
  const std::lock_guard lock(mutex_);
  // A new name restarts the clock, so the rate of one file is not mixed with the time spent on the
  // one before.
  if (phase_ != Phase::reading || what != what_) {
    phase_ = Phase::reading;
    phase_start_ = std::chrono::steady_clock::now();
    what_ = what;
  }
  done_ = done;
  total_ = total;
}

void ProgressLine::ranking(int64_t done, int64_t picks, int64_t features) {
  if (!shown()) return;
  const std::lock_guard lock(mutex_);
  if (phase_ != Phase::ranking) {
    phase_ = Phase::ranking;
    phase_start_ = std::chrono::steady_clock::now();
  }
  done_ = done;
  // The total is shared by both phases; here it holds the number of picks.
  total_ = picks;
  features_ = features;
}

void ProgressLine::stop() {
  if (!shown()) return;
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex, so that run() cannot miss it between testing the flag and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // The thread has ended, so no lock is needed. After the join shown() is false, which makes a
  // second stop(), such as the destructor's, return at once.
  erase_locked();
}

// The lock is taken before drawn_ is read, by member order, and kept for the life of the Hold, so
// no redraw can come between. The holder must not call reading(), ranking() or stop() meanwhile:
// they take the same mutex and would wait forever.
ProgressLine::Hold::Hold(ProgressLine& line)
    : line_(line), lock_(line.mutex_), was_drawn_(line.drawn_) {
  line_.erase_locked();
}

ProgressLine::Hold::~Hold() {
  // The body runs before the lock member is released, so the old text is back before the thread
  // can draw again.
  if (was_drawn_ && line_.shown()) line_.show_locked();
}

void ProgressLine::run() {
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex while it sleeps, which is when callers can post; drawing happens
  // with it held.
  while (!stopping_) {
    // The first line only after one interval, so that short runs show none.
    if (wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; })) break;
    draw_locked();
  }
}

void ProgressLine::draw_locked() {
  if (phase_ == Phase::none) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - phase_start_).count();
  std::string text = "mrmr: " + (phase_ == Phase::reading
                                     ? reading_text(what_, done_, total_, seconds)
                                     : ranking_text(done_, total_, features_, seconds));
  const auto width = static_cast<std::size_t>(terminal_width());
  if (text.size() >= width) text.resize(width - 1);  // a wrapped line cannot be redrawn
  text_ = std::move(text);
  show_locked();
}

void ProgressLine::show_locked() {
  write_stderr("\r" + text_ + "\x1b[K");
  drawn_ = true;
}

void ProgressLine::erase_locked() {
  if (!drawn_) return;
  write_stderr("\r\x1b[K");
  drawn_ = false;
}

}  // namespace mrmr_cli
