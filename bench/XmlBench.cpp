// Parsing a 5 MB XML document into the document model behind XML objects, and writing it
// back, beside libexpat building an equivalent tree (elements with their attributes and
// text children) and a plain writer over that tree. Our parse reads the text as the XML
// object holds it (UTF-16); expat reads the UTF-8 file bytes.

#include "bench/support/RatioReporter.h"
#include "net/XmlTokenizer.h"
#include "runtime/TextEncoding.h"
#include "script/ScriptObject.h"
#include "script/ScriptSandbox.h"
#include "script/XmlDocument.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// One generated UTF-8 catalog feeds both sides: expat reads its bytes, while our parser reads the
// UTF-16 copy from documentUnits. The expat callbacks grow a Node tree through Builder, whose
// current pointer marks the open element, and writeTree turns that tree back into text. Ours keeps
// one sandbox and scope for all parses and writes. The parse benchmarks build a tree per
// iteration, while the write benchmarks build one beforehand and time only the output. Finally
// main divides the times by registered name.
std::string makeDocument(size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
    // The size is tested before an item is added, so the text ends past the limit by less than one
    // item, plus the closing tag.
    for (int i = 0; text.size() < bytes; ++i) {
        text += "  <item id=\"i" + std::to_string(i) + "\" price=\"" + std::to_string(i % 97) +
                ".50\" kind=\"book\">\n    <title>Title number " + std::to_string(i) +
                " &amp; more</title>\n    <note lang=\"en\">Caf\xC3\xA9 &lt;" + std::to_string(i * 7) +
                "&gt;</note>\n    <empty/>\n  </item>\n";
    }
    return text + "</catalog>\n";
}

const std::string& documentText()
{
    static const std::string text = makeDocument(5u << 20);
    return text;
}

const std::u16string& documentUnits()
{
    static const std::u16string units = [] {
        // UTF-8 never takes fewer bytes than UTF-16 takes units (the accented letter is two bytes
        // but one unit), so the byte count is room enough.
        std::u16string out(documentText().size() + 1, u'\0');
        const int32_t n = vx::utf8ToUtf16(documentText().data(), int32_t(documentText().size()), out.data(),
                                          int32_t(out.size()));
        // Cuts the buffer to the units written, so the parser is not handed the zeros left at its
        // end.
        out.resize(size_t(n));
        return out;
    }();
    return units;
}

// ---- The reference: expat into a plain tree ------------------------------------------------

struct Node {
    std::string name;  // empty for text
    std::string text;
    std::vector<std::pair<std::string, std::string>> attributes;
    // Children are held by pointer so that a node keeps its address when this vector grows; parent
    // and Builder's current rely on that.
    std::vector<std::unique_ptr<Node>> children;
    // Does not own; null only for the root.
    Node* parent = nullptr;
};

// Here current starts out pointing into the same object, so a Builder must stay where it was made.
// The root is a nameless holder for the top-level nodes.
struct Builder {
    Node root;
    Node* current = &root;
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes)
{
    auto* b = static_cast<Builder*>(data);
    auto node = std::make_unique<Node>();
    node->name = name;
    node->parent = b->current;
    // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
    for (int i = 0; attributes[i]; i += 2)
        node->attributes.emplace_back(attributes[i], attributes[i + 1]);
    // Taken before the move below, which leaves node empty.
    Node* made = node.get();
    b->current->children.push_back(std::move(node));
    b->current = made;
}

void XMLCALL endElement(void* data, const XML_Char*)
{
    auto* b = static_cast<Builder*>(data);
    // Expat reports an end only for an element it has started, so this climbs back to the root at
    // most and never past it.
    b->current = b->current->parent;
}

void XMLCALL characters(void* data, const XML_Char* s, int length)
{
    auto* b = static_cast<Builder*>(data);
    // Our model makes one text node of a run of text; expat may split it.
    if (!b->current->children.empty() && b->current->children.back()->name.empty()) {
        // The text is not null-terminated, so the length must go along. An entity such as
        // &amp;amp; can split a title into several calls, which this joins again.
        b->current->children.back()->text.append(s, size_t(length));
        return;
    }
    auto node = std::make_unique<Node>();
    node->text.assign(s, size_t(length));
    node->parent = b->current;
    b->current->children.push_back(std::move(node));
}

std::unique_ptr<Builder> parseWithExpat()
{
    auto builder = std::make_unique<Builder>();
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, builder.get());
    // The handlers and user data must be in place before XML_Parse, which makes all the callbacks
    // before it returns.
    XML_SetElementHandler(parser, startElement, endElement);
    XML_SetCharacterDataHandler(parser, characters);
    // The 1 marks this as the last piece: the whole document goes in with one call.
    XML_Parse(parser, documentText().data(), int(documentText().size()), 1);
    XML_ParserFree(parser);
    return builder;
}

void escapeInto(std::string& out, const std::string& text)
{
    // Working byte by byte is sound for UTF-8, as the bytes of a multi-byte character are all
    // above 0x7F and match no case.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

void writeTree(const Node& node, std::string& out)
{
    // An empty name marks text. The root has one too, so callers pass its children and not the
    // root itself.
    if (node.name.empty()) {
        escapeInto(out, node.text);
        return;
    }
    out += '<';
    out += node.name;
    for (const auto& [name, value] : node.attributes) {
        out += ' ';
        out += name;
        out += "=\"";
        escapeInto(out, value);
        out += '"';
    }
    // An element without children is closed at once, as in <empty />, and gets no end tag.
    if (node.children.empty()) {
        out += " />";
        return;
    }
    out += '>';
    for (const auto& child : node.children)
        writeTree(*child, out);
    out += "</" + node.name + '>';
}

// ---- Ours ----------------------------------------------------------------------------------

struct Ours {
    // Must stay declared before scope, which is given its address: members are initialized in
    // order of declaration.
    vx::ScriptSandbox sandbox;
    vx::XmlScope scope{&sandbox, &sandbox, 8};

    vx::XmlNode* parse()
    {
        vx::XmlNode* document = vx::XmlNode::create(scope, vx::kXmlElementNode, nullptr, true);
        // Set ahead of parse so that it is in force while the text is read.
        document->ignoreWhiteMode = 1;
        document->parse(scope, documentUnits().data(), documentUnits().size(), false);
        return document;
    }
};

Ours& ours()
{
    static Ours o;
    return o;
}

void parseOurs(benchmark::State& state)
{
    for (auto _ : state) {
        vx::XmlNode* document = ours().parse();
        benchmark::DoNotOptimize(document);
        // A parse that stopped early would look fast, so an error takes the place of a misleading
        // time.
        if (document->status != 0)
            state.SkipWithError("the document did not parse");
    }
    // Counts the UTF-8 size although our side reads UTF-16, so both throughputs refer to the same
    // document.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(documentText().size()));
}

void parseExpat(benchmark::State& state)
{
    // The returned tree is a temporary destroyed within the iteration, so the time includes
    // freeing it.
    for (auto _ : state)
        benchmark::DoNotOptimize(parseWithExpat());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(documentText().size()));
}

void writeOurs(benchmark::State& state)
{
    vx::XmlNode* document = ours().parse();
    for (auto _ : state) {
        // A new string each time, here and in the reference, so both pay for growing their output.
        std::u16string out;
        document->write(ours().scope, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void writeReference(benchmark::State& state)
{
    std::unique_ptr<Builder> tree = parseWithExpat();
    for (auto _ : state) {
        std::string out;
        for (const auto& child : tree->root.children)
            writeTree(*child, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// A fixed count of parses on both sides, the first of the process included: a time-bound
// run stops after one parse when that one is slow, and a single parse decides the ratio.
constexpr int kParses = 8;
// A fixed iteration count makes the library add "/iterations:8" to the reported name.
BENCHMARK(parseOurs)->Name("parse/ours")->Unit(benchmark::kMillisecond)->Iterations(kParses);
BENCHMARK(parseExpat)->Name("parse/expat")->Unit(benchmark::kMillisecond)->Iterations(kParses);
BENCHMARK(writeOurs)->Name("write/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(writeReference)->Name("write/expat-tree")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vx::RatioReporter reporter(vx::RatioReporter::Clock::Processor);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The lookup needs the full reported name. Without this suffix ratio finds no parse times and
    // returns -1.
    const std::string parses = "/iterations:" + std::to_string(kParses);
    const double parse = reporter.ratio("parse/ours" + parses, "parse/expat" + parses);
    const double write = reporter.ratio("write/ours", "write/expat-tree");
    std::printf("5 MB document (CPU time): parse ours/expat = %.2f, write ours/reference = %.2f (below 1: ours faster)\n",
                parse, write);
    benchmark::Shutdown();
    return 0;
}
