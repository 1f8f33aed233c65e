/*
 * Reads a delimited text file into rows of bits, one row per feature, with class labels beside
 * them. DelimitedText::open goes through the text once to count the samples and note where each
 * piece of them starts, then plans the columns from the header. fill goes through it again in
 * parts that run side by side, each with its own PartReader, word buffer and label table. Columns
 * that hold more than 0 and 1 move from bits to cells, which finish hands to finish_columns. The
 * calls must come in the order read_delimited_text makes them: open, fill, code_labels,
 * take_feature_names, finish.
 */
#include "formats/delimited_text.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "estimate/bit_rows.h"
#include "files/input_stream.h"
#include "files/messages.h"
#include "formats/csv_fields.h"
#include "formats/label_texts.h"
#include "formats/line_reader.h"
#include "formats/read_progress.h"
#include "formats/read_result.h"
#include "formats/text_columns.h"
#include "mrmr/limits.h"
#include "threads/parallel_parts.h"

namespace mrmr::detail {

namespace {

using mrmr::Status;

// Samples are cut into pieces of this many (whole words of the bit rows),
// so that parts of the file can fill their words of every row at once.
constexpr int64_t kPieceSamples = 256;
// The bytes of all parts' word buffers, one word per feature each.
constexpr int64_t kWordBufferBudget = int64_t{16} << 20;
// The block each part reads at once (more when a line is longer): the parts'
// blocks together stay small beside the bit rows.
constexpr int64_t kPartBlockBytes = int64_t{1} << 20;
// Parts of at least this many bytes of text: a thread costs more than
// reading less.
constexpr int64_t kLeastPartBytes = int64_t{4} << 20;

// What the header says: the names, the label column and where each column's
// values go.
struct Layout {
  Splitting split;
  std::vector<std::string> names;  // of every column
  int64_t label_column = 0;
  // The inverse of columns_of_features: if feature 2 comes from column 5, this holds 2 at index 5
  // and columns_of_features holds 5 at index 2. The label column stays at -1.
  std::vector<int32_t> feature_of_column;  // -1: not kept
  std::vector<int64_t> columns_of_features;
  std::vector<ColumnPlan> plans;           // by feature
  // Lets read_other refuse a text at its line. A column given as categorical has 0 here, since it
  // may hold texts.
  std::vector<uint8_t> numbers_only;       // by column: given as measured
};

// The plans keep pointers to these two constants, so they have to outlive every Layout; a local
// copy would not.
constexpr mrmr::ColumnKind kCategorical = mrmr::ColumnKind::categorical;
constexpr mrmr::ColumnKind kMeasured = mrmr::ColumnKind::measured;

// The names a label column may have, in any case.
bool is_label_name(std::string_view name) {
  // These are compared with the name after its letters A to Z are lowered, so they must be written
  // in lowercase.
  for (std::string_view word : {"label", "class", "target", "y", "outcome"}) {
    if (name.size() == word.size() &&
        std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a | 0x20 : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

// The label column when none is given: the one column with a label's name
// when the first has none of them, else the first column (the second when
// the first has an empty name, which row names have).
int64_t default_label_column(const Layout& layout, bool row_names) {
  const auto columns = static_cast<int64_t>(layout.names.size());
  if (!is_label_name(layout.names[0])) {
    // The index of the one match so far. A second match sets it back to -1 and ends the search:
    // "id,class,age" gives column 1, but "id,class,target" is ambiguous and falls through to the
    // default below.
    int64_t named = -1;
    for (int64_t c = 1; c < columns; ++c) {
      if (!is_label_name(layout.names[static_cast<std::size_t>(c)])) continue;
      if (named >= 0) {
        named = -1;
        break;
      }
      named = c;
    }
    if (named >= 0) return named;
  }
  // Index 1 exists because plan_columns has refused headers of fewer than two columns before it
  // calls this.
  return row_names && layout.names[0].empty() ? 1 : 0;
}

std::string column_text(const Layout& layout, int64_t column) {
  // Messages count columns from 1, so index 2 named age reads "column 3 (age)".
  return "column " + std::to_string(column + 1) + " (" +
         layout.names[static_cast<std::size_t>(column)] + ")";
}

// The column named `name`: its index, -1 when none is, -2 (and `second`)
// when two are.
int64_t find_column(const Layout& layout, const std::string& name, int64_t& second) {
  // The scan goes on after a match, since a name that fits two columns must be reported and not
  // settled by taking the first. `second` is written only in that case.
  int64_t found = -1;
  for (std::size_t c = 0; c < layout.names.size(); ++c) {
    if (layout.names[c] != name) continue;
    if (found >= 0) {
      second = static_cast<int64_t>(c);
      return -2;
    }
    found = static_cast<int64_t>(c);
  }
  return found;
}

std::string name_problem(const std::string& path, const Layout& layout, const std::string& name,
                         int64_t found, int64_t second) {
  if (found == -1) return file_message(path, "no column is named " + quoted(name));
  // find_column returns -2 in place of the first index, so the first of the two columns is looked
  // up again here.
  const int64_t first =
      std::find(layout.names.begin(), layout.names.end(), name) - layout.names.begin();
  return file_message(path, "columns " + std::to_string(first + 1) + " and " +
                                std::to_string(second + 1) + " are both named " + quoted(name));
}

// The kinds given to columns by name (--categorical, --measured) into the
// features' plans.
std::string plan_kinds(const std::string& path, const mrmr::CsvOptions& options, Layout& layout) {
  layout.plans.resize(layout.columns_of_features.size());
  // The text for messages is made now because take_feature_names later moves the names out of the
  // layout, and finish_columns, which gets these plans, runs after that.
  for (std::size_t f = 0; f < layout.plans.size(); ++f) {
    layout.plans[f].text = column_text(layout, layout.columns_of_features[f]);
  }
  layout.numbers_only.assign(layout.names.size(), 0);
  // The measured list is gone through second, so a name in both lists ends up measured. A name
  // that fits no column, or two, is an error even when the column would not have been kept.
  for (const auto* list : {&options.categorical, &options.measured}) {
    for (const std::string& name : *list) {
      int64_t second = 0;
      const int64_t found = find_column(layout, name, second);
      if (found < 0) return name_problem(path, layout, name, found, second);
      const int32_t feature = layout.feature_of_column[static_cast<std::size_t>(found)];
      if (feature < 0) continue;  // the label, or a column left out
      layout.plans[static_cast<std::size_t>(feature)].forced =
          list == &options.measured ? &kMeasured : &kCategorical;
      layout.numbers_only[static_cast<std::size_t>(found)] = list == &options.measured ? 1 : 0;
    }
  }
  // A first column with an empty name is taken for row names if it is kept as a feature.
  // PartReader::read then holds its cells from the first sample on. With binary_only the column
  // gets no such treatment.
  if (!options.binary_only && layout.names[0].empty() && layout.feature_of_column[0] >= 0) {
    layout.plans[static_cast<std::size_t>(layout.feature_of_column[0])].row_names = true;
  }
  return {};
}

std::string plan_columns(const std::string& path, const mrmr::CsvOptions& options, Layout& layout) {
  const auto columns = static_cast<int64_t>(layout.names.size());
  if (columns < 2) return file_message(path, "the header row names fewer than two columns");
  if (options.label.empty()) {
    layout.label_column = default_label_column(layout, !options.binary_only);
  } else {
    int64_t second = 0;
    const int64_t found = find_column(layout, options.label, second);
    // A name goes before a number: with a column called "3", the label option "3" means that
    // column and not the third. The limit of ten digits keeps std::stoll within range.
    const bool number = found == -1 && options.label.size() <= 10 &&
                        std::all_of(options.label.begin(), options.label.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (number) {
      const int64_t column = std::stoll(options.label);
      if (column < 1 || column > columns) {
        return file_message(path, "the label column " + options.label + " is outside 1 to " +
                                      std::to_string(columns));
      }
      // The option counts from 1 and the index from 0, so "1" is the first column.
      layout.label_column = column - 1;
    } else if (found < 0) {
      return name_problem(path, layout, options.label, found, second);
    } else {
      layout.label_column = found;
    }
  }
  layout.feature_of_column.assign(static_cast<std::size_t>(columns), -1);
  // The feature's number is the size of the list before the column is added, so the two maps stay
  // inverse to each other. Features are numbered in the order of the calls.
  auto keep = [&layout](int64_t column) {
    layout.feature_of_column[static_cast<std::size_t>(column)] =
        static_cast<int32_t>(layout.columns_of_features.size());
    layout.columns_of_features.push_back(column);
  };
  if (options.features.empty()) {
    for (int64_t c = 0; c < columns; ++c) {
      if (c != layout.label_column) keep(c);
    }
    return plan_kinds(path, options, layout);
  }
  // Features take the order of the option and not that of the file: with "c,a" asked for, column c
  // becomes feature 0.
  for (const std::string& name : options.features) {
    int64_t second = 0;
    const int64_t found = find_column(layout, name, second);
    if (found < 0) return name_problem(path, layout, name, found, second);
    if (found == layout.label_column) {
      return file_message(path, "the feature " + quoted(name) + " is the label column");
    }
    // A column has one entry in feature_of_column, so a second request would overwrite the first
    // and leave a feature without values.
    if (layout.feature_of_column[static_cast<std::size_t>(found)] >= 0) {
      return file_message(path, "the feature " + quoted(name) + " is asked for twice");
    }
    keep(found);
  }
  return plan_kinds(path, options, layout);
}

// Where the data rows of each piece of kPieceSamples samples start.
struct PieceStart {
  int64_t offset;  // bytes into the file
  int64_t line;    // its line number
};

// The first pass: the header row and the data rows counted.
struct Outline {
  std::string header;
  int64_t header_line = 0;
  int64_t samples = 0;
  std::vector<PieceStart> pieces;
};

std::string outline_file(const std::string& path, const LineSource& source, Outline& outline) {
  LineReader lines(source);
  std::string_view line;
  for (;;) {
    // Taken before the line is read, so that it points at the line's first byte. It is taken anew
    // for every line, so blank lines ahead of a data row are not part of its start.
    const PieceStart start{lines.bytes_done() + source.offset, lines.line_number() + 1};
    if (!lines.next(line)) break;
    if (is_blank_line(line)) continue;
    // The first line that is not blank is the header, wherever it stands.
    if (outline.header_line == 0) {
      outline.header = line;
      outline.header_line = lines.line_number();
      continue;
    }
    // Samples 0, 256, 512 and so on open a piece. With 600 samples there are three pieces, and the
    // last holds 88.
    if (outline.samples % kPieceSamples == 0) outline.pieces.push_back(start);
    ++outline.samples;
  }
  // The loop ends the same way at the end of the text and on a failed read, so the reader is asked
  // which it was before the counts are believed.
  std::string problem = lines.problem(path);
  if (!problem.empty()) return problem;
  if (outline.header_line == 0) return file_message(path, "is empty: there is no header row");
  if (outline.samples == 0) return file_message(path, "has a header row but no samples");
  if (outline.samples > kMaxCount) {
    return count_outside_message(path, "sample count", outline.samples);
  }
  return {};
}

// Where a column's values go in a block: its row, or nowhere (a feature
// outside the block, whose values are still checked), or it is no feature.
constexpr int32_t kOutside = -1;
// Both values are negative, so slot < 0 means that nothing is stored. Only this one lets a value
// go by unread; a column at kOutside must still hold valid values.
constexpr int32_t kNotKept = -2;

// One part of the second pass: the rows of samples [first_sample,
// end_sample), which fill those words of every row.
class PartReader {
 public:
  // The reader keeps references to its arguments. slots is a local of DelimitedText::fill, so read
  // may run only while fill does; the results that the accessors below return remain usable
  // afterwards.
  PartReader(const std::string& path, const mrmr::CsvOptions& options, const Layout& layout,
             const std::vector<int32_t>& slots, FeatureMatrix& rows, ColumnCells& cells,
             int16_t* labels)
      : path_(path),
        options_(options),
        layout_(layout),
        slots_(slots),
        rows_(rows),
        cells_(cells),
        labels_out_(labels) {}

  // Reads the part; the first problem, if any, goes to error().
  void read(const LineSource& source, int64_t first_line, int64_t first_sample, int64_t end_sample,
            std::atomic<int64_t>& bytes_done, ProgressTicker* ticker);

  const std::string& error() const { return error_; }
  bool out_of_memory() const { return out_of_memory_; }
  const LabelTexts& labels() const { return labels_; }
  int64_t first_sample() const { return first_sample_; }
  int64_t end_sample() const { return end_sample_; }
  const PartColumns& columns() const { return columns_; }

 private:
  bool read_row(std::string_view line, int64_t line_number, int64_t sample);
  bool read_label(std::string_view field, int64_t column, int64_t line_number, int64_t sample);
  // A feature value that is not 0, 1, true or false.
  bool read_other(std::string_view field, int64_t column, int32_t slot, int64_t line_number,
                  int64_t sample);
  // The cells of the row in `slot`, made and filled with the part's values
  // before `sample` on first use.
  uint64_t* held_cells(int32_t slot, int64_t sample);
  // Returns false so that a caller can record the message and stop its row in one statement.
  bool fail(int64_t line, std::string_view what) {
    error_ = line_message(path_, line, what);
    return false;
  }
  void store_words(int64_t word);

  const std::string& path_;
  const mrmr::CsvOptions& options_;
  const Layout& layout_;
  const std::vector<int32_t>&
      slots_;  // of each column: its row in the block, or kOutside, kNotKept
  FeatureMatrix& rows_;
  ColumnCells& cells_;
  std::vector<uint64_t*> held_;  // of each row whose cells are held, else null
  // Spares read_row the look into held_ for each value as long as the part has no cells at all.
  bool any_held_ = false;
  PartColumns columns_;
  int16_t* labels_out_;          // label ids, by sample (-1: left out)
  // Shared by no other part. A word goes to its row when its last sample is read, and is set to 0
  // again for the next.
  std::vector<uint64_t> words_;  // the current word of each row
  std::string scratch_;
  LabelTexts labels_;
  std::string error_;
  bool out_of_memory_ = false;
  int64_t first_sample_ = 0;
  int64_t end_sample_ = 0;
};

// Writes the finished word of every row in the block. Parts start at multiples of kPieceSamples,
// which are whole words, so two parts do not write the same word and no lock is needed. The reset
// to 0 matters, as read_row only ever sets bits.
void PartReader::store_words(int64_t word) {
  const auto m = static_cast<int64_t>(words_.size());
  for (int64_t r = 0; r < m; ++r) {
    rows_.row(r)[word] = words_[static_cast<std::size_t>(r)];
    words_[static_cast<std::size_t>(r)] = 0;
  }
}

void PartReader::read(const LineSource& source, int64_t first_line, int64_t first_sample,
                      int64_t end_sample, std::atomic<int64_t>& bytes_done,
                      ProgressTicker* ticker) {
  first_sample_ = first_sample;
  end_sample_ = end_sample;
  columns_.first_sample = first_sample;
  columns_.end_sample = end_sample;
  // A failed allocation is kept as a flag, and fill throws it again once run_parts has returned.
  try {
    words_.assign(static_cast<std::size_t>(rows_.feature_count), 0);
    columns_.flags.assign(static_cast<std::size_t>(rows_.feature_count), 0);
    held_.assign(static_cast<std::size_t>(rows_.feature_count), nullptr);
    // A row-names column has its cells from the start, so its values bypass the bits even while
    // they are all 0 or 1.
    for (std::size_t c = 0; c < slots_.size(); ++c) {
      const int32_t feature = layout_.feature_of_column[c];
      if (slots_[c] >= 0 && layout_.plans[static_cast<std::size_t>(feature)].row_names) {
        held_cells(slots_[c], first_sample);
      }
    }
    LineReader lines(source, first_line, kPartBlockBytes);
    std::string_view line;
    int64_t sample = first_sample;
    int64_t reported = 0;
    while (sample < end_sample && lines.next(line)) {
      // Blank lines must be skipped here just as outline_file skips them, or the samples would
      // move away from the piece starts and the label slots.
      if (is_blank_line(line)) continue;
      if (!read_row(line, lines.line_number(), sample)) return;
      ++sample;
      // sample has already moved on, so with 64-bit words the count 64 completes word 0. The word
      // has to be stored before the next row is read, because held_cells takes it to be in the row
      // by then.
      if (sample % kBitsPerWord == 0) store_words(sample / kBitsPerWord - 1);
      if (sample % 256 == 0) {
        const int64_t done = lines.bytes_done();
        // fetch_add returns the sum before the addition, so the step is added once more to get the
        // bytes done by all parts together.
        const int64_t total = bytes_done.fetch_add(done - reported) + done - reported;
        reported = done;
        if (ticker != nullptr) ticker->tick(total);
      }
    }
    // A read that failed also gives fewer rows, so its own message has to be looked for before the
    // row count is tested.
    error_ = lines.problem(path_);
    if (!error_.empty()) return;
    if (sample < end_sample) {
      error_ = file_message(path_, "changed while it was read: it has fewer rows than before");
      return;
    }
    // The last word of the samples may be partly filled. After 300 samples and with 64-bit words,
    // words 0 to 3 are stored and word 4 holds 44 samples; its unused low bits are 0.
    if (sample % kBitsPerWord != 0) store_words(sample / kBitsPerWord);
    bytes_done.fetch_add(lines.bytes_done() - reported);
  } catch (const std::bad_alloc&) {
    out_of_memory_ = true;
  }
}

bool PartReader::read_row(std::string_view line, int64_t line_number, int64_t sample) {
  const Splitting& split = layout_.split;
  const char* p = line.data();
  const char* const end = p + line.size();
  if (split.blanks) {
    while (p < end && is_blank(*p)) ++p;
  }
  const auto columns = static_cast<int64_t>(layout_.names.size());
  const int32_t* const slot_of = slots_.data();
  // The first sample of a word takes its highest bit. With 64-bit words sample 0 is shifted by 63
  // and sample 63 by 0; held_cells reads the bits back in the same order.
  const int shift = static_cast<int>(kBitsPerWord - 1 - sample % kBitsPerWord);
  uint64_t* const words = words_.data();
  int64_t column = 0;
  // A separator at the line's end leaves `more` true, so "1,0," has a third, empty field. Blanks
  // that separate do not count that way at the end of a line.
  bool more = true;
  for (; more; ++column) {
    // Tested before a field is split, so slot_of is not read past its end. For "1,2,3,4,5" under
    // three names, column is 3 here, and the two further fields make the message say 5.
    if (column == columns) {
      // Count the rest for the message.
      std::string_view field;
      while (more && split_field(p, end, split, scratch_, field, more) == FieldResult::ok) ++column;
      return fail(line_number, "has " + std::to_string(column) +
                                   " columns where the header row has " + std::to_string(columns));
    }
    int value = 0;
    // The common case: a lone 0 or 1 and a separator or the line end.
    if (column != layout_.label_column && p < end && (*p == '0' || *p == '1') &&
        (p + 1 == end || split.ends_field(p[1]))) {
      // The test of the next character keeps 10 and 0.5 off this path. The label is kept off it
      // too, because its text is needed for an id even when it is a lone 0 or 1.
      value = *p - '0';
      ++p;
      more = split.step_over_separator(p, end);
    } else {
      std::string_view field;
      const FieldResult result = split_field(p, end, split, scratch_, field, more);
      if (result != FieldResult::ok) {
        return fail(line_number, column_text(layout_, column) +
                                     (result == FieldResult::unclosed_quote
                                          ? ": a quoted field is not closed on its line"
                                          : ": text follows the closing quote"));
      }
      if (column == layout_.label_column) {
        if (!read_label(field, column, line_number, sample)) return false;
        // The loop header still advances column, so a `continue` moves on to the next field.
        continue;
      }
      value = binary_value(field);
      if (value < 0) {
        if (slot_of[column] == kNotKept) continue;  // a column left out may hold anything
        if (!options_.binary_only) {
          if (!read_other(field, column, slot_of[column], line_number, sample)) return false;
          continue;
        }
        // With binary_only there are no missing values and no other numbers: an empty field, NA
        // and 2 all end here, also in a column outside the block.
        return fail(line_number,
                    column_text(layout_, column) +
                        (field.empty() ? std::string(": the value is empty")
                                       : ": " + quoted(field) + " is not 0, 1, true or false"));
      }
    }
    const int32_t slot = slot_of[column];
    if (slot < 0) continue;
    if (any_held_ && held_[static_cast<std::size_t>(slot)] != nullptr) {
      // Once a row has cells, its later values belong there and not in the bits, so a 0 or 1 is
      // turned into a cell like any other number.
      held_[static_cast<std::size_t>(slot)][sample] = number_cell(value);
    } else {
      // A 0 needs no store, as the word starts out as 0.
      words[slot] |= static_cast<uint64_t>(value) << shift;
    }
  }
  // The loop ended with the line, so column is the number of fields found. More than the header
  // has was refused above, which leaves only too few.
  if (column != columns) {
    return fail(line_number, "has " + std::to_string(column) +
                                 " columns where the header row has " + std::to_string(columns));
  }
  return true;
}

bool PartReader::read_label(std::string_view field, int64_t column, int64_t line_number,
                            int64_t sample) {
  if (is_missing_value(field)) {
    if (options_.missing_labels == mrmr::MissingLabels::drop) {
      // Stands for a sample without a label. code_labels passes the -1 on, while the row's
      // features are still read.
      labels_out_[sample] = -1;
      return true;
    }
    return fail(line_number, column_text(layout_, column) +
                                 (field.empty() ? std::string(": the label is empty")
                                                : ": the label " + quoted(field) + " is missing"));
  }
  // The id belongs to this part only, and the same text may have another id in another part.
  // code_labels brings them together; here the limit just stops a part that already has too many
  // distinct labels by itself.
  const int32_t id = labels_.id(field, static_cast<int32_t>(mrmr::kMaxClasses));
  if (id < 0) {
    return fail(line_number, column_text(layout_, column) + ": label " + quoted(field) +
                                 " is one more than the " + std::to_string(mrmr::kMaxClasses) +
                                 " distinct labels allowed");
  }
  labels_out_[sample] = static_cast<int16_t>(id);
  return true;
}

// Moves a row from bits to cells when the first value that bits cannot hold turns up. Later calls
// return the same pointer. The cells are indexed by the sample's number in the whole file, so each
// part fills its own stretch of the row.
uint64_t* PartReader::held_cells(int32_t slot, int64_t sample) {
  uint64_t*& held = held_[static_cast<std::size_t>(slot)];
  if (held != nullptr) return held;
  held = cells_.get(slot);
  any_held_ = true;
  const uint64_t* row = rows_.row(slot);
  // Earlier words have been written to the row, but the current one is still in words_. With
  // 64-bit words and sample 130, samples up to 127 come from the row, and 128 and 129 from the
  // buffer.
  const int64_t stored = sample / kBitsPerWord;  // words already in the row
  for (int64_t s = first_sample_; s < sample; ++s) {
    const int64_t word = s / kBitsPerWord;
    const uint64_t bits = word < stored ? row[word] : words_[static_cast<std::size_t>(slot)];
    held[s] = number_cell(static_cast<double>((bits >> (kBitsPerWord - 1 - s % kBitsPerWord)) & 1));
  }
  // Kept per part, since another part may have seen only 0 and 1 in this column and left it as
  // bits.
  columns_.flags[static_cast<std::size_t>(slot)] |= kCellsHeld;
  return held;
}

bool PartReader::read_other(std::string_view field, int64_t column, int32_t slot,
                            int64_t line_number, int64_t sample) {
  if (is_missing_value(field)) {
    if (options_.missing == mrmr::MissingValues::error) {
      const std::string what = field.empty() ? std::string(": the value is empty")
                                             : ": the value " + quoted(field) + " is missing";
      return fail(line_number, column_text(layout_, column) + what);
    }
    if (slot < 0) return true;  // outside the block: checked only
    // Counted only for columns in the block, as the return above leaves before this for those
    // outside it.
    ++columns_.missing_values;
    columns_.flags[static_cast<std::size_t>(slot)] |= kHasMissing;
    // Made 0, or in a feature left out, a missing value in the bits is a 0.
    if (held_[static_cast<std::size_t>(slot)] != nullptr ||
        options_.missing == mrmr::MissingValues::level) {
      // Under MissingValues::level a missing value has to stay apart from 0, which a bit cannot
      // do, so the first one makes the row's cells.
      held_cells(slot, sample)[sample] = kMissingCell;
    }
    return true;
  }
  double number = 0;
  bool integer = false;
  if (parse_number(field, number, integer)) {
    if (slot < 0) return true;
    // Set by the spelling: 1.0 marks the column as real although its value is 1.
    if (!integer) columns_.flags[static_cast<std::size_t>(slot)] |= kHasReal;
    // Spellings such as 1.0, +1 or 0e0 get past binary_value and still fit in a bit, so they do
    // not force the row into cells. If the row already has cells, they go there.
    if ((number == 0 || number == 1) && held_[static_cast<std::size_t>(slot)] == nullptr) {
      const int shift = static_cast<int>(kBitsPerWord - 1 - sample % kBitsPerWord);
      words_[static_cast<std::size_t>(slot)] |= static_cast<uint64_t>(number == 1) << shift;
      return true;
    }
    held_cells(slot, sample)[sample] = number_cell(number);
    return true;
  }
  // Stands before the test of the slot, so that a text in a measured column is refused even when
  // the column is outside the block.
  if (layout_.numbers_only[static_cast<std::size_t>(column)] != 0) {
    return fail(line_number, column_text(layout_, column) + ": " + quoted(field) +
                                 " is not a number, and the column is to be measured");
  }
  if (slot < 0) return true;
  columns_.flags[static_cast<std::size_t>(slot)] |= kHasText;
  // Ids count up within this part and column, with no real limit here. They mean something only
  // together with the texts kept in columns_.
  const int32_t id = columns_.texts[slot].id(field, INT32_MAX);
  // The tag tells a text's id from the cell of a number.
  held_cells(slot, sample)[sample] = kTextCell | static_cast<uint32_t>(id);
  return true;
}

// A label text that is a number but not a whole one, when every label is a
// number; else empty.
std::string continuous_label(const std::vector<const LabelTexts*>& parts) {
  // The first text with a fraction is kept, but one text that is no number clears the matter: 1.5
  // and 2 give "1.5", while 1.5 and high give nothing. 1.0 is whole, so it is fine as a class.
  std::string fractional;
  for (const LabelTexts* part : parts) {
    for (const std::string& text : part->texts()) {
      double value = 0;
      bool integer = false;
      if (!parse_number(text, value, integer)) return {};
      if (fractional.empty() && value != std::floor(value)) fractional = text;
    }
  }
  return fractional;
}

}  // namespace

struct DelimitedText::State {
  std::string path;
  mrmr::CsvOptions options;
  int32_t threads = 1;
  ProgressTicker* ticker = nullptr;
  InputStream input;  // a regular file, or the pipe of any other input
  int64_t size = 0;
  // Filled when the input has no size to begin with. Both passes then read this text, and it must
  // stay unchanged as long as `whole` is in use.
  std::string held;  // the text of a file that cannot be read twice
  LineSource whole;
  Outline outline;
  Layout layout;
  // Points into the readers below. They are held by unique_ptr, so adding more of them does not
  // move the tables, but clearing them leaves these pointers dead.
  std::vector<const LabelTexts*> texts;  // of the parts of the last fill
  std::vector<std::unique_ptr<PartReader>> readers;
  // The readers keep references to this object, so it is replaced only after they are cleared.
  std::unique_ptr<ColumnCells> cells;  // of the last fill
};

// The ticker is kept by address and has to outlive this object; the path and the options are
// copied. No file is touched before open.
DelimitedText::DelimitedText(const std::string& path, const mrmr::CsvOptions& options,
                             int32_t threads, ProgressTicker& ticker)
    : state_(std::make_unique<State>()) {
  state_->path = path;
  state_->options = options;
  state_->threads = threads;
  state_->ticker = &ticker;
}

// Defined here because unique_ptr can delete a State only where the struct is complete.
DelimitedText::~DelimitedText() = default;

std::string DelimitedText::open(int64_t& samples, int64_t& features) {
  State& st = *state_;
  const std::string& path = st.path;
  const mrmr::CsvOptions& options = st.options;
  // 0 stands for no choice; the separator is then detected from the header.
  if (options.separator != 0 && options.separator != ',' && options.separator != '\t' &&
      options.separator != ';' && options.separator != ' ') {
    return file_message(path, "the separator must be a comma, a tab, a semicolon or a space");
  }
  std::string error = st.input.open(path, options.stop);
  if (!error.empty()) return error;
  st.size = st.input.size();
  st.whole = LineSource{st.input.fd(), false, 0, -1, {}, options.stop};
  // A pipe can be read only once, and the work takes two passes, so its whole text is brought into
  // memory first.
  if (st.size < 0) {
    error = read_all(path, st.input.fd(), st.held, kLongestTextRow, options.stop);
    // Read to its end, the text is whole unless the stream says otherwise.
    if (error.empty()) error = st.input.ended();
    if (!error.empty()) return error;
    st.whole = LineSource{-1, false, 0, -1, st.held};
    // From here on the size is that of the held text, so fill can use it as the end of the last
    // part for both kinds of input.
    st.size = static_cast<int64_t>(st.held.size());
  }
  error = outline_file(path, st.whole, st.outline);
  if (!error.empty()) return error;

  Layout& layout = st.layout;
  std::string_view header = st.outline.header;
  // Left in place, the mark would become part of the first column's name, and that column could
  // not be found by name.
  if (header.starts_with("\xEF\xBB\xBF")) header.remove_prefix(3);  // a byte order mark
  const char separator = options.separator != 0 ? options.separator : detect_separator(header);
  // A space as the separator means runs of blanks: two spaces in a row do not make an empty field.
  layout.split = Splitting{separator, separator == ' '};
  const char* p = header.data();
  const char* const end = p + header.size();
  if (layout.split.blanks) {
    while (p < end && is_blank(*p)) ++p;
  }
  std::string scratch;
  std::string_view field;
  bool more = true;
  while (more) {
    if (split_field(p, end, layout.split, scratch, field, more) != FieldResult::ok) {
      return line_message(
          path, st.outline.header_line,
          "column " + std::to_string(layout.names.size() + 1) +
              " of the header row: a quoted name is not closed, or text follows its closing quote");
    }
    // The name has to be copied, since the field may be a view of scratch, which the next quoted
    // name overwrites.
    layout.names.emplace_back(field);
  }
  error = plan_columns(path, options, layout);
  if (!error.empty()) return error;
  const auto m = static_cast<int64_t>(layout.columns_of_features.size());
  if (m > kMaxCount) return count_outside_message(path, "feature count", m);
  // The two counts are set only when all went well; after an error the caller's values are
  // untouched.
  samples = st.outline.samples;
  features = m;
  return {};
}

std::string DelimitedText::fill(FeatureMatrix& rows, int64_t first, int64_t feature_total) {
  State& st = *state_;
  (void)feature_total;  // every feature column
  const Outline& outline = st.outline;
  const Layout& layout = st.layout;
  // Holds the parts' own label ids until code_labels translates them. The parts write to it
  // directly, each at its own samples.
  labels_.resize(static_cast<std::size_t>(outline.samples));
  // With first 100 and a block of 50 rows, feature 120 gets row 20 and feature 10 gets kOutside.
  // The label and the columns not asked for keep kNotKept.
  std::vector<int32_t> slots(layout.names.size(), kNotKept);
  for (std::size_t f = 0; f < layout.columns_of_features.size(); ++f) {
    const auto feature = static_cast<int64_t>(f);
    slots[static_cast<std::size_t>(layout.columns_of_features[f])] =
        feature >= first && feature < first + rows.feature_count
            ? static_cast<int32_t>(feature - first)
            : kOutside;
  }
  // Parts of whole pieces, as many as the threads, the word buffers and the
  // file's size allow.
  const auto pieces = static_cast<int64_t>(outline.pieces.size());
  // The least of four limits, and at least one. Eight threads on 40 MiB with a million features
  // give 2 parts: the text would allow 10, but the word buffers take 8 MB for each part. A file
  // under 4 MiB is read as one part.
  const int64_t parts = std::max<int64_t>(
      1, std::min<int64_t>({st.threads, pieces, st.size / kLeastPartBytes,
                            kWordBufferBudget / (8 * std::max<int64_t>(1, rows.feature_count))}));
  // The old readers go first, as they refer to the cells that are replaced below.
  st.readers.clear();
  st.texts.clear();
  st.cells = std::make_unique<ColumnCells>(rows.feature_count, outline.samples);
  for (int64_t p = 0; p < parts; ++p) {
    st.readers.push_back(std::make_unique<PartReader>(st.path, st.options, layout, slots, rows,
                                                      *st.cells, labels_.data()));
    st.texts.push_back(&st.readers.back()->labels());
  }
  std::atomic<int64_t> bytes_done{0};
  run_parts(parts, [&](int64_t part) {
    // Shares out whole pieces as evenly as they go: ten pieces in four parts are cut at 0, 2, 5, 7
    // and 10. A part's end is the next one's start, so no piece is lost or read twice.
    const int64_t first_piece = pieces * part / parts;
    const int64_t end_piece = pieces * (part + 1) / parts;
    const PieceStart& start = outline.pieces[static_cast<std::size_t>(first_piece)];
    // A part ends where the next one's first row begins, so blank lines between the two belong to
    // the earlier part.
    const int64_t end_offset =
        end_piece < pieces ? outline.pieces[static_cast<std::size_t>(end_piece)].offset : st.size;
    const LineSource source =
        st.whole.fd >= 0
            ? LineSource{st.input.fd(), true, start.offset, end_offset, {}, st.options.stop}
                         : LineSource{-1, false, 0, -1,
                                      st.whole.memory.substr(
                                          static_cast<std::size_t>(start.offset),
                                          static_cast<std::size_t>(end_offset - start.offset))};
    // The line number comes from the first pass, so messages name lines of the whole file and not
    // of the part. Only part 0 gets the ticker, but the total it shows sums the bytes of all
    // parts.
    st.readers[static_cast<std::size_t>(part)]->read(
        source, start.line, first_piece * kPieceSamples,
        std::min(end_piece * kPieceSamples, outline.samples), bytes_done,
        part == 0 ? st.ticker : nullptr);
  });
  // Gone through in file order after all parts have ended, so when several fail, the problem
  // nearest the top of the file is reported, whichever thread met its own first.
  for (const auto& reader : st.readers) {
    if (reader->out_of_memory()) throw std::bad_alloc();
    if (!reader->error().empty()) return reader->error();
  }
  // The padding words of every row.
  const int64_t used = words_for_bits(outline.samples);
  // The parts store only words that hold samples, so the rest of each row has to be cleared here.
  for (int64_t r = 0; r < rows.feature_count; ++r) {
    std::fill(rows.row(r) + used, rows.row(r) + rows.words_per_row, uint64_t{0});
  }
  return {};
}

std::string DelimitedText::code_labels(int16_t* labels, std::vector<int64_t>& classes) {
  State& st = *state_;
  std::vector<std::vector<int16_t>> codes;
  // Each part may be within the limit while their labels together are not, so the count is tested
  // again after they are merged. codes[p] maps the ids of part p to codes that hold for the whole
  // file.
  const int64_t distinct = code_label_texts(st.texts, classes, codes);
  if (distinct > mrmr::kMaxClasses) return too_many_labels_message(st.path, distinct);
  const std::string continuous = continuous_label(st.texts);
  if (!continuous.empty()) {
    return file_message(st.path, column_text(st.layout, st.layout.label_column) + ": label " +
                                     quoted(continuous) +
                                     " is not a whole number: the label column looks "
                                     "continuous, and a ranking needs class labels");
  }
  for (std::size_t p = 0; p < st.readers.size(); ++p) {
    // The table to use depends on the part that read the sample. If part 0 met b before a, its a
    // has id 1, while in a part that met a first it has id 0; codes turns both into the same code.
    for (int64_t s = st.readers[p]->first_sample(); s < st.readers[p]->end_sample(); ++s) {
      const int16_t id = labels_[static_cast<std::size_t>(s)];
      labels[s] = id < 0 ? int16_t{-1} : codes[p][static_cast<std::size_t>(id)];
    }
  }
  return {};
}

// Moves the names out, so it can be called once, and only after the steps whose messages name
// feature columns. The label's name is not moved, and finish still reports it.
std::vector<std::string> DelimitedText::take_feature_names() {
  Layout& layout = state_->layout;
  std::vector<std::string> names;
  names.reserve(layout.columns_of_features.size());
  for (int64_t column : layout.columns_of_features) {
    names.push_back(std::move(layout.names[static_cast<std::size_t>(column)]));
  }
  return names;
}

std::string DelimitedText::finish(Dataset& read, std::vector<std::string>& names, Dataset& made,
                                  bool& rebuilt, mrmr::ReadReport& report) {
  State& st = *state_;
  report.label_column = st.layout.label_column + 1;
  report.label_name = st.layout.names[static_cast<std::size_t>(st.layout.label_column)];
  // Gathered in the order of the parts, which is the order of their samples. They are pointers
  // into the readers of the last fill, so no other fill may come in between.
  std::vector<const PartColumns*> parts;
  for (const auto& reader : st.readers) parts.push_back(&reader->columns());
  return finish_columns(st.path, read, parts, *st.cells, st.layout.plans, st.options, st.threads,
                        names, made, rebuilt, report);
}

Status read_delimited_text(const std::string& path, const mrmr::CsvOptions& options,
                           int32_t threads, ReadResult& out, mrmr::ReadReport& report,
                           const mrmr::ReadProgress& progress) {
  try {
    // Starts with a total of 0, as the size is known only once open has run.
    ProgressTicker ticker(progress, 0);
    DelimitedText text(path, options, threads, ticker);
    int64_t samples = 0;
    int64_t features = 0;
    std::string error = text.open(samples, features);
    if (!error.empty()) return bad_input_status(std::move(error));
    ticker.set_total(text.size());
    Dataset read;
    if (!allocate_dataset(read, samples, features)) return out_of_memory_status();
    // The block covers all features from 0 on, so no column is kOutside in this use.
    error = text.fill(read.features, 0, features);
    std::vector<int64_t> classes;
    if (error.empty()) error = text.code_labels(read.labels.get(), classes);
    if (!error.empty()) return bad_input_status(std::move(error));
    std::vector<std::string> names = text.take_feature_names();
    Dataset made;
    bool rebuilt = false;
    error = text.finish(read, names, made, rebuilt, report);
    if (!error.empty()) return bad_input_status(std::move(error));
    ticker.finish();
    // `out` is assigned only here, so a failed read leaves it as it was. When finish has rebuilt
    // the dataset, `made` is the result and the rows that were read are dropped.
    out = {rebuilt ? std::move(made) : std::move(read), std::move(classes), std::move(names)};
    return {};
  } catch (const std::bad_alloc&) {
    // Also takes in what fill throws again for a part that ran out of memory.
    return out_of_memory_status();
  }
}

// Is right only after open: the file's bytes, or the length of the held text for an input that
// came through a pipe.
int64_t DelimitedText::size() const { return state_->size; }

}  // namespace mrmr::detail
