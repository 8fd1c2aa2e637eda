/*
 * Translates a small script notation into assembler lines in one pass, by recursive descent and
 * without building a tree. Each parsing method consumes text at a shared position and appends
 * lines for a stack machine to a shared output string. Statements call expressions, which call
 * postfix and primary, and function literals lead back to statements. Where the machine wants
 * another order than the source has, as with arguments, method calls and assignments, the lines
 * already written are cut out, moved or trimmed. Mistakes that the parser detects are thrown as
 * std::runtime_error.
 */
#pragma once

// A small script notation for tests, compiled to qvmasm script lines, so that a test reads
// as the script an author wrote:
//
//   doc = new XML("<a b='1'/>"); trace(doc.firstChild.attributes.b);
//   lv.onLoad = function(ok) { trace(ok); trace(this.x); }; lv.load("v.txt");
//
// Statements end with ';': `trace(E)`, `NAME = E`, `E.NAME = E`, `var NAME = E` (a local),
// `return E`, `throw E` and any expression (its value discarded). Expressions: names, "strings" or 'strings',
// integers (strings keep their backslash escapes for the assembler),
// true/false/null/undefined, `new NAME(args)`, calls `NAME(args)` and
// `E.NAME(args)`, members `E.NAME`, `E[E]`, `function(params) { statements }`, object
// literals `{ NAME: E, ... }`, and `+` (ValueAdd), `*`, `/`, `==` (ValueEqual), `===`
// (StrictEqual) and `instanceof` between them, from left to right; `delete E.NAME` as a statement. Nothing else; a mistake throws.

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace vx::test {

// An instance serves a single compile call, so an exception can leave its position, output and
// marks half changed without harm.
class MiniScript {
public:
    static std::string compile(const std::string& source)
    {
        // The comma operator skips blanks before the end test; otherwise trailing whitespace would
        // start another statement and throw.
        MiniScript m(source);
        while (m.skip(), m.m_pos < m.m_text.size())
            m.statement();
        return m.m_out;
    }

private:
    explicit MiniScript(const std::string& text) : m_text(text) {}

    void skip()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    // Moves past whitespace even when the token doesn't match, but never past the token. It
    // compares plain text without looking for a word boundary, hence the trailing space in tokens
    // such as "var ", which keeps a name like variable from matching. At the end of the text
    // nothing matches.
    bool peek(const char* token)
    {
        skip();
        return m_text.compare(m_pos, std::char_traits<char>::length(token), token) == 0;
    }
    bool accept(const char* token)
    {
        if (!peek(token))
            return false;
        m_pos += std::char_traits<char>::length(token);
        return true;
    }
    // For tokens the grammar demands; the message shows up to 20 characters of the remaining text.
    void expect(const char* token)
    {
        if (!accept(token))
            throw std::runtime_error(std::string("expected ") + token + " at " + m_text.substr(m_pos, 20));
    }
    std::string name()
    {
        skip();
        size_t start = m_pos;
        while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                         m_text[m_pos] == '_' || m_text[m_pos] == '$'))
            ++m_pos;
        // Without this check an unexpected character would give an empty name and parsing would go
        // on.
        if (start == m_pos)
            throw std::runtime_error("expected a name at " + m_text.substr(m_pos, 20));
        return m_text.substr(start, m_pos - start);
    }
    // Escapes double quotes and turns real newlines into \n, so a string always stays on one
    // output line. Backslashes pass unchanged, which leaves the source's own escapes to the
    // assembler.
    static std::string quote(const std::string& s)
    {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"')
                out += '\\';
            if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out + "\"";
    }
    // The fixed form of two spaces, text and newline matters: statement() searches for such whole
    // lines by their exact length.
    void emit(const std::string& line) { m_out += "  " + line + "\n"; }

    // Pushes the arguments in reverse and then their count.
    void arguments()
    {
        std::vector<std::string> parts;
        expect("(");
        while (!accept(")")) {
            // expression() appends to m_out, so the output is set aside and each argument is
            // caught as a separate piece of text.
            std::string saved;
            saved.swap(m_out);
            expression();
            parts.push_back(m_out);
            m_out.swap(saved);
            // The comma is optional, so a trailing one is accepted.
            accept(",");
        }
        // Joining the pieces backwards leaves the first argument nearest the top of the stack.
        // f(1, 2) gives push 2, push 1, then the count 2. The arguments are therefore also
        // evaluated from last to first.
        for (size_t i = parts.size(); i-- > 0;)
            m_out += parts[i];
        emit("push " + std::to_string(parts.size()));
    }

    void primary()
    {
        skip();
        const char c = m_pos < m_text.size() ? m_text[m_pos] : 0;
        if (c == '"' || c == '\'') {
            // The literal ends at the next quote of the same kind, so a string containing double
            // quotes is written in single ones.
            size_t end = m_text.find(c, m_pos + 1);
            emit("push " + quote(m_text.substr(m_pos + 1, end - m_pos - 1)));
            m_pos = end + 1;
            return;
        }
        // A minus is accepted only as the start of a number; there is no subtraction.
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
            size_t start = m_pos++;
            while (m_pos < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
                ++m_pos;
            emit("push " + m_text.substr(start, m_pos - start));
            return;
        }
        if (c == '(') {
            expect("(");
            expression();
            expect(")");
            return;
        }
        if (c == '{') {
            // { NAME: E, ... }: name and value pairs, then their count.
            expect("{");
            // Unlike arguments, the pairs stay in source order: { a: 1, b: 2 } gives "a", 1, "b",
            // 2 and then the count 2.
            int count = 0;
            while (!accept("}")) {
                emit("push " + quote(name()));
                expect(":");
                expression();
                ++count;
                accept(",");
            }
            emit("push " + std::to_string(count));
            emit("ObjectBuild");
            return;
        }
        // The whole word is read before it is compared, so a name such as newest isn't taken for
        // new.
        std::string word = name();
        if (word == "true" || word == "false" || word == "null" || word == "undefined") {
            emit("push " + word);
        } else if (word == "new") {
            // The class is a single name, and its parentheses are required even without arguments.
            std::string cls = name();
            arguments();
            emit("push " + quote(cls));
            emit("FuncConstruct");
        } else if (word == "function") {
            // Parameter names go on the FuncDefine line itself, so the header is complete before
            // the body's statements are emitted, and "end" closes the block.
            std::string header = "FuncDefine \"\"";
            expect("(");
            while (!accept(")")) {
                header += " " + quote(name());
                accept(",");
            }
            emit(header);
            expect("{");
            while (!accept("}"))
                statement();
            emit("end");
        } else if (peek("(")) {
            arguments();
            emit("push " + quote(word));
            emit("FuncCall");
        } else {
            emit("push " + quote(word));
            emit("VarRead");
        }
    }

    void postfix()
    {
        // Remembers where this operand's lines begin, so that a method call can put its arguments
        // in front of them. Nested operands push and pop their own marks, so the last mark is
        // again this one when a suffix is handled.
        m_marks.push_back(m_out.size());
        primary();
        for (;;) {
            if (peek(".") ) {
                accept(".");
                std::string member = name();
                if (peek("(")) {
                    // The object is on the stack: the arguments go below it.
                    std::string object;
                    // Empties the output so that arguments() writes into a string of its own,
                    // which is then inserted at the mark. For a.b(1) the result is push 1, push 1
                    // (the count), push "a", VarRead, push "b", MethodCall. In a chain the mark
                    // stays valid, as later arguments are inserted at the same place.
                    object.swap(m_out);
                    arguments();
                    std::string args;
                    args.swap(m_out);
                    m_out = object;
                    // Reorder: arguments and count first, then the object.
                    size_t cut = lastExpressionStart(object);
                    m_out = object.substr(0, cut) + args + object.substr(cut);
                    emit("push " + quote(member));
                    emit("MethodCall");
                } else {
                    emit("push " + quote(member));
                    emit("MemberRead");
                }
            } else if (accept("[")) {
                // An index leaves its value where a member name would be, so both forms end in the
                // same MemberRead and can both be assigned or deleted.
                expression();
                expect("]");
                emit("MemberRead");
            } else {
                m_marks.pop_back();
                return;
            }
        }
    }

    // The operators have no precedence: 1 + 2 * 3 adds first and gives 9, so tests need
    // parentheses for another grouping.
    void expression()
    {
        postfix();
        for (;;) {
            // Must be tried before the shorter ==, which would match its first two characters and
            // leave a stray = behind.
            if (accept("===")) {
                postfix();
                emit("StrictEqual");
            } else if (accept("==")) {
                postfix();
                emit("ValueEqual");
            } else if (accept("instanceof ")) {
                postfix();
                emit("IsInstance");
            } else if (accept("+")) {
                postfix();
                emit("ValueAdd");
            } else if (accept("*")) {
                postfix();
                emit("NumMultiply");
            } else if (accept("/")) {
                postfix();
                emit("NumDivide");
            } else {
                break;
            }
        }
    }
    // Gives the start of the innermost open operand, as an offset into the output.
    size_t lastExpressionStart(const std::string&) const { return m_marks.empty() ? 0 : m_marks.back(); }


    void statement()
    {
        if (accept("trace")) {
            expect("(");
            expression();
            expect(")");
            emit("TraceValue");
        } else if (accept("delete ")) {
            // The last MemberRead becomes a delete.
            size_t start = m_out.size();
            // The target is compiled as an ordinary read and then changed. Its last line must be
            // MemberRead, 13 characters with indent and newline, so `delete a.b` works while
            // `delete x`, which ends in VarRead, throws.
            expression();
            std::string target = m_out.substr(start);
            size_t member = target.rfind("  MemberRead\n");
            if (member == std::string::npos || member + 13 != target.size())
                throw std::runtime_error("cannot delete at " + m_text.substr(m_pos, 20));
            target.resize(member);
            m_out.resize(start);
            m_out += target;
            emit("MemberDelete");
            emit("Discard");
        } else if (accept("return ")) {
            expression();
            emit("FuncReturn");
        } else if (accept("throw ")) {
            expression();
            emit("ThrowValue");
        } else if (accept("var ")) {
            // The name is pushed before the value, and the = is required, so a declaration without
            // a value throws.
            std::string local = name();
            emit("push " + quote(local));
            expect("=");
            expression();
            emit("LocalWrite");
        } else {
            // Whether this is an assignment shows only after the left side has been compiled, so
            // its start is kept to allow a rewrite.
            size_t start = m_out.size();
            expression();
            // A comparison has already been consumed by expression(), so a = found here can only
            // be an assignment.
            if (accept("=")) {
                // The last MemberRead or VarRead becomes a write.
                std::string target = m_out.substr(start);
                size_t member = target.rfind("  MemberRead\n");
                size_t var = target.rfind("  VarRead\n");
                bool toMember = false;
                // The read must be the very last line, which rejects targets such as a + b, ending
                // in ValueAdd. Removing it leaves the object and member name, or just the variable
                // name, on the stack for the write.
                if (member != std::string::npos && member + 13 == target.size()) {
                    target.resize(member);
                    toMember = true;
                } else if (var != std::string::npos && var + 10 == target.size()) {
                    target.resize(var);
                } else {
                    throw std::runtime_error("cannot assign at " + m_text.substr(m_pos, 20));
                }
                m_out.resize(start);
                m_out += target;
                // The value comes after the target's lines: x = 1 becomes push "x", push 1,
                // VarWrite.
                expression();
                emit(toMember ? "MemberWrite" : "VarWrite");
            } else {
                emit("Discard");
            }
        }
        // The semicolon is required after each statement, including the last one in a function
        // body.
        expect(";");
    }

    std::string m_text;
    size_t m_pos = 0;
    std::string m_out;
    // Offsets into m_out where the operands being parsed begin, innermost last.
    std::vector<size_t> m_marks;
};

}  // namespace vx::test
