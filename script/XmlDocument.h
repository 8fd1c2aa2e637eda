#pragma once

// The XML document model behind the XMLNode and XML script classes: native node records
// that form the tree (parent, children, siblings), each bound to a script object that is
// made only when a script first reaches the node. A parsed document of many nodes costs
// only these records until scripts walk it.
//
// Nodes are collected records: one reachable node keeps its whole tree alive (the links are
// plain pointers in collected memory), and a node and its script object keep each other
// alive. Every pointer store into a node goes through the write barrier.

#include "runtime/GC.h"
#include "script/ScriptValue.h"

#include <cstdint>
#include <string>

namespace vx {

class NativeServices;
struct NativeCall;
class ScriptObject;
class ScriptString;

// What node operations need of the engine: the host whose collector holds the records and
// strings, the natives' services (classes, conversions; may be null where no script runs,
// which leaves out the script objects), and the running script version.
struct XmlScope {
    ScriptHost* host = nullptr;
    NativeServices* services = nullptr;
    int32_t version = 8;
};

// Object kinds of the XML classes (the kind byte of their script objects).
inline constexpr uint8_t kKindXmlDocument = 10;
inline constexpr uint8_t kKindXmlNode = 11;
inline constexpr uint8_t kKindLoadVars = 25;

// Node types.
inline constexpr int32_t kXmlElementNode = 1;
inline constexpr int32_t kXmlTextNode = 3;
inline constexpr int32_t kXmlDeclarationPlaceholder = 4;  // version-5 content only
inline constexpr int32_t kXmlDocTypePlaceholder = 5;

class XmlNode : public GCObject {
public:
    // A node on the collector of the host; null when memory is exhausted. text is the name of
    // an element and the value of every other type.
    static XmlNode* create(XmlScope& scope, int32_t type, ScriptString* text, bool document = false);
    ~XmlNode() override;

    // The node behind a value whose object is a node or a document; null otherwise.
    static XmlNode* fromValue(ScriptHost* host, ScriptValue value);
    static XmlNode* fromObject(ScriptObject* object);
    // Binds the record to an object made by a constructor (kind 10 or 11).
    void bind(ScriptObject* object);

    // The node's script object, made (with the XMLNode class) when missing and create is
    // set; null for the declaration placeholders outside version-5 code.
    ScriptObject* scriptObject(XmlScope& scope, bool create);
    ScriptObject* attributesObject(XmlScope& scope);
    ScriptObject* childNodesArray(XmlScope& scope);

    // ---- Tree operations (nothing happens where they would make a cycle) ----
    void appendChild(XmlScope& scope, XmlNode* child);
    void insertBefore(XmlScope& scope, XmlNode* child, XmlNode* reference);
    void removeChild(XmlScope& scope, XmlNode* child);
    void removeAllChildren(XmlScope& scope);
    XmlNode* cloneNode(XmlScope& scope, bool deep);
    bool isAncestorOrSelf(const XmlNode* node) const;

    // ---- Names and namespaces ----
    void setNodeName(ScriptString* name);
    ScriptString* prefix(XmlScope& scope);
    ScriptString* localName(XmlScope& scope);
    ScriptString* namespaceUri(XmlScope& scope);
    // The namespace a prefix stands for (null when undeclared) and the prefix declared for
    // a URI (null when none).
    ScriptString* namespaceForPrefix(XmlScope& scope, const std::u16string& prefix);
    ScriptString* prefixForNamespace(XmlScope& scope, const std::u16string& uri);

    // The text form: the node and its children; a document starts with its declarations.
    void write(XmlScope& scope, std::u16string& out);
    // Replaces the attributes by a copy of the object's named properties.
    void copyAttributes(XmlScope& scope, ScriptObject* from);

    // ---- Documents ----
    // Resets the document and builds it from the text; the result is the status.
    int32_t parse(XmlScope& scope, const char16_t* text, size_t count, bool useCodepage);
    bool ignoreWhite();

    XmlNode* parent = nullptr;
    XmlNode* firstChild = nullptr;
    XmlNode* lastChild = nullptr;
    XmlNode* nextSibling = nullptr;
    XmlNode* previousSibling = nullptr;
    XmlNode** children = nullptr;  // collected block
    uint32_t count = 0;
    uint32_t capacity = 0;
    int32_t nodeType = kXmlElementNode;
    ScriptString* nodeName = nullptr;
    ScriptString* nodeValue = nullptr;
    ScriptString* prefixCache = nullptr;
    ScriptString* localNameCache = nullptr;
    ScriptString* namespaceCache = nullptr;
    // Counted.
    ScriptObject* object = nullptr;
    ScriptObject* attributes = nullptr;
    ScriptObject* childNodes = nullptr;

    // Document fields.
    bool isDocument = false;
    int32_t ignoreWhiteMode = 2;  // 0 true, 1 false, 2 not set (the prototype decides)
    bool contentTypeSet = false;
    ScriptString* contentType = nullptr;
    ScriptString* xmlDecl = nullptr;
    ScriptString* docTypeDecl = nullptr;
    int32_t loaded = -1;  // -1 never assigned
    int32_t status = 0;

    // Nesting beyond this depth ends a parse with kXmlElementOpen's sibling status
    // kXmlMalformedTag, so that writing and cloning never recurse without bound.
    static constexpr uint32_t kMaxDepth = 4096;

private:
    XmlNode() = default;
    void linkSiblings(XmlScope& scope, uint32_t index);
    void refreshChildNodes(XmlScope& scope);
    bool growChildren(uint32_t newCapacity);
    void storeChildren(XmlNode** array, uint32_t newCount, uint32_t newCapacity);
};

// The accessor lists of XMLNode and XML objects (zero-terminated names, an empty one last)
// and their dispatchers (getter 2i, setter 2i + 1).
extern const char kXmlNodeAccessorNames[];
extern const char kXmlDocumentAccessorNames[];
void xmlNodeAccessor(NativeCall& call);
void xmlDocumentAccessor(NativeCall& call);

// A new string of the units on the host's collector (legacy below version 6).
ScriptString* newXmlString(XmlScope& scope, const char16_t* units, size_t count);

}  // namespace vx
