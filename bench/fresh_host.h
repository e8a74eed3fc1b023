// The first decode in a fresh process: the child side. A child runs one
// first decode, through the add-on or in-process, and prints its wall and
// processor seconds on standard output.
#pragma once

namespace bench {

// argv after the role: <addon|in-process> <document path> <proposed side>
// <decoded side>. The add-on's library is loaded and the host's buffer
// faulted in before the timing starts; the add-on object's creation, its
// first instance, the load (proposing the proposed side) and the decode (at
// the decoded side) are timed. In-process: the parse and the render.
int RunFreshHost(int argc, char** argv);

}  // namespace bench
