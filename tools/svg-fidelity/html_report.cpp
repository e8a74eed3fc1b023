/*
 * Writes the results of a corpus run as one HTML page, index.html, with its style and script
 * inlined. writeHtmlReport works out the link from the page to the corpus, and Page does the rest:
 * its constructor groups the checks by sub-folder and sorts them, then write() emits the sections
 * from top to bottom. The page links to the svg files in the corpus and to pictures under a
 * "pictures" folder beside it, which it expects to be there already. Text from outside is escaped
 * for markup, and paths are percent-encoded as well.
 */
#include "html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "markup_text.h"
#include "tally.h"

namespace fidelity {

namespace fs = std::filesystem;

namespace {

// The class names are those that Page writes, so rename them in both places. The rules .doc.known,
// .doc.fail and .doc.refused override the left border of .doc whatever their order, because two
// classes outweigh one.
const char* const kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 0 24px 48px; color: #222; background: #fafafa; }
h1 { font-size: 22px; margin: 20px 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; }
p.facts { color: #555; margin: 4px 0; }
table { border-collapse: collapse; background: #fff; }
th, td { padding: 3px 10px; border-bottom: 1px solid #e4e4e4; text-align: right; }
th:first-child, td:first-child { text-align: left; }
tr.total td { font-weight: 600; border-top: 2px solid #bbb; }
a { color: #0b5cad; text-decoration: none; }
a:hover { text-decoration: underline; }
nav.filter { position: sticky; top: 0; background: #fafafa; padding: 8px 0; z-index: 2; border-bottom: 1px solid #ddd; }
nav.filter button { font: inherit; margin-right: 4px; padding: 2px 10px; border: 1px solid #bbb; border-radius: 12px;
  background: #fff; cursor: pointer; }
nav.filter button.on { background: #0b5cad; border-color: #0b5cad; color: #fff; }
.bar { width: 120px; height: 8px; background: #e55; border-radius: 4px; overflow: hidden; display: inline-block; }
.bar span { display: block; height: 100%; background: #3a3; }
section { margin-top: 22px; }
section h3 { font-size: 16px; margin: 0 0 6px; }
section h3 .count { font-weight: normal; color: #555; margin-left: 8px; }
section h3 a.up { font-weight: normal; font-size: 12px; margin-left: 8px; }
table.folders { width: 100%; }
.docs { display: flex; flex-wrap: wrap; }
.doc.known { border-left-color: #d90; }
.cause { font-size: 12px; color: #8a5a00; max-width: 400px; overflow-wrap: anywhere; margin-bottom: 4px; }
h4 { font-size: 14px; margin: 8px 0 6px; color: #8a5a00; }
.doc { display: inline-block; vertical-align: top; background: #fff; border: 1px solid #ddd; border-left: 4px solid #3a3;
  border-radius: 4px; margin: 0 8px 8px 0; padding: 6px; }
.doc.fail { border-left-color: #e55; }
.doc.refused { border-left-color: #a3a; }
.doc .info { font-size: 12px; margin-bottom: 4px; max-width: 400px; overflow-wrap: anywhere; }
.doc .info .score { color: #555; margin-left: 6px; }
figure { display: inline-block; margin: 0 4px 0 0; text-align: center; }
figure img { width: 120px; height: auto; display: block; cursor: zoom-in;
  background: repeating-conic-gradient(#e8e8e8 0% 25%, #fff 0% 50%) 0 0 / 12px 12px; }
.doc.zoom figure img { width: 300px; cursor: zoom-out; }
figcaption { font-size: 11px; color: #777; }
.reason { display: inline-block; width: 244px; font-size: 12px; color: #a3a; vertical-align: top; overflow-wrap: anywhere; }
details { margin-top: 4px; }
summary { cursor: pointer; color: #555; margin-bottom: 6px; }
)css";

// A filter button hides every element whose data-category differs from its own; the empty category
// of the "all" button shows everything. The buttons carry the attribute too and are left out of
// the search, or they would hide each other. A click on a picture enlarges all pictures of its
// document.
const char* const kScript = R"js(
document.querySelectorAll('nav.filter button').forEach(function (button) {
  button.addEventListener('click', function () {
    var category = button.dataset.category;
    document.querySelectorAll('nav.filter button').forEach(function (b) { b.classList.toggle('on', b === button); });
    document.querySelectorAll('[data-category]:not(button)').forEach(function (element) {
      element.style.display = !category || element.dataset.category === category ? '' : 'none';
    });
  });
});
document.addEventListener('click', function (event) {
  if (event.target.tagName !== 'IMG') return;
  event.preventDefault();
  event.target.closest('.doc').classList.toggle('zoom');
});
)js";

// A relative path as a URL: names in the corpus hold '#', '=' and the like.
std::string url(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Unsigned, so that bytes above 127 are valid for isalnum and give a table index from 0 to 15.
  // '#' is 35, which splits into 2 and 3 and becomes %23.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

// Makes the id of a sub-folder's section: "filters/feTile" becomes "f-filters-feTile". The folder
// table's links and the sections both call this, so they agree.
std::string anchor(const std::string& subFolder) {
  std::string id = "f-";
  for (char c : subFolder) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  return id;
}

// Takes a share from 0 to 1, not a percentage: 0.125 becomes "12.5 %".
std::string percent(double fraction, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f %%", decimals, 100.0 * fraction);
  return text;
}

std::string duration(double seconds) {
  char text[32];
  // Fractions of a second are cut off, not rounded: 125.9 becomes "2m 05s".
  std::snprintf(text, sizeof text, "%dm %02ds", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  return text;
}

// An empty whole gives 0 instead of a division by zero; a document that was not compared has 0
// pixels.
double fraction(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The add-on proposes a size of another shape than the reference picture's:
// a hint that the two read the document's size differently. (A smaller
// size of the same shape is normal: the add-on never enlarges.)
bool otherShape(const DocumentCheck& check) {
  // Without a proposal there is nothing to compare, and the height is a divisor below.
  if (check.proposedWidth == 0 || check.proposedHeight == 0) return false;
  const double proposed = static_cast<double>(check.proposedWidth) / check.proposedHeight;
  const double reference = static_cast<double>(check.document.width) / check.document.height;
  // For a 200 x 100 reference, a proposal of 100 x 51 is off by just under 2 % and is let through,
  // while 100 x 52 is off by nearly 4 % and is reported.
  return std::abs(proposed / reference - 1) > 0.02;
}

// Worst first: refused, then by the share of differing pixels.
bool worseFirst(const DocumentCheck* a, const DocumentCheck* b) {
  if (a->compared() != b->compared()) return !a->compared();
  const double fa = fraction(a->differing, a->pixels), fb = fraction(b->differing, b->pixels);
  // Equal shares, which include any two refused documents, fall through to the path, so the order
  // is the same from run to run.
  if (fa != fb) return fa > fb;
  return a->document.svg < b->document.svg;
}

// Holds references to the stream, checks and facts, and pointers into checks, so all of them must
// outlive the page and checks must not be resized meanwhile. The constructor settles every order;
// write() only emits, and is meant to be called once.
class Page {
 public:
  Page(std::ostream& out, const std::vector<DocumentCheck>& checks, const ReportFacts& facts,
       const std::string& corpusLink)
      : out_(out), checks_(checks), facts_(facts), corpusLink_(corpusLink) {
    // Pointers rather than copies: writeDocument later derives a document's id from its address in
    // checks.
    for (std::size_t i = 0; i < checks.size(); ++i) folders_[checks[i].document.subFolder()].push_back(&checks[i]);
    for (auto& [name, members] : folders_) std::sort(members.begin(), members.end(), worseFirst);
    // The map yields names alphabetically, and the stable sort below keeps that order between
    // sub-folders that tie.
    for (const auto& [name, members] : folders_) order_.push_back(tallyOf(name, members));
    // Most failures without a known cause first, then most failing share.
    std::stable_sort(order_.begin(), order_.end(), [this](const Tally& a, const Tally& b) {
      // knownFailures looks in folders_, which therefore has to be filled before this sort. A
      // sub-folder with 5 failures, 3 of them with a known cause, ranks as 2.
      const std::size_t unexplainedA = a.failed() - knownFailures(a.name), unexplainedB = b.failed() - knownFailures(b.name);
      if (unexplainedA != unexplainedB) return unexplainedA > unexplainedB;
      return fraction(a.passed, a.documents) < fraction(b.passed, b.documents);
    });
  }

  void write() {
    out_ << "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         << "<title>SVG decoder fidelity</title><style>" << kStyle << "</style></head>\n<body>\n";
    writeHeader();
    writeCategories();
    writeFilter();
    writeFolderTable();
    out_ << "<h2>Documents, by sub-folder: failures, then those with a known cause, then the passing</h2>\n";
    for (const auto& tally : order_) writeFolder(tally);
    // The script comes last because it looks up the buttons as soon as it runs, and they must
    // exist by then.
    out_ << "<script>" << kScript << "</script>\n</body></html>\n";
  }

 private:
  // The limits are printed from the rules themselves, but the checks are not judged again here:
  // facts_.rule has to be the rule they were made with, or the text describes another test.
  void writeHeader() {
    out_ << "<header id=\"top\"><h1>Fidelity of the SVG decoder against the resvg test suite</h1>\n"
         << "<p class=\"facts\">Each document goes through the add-on as the host would send it, decoded in "
         << "straight RGBA at the size of its reference picture. Both pictures are premultiplied; a pixel differs "
         << "when one of its channels differs by more than <b>" << facts_.rule.threshold
         << "</b>, and a document passes when at most <b>" << percent(facts_.rule.maxDiffering, 1)
         << "</b> of its pixels differ. The strict column counts with " << pictures::kStrictRule.threshold
         << " and " << percent(pictures::kStrictRule.maxDiffering, 1) << ". The references are resvg's own "
         << "renderings, not a ground truth.</p>\n"
         << "<p class=\"facts\">" << checks_.size() << " documents from <code>" << escapeMarkup(facts_.corpusDir)
         << "</code>, checked in " << duration(facts_.seconds) << " on " << facts_.jobs
         << (facts_.jobs == 1 ? " thread" : " threads") << ". Click a picture to enlarge its row.</p></header>\n";
  }

  // label is written as it is, so callers escape it first. rowClass is a whole attribute with its
  // leading space, or "".
  void writeTallyRow(const Tally& tally, const std::string& label, const char* rowClass) {
    out_ << "<tr" << rowClass << "><td>" << label << "</td><td>" << tally.documents << "</td><td>" << tally.passed
         << "</td><td>" << percent(fraction(tally.passed, tally.documents)) << "</td><td>" << tally.passedStrict
         << "</td><td>" << tally.refused << "</td></tr>\n";
  }

  void writeCategories() {
    out_ << "<table class=\"summary\"><tr><th>category</th><th>documents</th><th>pass</th><th></th>"
         << "<th>strict pass</th><th>refused</th></tr>\n";
    for (const auto& tally : tallyBy(checks_, [](const CorpusDocument& d) { return d.category(); })) {
      writeTallyRow(tally, escapeMarkup(tally.name), "");
    }
    // The total row is a tally over all checks, made in the same way as a sub-folder's, rather
    // than a sum of the rows above.
    std::vector<const DocumentCheck*> all;
    for (const auto& check : checks_) all.push_back(&check);
    writeTallyRow(tallyOf("all", all), "all", " class=\"total\"");
    out_ << "</table>\n";
  }

  // The button values must equal the data-category of the table rows and sections, since the
  // script compares them as text. Both are the first folder of the document's path.
  void writeFilter() {
    out_ << "<nav class=\"filter\">Show <button class=\"on\" data-category=\"\">all</button>";
    for (const auto& tally : tallyBy(checks_, [](const CorpusDocument& d) { return d.category(); })) {
      out_ << "<button data-category=\"" << escapeMarkup(tally.name) << "\">" << escapeMarkup(tally.name) << "</button>";
    }
    out_ << " <a href=\"#top\">top</a></nav>\n";
  }

  void writeFolderTable() {
    out_ << "<h2>Sub-folders, most failures without a known cause first</h2>\n<table class=\"folders\"><tr><th>sub-folder</th>"
         << "<th>pass</th><th></th><th>failed</th><th>known cause</th><th>strict pass</th></tr>\n";
    for (const auto& tally : order_) {
      // The bar's width is cut to a whole percent: 199 of 200 passing gives 99, so a full bar
      // means that none failed.
      out_ << "<tr data-category=\"" << escapeMarkup(category(tally.name)) << "\"><td><a href=\"#" << anchor(tally.name)
           << "\">" << escapeMarkup(tally.name) << "</a></td><td>" << tally.passed << " / " << tally.documents
           << "</td><td><span class=\"bar\"><span style=\"width:"
           << static_cast<int>(100 * fraction(tally.passed, tally.documents)) << "%\"></span></span></td><td>"
           << tally.failed() << "</td><td>" << knownFailures(tally.name) << "</td><td>" << tally.passedStrict
           << "</td></tr>\n";
    }
    out_ << "</table>\n";
  }

  // Splits the members into three groups: failures without a cause, failures with one, and passes.
  // The conditions exclude each other and cover every case, so each document appears exactly once.
  void writeFolder(const Tally& tally) {
    out_ << "<section id=\"" << anchor(tally.name) << "\" data-category=\"" << escapeMarkup(category(tally.name))
         << "\"><h3>" << escapeMarkup(tally.name) << "<span class=\"count\">" << tally.passed << " of " << tally.documents
         << " pass</span><a class=\"up\" href=\"#top\">top</a></h3>\n";
    // Already sorted worst first, and each group below keeps that order.
    const auto& members = folders_.at(tally.name);
    writeDocuments(members, [&](const DocumentCheck& c) { return !c.passes && causeOf(c).empty(); });
    if (const std::size_t known = knownFailures(tally.name)) {
      out_ << "<h4>" << known << " fail for a known cause</h4>\n";
      writeDocuments(members, [&](const DocumentCheck& c) { return !c.passes && !causeOf(c).empty(); });
    }
    if (tally.passed > 0) {
      // The passing documents start folded away when there are failures to look at, and open when
      // there are none.
      out_ << "<details" << (tally.failed() == 0 ? " open" : "") << "><summary>" << tally.passed
           << " passing</summary>\n";
      writeDocuments(members, [](const DocumentCheck& c) { return c.passes; });
      out_ << "</details>\n";
    }
    out_ << "</section>\n";
  }

  // Writes the members that the predicate accepts; when it accepts none, an empty container is
  // still written.
  template <typename Which>
  void writeDocuments(const std::vector<const DocumentCheck*>& members, Which which) {
    out_ << "<div class=\"docs\">";
    for (const DocumentCheck* check : members) {
      if (which(*check)) writeDocument(*check);
    }
    out_ << "</div>\n";
  }

  // A failure's known cause, or "" (also for a document that passes).
  std::string causeOf(const DocumentCheck& check) const {
    // Without a list of causes every failure counts as unexplained. Passing documents are never
    // looked up, so a cause listed for one has no effect on the page.
    return check.passes || facts_.causes == nullptr ? "" : facts_.causes->causeOf(check.document);
  }

  std::size_t knownFailures(const std::string& subFolder) const {
    std::size_t known = 0;
    // The comparison adds 1 or 0. at() throws for a name that is not a key of folders_, so pass
    // only names taken from there, as the tallies' are.
    for (const DocumentCheck* check : folders_.at(subFolder)) known += !causeOf(*check).empty();
    return known;
  }

  void writeDocument(const DocumentCheck& check) {
    const std::string cause = causeOf(check);
    // The order of the tests matters: a known cause wins over a refusal, so a refused document
    // with a cause is marked as known, and only one without is marked as refused.
    const std::string kind = check.passes           ? "doc"
                             : !cause.empty()       ? "doc known"
                             : check.compared()     ? "doc fail"
                                                    : "doc refused";
    // The position in checks_, so the third check gets "d-2" wherever sorting puts it. This holds
    // only for a reference to an element of checks_ itself; passing a copy would break the
    // subtraction.
    const std::string id = "d-" + std::to_string(&check - checks_.data());
    const std::string name = fs::path(check.document.svg).filename().string();
    out_ << "<div class=\"" << kind << "\" id=\"" << id << "\"><div class=\"info\"><a href=\"#" << id << "\">"
         << escapeMarkup(name) << "</a>";
    if (check.compared()) {
      out_ << "<span class=\"score\">" << percent(fraction(check.differing, check.pixels), 2) << " differ, strict "
           << percent(fraction(check.differingStrict, check.pixels), 2) << "</span>";
    }
    out_ << " <a href=\"" << url(corpusLink_ + "/" + check.document.svg) << "\">svg</a>";
    if (otherShape(check)) {
      out_ << "<span class=\"score\">proposed " << check.proposedWidth << "x" << check.proposedHeight << "</span>";
    }
    out_ << "</div>";
    if (!cause.empty()) out_ << "<div class=\"cause\">" << escapeMarkup(cause) << "</div>";
    // Shown for failures as well, as checkDocument tries to copy the reference whatever the
    // outcome.
    writeFigure(check, "reference");
    // The other two pictures are written only after a comparison, so a failure shows its reason in
    // their place.
    if (check.compared()) {
      writeFigure(check, "addon");
      writeFigure(check, "diff");
    } else {
      out_ << "<span class=\"reason\">" << escapeMarkup(check.failure) << "</span>";
    }
    out_ << "</div>\n";
  }

  // which serves as the caption's key and as part of the file name. Any value other than the three
  // below makes at() throw.
  void writeFigure(const DocumentCheck& check, const std::string& which) {
    static const std::map<std::string, std::string> kCaptions = {
        {"reference", "reference"}, {"addon", "add-on"}, {"diff", "difference"}};
    // The size keeps the layout still while the pictures load.
    out_ << "<figure><img loading=\"lazy\" alt=\"" << kCaptions.at(which) << "\" width=\"" << check.document.width
         << "\" height=\"" << check.document.height << "\" src=\""
         << url("pictures/" + picturePath(check.document, which)) << "\"><figcaption>" << kCaptions.at(which)
         << "</figcaption></figure>";
  }

  // With no '/' find answers npos and the whole name is kept: "filters/feTile" and "filters" both
  // give "filters".
  static std::string category(const std::string& subFolder) { return subFolder.substr(0, subFolder.find('/')); }

  std::ostream& out_;
  const std::vector<DocumentCheck>& checks_;
  const ReportFacts& facts_;
  const std::string corpusLink_;  // the corpus folder, relative to the page
  // Checks by sub-folder, worst first within each; the pointers lead into checks_.
  std::map<std::string, std::vector<const DocumentCheck*>> folders_;
  // One tally for each key of folders_, in the order in which table and sections show them.
  std::vector<Tally> order_;
};

}  // namespace

bool writeHtmlReport(const std::string& outDir, const std::vector<DocumentCheck>& checks, const ReportFacts& facts,
                     std::string& error) {
  std::error_code failed;
  // lexically_relative works on the text of the paths alone, so both are made absolute and
  // normalized first. From /a/out/report to /a/corpus the link is ../../corpus.
  const fs::path corpus = fs::absolute(facts.corpusDir, failed).lexically_normal();
  const fs::path out = fs::absolute(outDir, failed).lexically_normal();
  const std::string corpusLink = corpus.lexically_relative(out).string();
  // The stream does not create folders: outDir must exist, or the check below reports the failure.
  std::ofstream page(out / "index.html");
  Page(page, checks, facts, corpusLink).write();
  // Closed before the check, so that an error in writing out the last buffered bytes is noticed
  // too.
  page.close();
  if (!page) {
    error = "cannot write " + (out / "index.html").string();
    return false;
  }
  return true;
}

}  // namespace fidelity
