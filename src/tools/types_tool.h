// `valcor types`: the catalogue of registered operator types, read from the
// registry itself, as plain text or as the Markdown reference page.
#pragma once

#include <iosfwd>

namespace valcor {

// Lists every registered type in id order: id, name, category and each
// parameter with its index, name, code, range and default value.
void printTypeCatalogue(std::ostream& out);
// The same as a Markdown page (docs/operators.md is this output).
void printTypeCatalogueMarkdown(std::ostream& out);

}  // namespace valcor
