// escape, unescape, parseInt, parseFloat and trace (class 100).

#include "runtime/CString.h"
#include "runtime/Numeric.h"
#include "runtime/String8.h"
#include "runtime/TextEncoding.h"
#include "script/NativeClasses.h"
#include "script/NumberText.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vx {

namespace {

// URL decoding that never reads past the end of the text.
std::string unescapeText(const char* text, int32_t version, bool useCodepage)
{
    // Decodes in one pass from left to right. A "%00" puts a zero byte into the result, and
    // dispatchNative hands the result on as a C string, so the text ends there for script.
    std::string out;
    size_t n = std::strlen(text);
    size_t i = 0;
    while (i < n) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (version >= 6 && !useCodepage && byte >= 0xC0) {
            size_t length = static_cast<size_t>(utf8SequenceLength(byte));
            // A length below one is raised to one so that the loop moves on, and a sequence cut
            // off by the end of the text is copied up to that end.
            if (length < 1)
                length = 1;
            if (length > n - i)
                length = n - i;
            out.append(text + i, length);
            i += length;
            continue;
        }
        if (byte == '+') {
            out.push_back(' ');
            ++i;
            continue;
        }
        if (byte != '%') {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        if (n - i < 3)
            break;  // fewer than two characters after '%': they are dropped, decoding ends
        int high = hexValue(static_cast<uint8_t>(text[i + 1]));
        // A bad first digit takes the '%' and that character away, so "%zzA" gives "zA"; a bad
        // second digit takes all three, so "%4zA" gives "A". With both digits good, "%41" gives 4
        // * 16 + 1 = 65, the letter A.
        if (high < 0) {
            i += 2;
            continue;
        }
        int low = hexValue(static_cast<uint8_t>(text[i + 2]));
        if (low >= 0)
            out.push_back(static_cast<char>(high * 16 + low));
        i += 3;
    }
    return out;
}

// A hex prefix is skipped here with the sign put back afterwards, also when a radix is given:
// "0x11" with radix 8 reads "11" and gives 9. Other texts go to parseIntText whole, sign included.
double parseIntValue(const char* text, bool hasRadix, int32_t radix)
{
    const char* p = text;
    bool negative = false;
    const char* afterSign = readSign(p, negative);
    bool hex = isHexPrefix(p);
    if (!hasRadix) {
        if (hex) {
            double v = parseIntText(afterSign + 2, 16);
            return negative ? -v : v;
        }
        return parseIntText(text, isOctalText(text) ? 8 : 10);
    }
    if (hex) {
        double v = parseIntText(afterSign + 2, radix);
        return negative ? -v : v;
    }
    return parseIntText(text, radix);
}

}  // namespace

void GlobalFunctions::dispatchNative(NativeCall& call)
{
    if (call.argc < 1 || call.memberIndex < 0 || call.memberIndex > 5)
        return;
    // The text is owned by this call and freed after the switch, so a case has to leave by break
    // and not by return.
    char* text = call.toText(call.args[0]);
    if (!text)
        return;
    int32_t version = call.version();
    bool useCodepage = call.services && call.services->useCodepage();
    switch (call.memberIndex) {
    case 0: {
        String8 encoded;
        encoded.appendUrlEncoded(text, version, false, useCodepage);
        call.setResultText(encoded.text() ? encoded.text() : "");
        break;
    }
    case 1: {
        std::string decoded = unescapeText(text, version, useCodepage);
        // The converted copy may be null, in which case the decoded bytes are the result.
        if (version >= 6 && useCodepage) {
            char* converted = convertUrlVariableText(decoded.c_str(), version, true);
            call.setResultText(converted ? converted : decoded.c_str());
            textFree(converted);
        } else {
            call.setResultText(decoded.c_str());
        }
        break;
    }
    case 2: {
        bool hasRadix = call.argc > 1;
        // The 10 is not used as a radix: parseIntValue ignores it when hasRadix is false and picks
        // 8, 10 or 16 from the text.
        int32_t radix = hasRadix ? call.args[1].toInteger(call.host) : 10;
        call.result.setDouble(call.host, parseIntValue(text, hasRadix, radix));
        break;
    }
    case 3: {
        double x;
        if (!parseNumber(text, x, false))
            x = std::nan("");
        call.result.setDouble(call.host, x);
        break;
    }
    case 4:
        break;  // the conversion above ran the value's toString; nothing is written
    case 5: {
        std::string escaped;
        for (const char* p = text; *p; ++p) {
            switch (*p) {
            case '"': escaped += "&quot;"; break;
            case '&': escaped += "&amp;"; break;
            case '\'': escaped += "&apos;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped.push_back(*p);
            }
        }
        call.setResultText(escaped.c_str());
        break;
    }
    }
    textFree(text);
}

}  // namespace vx
