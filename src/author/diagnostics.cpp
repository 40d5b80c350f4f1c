/*
 * Collects errors and warnings in one list, puts them in source order and turns them into text; it
 * also finds and lists names for messages. The error counter has to move with the list, since the
 * warning count is the list's size less that counter. Sorting reorders the list itself, so the
 * text functions print in whatever order it has when they run.
 */
#include "author/diagnostics.h"

#include <algorithm>

namespace valcor {

void Diagnostics::error(SourceLocation where, std::string message) {
  list.push_back(Diagnostic{Severity::Error, where, std::move(message)});
  ++errorCount;
}

void Diagnostics::warning(SourceLocation where, std::string message) {
  list.push_back(Diagnostic{Severity::Warning, where, std::move(message)});
}

void Diagnostics::sortBySource() {
  // Messages without a file have index -1 and so come before those of the first file.
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    const SourceLocation &x = a.where, &y = b.where;
    if (x.file != y.file) return x.file < y.file;
    if (x.line != y.line) return x.line < y.line;
    return x.column < y.column;
  });
}

std::string Diagnostics::format(const Diagnostic& d) const {
  std::string out;
  // An index of -1 or past the list drops the whole place, and the text starts with the severity.
  if (d.where.file >= 0 && size_t(d.where.file) < files.size()) {
    out =
        files[size_t(d.where.file)] + ":" + std::to_string(d.where.line) + ":" + std::to_string(d.where.column) + ": ";
  }
  out += d.severity == Severity::Error ? "error: " : "warning: ";
  return out + d.message;
}

std::string Diagnostics::errorsAndWarningCount(const std::string& file) const {
  std::string out;
  for (const Diagnostic& d : list)
    if (d.severity == Severity::Error) out += format(d) + "\n";
  int32_t count = warnings();
  if (count == 0) return out;
  return out + "valcor: warning: " + file + ": " + std::to_string(count) + (count == 1 ? " warning" : " warnings") +
         "; run valcor check " + file + " to see " + (count == 1 ? "it" : "them") + "\n";
}

std::string Diagnostics::format() const {
  std::string out;
  for (const Diagnostic& d : list) out += format(d) + "\n";
  return out;
}

namespace {
size_t editDistance(const std::string& a, const std::string& b) {
  // One row replaces the full table; diagonal keeps the entry that the previous step overwrote.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      bool same =
          std::tolower(static_cast<unsigned char>(a[i - 1])) == std::tolower(static_cast<unsigned char>(b[j - 1]));
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}
}  // namespace

std::string closestName(const std::string& wrong, const std::vector<std::string>& candidates) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& c : candidates) {
    size_t d = editDistance(wrong, c);
    // On a tie the earlier candidate stays.
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  // Close enough: at most a third of the letters differ (and at least one may).
  size_t allowed = std::max<size_t>(1, (wrong.size() + 2) / 3);
  // The third is rounded up: 3 letters allow 1 edit, 4 allow 2. Without candidates the distance
  // stays SIZE_MAX and the result is empty.
  return bestDistance <= allowed ? best : std::string();
}

std::string listNames(const std::vector<std::string>& names, size_t limit) {
  std::string out;
  size_t n = std::min(names.size(), limit);
  for (size_t i = 0; i < n; ++i) {
    // A cut list gets no "and": three names with limit 2 give "a, b, ...".
    if (i != 0) out += (i + 1 == n && n == names.size()) ? " and " : ", ";
    out += names[i];
  }
  if (n < names.size()) out += ", ...";
  return out;
}

}  // namespace valcor
