// `valcor types`: the registered operator types as plain text (read from
// the registry), or the Markdown reference page (read from the catalogue).
#pragma once

#include <iosfwd>

namespace valcor {

// Lists every registered type in id order: id, name, category and each
// parameter with its index, name, code, range and default value.
void printTypeCatalogue(std::ostream& out);
// The reference page, docs/operators.md: every type with its inputs and the
// meaning, unit, range and default of each parameter, then the instrument
// parameters.
void printTypeCatalogueMarkdown(std::ostream& out);

}  // namespace valcor
