#include "tools/headless/InputScript.h"

namespace vx {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

void skipBlanks(const std::string& line, size_t& i)
{
    while (i < line.size() && isBlank(line[i]))
        ++i;
}

// After at least one blank, a whole number from low to high; i moves past it.
bool readNumber(const std::string& line, size_t& i, int32_t low, int32_t high, int32_t& out)
{
    const size_t before = i;
    skipBlanks(line, i);
    if (i == before)
        return false;
    int32_t value = 0;
    const size_t start = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        value = value * 10 + (line[i] - '0');
        if (value > high)
            return false;
        ++i;
    }
    if (i == start || value < low)
        return false;
    out = value;
    return true;
}

}  // namespace

bool parseInputLine(const std::string& line, InputLine& out)
{
    out = InputLine();
    size_t i = 0;
    skipBlanks(line, i);
    if (i == line.size())
        return true;
    static const struct {
        const char* word;
        InputLine::Kind kind;
        int32_t count, low, high;
    } kForms[] = {
        {"resize", InputLine::Kind::Resize, 2, 1, 8000},
        {"menu", InputLine::Kind::Menu, 2, 0, 8000},
        {"choose", InputLine::Kind::Choose, 1, 0, 29},
    };
    for (const auto& form : kForms) {
        const std::string word = form.word;
        if (line.compare(i, word.size(), word) != 0)
            continue;
        size_t at = i + word.size();
        InputLine parsed;
        parsed.kind = form.kind;
        if (!readNumber(line, at, form.low, form.high, parsed.x))
            return false;
        if (form.count == 2 && !readNumber(line, at, form.low, form.high, parsed.y))
            return false;
        skipBlanks(line, at);
        if (at != line.size())
            return false;
        out = parsed;
        return true;
    }
    return false;
}

bool parseInputScript(const char* text, size_t length, std::vector<InputLine>& out, size_t& badLine)
{
    out.clear();
    badLine = 0;
    size_t start = 0;
    size_t number = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != '\n')
            ++end;
        ++number;
        InputLine line;
        if (!parseInputLine(std::string(text + start, end - start), line)) {
            badLine = number;
            return false;
        }
        out.push_back(line);
        start = end + 1;
    }
    return true;
}

}  // namespace vx
