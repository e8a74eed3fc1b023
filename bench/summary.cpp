/*
 * Turns the counters left by the benchmark runs into a console table and a CSV file. Both writers
 * pass each row through Work, which looks the counters up with Figures, converts them to the row's
 * measure and holds the ratio against the target, so the two outputs agree on the verdict. A
 * counter is found by the contender's name plus a suffix, which must match the names set in
 * turns.cpp. A missing figure travels as an empty optional and ends as "-" on the console and as
 * an empty field in the CSV.
 */
#include "summary.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

using Value = std::optional<double>;

// A row with its figures worked out.
struct Line {
  const Row* row;
  Value addon, fresh, yardstick;  // seconds per image, or images per second
  Value faultsAddon, faultsFresh, faultsYardstick;
  Value cpuAddon, cpuYardstick;  // processor seconds per image
  Value cpuRatio;
  Value ratio;   // add-on / yardstick, on the row's basis
  Value budget;  // the share of the target the ratio uses: 1 is on the target
  std::string verdict;
};

// A row's counters, as values of its measure.
class Figures {
 public:
  Figures(const CollectingReporter& results, const Row& row) : results_(results), row_(row) {}

  // Zero or negative seconds count as missing, which also keeps the division below from running
  // into zero. For a throughput row 0.004 s per image becomes 250 images per second.
  Value Of(const std::string& contender) const {
    const Value seconds = Find(contender, ".s");
    if (!seconds || *seconds <= 0) return std::nullopt;
    return row_.measure == Measure::ImagesPerSecond ? 1.0 / *seconds : *seconds;
  }
  // Zero faults is a real result, so unlike the times and ratios it is passed on as it is.
  Value FaultsOf(const std::string& contender) const { return Find(contender, ".faults"); }
  Value ProcessorOf(const std::string& contender) const { return Find(contender, ".cpu"); }
  // Processor time per image goes the same way for every measure.
  Value ProcessorRatio() const {
    const Value ratio = Find(row_.addon, ".cpuratio");
    // Turns reports 0 when no round gave a usable yardstick, so 0 means "no ratio" here, not an
    // infinitely fast add-on.
    if (!ratio || *ratio <= 0) return std::nullopt;
    return ratio;
  }
  // The counter is a ratio of seconds per image; throughput goes the other way.
  Value Ratio() const {
    const Value ratio = Find(row_.addon, ".ratio");
    if (!ratio || *ratio <= 0) return std::nullopt;
    // An add-on that takes 1.25 times the yardstick's seconds has 1 / 1.25 = 0.80 of its
    // throughput.
    return row_.measure == Measure::ImagesPerSecond ? 1.0 / *ratio : *ratio;
  }

 private:
  Value Find(const std::string& contender, const char* counter) const {
    // An empty name marks a contender the case does not have; without this check the lookup would
    // ask for a bare suffix such as ".s".
    if (contender.empty()) return std::nullopt;
    return results_.Counter(row_.benchmark, contender + counter);
  }
  // Both references are borrowed: the reporter and the row must outlive this object.
  const CollectingReporter& results_;
  const Row& row_;
};

Line Work(const Row& row, const CollectingReporter& results) {
  const Figures figures(results, row);
  // The values follow the declaration order of Line. Nearly all have the same type, so a swapped
  // pair would still compile and land in the wrong column. The ratio that gets judged is the
  // processor one when the row's basis says so.
  Line line{&row,
            figures.Of(row.addon),
            figures.Of(row.fresh),
            figures.Of(row.yardstick),
            figures.FaultsOf(row.addon),
            figures.FaultsOf(row.fresh),
            figures.FaultsOf(row.yardstick),
            figures.ProcessorOf(row.addon),
            figures.ProcessorOf(row.yardstick),
            figures.ProcessorRatio(),
            row.basis == Basis::Processor ? figures.ProcessorRatio() : figures.Ratio(),
            std::nullopt,
            ""};
  const Target& target = row.target;
  // Without a target the verdict and the budget stay empty, while the ratio is still reported.
  if (target.bound == Target::Bound::None) return line;
  if (!line.ratio) {
    line.verdict = "no data";
    return line;
  }
  // Both ratio sources reject values that are not positive, so the division is defined. At most
  // 1.20 with a ratio of 0.90 uses 0.75 of the target; at least 0.95 with a ratio of 0.76 uses
  // 1.25 and misses it.
  line.budget = target.bound == Target::Bound::AtMost ? *line.ratio / target.ratio
                                                      : target.ratio / *line.ratio;
  // Compares unrounded figures: a ratio of 0.949 against at least 0.95 is MISSED although the
  // table prints it as 0.95.
  line.verdict = *line.budget <= 1.0 ? "met" : "MISSED";
  return line;
}

// The pattern must take exactly one double; text beyond 63 characters is cut off.
std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

std::string ShowValue(Measure measure, const Value& value) {
  if (!value) return "-";
  if (measure == Measure::ImagesPerSecond) return Format("%.0f img/s", *value);
  // Precision drops as the time grows: 0.0042 s gives "4.200 ms", 0.25 s "250.0 ms" and 1.5 s
  // "1500 ms".
  const double ms = *value * 1e3;
  return Format(ms < 10 ? "%.3f ms" : ms < 1000 ? "%.1f ms" : "%.0f ms", ms);
}

std::string ShowFaults(const Value& value) {
  // 3.42 faults print as "3.4", 128.6 as "129".
  return value ? Format(*value < 10 ? "%.1f" : "%.0f", *value) : "-";
}

// Processor figures stay in seconds per image even on a throughput row, so the measure is fixed
// here instead of taken from the row.
std::string ShowTime(const Value& seconds) { return ShowValue(Measure::TimePerImage, seconds); }

std::string ShowRatio(const Value& ratio) { return ratio ? Format("%.2f", *ratio) : "-"; }

std::string ShowTarget(const Target& target, Basis basis = Basis::Wall) {
  const char* on = basis == Basis::Processor ? " cpu" : "";
  switch (target.bound) {
    case Target::Bound::AtMost:
      return Format("<= %.2f", target.ratio) + on;
    case Target::Bound::AtLeast:
      return Format(">= %.2f", target.ratio) + on;
    case Target::Bound::None:
      break;
  }
  return "-";
}

// The wall ratio (or throughput ratio) of a row, whatever its target holds.
Value WallRatio(const Row& row, const CollectingReporter& results) {
  return Figures(results, row).Ratio();
}

// Six significant digits keep small times usable: 0.00123456789 s becomes 0.00123457. A missing
// value gives an empty field, so that it cannot be read as a zero.
std::string CsvNumber(const Value& value) { return value ? Format("%.6g", *value) : ""; }

// Names the unit of the addon, inprocess_fresh and yardstick columns; the cpu columns hold seconds
// whatever this says.
const char* MeasureName(Measure measure) {
  return measure == Measure::ImagesPerSecond ? "images_per_second" : "seconds_per_image";
}

}  // namespace

void PrintSummary(const std::vector<Row>& rows, const CollectingReporter& results, std::FILE* out) {
  std::fprintf(
      out,
      "\nSummary: medians over rounds that take turns. add-on: through the stand-in "
      "host; fresh: in-process librsvg into a new\nsurface; warm/yard: in-process into "
      "the host's warm buffer, or memcpy for the conversion. ratio: median of the\n"
      "per-round add-on / warm/yard (for img/s rows, of add-on / in-process throughput). "
      "faults: minor page faults\nof this process per image. cpu: processor time per image of this "
      "process, its reaped children and\nits live children (the workers), from getrusage and "
      "/proc/<pid>/schedstat; cpu ratio: median of the per-round\nratios to the yardstick. A "
      "target marked cpu holds the cpu ratio, the others the wall ratio.\n\n");
  // A first pass over the labels finds the width of the first column, which the heading and the
  // rows share.
  int width = 0;
  for (const Row& row : rows) width = std::max(width, static_cast<int>(row.label.size()));
  // The column widths here must match those of the row format below. The empty heading stands over
  // the verdict.
  std::fprintf(out, "%-*s %12s %12s %12s %7s %10s %10s %6s %12s %7s  %s\n", width, "case", "add-on",
               "fresh", "warm/yard", "ratio", "cpu add-on", "cpu yard", "cpu r.", "target", "",
               "faults add-on/fresh/warm");
  for (const Row& row : rows) {
    const Line line = Work(row, results);
    // The ratio column shows the wall ratio even when the verdict comes from the processor ratio,
    // which has its own column. The temporary strings behind the c_str() calls live until the
    // whole call has ended.
    std::fprintf(out, "%-*s %12s %12s %12s %7s %10s %10s %6s %12s %7s  %s / %s / %s\n", width,
                 row.label.c_str(), ShowValue(row.measure, line.addon).c_str(),
                 ShowValue(row.measure, line.fresh).c_str(),
                 ShowValue(row.measure, line.yardstick).c_str(),
                 ShowRatio(WallRatio(row, results)).c_str(), ShowTime(line.cpuAddon).c_str(),
                 ShowTime(line.cpuYardstick).c_str(), ShowRatio(line.cpuRatio).c_str(),
                 ShowTarget(row.target, row.basis).c_str(), line.verdict.c_str(),
                 ShowFaults(line.faultsAddon).c_str(), ShowFaults(line.faultsFresh).c_str(),
                 ShowFaults(line.faultsYardstick).c_str());
  }
}

void WriteCsv(const std::vector<Row>& rows, const CollectingReporter& results,
              const std::string& path) {
  // Opening truncates a file that is already there, so earlier results at this path are lost.
  std::ofstream out(path);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << "case,measure,addon,inprocess_fresh,yardstick,ratio,target,verdict,budget,"
         "faults_addon,faults_fresh,faults_yardstick,cpu_addon,cpu_yardstick,cpu_ratio,"
         "wall_ratio,target_basis\n";
  for (const Row& row : rows) {
    const Line line = Work(row, results);
    // ShowTarget would give "-" for a row without a target; the CSV wants an empty field instead.
    const std::string target =
        row.target.bound == Target::Bound::None ? "" : ShowTarget(row.target, row.basis);
    // The fields must keep the order of the header written above. Labels are quoted but not
    // escaped, so they must not contain a double quote. The ratio field follows the row's basis
    // while wall_ratio does not, so the two differ only on processor rows.
    out << '"' << row.label << "\"," << MeasureName(row.measure) << ',' << CsvNumber(line.addon)
        << ',' << CsvNumber(line.fresh) << ',' << CsvNumber(line.yardstick) << ','
        << CsvNumber(line.ratio) << ",\"" << target << "\"," << line.verdict << ','
        << CsvNumber(line.budget) << ',' << CsvNumber(line.faultsAddon) << ','
        << CsvNumber(line.faultsFresh) << ',' << CsvNumber(line.faultsYardstick) << ','
        << CsvNumber(line.cpuAddon) << ',' << CsvNumber(line.cpuYardstick) << ','
        << CsvNumber(line.cpuRatio) << ',' << CsvNumber(WallRatio(row, results)) << ','
        << (row.basis == Basis::Processor ? "processor" : "wall") << '\n';
  }
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace bench
