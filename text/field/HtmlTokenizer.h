#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// Splits the HTML of text fields into element and text tokens. Element names keep their
// "/" prefix for end tags; character references (amp, quot, apos, lt, gt, nbsp, and
// numeric ones such as &#169; or &#xA9;) are decoded in text and in attribute values into
// the text's encoding (below version 6 the system code page, from 6 UTF-8). Comments,
// declarations and processing instructions are skipped; markup that never closes ends the
// token stream.
class HtmlTokenizer {
public:
    struct Token {
        bool isTag = false;
        std::string name;  // tags only, as written
        std::vector<std::pair<std::string, std::string>> attributes;
        std::string text;  // text tokens only

        // The value of an attribute looked up without case; null when absent.
        const std::string* attribute(std::string_view attributeName) const;
    };

    // With condenseWhite, every run of white space (blanks, tabs, line ends) in a text
    // token becomes one blank before its references are decoded.
    explicit HtmlTokenizer(std::string_view source, int32_t version = 8, bool condenseWhite = false)
        : m_source(source), m_version(version), m_condenseWhite(condenseWhite)
    {
    }

    // The next token; false at the end of the source or at markup that never closes.
    bool next(Token& token);

private:
    std::string_view m_source;
    size_t m_position = 0;
    int32_t m_version = 8;
    bool m_condenseWhite = false;
};

// Decodes the character references of text in the encoding of the version; other
// ampersands stay as they are.
std::string decodeHtmlEntities(std::string_view text, int32_t version);

}  // namespace vx
