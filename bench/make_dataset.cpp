// Writes a synthetic dataset in both file forms, deterministically for a seed.
//
//   make_dataset N M CLASSES SEED PREFIX [FORMS]
//
// FORMS is "both" (default), "text" or "packed". Writes PREFIX.txt (the
// one-file form), and PREFIX_labels.txt with PREFIX.bin (the two-file form).
// About one feature in eight follows the label (with noise), one in eight is
// a noisy copy of such a feature, a few are constant or exact duplicates,
// and the rest are noise of varied density.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
  int64_t samples = 0;
  int64_t features = 0;
  int64_t classes = 0;
  uint64_t seed = 0;
  std::string prefix;
  bool text = true;
  bool packed = true;
};

bool parse(int argc, char** argv, Options& o) {
  if (argc < 6 || argc > 7) return false;
  o.samples = std::atoll(argv[1]);
  o.features = std::atoll(argv[2]);
  o.classes = std::atoll(argv[3]);
  o.seed = std::strtoull(argv[4], nullptr, 10);
  o.prefix = argv[5];
  if (argc == 7) {
    const std::string forms = argv[6];
    o.text = forms == "both" || forms == "text";
    o.packed = forms == "both" || forms == "packed";
    if (!o.text && !o.packed) return false;
  }
  return o.samples >= 1 && o.features >= 1 && o.classes >= 1 && o.classes <= 1600;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::printf("usage: make_dataset N M CLASSES SEED PREFIX [both|text|packed]\n");
    return 2;
  }
  std::mt19937_64 random(o.seed);
  std::vector<int16_t> labels(static_cast<std::size_t>(o.samples));
  for (auto& label : labels) {
    label = static_cast<int16_t>(static_cast<int64_t>(random() % static_cast<uint64_t>(o.classes)) - 3);
  }
  const auto n = static_cast<std::size_t>(o.samples);
  std::vector<uint8_t> row(n), source(n);
  std::vector<std::vector<uint8_t>> informative;

  FILE* text = nullptr;
  FILE* packed = nullptr;
  FILE* text_labels = nullptr;
  if (o.text) text = std::fopen((o.prefix + ".txt").c_str(), "wb");
  if (o.packed) {
    packed = std::fopen((o.prefix + ".bin").c_str(), "wb");
    text_labels = std::fopen((o.prefix + "_labels.txt").c_str(), "wb");
  }
  if ((o.text && !text) || (o.packed && (!packed || !text_labels))) {
    std::printf("cannot write %s*\n", o.prefix.c_str());
    return 1;
  }
  for (FILE* out : {text, text_labels}) {
    if (!out) continue;
    std::fprintf(out, "%lld %lld\n", static_cast<long long>(o.samples),
                 static_cast<long long>(o.features));
    for (std::size_t s = 0; s < n; ++s) std::fprintf(out, s + 1 < n ? "%d " : "%d\n", labels[s]);
  }

  std::vector<char> line(2 * n + 1);
  unsigned accumulator = 0;
  int bits = 0;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int64_t f = 0; f < o.features; ++f) {
    const uint64_t kind = random() % 16;
    if (kind < 2) {  // follows the label, with 10 to 30 percent noise
      const double noise = 0.1 + 0.2 * unit(random);
      const auto cut = static_cast<int64_t>(random() % static_cast<uint64_t>(o.classes));
      for (std::size_t s = 0; s < n; ++s) {
        const bool value = labels[s] + 3 <= cut;
        row[s] = static_cast<uint8_t>(unit(random) < noise ? !value : value);
      }
      if (informative.size() < 64) informative.push_back(row);
    } else if (kind < 4 && !informative.empty()) {  // a noisy copy of one of those
      const auto& of = informative[random() % informative.size()];
      for (std::size_t s = 0; s < n; ++s) {
        row[s] = static_cast<uint8_t>(unit(random) < 0.05 ? !of[s] : of[s]);
      }
    } else if (kind == 4) {  // constant, or an exact duplicate
      if (!informative.empty() && random() % 2 == 0) {
        row = informative[random() % informative.size()];
      } else {
        std::fill(row.begin(), row.end(), static_cast<uint8_t>(random() % 2));
      }
    } else {  // noise with a density between 1 and 50 percent
      const double density = 0.01 + 0.49 * unit(random);
      for (std::size_t s = 0; s < n; ++s) row[s] = static_cast<uint8_t>(unit(random) < density);
    }
    if (text) {
      for (std::size_t s = 0; s < n; ++s) {
        line[2 * s] = static_cast<char>('0' + row[s]);
        line[2 * s + 1] = s + 1 < n ? ' ' : '\n';
      }
      std::fwrite(line.data(), 1, 2 * n, text);
    }
    if (packed) {
      for (std::size_t s = 0; s < n; ++s) {
        accumulator = (accumulator << 1) | row[s];
        if (++bits == 8) {
          std::fputc(static_cast<int>(accumulator & 0xff), packed);
          accumulator = 0;
          bits = 0;
        }
      }
    }
  }
  if (packed && bits > 0) std::fputc(static_cast<int>((accumulator << (8 - bits)) & 0xff), packed);
  for (FILE* out : {text, packed, text_labels}) {
    if (out && std::fclose(out) != 0) {
      std::printf("cannot write %s*\n", o.prefix.c_str());
      return 1;
    }
  }
  return 0;
}
