// Wildcard masks as VCL's file-mask matcher (TMask) knows them.
//
// Used for the version-folder mask of the update algorithm ("Upd*"), the
// version-number mask ("[0-99].[0-99].[0-99].[0-99]"), the deferred-unpack
// masks of the restore ("PWD*.ORA") and file listings ("*.dbf").
//
// Rules:
//   *        any run of characters, also none
//   ?        exactly one character
//   [...]    exactly one character out of a set of single characters and
//            ranges "a-z"; "[!...]" is the negated set. A set is always ONE
//            character: "[0-99]" is the set {0..9, 9}, so the mask
//            "[0-99].[0-99]" accepts "1.9" and refuses "1.10".
//            A "-" first or last in a set is a plain character.
//   other    the character itself
// The whole text must match. Letters match without regard to case (also in
// ranges: "[a-c]" accepts "B"). There is no escape character.
//
// A malformed mask (unclosed "[", an empty set "[]" or "[!]", a range whose
// ends are reversed such as "[z-a]") raises EMaskException when the mask is
// compiled, i.e. in the TMask constructor or in MatchesMask.
//
// Owner: Platform/Vcl.
#pragma once

#include "Platform/Vcl/SysUtils.h"

#include <QString>
#include <vector>

class EMaskException : public Exception {
public:
    using Exception::Exception;
};

class TMask {
public:
    explicit TMask(const QString &mask);

    const QString &Mask() const { return m_mask; }
    bool Matches(const QString &text) const;

private:
    struct Range {
        char32_t low;
        char32_t high;
    };
    struct Token {
        enum Kind { Literal, AnyChar, AnyRun, Set } kind = Literal;
        char32_t ch = 0;             // Literal, case-folded
        bool negated = false;        // Set
        std::vector<Range> ranges;   // Set
    };

    bool TokenAccepts(const Token &token, char32_t c) const;

    QString m_mask;
    std::vector<Token> m_tokens;
};

// True when the whole text matches the mask. Raises EMaskException for a
// malformed mask.
bool MatchesMask(const QString &text, const QString &mask);
