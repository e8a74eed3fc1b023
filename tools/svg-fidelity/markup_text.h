// Text placed in XML or HTML, in element content or a quoted attribute.
#pragma once

#include <string>

namespace fidelity {

// `text` with &, <, > and " written as character references.
std::string escapeMarkup(const std::string& text);

}  // namespace fidelity
