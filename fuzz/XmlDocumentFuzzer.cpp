// A loaded XML document: the answer bytes become text as a load gives them to onData (a
// byte-order mark choosing UTF-16 or UTF-8), the document model is built from it, written
// back and cloned. Bad documents end with a status, never with a crash, a hang or a
// recursion as deep as the input.

#include "runtime/CString.h"
#include "runtime/TextEncoding.h"
#include "script/ScriptObject.h"
#include "script/ScriptSandbox.h"
#include "script/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    const int32_t n = int32_t(bytes.size());
    bytes.push_back(0);
    bytes.push_back(0);
    const int32_t type = vx::textTypeFromByteOrderMark(bytes.data(), n);
    const size_t skip = type == vx::kTextUtf16BE || type == vx::kTextUtf16LE ? 2 : type == vx::kTextUtf8 ? 3 : 0;
    char* utf8 = type == vx::kTextUtf16BE || type == vx::kTextUtf16LE
                     ? vx::convertTextN(reinterpret_cast<const char*>(bytes.data() + skip), n - int32_t(skip), type)
                     : vx::strDupText(reinterpret_cast<const char*>(bytes.data() + skip));
    char16_t* units = utf8 ? vx::newUtf16FromText(utf8) : nullptr;
    vx::textFree(utf8);
    std::u16string text = units ? std::u16string(units) : std::u16string();
    vx::textFree(reinterpret_cast<char*>(units));

    vx::ScriptSandbox sandbox;
    vx::XmlScope scope{&sandbox, &sandbox, 5 + data[0] % 4};
    vx::ScriptObject* object = sandbox.newObject(0);
    vx::XmlNode* document = object ? vx::XmlNode::create(scope, vx::kXmlElementNode, nullptr, true) : nullptr;
    if (!document)
        return 0;
    document->bind(object);
    document->ignoreWhiteMode = data[0] & 0x10 ? 0 : 1;
    document->parse(scope, text.data(), text.size(), data[0] & 0x20);
    std::u16string written;
    document->write(scope, written);
    vx::XmlNode* clone = document->cloneNode(scope, true);
    if (clone && document->firstChild)
        (void)document->firstChild->namespaceUri(scope);
    return written.size() > text.size() * 8 + 64 ? 1 : 0;
}
