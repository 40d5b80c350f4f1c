// `valcor types`: the registered operator types as plain text (read from
// the registry), or the Markdown reference page (read from the catalogue).
#pragma once

#include <iosfwd>
#include <string>

namespace valcor {

// Lists every registered type in id order: id, name, category and each
// parameter with its index, name, code, range and default value.
void printTypeCatalogue(std::ostream& out);
// The reference page, docs/operators.md: every type with its inputs and the
// meaning, unit, range and default of each parameter, then the instrument
// parameters.
void printTypeCatalogueMarkdown(std::ostream& out);

// The reference section of one type, or of the instrument parameters for
// "instrument"; exit code 1 with "no operator type 'NAME'" (and the nearest
// name) for a name that is neither.
int printTypeReference(const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace valcor
