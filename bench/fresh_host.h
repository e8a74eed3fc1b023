// The first decode in a fresh process: the child side. A child creates the
// add-on object and runs one first decode straight after, through the add-on
// or in-process, and prints the wall and processor seconds of the creation
// and of the decode on standard output (creation 0 in-process).
#pragma once

namespace bench {

// argv after the role: <addon|in-process> <document path> <proposed side>
// <decoded side>. The add-on's library is loaded and the host's buffer
// faulted in before the timing starts. Timed: the add-on object's creation;
// then its first instance, the load (proposing the proposed side) and the
// decode (at the decoded side). In-process: the parse and the render.
int RunFreshHost(int argc, char** argv);

}  // namespace bench
