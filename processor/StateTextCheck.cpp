#include "StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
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

    return std::count (view.begin(), view.end(), '<') <= maximumStateMarkup;
}
} // namespace corvale
