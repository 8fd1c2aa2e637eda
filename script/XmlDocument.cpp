/*
 * Builds, edits, searches and writes out the XML trees that scripts work with. Parsing pulls
 * tokens one at a time and hangs new nodes below the innermost open element, while writing walks
 * the finished tree with an explicit stack. The editing methods keep the children array, the
 * parent pointers, the sibling links and the first and last child in step, then rebuild the
 * script's array of children if one has been asked for. Nodes and strings live in collector
 * memory, whereas a node's script object, attributes object and child array are counted
 * references. The scope's version decides how new strings are encoded and how declaration
 * placeholders are treated.
 */
#include "script/XmlDocument.h"

#include "net/XmlTokenizer.h"
#include "runtime/GCRef.h"
#include "runtime/ScanRoot.h"
#include "script/NameTable.h"
#include "script/NativeRegistry.h"
#include "script/PropertySlot.h"
#include "script/ScriptObject.h"

#include <cstring>
#include <vector>

namespace vx {

namespace {

// While a collection sweeps, the objects a node holds may be dead in the same sweep: the
// sweep decides about them, so the node's finalizer does not count them down.
bool sweeping(const void* record)
{
    GC* gc = GC::ofObject(record);
    return gc && gc->isCollecting();
}

// Gives null and n = 0 for a null string or one without units, so callers can test the pointer
// alone.
const char16_t* unitsOf(ScriptString* s, size_t& n)
{
    const char16_t* units = s ? s->chars() : nullptr;
    n = units ? size_t(s->length()) : 0;
    return units;
}

void appendText(std::u16string& out, ScriptString* s)
{
    size_t n = 0;
    if (const char16_t* units = unitsOf(s, n))
        out.append(units, n);
}

// True when the string's text is the n units given.
bool textEquals(ScriptString* s, const char16_t* units, size_t n)
{
    // A string without units equals nothing here, not even an empty text.
    size_t length = 0;
    const char16_t* own = unitsOf(s, length);
    return own && length == n && std::char_traits<char16_t>::compare(own, units, n) == 0;
}

std::u16string textOf(ScriptString* s)
{
    size_t n = 0;
    const char16_t* units = unitsOf(s, n);
    return units ? std::u16string(units, n) : std::u16string();
}

bool startsWithUnits(const std::u16string& text, const char* prefix)
{
    size_t i = 0;
    // The prefix is plain ASCII in practice; the cast through uint8_t keeps a byte above 127 from
    // being sign-extended when widened.
    for (; prefix[i]; ++i)
        if (i >= text.size() || text[i] != char16_t(uint8_t(prefix[i])))
            return false;
    return true;
}

ScriptValue nameOf(XmlScope& scope, const char* name)
{
    return scope.host->nameTable()->internName(name, scope.version);
}

// The text of a property value, as the engine converts it.
std::u16string valueText(XmlScope& scope, ScriptValue value)
{
    value = value.content();
    if (value.isString())
        return textOf(value.getString());
    // Strings need no services, but other values do, and read as empty without them. The
    // conversion may run script, so callers must expect attributes and tree to have changed when
    // it returns.
    if (!scope.services)
        return std::u16string();
    return textOf(scope.services->toScriptString(scope.host, value, scope.version));
}

}  // namespace

// Returns null for text over the length limit, which also keeps the cast to int32_t in range.
// Callers must handle null. Code below version 6 gets legacy strings.
ScriptString* newXmlString(XmlScope& scope, const char16_t* units, size_t count)
{
    if (count > size_t(ScriptString::kMaxLength))
        return nullptr;
    return ScriptString::create(scope.host->stringCollector(), units, int32_t(count), scope.version < 6);
}

// The text becomes the name of an element and the value of any other node type. The new node has
// no parent yet, and null means that memory ran out.
XmlNode* XmlNode::create(XmlScope& scope, int32_t type, ScriptString* text, bool document)
{
    // Without the finalizer bit: the destructor does nothing while the collector sweeps,
    // and a document makes nodes by the hundred thousand.
    void* memory = scope.host->stringCollector()->alloc(sizeof(XmlNode), kGCCleared | kGCContainsPointers);
    if (!memory)
        return nullptr;
    auto* node = ::new (memory) XmlNode();
    node->nodeType = type;
    node->isDocument = document;
    if (type == kXmlElementNode)
        GCPointer::assign(node->nodeName, text);
    else
        GCPointer::assign(node->nodeValue, text);
    return node;
}

XmlNode::~XmlNode()
{
    if (sweeping(this))
        return;
    for (ScriptObject** held : {&object, &attributes, &childNodes}) {
        if (*held)
            (*held)->release();
        *held = nullptr;
    }
}

// The kind check is what makes the cast valid, since other kinds of object may keep something else
// in their native data.
XmlNode* XmlNode::fromObject(ScriptObject* o)
{
    if (!o || (o->kind() != kKindXmlNode && o->kind() != kKindXmlDocument))
        return nullptr;
    return reinterpret_cast<XmlNode*>(o->native()->nativeData);
}

XmlNode* XmlNode::fromValue(ScriptHost* host, ScriptValue value)
{
    value = value.content();
    if (!value.isObject() || !host)
        return nullptr;
    return fromObject(value.object());
}

void XmlNode::bind(ScriptObject* o)
{
    // The pointer is stored and read back, because failure shows in no other way. The kind is set
    // only after that, so fromObject does not accept an object whose data is not a node.
    o->setNativeData(reinterpret_cast<intptr_t>(this));
    if (o->native()->nativeData != reinterpret_cast<intptr_t>(this))
        return;  // memory exhausted: the object stays plain
    o->setKind(isDocument ? kKindXmlDocument : kKindXmlNode);
    if (object != o)
        GCRef::assign(object, o);
}

// Returns the existing object if there is one, and makes one only when asked to and when services
// are at hand. Null is a normal answer that callers must check.
ScriptObject* XmlNode::scriptObject(XmlScope& scope, bool create)
{
    if (object || !create || !scope.services)
        return object;
    // Outside version 5 a placeholder gets no script object, so scripts have no node to hold for
    // it.
    if (scope.version != 5 && (nodeType == kXmlDeclarationPlaceholder || nodeType == kXmlDocTypePlaceholder))
        return nullptr;
    ScriptObject* made = scope.host->newObject(0);
    if (!made)
        return nullptr;
    NativeRegistry::makeInstanceOf(scope.host, scope.services, made, "XMLNode", false);
    bind(made);
    // bind leaves the object field unchanged when it fails, so this comparison detects the
    // failure. The accessors are added only to an object that is really tied to the node.
    if (object != made)
        return nullptr;
    made->addNativeAccessors(kXmlNodeAccessorNames, xmlNodeAccessor, 0);
    return made;
}

ScriptObject* XmlNode::attributesObject(XmlScope& scope)
{
    if (!attributes)
        if (ScriptObject* made = scope.host->newObject(0))
            GCRef::assign(attributes, made);
    return attributes;
}

ScriptObject* XmlNode::childNodesArray(XmlScope& scope)
{
    if (!childNodes) {
        ScriptObject* made = scope.host->newArray();
        if (!made)
            return nullptr;
        // The array must be stored before the refresh, which does nothing while childNodes is
        // null. From then on each edit of the children refills this same array.
        GCRef::assign(childNodes, made);
        refreshChildNodes(scope);
    }
    return childNodes;
}

// ---- Tree operations ------------------------------------------------------------------

bool XmlNode::isAncestorOrSelf(const XmlNode* node) const
{
    // Is this node the given one or one of its ancestors?
    for (const XmlNode* n = node; n; n = n->parent)
        if (n == this)
            return true;
    return false;
}

// The array, the count and the capacity change together here, so they cannot disagree. Passing
// null with zeros drops the children.
void XmlNode::storeChildren(XmlNode** array, uint32_t newCount, uint32_t newCapacity)
{
    GCPointer::assign(children, array);
    count = newCount;
    capacity = newCapacity;
}

// Copies into a new array and switches over at the end, so a failed allocation leaves the old
// children untouched. The new capacity must be at least count.
bool XmlNode::growChildren(uint32_t newCapacity)
{
    GC* gc = GC::ofObject(this);
    auto** array = static_cast<XmlNode**>(gc->alloc(size_t(newCapacity) * sizeof(XmlNode*), kGCCleared | kGCContainsPointers));
    if (!array)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        GCPointer::assign(array[i], children[i]);
    storeChildren(array, count, newCapacity);
    return true;
}

// Joins the child at index to its neighbours in both directions and updates the first or last
// child where it has none. The child must already be in the array and counted, because the search
// to the right runs up to count.
void XmlNode::linkSiblings(XmlScope& scope, uint32_t index)
{
    XmlNode* child = children[index];
    auto placeholder = [](const XmlNode* n) {
        return n->nodeType == kXmlDeclarationPlaceholder || n->nodeType == kXmlDocTypePlaceholder;
    };
    const bool skipPlaceholders = scope.version == 5;
    // In version 5 a placeholder stays in the array but outside the sibling chain. With a
    // placeholder, A and B as children, A has no previous sibling and becomes firstChild.
    if (skipPlaceholders && placeholder(child)) {
        child->previousSibling = nullptr;
        child->nextSibling = nullptr;
        return;
    }
    XmlNode* previous = nullptr;
    for (uint32_t i = index; i-- > 0;) {
        if (!skipPlaceholders || !placeholder(children[i])) {
            previous = children[i];
            break;
        }
        if (!skipPlaceholders)
            break;
    }
    XmlNode* next = nullptr;
    for (uint32_t i = index + 1; i < count; ++i) {
        if (!skipPlaceholders || !placeholder(children[i])) {
            next = children[i];
            break;
        }
    }
    GCPointer::assign(child->previousSibling, previous);
    if (previous)
        GCPointer::assign(previous->nextSibling, child);
    else
        GCPointer::assign(firstChild, child);
    GCPointer::assign(child->nextSibling, next);
    if (next)
        GCPointer::assign(next->previousSibling, child);
    else
        GCPointer::assign(lastChild, child);
}

// Refills the whole array on each edit, so the cost grows with the number of children, and it
// makes script objects for children that have none. Before a script has asked for the array this
// costs nothing.
void XmlNode::refreshChildNodes(XmlScope& scope)
{
    if (!childNodes)
        return;
    // The array is emptied and refilled, not replaced, so a script that holds it sees the new
    // children.
    childNodes->setArrayLength(0, false);
    for (uint32_t i = 0; i < count; ++i) {
        // The declaration placeholders of version-5 documents are listed as undefined.
        const int32_t type = children[i]->nodeType;
        const bool placeholder = type == kXmlDeclarationPlaceholder || type == kXmlDocTypePlaceholder;
        ScriptObject* o = placeholder ? nullptr : children[i]->scriptObject(scope, true);
        childNodes->push(o ? ScriptValue::fromPointer(o, kTypeObject) : ScriptValue::undefined(), 0);
    }
}

// A refusal is silent: a null child, a child that is this node or one of its ancestors, one
// already here, or no memory. A caller that must know compares child->parent afterwards, as parse
// does.
void XmlNode::appendChild(XmlScope& scope, XmlNode* child)
{
    if (!child || child->isAncestorOrSelf(this) || child->parent == this)
        return;
    if (count == capacity) {
        // Many elements hold one child (their text): room for one first.
        const uint64_t grown = capacity == 0 ? 1 : capacity < 4 ? 8 : uint64_t(capacity) + capacity / 2;
        // The size is worked out in 64 bits so that it cannot wrap before this test. Starting from
        // nothing the capacities run 1, 8, 12, 18. Growing comes before the child leaves its old
        // parent, so a failure here moves nothing.
        if (grown > 0x10000000 || !growChildren(uint32_t(grown)))
            return;
    }
    if (child->parent)
        child->parent->removeChild(scope, child);
    // The child is stored and counted before linkSiblings runs, since that reads both the array
    // and count.
    GCPointer::assign(children[count], child);
    GCPointer::assign(child->parent, this);
    ++count;
    linkSiblings(scope, count - 1);
    refreshChildNodes(scope);
}

void XmlNode::insertBefore(XmlScope& scope, XmlNode* child, XmlNode* reference)
{
    if (!reference) {
        appendChild(scope, child);
        return;
    }
    // The reference must be a child of this node. A child that is already here is refused, so this
    // call does not reorder children.
    if (!child || reference->parent != this || child->parent == this || child->isAncestorOrSelf(this))
        return;
    if (child->parent)
        child->parent->removeChild(scope, child);
    GC* gc = GC::ofObject(this);
    const uint32_t newCount = count + 1;
    auto** array = static_cast<XmlNode**>(gc->alloc(size_t(newCount) * sizeof(XmlNode*), kGCCleared | kGCContainsPointers));
    if (!array)
        return;
    uint32_t at = 0;
    uint32_t placed = 0;
    // One pass copies the old children and slips the new one in just before the reference, with
    // its slot kept in at. Putting X before B in A, B gives A, X, B and at = 1.
    for (uint32_t i = 0; i < count; ++i) {
        if (children[i] == reference)
            GCPointer::assign(array[at = placed++], child);
        GCPointer::assign(array[placed++], children[i]);
    }
    storeChildren(array, newCount, newCount);
    GCPointer::assign(child->parent, this);
    linkSiblings(scope, at);
    refreshChildNodes(scope);
}

void XmlNode::removeChild(XmlScope& scope, XmlNode* child)
{
    if (!child || child->parent != this)
        return;
    // The value count stands for "not found", as no valid index reaches it.
    uint32_t index = count;
    for (uint32_t i = 0; i < count; ++i)
        if (children[i] == child)
            index = i;
    if (index == count)
        return;
    // Removing the last remaining child needs no new array, so this case cannot fail for lack of
    // memory.
    if (count == 1) {
        storeChildren(nullptr, 0, 0);
        firstChild = lastChild = nullptr;
    } else {
        GC* gc = GC::ofObject(this);
        // The remaining children go into a new array of exact size. It is allocated before a link
        // is touched, so a failure returns with the tree as it was.
        auto** array =
            static_cast<XmlNode**>(gc->alloc(size_t(count - 1) * sizeof(XmlNode*), kGCCleared | kGCContainsPointers));
        if (!array)
            return;
        for (uint32_t i = 0, j = 0; i < count; ++i)
            if (i != index)
                GCPointer::assign(array[j++], children[i]);
        // Only the links that reach the child change: a child the sibling links step over
        // (a placeholder in version-5 code) has none, and the ends stay where they are.
        XmlNode* previous = child->previousSibling;
        XmlNode* next = child->nextSibling;
        if (previous)
            GCPointer::assign(previous->nextSibling, next);
        else if (firstChild == child)
            GCPointer::assign(firstChild, next);
        if (next)
            GCPointer::assign(next->previousSibling, previous);
        else if (lastChild == child)
            GCPointer::assign(lastChild, previous);
        storeChildren(array, count - 1, count - 1);
    }
    // The child's own links are cleared last, because the neighbours were joined through them
    // above.
    child->nextSibling = child->previousSibling = child->parent = nullptr;
    refreshChildNodes(scope);
}

// The children are cut loose, not destroyed: each keeps its own subtree and can be placed
// elsewhere if something still holds it.
void XmlNode::removeAllChildren(XmlScope& scope)
{
    for (uint32_t i = 0; i < count; ++i) {
        XmlNode* child = children[i];
        child->nextSibling = child->previousSibling = child->parent = nullptr;
    }
    storeChildren(nullptr, 0, 0);
    firstChild = lastChild = nullptr;
    refreshChildNodes(scope);
}

// Makes a new attributes object even when there is nothing to copy from, so a copied node does not
// share attributes with its source. Values are copied as they are, without conversion to text.
void XmlNode::copyAttributes(XmlScope& scope, ScriptObject* from)
{
    ScriptObject* made = scope.host->newObject(0);
    if (!made)
        return;
    if (from) {
        // Oldest first, so the copy keeps the order of the original.
        SlotIterator slots(from, false);
        while (PropertySlot* slot = slots.next())
            if (!(slot->attributes() & kDontEnum))  // not the object's own links
                made->setSlot(slot->nameAtom(), slot->value, 0);
    }
    GCRef::assign(attributes, made);
}

// The copy has no parent and no script object of its own yet. If memory runs out during a deep
// copy, the part copied so far is returned, so a non-null result may be incomplete.
XmlNode* XmlNode::cloneNode(XmlScope& scope, bool deep)
{
    auto copyOne = [&](XmlNode* source) -> XmlNode* {
        XmlNode* made = create(scope, source->nodeType, source->nodeType == kXmlElementNode ? source->nodeName : source->nodeValue);
        if (made)
            made->copyAttributes(scope, source->attributes);
        return made;
    };
    XmlNode* root = copyOne(this);
    if (!root || !deep)
        return root;
    // Iterative, so that deep trees never exhaust the stack.
    std::vector<std::pair<XmlNode*, XmlNode*>> pending{{this, root}};
    while (!pending.empty()) {
        auto [source, target] = pending.back();
        pending.pop_back();
        // Each pair holds a source node and its copy. A node's children are appended in order
        // during one turn, so taking pairs from the back of the list does not change the order of
        // siblings.
        for (uint32_t i = 0; i < source->count; ++i) {
            XmlNode* copy = copyOne(source->children[i]);
            if (!copy)
                return root;
            target->appendChild(scope, copy);
            pending.emplace_back(source->children[i], copy);
        }
    }
    return root;
}

// ---- Names and namespaces ---------------------------------------------------------------

void XmlNode::setNodeName(ScriptString* name)
{
    // The cached prefix, local name and namespace all come from the name, so they must be dropped
    // with it.
    GCPointer::assign(nodeName, name);
    prefixCache = localNameCache = namespaceCache = nullptr;
}

ScriptString* XmlNode::prefix(XmlScope& scope)
{
    if (prefixCache || !nodeName)
        return prefixCache;
    std::u16string name = textOf(nodeName);
    const size_t colon = name.find(u':');
    // A colon splits the name only if something follows it: "a:b" has prefix "a", while "a:" has
    // an empty prefix and keeps "a:" as its local name. localName must use the same test.
    const bool split = colon != std::u16string::npos && colon + 1 < name.size();
    GCPointer::assign(prefixCache, newXmlString(scope, name.data(), split ? colon : 0));
    return prefixCache;
}

ScriptString* XmlNode::localName(XmlScope& scope)
{
    if (localNameCache || !nodeName)
        return localNameCache;
    std::u16string name = textOf(nodeName);
    const size_t colon = name.find(u':');
    const bool split = colon != std::u16string::npos && colon + 1 < name.size();
    if (!split) {
        // A name without a prefix is its own local name, so the same string is shared instead of
        // copied.
        GCPointer::assign(localNameCache, nodeName);
    } else {
        GCPointer::assign(localNameCache, newXmlString(scope, name.data() + colon + 1, name.size() - colon - 1));
    }
    return localNameCache;
}

ScriptString* XmlNode::namespaceUri(XmlScope& scope)
{
    if (namespaceCache || !nodeName)
        return namespaceCache;
    // A name without a prefix looks up the empty prefix, which is the default declaration. If
    // nothing is declared, the empty string is cached, and the answer stands until setNodeName or
    // parse clears it.
    ScriptString* p = prefix(scope);
    ScriptString* found = namespaceForPrefix(scope, textOf(p));
    GCPointer::assign(namespaceCache, found ? found : newXmlString(scope, u"", 0));
    return namespaceCache;
}

namespace {

// Visits the named attributes of an attributes object, newest first, until visit answers
// true (then true). Visiting may run script (an object's toString) that adds or removes
// attributes: the object is held, and its slots are taken afresh for each one, so only
// those present when the walk began are visited.
template <class Visit>
bool forEachAttribute(ScriptObject* attributes, Visit visit)
{
    attributes->addRef();
    bool stopped = false;
    for (uint32_t i = attributes->slotCount(); !stopped && i-- > 0;) {
        // The previous visit may have removed slots, so the index is tested again before it is
        // used.
        if (!attributes->slots() || i >= attributes->slotCount())
            continue;
        const PropertySlot& slot = attributes->slots()[i];
        if (slot.isNamed())
            stopped = visit(slot);
    }
    attributes->release();
    return stopped;
}

// Visits the namespace declarations from the node up through its ancestors, newest
// attribute first; stops when visit answers true.
template <class Visit>
void walkDeclarations(XmlNode* node, Visit visit)
{
    // Going from the node outward makes the nearest declaration win, so an inner one hides an
    // outer one of the same prefix.
    for (XmlNode* n = node; n; n = n->parent) {
        const bool found = n->attributes && forEachAttribute(n->attributes, [&](const PropertySlot& slot) {
            std::u16string name = textOf(slot.atom());
            if (!startsWithUnits(name, "xmlns"))
                return false;
            // "xmlns:a" has seven units and gives "a" from position 6, while plain "xmlns" is
            // reported with an empty prefix. The size is tested first, so name[5] is read only
            // where it exists.
            const bool isDefault = name.size() < 7 || name[5] != u':';
            return visit(isDefault ? std::u16string() : name.substr(6), slot.value);
        });
        if (found)
            return;
    }
}

}  // namespace

// An empty prefix asks for the default namespace. Null means that no declaration was found or that
// the string could not be made.
ScriptString* XmlNode::namespaceForPrefix(XmlScope& scope, const std::u16string& wanted)
{
    ScriptString* out = nullptr;
    walkDeclarations(this, [&](const std::u16string& declared, ScriptValue value) {
        // The prefix is compared before the value is converted, so script can run only for the
        // declaration that matches.
        if (declared != wanted)
            return false;
        std::u16string text = valueText(scope, value);
        out = newXmlString(scope, text.data(), text.size());
        return true;
    });
    return out;
}

// The reverse lookup converts the value of each declaration it meets until one equals the URI. A
// match on the default declaration gives an empty string, which differs from null for no match.
ScriptString* XmlNode::prefixForNamespace(XmlScope& scope, const std::u16string& uri)
{
    ScriptString* out = nullptr;
    walkDeclarations(this, [&](const std::u16string& declared, ScriptValue value) {
        if (valueText(scope, value) != uri)
            return false;
        out = newXmlString(scope, declared.data(), declared.size());
        return true;
    });
    return out;
}

// ---- Writing ------------------------------------------------------------------------------

void XmlNode::write(XmlScope& scope, std::u16string& out)
{
    if (isDocument) {
        appendText(out, xmlDecl);
        appendText(out, docTypeDecl);
    }
    // An explicit stack: a node is visited once to open it and once more to close it.
    // Converting an attribute value may run script that takes nodes out of the tree: those
    // still to be written stay reachable through this root until they are.
    // (The whole of the stack's storage is scanned, so the root changes only when it moves.)
    std::vector<std::pair<XmlNode*, bool>> stack{{this, false}};
    ScanRoot pending(GC::ofObject(this), stack.data(), stack.capacity() * sizeof stack[0]);
    auto push = [&](XmlNode* node, bool closing) {
        // emplace_back may move the storage. The scan root must then follow it, or the collector
        // would go on scanning the old block.
        const void* before = stack.data();
        stack.emplace_back(node, closing);
        if (stack.data() != before)
            pending.set(stack.data(), stack.capacity() * sizeof stack[0]);
    };
    while (!stack.empty()) {
        auto [node, closing] = stack.back();
        stack.pop_back();
        const bool named = node->nodeName != nullptr;
        // Closing entries are pushed only for named nodes with children, so the name is needed
        // here and no test is made.
        if (closing) {
            out += u"</";
            appendText(out, node->nodeName);
            out += u'>';
            continue;
        }
        // Anything but an element writes just its escaped value. The placeholders made by parse
        // hold empty text and so add nothing to the output.
        if (node->nodeType != kXmlElementNode) {
            size_t n = 0;
            if (const char16_t* units = unitsOf(node->nodeValue, n))
                appendEscapedXmlText(out, units, n);
            continue;
        }
        // An element without a name, such as a document's root after parse, writes no tags of its
        // own, only what lies below it.
        if (named) {
            out += u'<';
            appendText(out, node->nodeName);
        }
        if (node->attributes) {
            forEachAttribute(node->attributes, [&](const PropertySlot& slot) {
                out += u' ';
                appendText(out, slot.atom());
                out += u"=\"";
                const ScriptValue content = slot.value.content();
                size_t n = 0;
                // A string value is escaped straight from its own units. Other values go through
                // valueText, which may run script.
                if (const char16_t* units = content.isString() ? unitsOf(content.getString(), n) : nullptr) {
                    appendEscapedXmlText(out, units, n);
                } else {
                    std::u16string value = valueText(scope, content);
                    appendEscapedXmlText(out, value.data(), value.size());
                }
                out += u'"';
                // Answering false keeps the walk going to the last attribute. The walk is newest
                // first and parse stores attributes from last to first, so a parsed tag comes out
                // in its document order.
                return false;
            });
        }
        if (node->count == 0) {
            if (named)
                out += u" />";
            continue;
        }
        if (named) {
            out += u'>';
            // The closing entry goes below the children on the stack, and the children are pushed
            // from last to first. For a node a with children b and c the stack then pops b, c and
            // the end of a.
            push(node, true);
        }
        for (uint32_t i = node->count; i-- > 0;)
            push(node->children[i], false);
    }
}

// ---- Documents ----------------------------------------------------------------------------

bool XmlNode::ignoreWhite()
{
    // The value 2 means not set. Among the others the sense is inverted: 0 means that white space
    // is ignored.
    if (ignoreWhiteMode != 2)
        return ignoreWhiteMode == 0;
    // Not set: the prototype's own plain value decides.
    ScriptObject* prototype = object ? object->proto() : nullptr;
    PropertySlot* slot = prototype ? prototype->findSlotByName("ignoreWhite") : nullptr;
    if (!slot)
        return false;
    ScriptValue value = slot->value.content();
    // Only booleans and numbers count. A string, even "true", leaves white space in place.
    return value.isBoolean() ? value.booleanValue() : value.isNumber() ? value.numberValue() != 0 : false;
}

// Empties this node and makes it the root of the tree read from the text. Returns 0 or an error
// code, which is also kept in status. After an error the nodes made so far stay in the tree.
int32_t XmlNode::parse(XmlScope& scope, const char16_t* text, size_t length, bool useCodepage)
{
    nodeType = kXmlElementNode;
    nodeName = nodeValue = xmlDecl = docTypeDecl = nullptr;
    prefixCache = localNameCache = namespaceCache = nullptr;
    // A document placed in another tree leaves it, so that its old parent no longer lists
    // it: a parent that kept it could take it in twice, or go under it in a cycle.
    if (parent)
        parent->removeChild(scope, this);
    nextSibling = previousSibling = parent = nullptr;
    removeAllChildren(scope);
    if (attributes) {
        attributes->release();
        attributes = nullptr;
    }
    const int32_t version = scope.version;
    // Everything made below hangs from this node as it is made: a cycle started by the
    // tree's growth would only mark the growing tree again.
    GCBuildScope build(scope.host->stringCollector());
    WideXmlTokenizer tokenizer(text, length, version, useCodepage, ignoreWhite());
    WideXmlToken token;
    // current is the innermost open element and depth is its distance from the root. Both change
    // together at start and end tags.
    XmlNode* current = this;
    uint32_t depth = 0;
    ScriptValue idAtom = nameOf(scope, "id");
    // Short texts repeat through a document (indentation, attribute values): one string
    // serves every node of the same text, as strings are values that nothing can tell
    // apart. The cache lives on this stack, where the collector sees it.
    constexpr size_t kSharedTextLength = 32;
    ScriptString* sharedTexts[64] = {};
    auto string = [&](const std::u16string& s) -> ScriptString* {
        if (s.size() > kSharedTextLength)
            return newXmlString(scope, s.data(), s.size());
        uint32_t hash = 2166136261u;
        for (char16_t c : s)
            hash = (hash ^ c) * 16777619u;
        ScriptString*& shared = sharedTexts[hash % 64];
        // The hash only picks a slot. Length and units decide whether the text is the same, and
        // the length is compared first so that memcmp stays inside both strings. A different text
        // in the slot is simply replaced.
        if (shared && size_t(shared->length()) == s.size() &&
            std::memcmp(shared->chars(), s.data(), s.size() * sizeof(char16_t)) == 0)
            return shared;
        ScriptString* made = newXmlString(scope, s.data(), s.size());
        if (made)
            shared = made;
        return made;
    };
    // Only records the code: a break inside the switch leaves just the switch, and the test after
    // it ends the loop.
    auto fail = [&](int32_t code) { status = code; };
    // The declarations read so far, one after the other; xmlDecl takes them at the end,
    // so that a document of many declarations does not make a longer string for each.
    std::u16string declarations;
    bool declared = false;
    status = tokenizer.next(token);
    while (status == kXmlToken) {
        switch (token.kind) {
        case kXmlDeclaration: {
            declarations += token.text;
            declared = true;
            if (version == 5)
                if (XmlNode* placeholder = create(scope, kXmlDeclarationPlaceholder, newXmlString(scope, u"", 0)))
                    current->appendChild(scope, placeholder);
            break;
        }
        case kXmlDocType:
            // With several document types the last one read is kept, unlike the declarations,
            // which are joined.
            GCPointer::assign(docTypeDecl, string(token.text));
            if (version == 5)
                if (XmlNode* placeholder = create(scope, kXmlDocTypePlaceholder, newXmlString(scope, u"", 0)))
                    current->appendChild(scope, placeholder);
            break;
        case kXmlTag: {
            if (!token.text.empty() && token.text[0] == u'/') {
                const char16_t* closing = token.text.data() + 1;
                const size_t closingLength = token.text.size() - 1;
                // The root's name was cleared above, so an end tag cannot match it and current
                // does not climb past this node.
                if (current->nodeName && !current->nodeName->isEmpty() &&
                    textEquals(current->nodeName, closing, closingLength)) {
                    current = current->parent;
                    --depth;
                    break;
                }
                XmlNode* up = current->parent;
                // Tells two errors apart by looking one level up. In "<a><b></a>" the end tag fits
                // the parent of b, so b was left open; an end tag that fits neither is unmatched.
                const bool parentMatches =
                    up && up->nodeName && !up->nodeName->isEmpty() && textEquals(up->nodeName, closing, closingLength);
                fail(parentMatches ? kXmlElementOpen : kXmlUnmatchedEndTag);
                break;
            }
            ScriptValue atom = scope.host->nameTable()->internWide(token.text.c_str(), version);
            XmlNode* element = atom.isAtom() ? create(scope, kXmlElementNode, atom.getString()) : nullptr;
            if (!element) {
                fail(kXmlOutOfMemory);
                break;
            }
            if (!token.attributes.empty()) {
                ScriptObject* held = element->attributesObject(scope);
                if (!held) {
                    fail(kXmlOutOfMemory);
                    break;
                }
                // Of duplicate names the first in the document wins. No script has seen
                // the object, so stores look for inherited setters only when its
                // prototypes (none, unless an attribute named one) hold any.
                for (size_t i = token.attributes.size(); i-- > 0;) {
                    const auto& a = token.attributes[i];
                    ScriptValue name = scope.host->nameTable()->internWide(a.name.c_str(), version);
                    ScriptString* value = string(a.value);
                    if (!name.isAtom() || !value)
                        continue;
                    if (!held->prototypesHoldAccessors())
                        held->setSlotWithoutAccessors(name, ScriptValue::string(value));
                    else
                        held->setSlot(name, ScriptValue::string(value), 0);
                }
            }
            current->appendChild(scope, element);
            // appendChild reports nothing, so the parent pointer shows whether the element was
            // taken in.
            if (element->parent != current) {
                fail(kXmlOutOfMemory);
                break;
            }
            // A tag closed in itself cannot hold children, so current and depth stay as they are.
            if (!token.empty) {
                // Nesting is bounded: deeper documents are refused as malformed.
                if (++depth > kMaxDepth) {
                    fail(kXmlMalformedTag);
                    break;
                }
                current = element;
            }
            PropertySlot* id = element->attributes ? element->attributes->findSlot(idAtom, version >= 7) : nullptr;
            ScriptValue idValue = id ? id->value.content() : ScriptValue::undefined();
            // Elements with a non-empty id are published to scripts, but only when the document
            // has a script object. For id "x", version 8 and later store the element as x in the
            // document's idMap object, while older versions set x on the document object itself.
            if (idValue.isString() && !idValue.getString()->isEmpty() && object && scope.services) {
                ScriptObject* elementObject = element->scriptObject(scope, true);
                ScriptValue idName = scope.host->nameTable()->internScriptString(idValue.getString(), version);
                if (elementObject && idName.isAtom()) {
                    ScriptObject* holder = object;
                    if (version >= 8) {
                        ScriptValue mapName = nameOf(scope, "idMap");
                        PropertySlot* mapSlot = object->findSlot(mapName, true);
                        // An idMap object already there is reused, and its earlier entries stay.
                        // Any other value is replaced by a new object.
                        holder = mapSlot && mapSlot->value.isObject() ? mapSlot->value.object() : nullptr;
                        if (!holder && (holder = scope.host->newObject(0)))
                            object->setSlot(mapName, ScriptValue::fromPointer(holder, kTypeObject), 0);
                    }
                    if (holder)
                        holder->setSlot(idName, ScriptValue::fromPointer(elementObject, kTypeObject), 0);
                }
            }
            break;
        }
        default: {
            ScriptString* value = string(token.text);
            XmlNode* textNode = value ? create(scope, kXmlTextNode, value) : nullptr;
            if (!textNode) {
                fail(kXmlOutOfMemory);
                break;
            }
            current->appendChild(scope, textNode);
            break;
        }
        }
        // This must come before the next token is read, which would overwrite the error code.
        if (status != kXmlToken)
            break;
        status = tokenizer.next(token);
    }
    // Runs after an error as well, so the declarations read before it are kept.
    if (declared)
        GCPointer::assign(xmlDecl, string(declarations));
    if (status == kXmlEnd)
        status = 0;
    // The text ended cleanly but an element is still open, as in "<a><b></b>", where current is a.
    // An earlier error code is not overwritten.
    if (status == 0 && current != this)
        status = kXmlElementOpen;
    return status;
}

}  // namespace vx
