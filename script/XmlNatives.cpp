// The XMLNode and XML script classes (class 253, with the LoadVars constructor) over the
// document model, their property accessors, and the token reader of class 300 that hands
// each token of a text to scripts as an object.

#include "net/XmlTokenizer.h"
#include "runtime/GCRef.h"
#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"
#include "script/PropertySlot.h"
#include "script/XmlDocument.h"

#include <cstdio>
#include <cstring>

namespace vx {

// Connects script calls on XML objects to the native node records. A call arrives with a member
// number: the two accessor functions split it into a property and a get or set, while
// dispatchNative handles constructors and methods. Each finds its node from the this value and
// does nothing when there is none, so a constructor has to bind a record to its object before the
// other members have any effect. The tree work itself is left to XmlNode; the code here converts
// arguments and results. The tokenizer entry stands apart: it builds no tree and fills a script
// object with one entry per token.
const char kXmlNodeAccessorNames[] =
    "attributes\0childNodes\0firstChild\0lastChild\0nextSibling\0nodeName\0nodeType\0nodeValue\0parentNode\0"
    "previousSibling\0prefix\0localName\0namespaceURI\0";
// The position of a name is its DocumentProperty value, so both lists must change together. For
// example, ignoreWhite is the third name, index 2, and arrives as member 4 to read and 5 to write.
const char kXmlDocumentAccessorNames[] = "contentType\0docTypeDecl\0ignoreWhite\0loaded\0status\0xmlDecl\0";

namespace {

// dispatchNative compares call.memberIndex with these values, so they must agree with the numbers
// under which the class members are registered.
enum Member : int32_t {
    kXmlNodeConstructor = 0,
    kCloneNode = 1,
    kRemoveNode = 2,
    kInsertBefore = 3,
    kAppendChild = 4,
    kHasChildNodes = 5,
    kToString = 6,
    kGetNamespaceForPrefix = 7,
    kGetPrefixForNamespace = 8,
    kXmlConstructor = 9,
    kCreateElement = 10,
    kCreateTextNode = 11,
    kParseXml = 12,
    kLoadVarsConstructor = 13,
};

// Follows the order of kXmlNodeAccessorNames. nodeName sits at index 5, so its getter arrives as
// member 10 and its setter as member 11; a name inserted in one place only would shift every later
// property.
enum NodeProperty : int32_t {
    kAttributes, kChildNodes, kFirstChild, kLastChild, kNextSibling, kNodeName, kNodeType, kNodeValue,
    kParentNode, kPreviousSibling, kPrefix, kLocalName, kNamespaceUri,
};
enum DocumentProperty : int32_t { kContentType, kDocTypeDecl, kIgnoreWhite, kLoaded, kStatus, kXmlDecl };

XmlScope scopeOf(NativeCall& call) { return XmlScope{call.host, call.services, call.version()}; }

ScriptString* argumentString(NativeCall& call, int32_t i) { return call.toScriptString(call.arg(i)); }

// A null object leaves the call's result as it was, unlike setNodeResult, which turns a missing
// node into a script null.
void setObjectResult(NativeCall& call, ScriptObject* object)
{
    if (object)
        call.result = ScriptValue::fromPointer(object, kTypeObject);
}

// With nullWhenMissing a missing string reads as script null; without it the result keeps the
// value it had before the call.
void setStringResult(NativeCall& call, ScriptString* s, bool nullWhenMissing)
{
    if (s)
        call.result = ScriptValue::string(s);
    else if (nullWhenMissing)
        call.result.setNull();
}

std::u16string textOf(ScriptString* s)
{
    const char16_t* units = s ? s->chars() : nullptr;
    return units ? std::u16string(units, size_t(s->length())) : std::u16string();
}

// Asking for the script object creates it on first access, so walking the tree from a script makes
// objects node by node. A node that gets no object, such as a declaration placeholder outside
// version-5 code, reads as null just like a missing link.
void setNodeResult(NativeCall& call, XmlScope& scope, XmlNode* node)
{
    ScriptObject* o = node ? node->scriptObject(scope, true) : nullptr;
    if (o)
        call.result = ScriptValue::fromPointer(o, kTypeObject);
    else
        call.result.setNull();
}

// Null text is parsed as an empty text, so the document is still reset. The status that parse
// returns is not handed to the caller.
void parseInto(NativeCall& call, XmlScope& scope, XmlNode* document, ScriptString* text)
{
    const char16_t* units = text ? text->chars() : nullptr;
    const bool useCodepage = call.services && call.services->useCodepage();
    document->parse(scope, units ? units : u"", units ? size_t(text->length()) : 0, useCodepage);
}

}  // namespace

void xmlNodeAccessor(NativeCall& call)
{
    XmlNode* node = XmlNode::fromValue(call.host, call.thisValue);
    if (!node)
        return;
    XmlScope scope = scopeOf(call);
    const int32_t property = call.memberIndex / 2;
    if (call.memberIndex % 2 == 0) {
        switch (property) {
        case kAttributes: setObjectResult(call, node->attributesObject(scope)); break;
        case kChildNodes: setObjectResult(call, node->childNodesArray(scope)); break;
        case kFirstChild: setNodeResult(call, scope, node->firstChild); break;
        case kLastChild: setNodeResult(call, scope, node->lastChild); break;
        case kNextSibling: setNodeResult(call, scope, node->nextSibling); break;
        case kPreviousSibling: setNodeResult(call, scope, node->previousSibling); break;
        case kParentNode: setNodeResult(call, scope, node->parent); break;
        case kNodeName: setStringResult(call, node->nodeName, true); break;
        case kNodeValue: setStringResult(call, node->nodeValue, true); break;
        // The detour through uint32_t makes a negative type read as a large positive number: -1
        // comes out as 4294967295.
        case kNodeType: call.result.setDouble(call.host, double(uint32_t(node->nodeType))); break;
        case kPrefix: setStringResult(call, node->prefix(scope), true); break;
        case kLocalName: setStringResult(call, node->localName(scope), true); break;
        case kNamespaceUri: setStringResult(call, node->namespaceUri(scope), true); break;
        default: break;
        }
        return;
    }
    // Assigning undefined changes nothing. Null is not caught here and goes on to the conversion
    // of the property concerned.
    if (call.argc < 1 || call.args[0].isUndefined())
        return;
    switch (property) {
    case kAttributes:
        if (call.args[0].isObject())
            node->copyAttributes(scope, call.host->toObject(call.args[0]));
        break;
    case kNodeName:
        if (ScriptString* s = argumentString(call, 0))
            node->setNodeName(s);
        break;
    case kNodeValue:
        // The string is collected memory, so it is stored through the write barrier; a plain
        // assignment could hide it from a collection in progress.
        if (ScriptString* s = argumentString(call, 0))
            GCPointer::assign(node->nodeValue, s);
        break;
    default:
        break;  // the links, the type and the name parts cannot be assigned
    }
}

void xmlDocumentAccessor(NativeCall& call)
{
    XmlNode* document = XmlNode::fromValue(call.host, call.thisValue);
    // fromValue also accepts ordinary nodes, whose document fields mean nothing, hence the second
    // test.
    if (!document || !document->isDocument)
        return;
    const int32_t property = call.memberIndex / 2;
    if (call.memberIndex % 2 == 0) {
        switch (property) {
        case kContentType: {
            // A value assigned on the document wins. Otherwise a defined contentType found through
            // the prototype is used, from version 6 on, and the form-encoding default comes last.
            if (document->contentTypeSet) {
                setStringResult(call, document->contentType, true);
                break;
            }
            ScriptObject* prototype = document->object ? document->object->proto() : nullptr;
            PropertySlot* slot = prototype && call.version() >= 6 ? prototype->findSlotByName("contentType") : nullptr;
            if (slot && !slot->value.isUndefined())
                call.result = slot->value.content();
            else
                call.setResultText("application/x-www-form-urlencoded");
            break;
        }
        case kDocTypeDecl: setStringResult(call, document->docTypeDecl, false); break;
        case kXmlDecl: setStringResult(call, document->xmlDecl, false); break;
        case kIgnoreWhite: call.result.setBoolean(document->ignoreWhite()); break;
        case kLoaded:
            // Before the first assignment loaded is -1 and the result stays untouched, which lets
            // a script tell "never set" from false.
            if (document->loaded >= 0)
                call.result.setBoolean(document->loaded != 0);
            break;
        case kStatus: call.result.setDouble(call.host, double(document->status)); break;
        default: break;
        }
        return;
    }
    if (call.argc < 1 || call.args[0].isUndefined())
        return;
    ScriptString* text = argumentString(call, 0);
    switch (property) {
    case kContentType:
        if (text) {
            GCPointer::assign(document->contentType, text);
            document->contentTypeSet = true;
        }
        break;
    case kDocTypeDecl:
        if (text)
            GCPointer::assign(document->docTypeDecl, text);
        break;
    case kXmlDecl:
        if (text)
            GCPointer::assign(document->xmlDecl, text);
        break;
    // The stored mode is inverted: true becomes 0 and false becomes 1. Either one replaces the
    // initial 2, so the prototype no longer decides afterwards.
    case kIgnoreWhite: document->ignoreWhiteMode = nativeToBoolean(call, call.args[0]) ? 0 : 1; break;
    case kLoaded: document->loaded = nativeToBoolean(call, call.args[0]) ? 1 : 0; break;
    case kStatus: document->status = call.args[0].toInteger(call.host); break;
    default: break;
    }
}

namespace XmlNatives {

void dispatchNative(NativeCall& call)
{
    XmlScope scope = scopeOf(call);
    ScriptObject* self = nativeThisObject(call);
    if (call.memberIndex == kXmlNodeConstructor) {
        // Both the type and the text are required; with either one undefined the object stays
        // without a record, and node members called on it do nothing.
        if (!call.constructing || !self || call.argc < 2 || call.args[0].isUndefined() || call.args[1].isUndefined())
            return;
        XmlNode* node = XmlNode::create(scope, call.args[0].toInteger(call.host), argumentString(call, 1));
        if (!node)
            return;
        node->bind(self);
        self->addNativeAccessors(kXmlNodeAccessorNames, xmlNodeAccessor, 0);
        return;
    }
    if (call.memberIndex == kXmlConstructor) {
        if (!call.constructing || !self)
            return;
        // A document is an element node without a name, told apart only by its isDocument flag.
        XmlNode* document = XmlNode::create(scope, kXmlElementNode, nullptr, true);
        if (!document)
            return;
        // Binding comes before the parse so that the object and its prototype can be reached from
        // the record while the text is read.
        document->bind(self);
        if (call.hasArg(0)) {
            ScriptString* text = argumentString(call, 0);
            // An empty string skips the parse and leaves a fresh document, whereas the parse
            // method below runs even on empty text.
            if (text && !text->isEmpty())
                parseInto(call, scope, document, text);
        }
        self->addNativeAccessors(kXmlDocumentAccessorNames, xmlDocumentAccessor, 0);
        return;
    }
    if (call.memberIndex == kLoadVarsConstructor) {
        if (call.constructing && self)
            self->setKind(kKindLoadVars);
        return;
    }
    XmlNode* node = XmlNode::fromValue(call.host, call.thisValue);
    if (!node)
        return;
    switch (call.memberIndex) {
    case kCloneNode: {
        const bool deep = call.argc > 0 && nativeToBoolean(call, call.args[0]);
        if (XmlNode* clone = node->cloneNode(scope, deep))
            setObjectResult(call, clone->scriptObject(scope, true));
        break;
    }
    case kRemoveNode:
        // Unlinking is the parent's work, since it holds the child array. A node without a parent
        // is left alone.
        if (node->parent)
            node->parent->removeChild(scope, node);
        break;
    case kInsertBefore: {
        if (call.argc < 2 || call.args[0].isUndefined())
            break;
        XmlNode* child = XmlNode::fromValue(call.host, call.args[0]);
        // A null reference cancels the call, but any other value that is not a node, undefined
        // included, appends the child at the end.
        if (!child || call.args[1].isNull())
            break;
        XmlNode* reference = XmlNode::fromValue(call.host, call.args[1]);
        if (reference)
            node->insertBefore(scope, child, reference);
        else
            node->appendChild(scope, child);
        break;
    }
    case kAppendChild:
        if (call.argc > 0 && !call.args[0].isUndefined())
            if (XmlNode* child = XmlNode::fromValue(call.host, call.args[0]))
                node->appendChild(scope, child);
        break;
    case kHasChildNodes:
        call.result.setBoolean(node->count > 0);
        break;
    case kToString: {
        std::u16string text;
        node->write(scope, text);
        setStringResult(call, newXmlString(scope, text.data(), text.size()), false);
        break;
    }
    case kGetNamespaceForPrefix:
    case kGetPrefixForNamespace: {
        // Set first, so that each early exit below answers null.
        call.result.setNull();
        if (!call.hasArg(0))
            break;
        ScriptString* argument = argumentString(call, 0);
        if (!argument)
            break;
        ScriptString* found = call.memberIndex == kGetNamespaceForPrefix
                                  ? node->namespaceForPrefix(scope, textOf(argument))
                                  : node->prefixForNamespace(scope, textOf(argument));
        // An empty namespace counts as not found and gives null, while an empty prefix is a valid
        // answer and is returned as an empty string.
        if (found && (call.memberIndex == kGetPrefixForNamespace || !found->isEmpty()))
            call.result = ScriptValue::string(found);
        break;
    }
    case kCreateElement:
    case kCreateTextNode: {
        // Only documents make nodes. The new node has no parent until a script inserts it
        // somewhere.
        if (!node->isDocument || !call.hasArg(0))
            break;
        ScriptString* text = argumentString(call, 0);
        XmlNode* made =
            text ? XmlNode::create(scope, call.memberIndex == kCreateElement ? kXmlElementNode : kXmlTextNode, text)
                 : nullptr;
        if (made)
            setObjectResult(call, made->scriptObject(scope, true));
        break;
    }
    case kParseXml:
        if (node->isDocument && call.hasArg(0))
            parseInto(call, scope, node, argumentString(call, 0));
        break;
    default:
        break;
    }
}

// Takes the text, an object to fill and a flag passed to the tokenizer. The tokens go into the
// object under the names "0", "1" and so on, and the result is the final status.
void dispatchTokenizer(NativeCall& call)
{
    if (call.argc != 3 || !call.args[1].isObject())
        return;
    ScriptObject* out = call.host->toObject(call.args[1]);
    char* text = call.toText(call.args[0]);
    if (!out || !text)
        return;
    const int32_t version = call.version();
    const bool useCodepage = call.services && call.services->useCodepage();
    // The length ends at the first zero byte, so text after an embedded zero is not tokenized.
    const size_t length = std::strlen(text);
    XmlTokenizer tokenizer(text, length, version, useCodepage, nativeToBoolean(call, call.args[2]));
    XmlToken token;
    NameTable* names = call.host->nameTable();
    auto stringValue = [&](const std::string& s) {
        ScriptValue v;
        v.setStringVersioned(call.host, s.c_str(), version);
        return v;
    };
    int32_t status = kXmlToken;
    // Stops at the first status that is not a token. Entries stored before an error remain in the
    // output object, so a script can see how far the reading got.
    for (int32_t i = 0; (status = tokenizer.next(token)) == kXmlToken; ++i) {
        ScriptObject* entry = call.host->newObject(4);
        ScriptObject* attrs = call.host->newObject(0);
        if (!entry || !attrs)
            break;
        entry->setSlot(names->internName("type", version), ScriptValue::smallInteger(token.kind), 0);
        entry->setSlot(names->internName("value", version), stringValue(token.text), 0);
        entry->setSlot(names->internName("empty", version), ScriptValue::boolean(token.empty), 0);
        for (const auto& a : token.attributes)
            attrs->setSlot(names->internName(a.name.c_str(), version), stringValue(a.value), 0);
        entry->setSlot(names->internName("attrs", version), ScriptValue::fromPointer(attrs, kTypeObject), 0);
        // Sixteen bytes hold any 32-bit decimal number: at most eleven characters and the
        // terminator.
        char index[16];
        std::snprintf(index, sizeof index, "%d", i);
        out->setSlot(names->internName(index, version), ScriptValue::fromPointer(entry, kTypeObject), 0);
    }
    // The tokenizer was built over this buffer, so it is freed only after the last call to next.
    textFree(text);
    // A normal end is reported as 0; other statuses pass through unchanged.
    call.result = ScriptValue::smallInteger(status == kXmlEnd ? 0 : status);
}

}  // namespace XmlNatives

}  // namespace vx
