#include "Platform/Vcl/Masks.h"

#include <QChar>
#include <QList>

namespace {

[[noreturn]] void Malformed(const QString &mask, qsizetype position, const QString &why)
{
    // Positions count from 1, as a user reads the mask.
    throw EMaskException(QStringLiteral("Invalid mask '%1' at %2: %3").arg(mask).arg(position + 1).arg(why));
}

char32_t Fold(char32_t c) { return QChar::toCaseFolded(c); }

} // namespace

TMask::TMask(const QString &mask) : m_mask(mask)
{
    const QList<uint> chars = mask.toUcs4();
    const qsizetype n = chars.size();
    qsizetype i = 0;
    while (i < n) {
        const char32_t c = chars[i];
        Token token;
        if (c == U'*') {
            token.kind = Token::AnyRun;
            // Several stars in a row mean the same as one.
            if (!m_tokens.empty() && m_tokens.back().kind == Token::AnyRun) {
                ++i;
                continue;
            }
            ++i;
        } else if (c == U'?') {
            token.kind = Token::AnyChar;
            ++i;
        } else if (c == U'[') {
            const qsizetype open = i;
            token.kind = Token::Set;
            ++i;
            if (i < n && chars[i] == U'!') {
                token.negated = true;
                ++i;
            }
            const qsizetype first = i;
            while (i < n && chars[i] != U']') {
                const char32_t low = chars[i];
                // "a-z" is a range unless the "-" is the last character of
                // the set, where it stands for itself.
                if (i + 2 < n && chars[i + 1] == U'-' && chars[i + 2] != U']') {
                    const char32_t high = chars[i + 2];
                    if (high < low)
                        Malformed(mask, i, QStringLiteral("range '%1-%2' is reversed")
                                               .arg(QString::fromUcs4(&low, 1), QString::fromUcs4(&high, 1)));
                    token.ranges.push_back({low, high});
                    i += 3;
                } else {
                    token.ranges.push_back({low, low});
                    ++i;
                }
            }
            if (i >= n)
                Malformed(mask, open, QStringLiteral("'[' is not closed"));
            if (i == first)
                Malformed(mask, open, QStringLiteral("empty set"));
            ++i; // the ']'
        } else {
            token.kind = Token::Literal;
            token.ch = Fold(c);
            ++i;
        }
        m_tokens.push_back(std::move(token));
    }
}

bool TMask::TokenAccepts(const Token &token, char32_t c) const
{
    switch (token.kind) {
    case Token::AnyChar:
        return true;
    case Token::Literal:
        return Fold(c) == token.ch;
    case Token::Set: {
        // Ranges are kept as written; the character is tried in its own,
        // lower and upper case so that "[a-z]" also takes "Q".
        const char32_t forms[3] = {c, QChar::toLower(c), QChar::toUpper(c)};
        bool inSet = false;
        for (const Range &r : token.ranges) {
            for (char32_t f : forms) {
                if (f >= r.low && f <= r.high) {
                    inSet = true;
                    break;
                }
            }
            if (inSet)
                break;
        }
        return inSet != token.negated;
    }
    case Token::AnyRun:
        break;
    }
    return false;
}

bool TMask::Matches(const QString &text) const
{
    const QList<uint> chars = text.toUcs4();
    const size_t tokenCount = m_tokens.size();
    const qsizetype n = chars.size();

    // Every token but '*' takes exactly one character, so the classic walk
    // that backtracks only to the last star is complete.
    size_t t = 0;
    qsizetype s = 0;
    size_t starToken = SIZE_MAX;
    qsizetype starText = 0;
    while (s < n) {
        if (t < tokenCount && m_tokens[t].kind == Token::AnyRun) {
            starToken = t++;
            starText = s;
        } else if (t < tokenCount && TokenAccepts(m_tokens[t], chars[s])) {
            ++t;
            ++s;
        } else if (starToken != SIZE_MAX) {
            t = starToken + 1;
            s = ++starText;
        } else {
            return false;
        }
    }
    while (t < tokenCount && m_tokens[t].kind == Token::AnyRun)
        ++t;
    return t == tokenCount;
}

bool MatchesMask(const QString &text, const QString &mask) { return TMask(mask).Matches(text); }
