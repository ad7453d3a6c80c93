// Character-level helpers shared by the SQL scanners of this layer
// (variables, script splitting). Internal to Platform/Doa.
#pragma once

#include <QString>

namespace oratext {

// A character of an unquoted Oracle name.
bool IsIdentChar(QChar c);

// When a quoted text ('...', q'[...]', "...") or a comment (--, /* */)
// starts at pos: the index just after it (the end of the text when it is
// not closed; a line comment stops before its line break). Otherwise -1.
int SkipQuotedOrComment(const QString &text, int pos);

// "--" or "/*" at pos.
bool IsCommentStart(const QString &text, int pos);

} // namespace oratext
