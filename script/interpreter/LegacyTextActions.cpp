#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// The old text actions over 8-bit text (and trace).
void Interpreter::legacyTextAction(Frame& f, uint8_t code, const uint8_t* payload, uint32_t plen, uint32_t& pos)
{
    ScriptHost* h = m_host;
    ScriptValue a, b, c;
    switch (static_cast<ActionCode>(code)) {
        // ---- Old text actions (8-bit text) ----
        case ActionCode::TextEqual:
        case ActionCode::TextLess:
        case ActionCode::TextGreater: {
            std::string y = toText(m_stack.pop());
            std::string x = toText(m_stack.pop());
            int32_t cmp = textCompare(x.c_str(), y.c_str(), f.version);
            int r = code == 0x13 ? cmp == 0 : code == 0x29 ? cmp < 0 : cmp > 0;
            pushResult(f, r, pos);
            break;
        }
        case ActionCode::TextLength:
        case ActionCode::TextLengthMB: {
            ScriptValue value = m_stack.pop();
            // From version 6 a string counts its UTF-16 units; other values their text's
            // characters (below 6 bytes, or double-byte characters once in the MB form).
            ScriptString* string = f.version >= 6 ? ownString(value) : nullptr;
            int32_t n = string ? string->length()
                               : textLength(toText(value).c_str(), f.version, code == 0x31);
            m_stack.push(ScriptValue::fromInt(n, h));
            break;
        }
        case ActionCode::TextConcat: {
            std::string y = toText(m_stack.pop());
            std::string x = toText(m_stack.pop());
            m_stack.push(makeString(x + y));
            break;
        }
        case ActionCode::TextSlice:
        case ActionCode::TextSliceMB: {
            int32_t count = m_stack.pop().toInteger(h);
            const int32_t index = m_stack.pop().toInteger(h);  // 1-based
            int32_t start = index > INT32_MIN ? index - 1 : -1;
            ScriptValue value = m_stack.pop();
            ScriptString* string = f.version >= 6 ? ownString(value) : nullptr;
            if (string) {
                const int32_t length = string->length();
                start = std::clamp(start, 0, length);
                if (count < 0 || count > length - start)
                    count = length - start;
                ScriptString* part = count ? ScriptString::substring(string, start, count) : nullptr;
                m_stack.push(part ? ScriptValue::string(part) : makeString(std::string()));
            } else {
                m_stack.push(makeString(textSubstring(toText(value).c_str(), start, count, f.version, code == 0x35)));
            }
            break;
        }
        case ActionCode::CharCode:
        case ActionCode::CharCodeMB: {
            // The first character's code: from version 6 its UTF-16 unit (U+FFFD for a
            // sequence cut short), below 6 the first byte, or in the multibyte form a
            // double-byte character's lead x 256 + trail.
            std::string s = toText(m_stack.pop());
            char16_t unit = 0;
            if (s.empty())
                unit = 0;
            else if (f.version >= 6)
                utf8DecodeChecked(s.c_str(), s.c_str() + s.size(), &unit);
            else if (code == 0x36 && isDbcsLeadByte(uint8_t(s[0])))
                unit = char16_t(uint8_t(s[0]) * 256 + (s.size() > 1 ? uint8_t(s[1]) : 0));
            else
                unit = uint8_t(s[0]);
            m_stack.push(ScriptValue::fromInt(int32_t(unit), h));
            break;
        }
        case ActionCode::CodeToChar:
        case ActionCode::CodeToCharMB: {
            // From version 6 the UTF-8 form of the unit n & 0xFFFF; below 6 one byte, or in
            // the multibyte form two bytes (high first) for n of 256 or more. A zero gives
            // the empty string.
            const uint32_t n = static_cast<uint32_t>(m_stack.pop().toInteger(h));
            char bytes[4] = {0, 0, 0, 0};
            if (f.version >= 6) {
                if (n & 0xFFFF)
                    utf8Encode(n & 0xFFFF, bytes, bytes + 3);
            } else if (code == 0x37 && n >= 256) {
                bytes[0] = char((n >> 8) & 0xFF);
                bytes[1] = bytes[0] ? char(n & 0xFF) : 0;
            } else {
                bytes[0] = char(n & 0xFF);
            }
            m_stack.push(makeString(std::string(bytes)));
            break;
        }
        case ActionCode::TraceValue: {
            std::string text = toText(m_stack.pop());
            m_player->traceText(text.c_str());
            break;
        }

        default:
            break;
    }
    (void)h; (void)a; (void)b; (void)c;
}

}  // namespace vx
