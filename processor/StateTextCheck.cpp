#include "StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace
{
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

// Whether the text is UTF-8 in its one valid form: every sequence complete, in its shortest
// form, and neither a surrogate nor beyond U+10FFFF. The framework's strings take a longer
// form of a character as that character but keep its bytes, so that a name written with one
// comes out of a save shortened.
bool isWellFormedUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t length = lead >= 0xc0 && lead < 0xe0 ? 2 : (lead >= 0xe0 && lead < 0xf0 ? 3 : (lead >= 0xf0 && lead < 0xf8 ? 4 : 0));

        if (length == 0 || i + length > text.size())
            return false;

        uint32_t code = lead & (0x7fu >> length);

        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);

            if ((next & 0xc0) != 0x80)
                return false;

            code = (code << 6) | (next & 0x3fu);
        }

        constexpr uint32_t shortest[] = { 0, 0, 0x80, 0x800, 0x10000 };

        if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
            return false;

        i += length;
    }

    return true;
}

// Whether every '&' of the text starts a complete reference: a name, '#' and up to twelve
// decimal digits, or "#x" and up to eight hexadecimal digits, then ';'. The reader steps over
// the character that ends an incomplete hexadecimal reference, past the end of the text when
// the text ends there, and takes everything up to the next ';' as the name of an entity,
// which it reads as markup when it starts with '<'.
bool referencesAreComplete (std::string_view text)
{
    auto isNameByte = [] (char c)
    { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.' || static_cast<unsigned char> (c) >= 0x80; };

    for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at))
    {
        ++at;
        size_t length = 0;

        if (at < text.size() && text[at] == '#')
        {
            const bool hexadecimal = at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X');
            at += hexadecimal ? 2 : 1;

            for (; at < text.size() && (hexadecimal ? juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (text[at])) >= 0 : (text[at] >= '0' && text[at] <= '9')); ++at)
                ++length;

            if (length == 0 || length > (hexadecimal ? 8u : 12u))
                return false;
        }
        else
        {
            for (; at < text.size() && isNameByte (text[at]); ++at)
                ++length;

            if (length == 0)
                return false;
        }

        if (at == text.size() || text[at] != ';')
            return false;
    }

    return true;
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
    const auto framedLength = juce::jmin (textLength, sizeInBytes - headerSize);

    if (framedLength > maximumStateTextBytes)
        return false;

    const auto* text = bytes + headerSize;
    const std::string_view view (text, strnlen (text, static_cast<size_t> (framedLength)));

    if (! isWellFormedUtf8 (view))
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

    // Our trees hold no binary values, and an attribute name can only be written out in full.
    if (view.find ("base64:") != std::string_view::npos)
        return false;

    return referencesAreComplete (view) && std::count (view.begin(), view.end(), '<') <= maximumStateMarkup;
}
} // namespace corvale
