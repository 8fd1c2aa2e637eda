// XML documents as movies use them: parsing, the tree operations, writing back, names and
// namespaces, the id maps and the document's own properties, played by the player.

#include "runtime/GC.h"
#include "script/ScriptSandbox.h"
#include "script/XmlDocument.h"
#include "tests/script/PlayedMovie.h"
#include "tests/support/MiniScript.h"

#include <string>

namespace vx::test {
namespace {

std::string run(const std::string& script, int version = 8)
{
    return playMovie(frameScript(MiniScript::compile(script), version));
}

TEST(XmlDocument, ParsesAndWritesBack)
{
    EXPECT_EQ(run(R"(doc = new XML("<a b='1'><c>t</c></a>");
        trace(doc.firstChild.attributes.b); trace(doc.firstChild.firstChild.firstChild.nodeValue);
        trace(doc.status); trace(doc); trace(doc.firstChild.nodeType + doc.firstChild.firstChild.firstChild.nodeType);)"),
              "1|t|0|<a b=\"1\"><c>t</c></a>|4|");
    // A CDATA section becomes a text node written escaped; parsed attributes keep their
    // order, and of duplicates the first value wins in the place of the last.
    EXPECT_EQ(run(R"(doc = new XML("<a b='1' c='2'><![CDATA[<&>]]><b/></a><a y='2' x='1' y='3'/>"); trace(doc);)"),
              "<a b=\"1\" c=\"2\">&lt;&amp;&gt;<b /></a><a x=\"1\" y=\"2\" />|");
    // Declarations accumulate, a second DOCTYPE replaces the first; text after the last
    // element is a child of the document.
    EXPECT_EQ(run(R"(doc = new XML("<?xml version='1.0'?><?xml x='y'?><!DOCTYPE a><!DOCTYPE b><a/>x");
        trace(doc.xmlDecl); trace(doc.docTypeDecl); trace(doc.lastChild.nodeValue); trace(doc.childNodes.length);)"),
              "<?xml version='1.0'?><?xml x='y'?>|<!DOCTYPE b>|x|2|");
}

TEST(XmlDocument, StatusOfBrokenTexts)
{
    const char* texts[][2] = {
        {"<a>", "-9"}, {"<a></b>", "-10"}, {"<a><b></a>", "-9"}, {"<a b>", "-6"},
        {"<a b='<'/>", "-8"}, {"<!-- x", "-5"}, {"<![CDATA[", "-2"}, {"<?xml", "-3"}, {"<!DOCTYPE", "-4"},
    };
    for (auto& t : texts)
        EXPECT_EQ(run(std::string("doc = new XML(\"") + t[0] + "\"); trace(doc.status);"), std::string(t[1]) + "|")
            << t[0];
    // The tree keeps what was built before the error; a new parse starts afresh.
    EXPECT_EQ(run(R"(doc = new XML("<a><b/></c>"); trace(doc.firstChild.firstChild.nodeName);
        doc.parseXML(""); trace(doc.firstChild); trace(doc.lastChild); trace(doc.status);)"),
              "b|null|null|0|");
}

TEST(XmlDocument, TreeOperations)
{
    // Children of the node itself stay where they are; a node never goes under itself.
    EXPECT_EQ(run(R"(doc = new XML("<r><a/><b/><c/></r>"); r = doc.firstChild;
        r.appendChild(r.firstChild); trace(r);
        r.appendChild(r.lastChild); trace(r);
        r.firstChild.appendChild(r); trace(r);
        r.insertBefore(r.lastChild, r.firstChild); trace(r);
        r.insertBefore(doc.createElement("x"), null); trace(r);
        r.insertBefore(doc.createTextNode("t&"), undefined); trace(r);
        r.firstChild.removeNode(); trace(r); trace(r.firstChild.previousSibling); trace(r.lastChild.nextSibling);
        trace(r.childNodes.length); trace(r.hasChildNodes());
        c = r.cloneNode(true); c.firstChild.nodeName = "z"; trace(c); trace(r); trace(c.parentNode);)"),
              "<r><a /><b /><c /></r>|<r><a /><b /><c /></r>|<r><a /><b /><c /></r>|<r><a /><b /><c /></r>|"
              "<r><a /><b /><c /></r>|<r><a /><b /><c />t&amp;</r>|<r><b /><c />t&amp;</r>|null|null|3|true|"
              "<r><z /><c />t&amp;</r>|<r><b /><c />t&amp;</r>|null|");
    // A node script code made itself, with attributes assigned from an object.
    EXPECT_EQ(run(R"(n = new XMLNode(1, "p"); n.attributes = o; o = new Object(); o.k = "v"; n.attributes = o;
        o.k = "w"; trace(n); n.nodeType = 3; trace(n.nodeType); trace(new XMLNode(1).nodeName);)"),
              "<p k=\"v\" />|1|undefined|");
}

TEST(XmlDocument, ADocumentParsedAgainLeavesTheTreeItWasPlacedIn)
{
    // A loader document appended into a main document, then used for the next text: the
    // main document must neither list it twice nor go under it (writing a cycle never ends).
    EXPECT_EQ(run(R"(main = new XML("<list/>"); part = new XML("<item/>"); l = main.firstChild; l.appendChild(part);
        trace(main); part.parseXML("<other/>"); trace(part.parentNode); trace(main); trace(l.childNodes.length);
        l.appendChild(part); trace(main); trace(l.childNodes.length);
        part.parseXML("<last/>"); part.appendChild(l); trace(l.firstChild == part); trace(main);)"),
              "<list><item /></list>|null|<list />|0|<list><other /></list>|1|false||");
}

TEST(XmlDocument, DeclarationPlaceholdersOfVersion5Documents)
{
    // Each declaration holds an undefined place in childNodes; the links step over it, and
    // a placeholder made by script and removed again leaves the ends where they were.
    EXPECT_EQ(run(R"(d = new XML("<?xml version='1.0'?><!DOCTYPE a><a/><b/>"); trace(d.childNodes.length);
        trace(d.childNodes[0] == undefined); trace(d.childNodes[1] == undefined); trace(d.firstChild.nodeName);
        trace(d.firstChild.previousSibling == null); n = new XMLNode(4, "x"); d.appendChild(n); trace(d.lastChild.nodeName);
        n.removeNode(); trace(d.firstChild.nodeName + d.lastChild.nodeName); d.firstChild.removeNode(); trace(d);)", 5),
              "4|true|true|a|true|b|ab|<?xml version='1.0'?><!DOCTYPE a><b />|");
}

TEST(XmlDocument, NamesAndNamespaces)
{
    EXPECT_EQ(run(R"(doc = new XML("<r xmlns='d' xmlns:x='ux'><x:y/><a:/><q xml='1'/></r>"); r = doc.firstChild;
        y = r.firstChild; trace(y.prefix); trace(y.localName); trace(y.namespaceURI);
        trace(y.nextSibling.prefix == ""); trace(y.nextSibling.localName); trace(r.lastChild.namespaceURI);
        trace(y.getNamespaceForPrefix("x")); trace(y.getNamespaceForPrefix("")); trace(y.getNamespaceForPrefix("n"));
        trace(y.getPrefixForNamespace("ux")); trace(y.getPrefixForNamespace("d") == ""); trace(y.getPrefixForNamespace("n"));
        y.nodeName = "p:q"; trace(y.prefix);)"),
              "x|y|ux|true|a:|d|ux|d|null|x|true|null|p|");
}

TEST(XmlDocument, IdMapsAndDocumentProperties)
{
    EXPECT_EQ(run(R"(doc = new XML("<a id='k'><b id='m'/></a>"); trace(doc.idMap.k.nodeName); trace(doc.idMap.m.nodeName); trace(doc.k);)"),
              "a|b|undefined|");
    EXPECT_EQ(run(R"(doc = new XML("<a id='k'/>"); trace(doc.k.nodeName); trace(doc.idMap);)", 7), "a|undefined|");
    EXPECT_EQ(run(R"(doc = new XML(); trace(doc.status); trace(doc.loaded); trace(doc.xmlDecl); trace(doc.contentType);
        trace(doc.ignoreWhite); doc.ignoreWhite = true; doc.parseXML("  <a/>  "); trace(doc.childNodes.length);
        doc.status = 3.7; trace(doc.status); doc.loaded = 1; trace(doc.loaded); doc.contentType = "text/xml"; trace(doc.contentType);
        XML.prototype.ignoreWhite = true; d2 = new XML(" <b/>"); trace(d2.childNodes.length);)"),
              "0|undefined|undefined|application/x-www-form-urlencoded|false|1|3|true|text/xml|1|");
}

TEST(XmlDocument, WritingSurvivesValuesWhoseConversionChangesTheDocument)
{
    // An attribute value that is an object is written by its toString, which may add
    // attributes to the node being written (moving them to larger storage) or take a node
    // out of the tree that is still to be written. Namespace look-ups read values too.
    EXPECT_EQ(run(R"(d = new XML("<a><b q1='1' q2='2' q3='3' q4='4' q5='5'/><c/></a>"); a = d.firstChild; b = a.firstChild; c = a.lastChild;
        o = new Object(); o.toString = function() { b.attributes.p1 = 1; b.attributes.p2 = 2; b.attributes.p3 = 3; b.attributes.p4 = 4; b.attributes.p5 = 5; b.attributes.p6 = 6; b.attributes.p7 = 7; b.attributes.p8 = 8; b.attributes.p9 = 9; b.attributes.p10 = 10; b.attributes.p11 = 11; b.attributes.p12 = 12; c.removeNode(); c = null; return "o"; };
        b.attributes.x = o; trace(d); trace(b.attributes.p12); trace(a.childNodes.length);
        u = new Object(); u.toString = function() { a.attributes.p1 = 1; a.attributes.p2 = 2; a.attributes.p3 = 3; a.attributes.p4 = 4; a.attributes.p5 = 5; a.attributes.p6 = 6; a.attributes.p7 = 7; a.attributes.p8 = 8; a.attributes.p9 = 9; a.attributes.p10 = 10; a.attributes.p11 = 11; a.attributes.p12 = 12; return "u"; };
        a.attributes = { r1: 1, r2: 2, r3: 3, r4: 4, r5: 5 }; a.attributes.xmlns = u; trace(a.getPrefixForNamespace("none"));)"),
              "<a><b x=\"o\" q1=\"1\" q2=\"2\" q3=\"3\" q4=\"4\" q5=\"5\" /><c /></a>|12|1|null|");
}

TEST(XmlDocument, DeepAndWideDocuments)
{
    // Nesting is bounded; a deep tree built by scripts writes and clones without recursion.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    EXPECT_EQ(run("doc = new XML(\"" + deep + "\"); trace(doc.status);"), "-6|");
    EXPECT_EQ(run(R"(doc = new XML(); n = doc; i = 0;
        f = function() { var k = doc.createElement("e"); n.appendChild(k); n = k; };
        f(); f(); f(); trace(doc.cloneNode(true)); trace(doc.firstChild.firstChild.parentNode.nodeName);)"),
              "<e><e><e /></e></e>|e|");
}

TEST(XmlDocument, ALargeParseStartsNoCollectionCycle)
{
    // Everything a parse makes hangs from the document: the heap grows many times over
    // without a cycle marking the growing tree again and again.
    ScriptSandbox sandbox;
    GC* gc = sandbox.gc();
    gc->setStressMode(false);
    std::u16string text = u"<list>";
    for (int i = 0; i < 20000; ++i)
        text += u"<item id='i" + std::u16string(1, char16_t(u'a' + i % 26)) + u"' kind='book'>Title &amp; more<b/></item>";
    text += u"</list>";
    XmlScope scope{&sandbox, &sandbox, 8};
    XmlNode* document = XmlNode::create(scope, kXmlElementNode, nullptr, true);
    ASSERT_NE(document, nullptr);
    gc->collect();
    const uint32_t pages = gc->gcPageCount();
    const GCStats before = gc->stats();
    EXPECT_EQ(document->parse(scope, text.data(), text.size(), false), 0);
    ASSERT_NE(document->firstChild, nullptr);
    EXPECT_EQ(document->firstChild->count, 20000u);
    EXPECT_GT(gc->gcPageCount(), 8 * pages);
    EXPECT_EQ(gc->stats().markingIncrements, before.markingIncrements);
    EXPECT_EQ(gc->stats().sweeps, before.sweeps);
    EXPECT_FALSE(gc->isBuilding());
}

TEST(XmlDocument, ManyDeclarationsMakeOneString)
{
    // Declarations accumulate in xmlDecl; a document of thousands of them must not leave
    // a longer copy of them behind for each one (3000 left 80 MB, 60000 ran for minutes).
    ScriptSandbox sandbox;
    GC* gc = sandbox.gc();
    gc->setStressMode(false);
    std::u16string text;
    for (int i = 0; i < 3000; ++i)
        text += u"<?xml a?>";
    text += u"<a/>";
    XmlScope scope{&sandbox, &sandbox, 8};
    XmlNode* document = XmlNode::create(scope, kXmlElementNode, nullptr, true);
    ASSERT_NE(document, nullptr);
    gc->collect();
    const uint32_t pages = gc->gcPageCount();
    EXPECT_EQ(document->parse(scope, text.data(), text.size(), false), 0);
    ASSERT_NE(document->xmlDecl, nullptr);
    EXPECT_EQ(document->xmlDecl->length(), 27000);
    EXPECT_EQ(document->firstChild, document->lastChild);
    EXPECT_LT(gc->gcPageCount() - pages, 1000u);  // 4 MB
}

TEST(ExternalInterface, NoPageAroundTheStandalonePlayer)
{
    // No page hosts the player: calls reach nobody; the text helpers still work.
    EXPECT_EQ(run(R"(e = vexil.external.ExternalInterface; trace(e.available); trace(e.call("f", 1));
        trace(e.addCallback("f", null, function() {}));
        trace(e._escapeXML("a<b & 'c'")); trace(e._unescapeXML("&lt;&AMP;&quot;")); trace(e._jsQuoteString('say "hi"'));
        trace(e._escapeXML("")); trace(e._objectID());)"),
              "false|null|false|a&lt;b &amp; &apos;c&apos;|<&AMP;\"|say \\\"hi\\\"|null|null|");
}

}  // namespace
}  // namespace vx::test
