#pragma once
// What the broker may still do once it serves: open and look at files for
// reading, read and answer its workers' notifications, write answers into
// their memory, end a worker, and nothing else (no exec, no new process or
// socket, no write to a file). A bug that a worker's request reaches gives
// no more than that.

namespace svg::broker {

// no_new_privs, not dumpable, no core file, of a root host's capabilities
// only those that reading and reaching workers take, then the filter. False
// if the filter could not be loaded.
bool ConfineBroker();

}  // namespace svg::broker
