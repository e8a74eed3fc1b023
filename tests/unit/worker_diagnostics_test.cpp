// What a worker wrote to its standard error, as it reaches the host's log:
// one escaped line each, and the line that says why a dead worker died.
#include "worker-client/worker_diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds captured standard error text through DiagnosticLines and FatalLine and compares the one
// line that comes out, then checks EscapedLine alone for escaping and cutting. In this first table
// an empty cause means that nothing in the text counts as fatal. The tests start no worker and
// share no state, so they can run in any order.
struct LastWords {
  const char* name;
  std::string written;  // the worker's standard error
  std::string cause;    // what the error line adds
};

TEST(WorkerDiagnostics, FindTheLineThatSaysWhyTheWorkerDied) {
  const std::string pango_warning =
      "\n(process:5): Pango-WARNING **: 10:00:00.000: failed to create cairo scaled font, expect ugly output\n";
  // GLib lines lose the process number, the stars and the time: "(process:7): GLib-ERROR **:
  // 10:00:00.000: x" becomes "GLib-ERROR: x". A panic line that ends in a colon takes the next
  // line with it, joined by a space; the note after a panic stays out either way.
  const LastWords cases[] = {
      {"GLib cannot create a thread",
       pango_warning + "\n(process:19201): GLib-ERROR **: 16:29:02.771: creating thread '[pango] FcInit': Error "
                       "creating thread: Resource temporarily unavailable\n",
       "GLib-ERROR: creating thread '[pango] FcInit': Error creating thread: Resource temporarily unavailable"},
      {"GLib out of memory", "\n(process:7): GLib-ERROR **: 10:00:00.000: ../../../glib/gmem.c:106: failed to "
                             "allocate 4294967296 bytes\n",
       "GLib-ERROR: ../../../glib/gmem.c:106: failed to allocate 4294967296 bytes"},
      {"Rust panic, message in the line",
       "thread '<unnamed>' panicked at 'assertion failed: width > 0', src/surface_utils/shared_surface.rs:216:9\n"
       "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace\n"
       "fatal runtime error: failed to initiate panic, error 5\n",
       "thread '<unnamed>' panicked at 'assertion failed: width > 0', src/surface_utils/shared_surface.rs:216:9"},
      {"Rust panic, message on the next line",
       "thread '<unnamed>' panicked at src/filters/tile.rs:63:58:\ncalled `Option::unwrap()` on a `None` value\n"
       "note: run with `RUST_BACKTRACE=1` environment variable to display a backtrace\n",
       "thread '<unnamed>' panicked at src/filters/tile.rs:63:58: called `Option::unwrap()` on a `None` value"},
      {"Rust allocation failure", "memory allocation of 34359738368 bytes failed\n",
       "memory allocation of 34359738368 bytes failed"},
      {"only a warning", pango_warning, ""},
      {"nothing", "", ""},
      {"escaped", "thread 'main' panicked at 'a \x1b[31mred\x1b[0m \xff\\ word', a.rs:1:1\n",
       "thread 'main' panicked at 'a \\x1b[31mred\\x1b[0m \\xff\\\\ word', a.rs:1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svg::FatalLine(svg::DiagnosticLines(c.written)), c.cause);
  }
}

TEST(WorkerDiagnostics, ALongCauseIsCutToOneShortLine) {
  // Both lines are far too long, so neither the x part nor the line of y behind it may carry the
  // cause over its bound.
  const std::string panic = "thread 'main' panicked at '" + std::string(5000, 'x') + "\n" + std::string(5000, 'y');
  const std::string cause = svg::FatalLine(svg::DiagnosticLines(panic));
  EXPECT_EQ(cause.rfind("thread 'main' panicked at 'xxx", 0), 0u) << cause;
  // The 3 is for the dots, which come on top of kMaxCauseLength.
  EXPECT_LE(cause.size(), svg::kMaxCauseLength + 3);
  EXPECT_EQ(cause.substr(cause.size() - 3), "...");
  EXPECT_EQ(cause.find('\n'), std::string::npos);
}

TEST(WorkerDiagnostics, EscapedLinesKeepCharactersWholeAndTheRestVisible) {
  const struct {
    // A string with its own length, since one case holds a zero byte that would end a C string
    // early.
    std::string text;
    // The dots are not counted: "caf" and a two-byte character make 5 bytes, a bound of 4 falls
    // inside that character, so it goes whole and "caf..." is 6 bytes long.
    size_t max_bytes;
    std::string line;
  } cases[] = {
      {"plain", 10, "plain"},
      {"tab\there\r", 20, "tab\\x09here\\x0d"},
      {"caf\xc3\xa9 \xe2\x82\xac", 20, "caf\xc3\xa9 \xe2\x82\xac"},    // UTF-8 stays
      {"caf\xc3\xa9", 4, "caf..."},                                    // never cut inside a character
      {"\xc3(\xed\xa0\x80\xc0\xaf", 40, "\\xc3(\\xed\\xa0\\x80\\xc0\\xaf"},  // no UTF-8: bad lead, surrogate, overlong
      {"back\\slash", 20, "back\\\\slash"},
      {std::string("nul\0byte", 8), 20, "nul\\x00byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(svg::EscapedLine(c.text, c.max_bytes), c.line) << c.text;
}

}  // namespace
