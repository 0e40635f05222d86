#include "StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string_view>

namespace
{
using Text = juce::String::CharPointerType;

// How far a step of the nesting scan got: on, at the end of what the reader would read,
// or at something that makes the text unsafe or unreadable.
enum class Scan
{
    going,
    ended,
    refused
};

// The characters that the reader takes for names of elements and attributes.
bool isNameCharacter (juce::juce_wchar c)
{
    if (c < 128)
        return juce::CharacterFunctions::isLetterOrDigit (static_cast<char> (c)) || c == '_' || c == '-' || c == ':' || c == '.';

    return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
}

void skipName (Text& p)
{
    while (isNameCharacter (*p))
        ++p;
}

// Moves past the next occurrence of the terminator, searched for from `skip` characters on.
bool skipPast (Text& p, int skip, const char* terminator)
{
    p += skip;
    const auto index = p.indexOf (juce::CharPointer_ASCII (terminator));

    if (index < 0)
        return false;

    p += index + static_cast<int> (std::strlen (terminator));
    return true;
}

bool startsComment (Text p) { return p[0] == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-'; }

// White space, comments and processing instructions, which the reader passes over
// between the parts of a tag and between elements.
Scan skipSpace (Text& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();

        if (p.isEmpty())
            return Scan::ended;

        if (startsComment (p))
        {
            if (! skipPast (p, 4, "-->"))
                return Scan::ended;
        }
        else if (p[0] == '<' && p[1] == '?')
        {
            if (! skipPast (p, 2, "?>"))
                return Scan::ended;
        }
        else
        {
            return Scan::going;
        }
    }
}

// A character or entity reference, at its '&'. The reader skips whatever lies before the
// next ';', wherever that is, so only a complete reference keeps the scan in step with it.
Scan skipReference (Text& p)
{
    ++p;

    if (*p == '#')
    {
        ++p;
        const bool hexadecimal = *p == 'x' || *p == 'X';
        const int maximumDigits = hexadecimal ? 8 : 12;

        if (hexadecimal)
            ++p;

        int digits = 0;

        for (; hexadecimal ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : (*p >= '0' && *p <= '9'); ++p)
            ++digits;

        if (digits == 0 || digits > maximumDigits)
            return Scan::refused;
    }
    else
    {
        const auto nameStart = p;
        skipName (p);

        if (p == nameStart)
            return Scan::refused;
    }

    if (*p != ';')
        return Scan::refused;

    ++p;
    return Scan::going;
}

Scan skipQuotedValue (Text& p)
{
    const auto quote = *p;
    ++p;

    for (;;)
    {
        const auto c = *p;

        if (c == 0)
            return Scan::ended;

        if (c == quote)
        {
            ++p;
            return Scan::going;
        }

        if (c == '&')
        {
            if (skipReference (p) == Scan::refused)
                return Scan::refused;
        }
        else
        {
            ++p;
        }
    }
}

// A start tag, at its '<'. Sets hasContent when the tag ends in '>' rather than '/>',
// that is when the reader goes on to read the element's content.
Scan skipStartTag (Text& p, bool& hasContent)
{
    ++p;

    if (! isNameCharacter (*p))
    {
        if (const auto step = skipSpace (p); step != Scan::going)
            return step;

        if (! isNameCharacter (*p))
            return Scan::refused;
    }

    skipName (p);

    for (;;)
    {
        if (const auto step = skipSpace (p); step != Scan::going)
            return step;

        if (p[0] == '/' && p[1] == '>')
        {
            p += 2;
            hasContent = false;
            return Scan::going;
        }

        if (*p == '>')
        {
            ++p;
            hasContent = true;
            return Scan::going;
        }

        // An attribute: name = "value" or 'value'. Anything else ends the reader's tag
        // in a way this scan does not follow.
        if (! isNameCharacter (*p))
            return Scan::refused;

        skipName (p);

        if (const auto step = skipSpace (p); step != Scan::going)
            return step;

        if (*p != '=')
            return Scan::refused;

        ++p;

        if (const auto step = skipSpace (p); step != Scan::going)
            return step;

        if (*p != '"' && *p != '\'')
            return Scan::refused;

        if (const auto step = skipQuotedValue (p); step != Scan::going)
            return step;
    }
}

// Character data between tags, up to the next tag.
Scan skipCharacterData (Text& p)
{
    for (;;)
    {
        const auto c = *p;

        if (c == 0)
            return Scan::ended;

        if (startsComment (p))
        {
            if (! skipPast (p, 4, "-->"))
                return Scan::ended;
        }
        else if (c == '<')
        {
            return Scan::going;
        }
        else if (c == '&')
        {
            if (skipReference (p) == Scan::refused)
                return Scan::refused;
        }
        else
        {
            ++p;
        }
    }
}

// Follows the reader through the document element, which is all it reads, and refuses
// text whose elements nest deeper than the limit. Where the text ends early the reader
// reads no deeper either.
bool isNestingWithinLimit (Text p)
{
    if (skipSpace (p) != Scan::going || *p != '<')
        return true;

    int depth = 0;

    for (;;)
    {
        // At the '<' of a start tag.
        bool hasContent = false;

        if (const auto step = skipStartTag (p, hasContent); step != Scan::going)
            return step == Scan::ended;

        if (hasContent)
        {
            if (++depth > corvale::maximumStateNesting)
                return false;
        }
        else if (depth == 0)
        {
            return true;
        }

        // The content of the innermost open element, up to the next start tag.
        for (;;)
        {
            if (const auto step = skipSpace (p); step != Scan::going)
                return step == Scan::ended;

            if (*p != '<')
            {
                if (const auto step = skipCharacterData (p); step != Scan::going)
                    return step == Scan::ended;
            }
            else if (p[1] == '/')
            {
                const auto tagEnd = p.indexOf (static_cast<juce::juce_wchar> ('>'));

                if (tagEnd < 0 || --depth == 0)
                    return true;

                p += tagEnd + 1;
            }
            else if (p[1] == '!' && juce::CharacterFunctions::compareUpTo (p + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                if (! skipPast (p, 9, "]]>"))
                    return true;
            }
            else
            {
                break;
            }
        }
    }
}

bool containsIgnoringCase (std::string_view text, std::string_view lowerCaseWord)
{
    auto lowerCase = [] (char c)
    { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };

    for (size_t i = 0; i + lowerCaseWord.size() <= text.size(); ++i)
    {
        size_t matched = 0;

        while (matched < lowerCaseWord.size() && lowerCase (text[i + matched]) == lowerCaseWord[matched])
            ++matched;

        if (matched == lowerCaseWord.size())
            return true;
    }

    return false;
}
} // namespace

namespace corvale
{
bool isReadableStateText (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (textLength <= 0)
        return true;

    // The framework takes this many bytes as the text, and its string ends the text at
    // the first zero byte.
    const auto* text = bytes + headerSize;
    const auto framedLength = juce::jmin (textLength, sizeInBytes - headerSize);
    const std::string_view view (text, strnlen (text, static_cast<size_t> (framedLength)));

    if (! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (view.size())))
        return false;

    // Our own text has one processing instruction, the XML declaration at its very start.
    size_t afterDeclaration = 0;

    if (view.substr (0, 5) == "<?xml")
    {
        const auto declarationEnd = view.find ("?>");
        afterDeclaration = declarationEnd == std::string_view::npos ? view.size() : declarationEnd + 2;
    }

    if (view.find ("<?", afterDeclaration) != std::string_view::npos)
        return false;

    if (containsIgnoringCase (view, "<!doctype") || containsIgnoringCase (view, "<!entity"))
        return false;

    // The same string that the framework hands to its reader.
    const auto readerText = juce::String::fromUTF8 (text, framedLength);
    return isNestingWithinLimit (readerText.getCharPointer());
}
} // namespace corvale
