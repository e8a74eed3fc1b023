#pragma once
// The broker process: the worker program started with kBrokerOption by the
// add-on, with the host's identity and none of the worker's namespaces. It
// asks the host's fontconfig (with the host's environment, as the worker's
// would) what the sandbox grants, confines itself to serving opens, and
// serves every worker the add-on starts.

namespace svg::broker {

inline constexpr const char kBrokerOption[] = "--file-broker";

// Runs the broker on its control socket; answers the exit status.
int RunBroker(int control);

}  // namespace svg::broker
