#include "tools/headless/NullHost.h"

#include <utility>
#include <vector>

#include "movie/records/Character.h"
#include "runtime/String8.h"

namespace vx {

void NullHost::takeSelectedPath(String8& out) { out.assign(m_savePath.c_str()); }

std::string describeDisplayList(Display& display)
{
    std::string out;
    // An explicit stack: clip trees made by scripts may be arbitrarily deep.
    std::vector<std::pair<const DisplayObject*, int>> stack;
    auto pushChildren = [&stack](const DisplayObject* parent, int level) {
        std::vector<const DisplayObject*> children;
        for (const DisplayObject* c = parent->firstChild; c; c = c->nextSibling)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, level);
    };
    pushChildren(display.root(), 0);
    while (!stack.empty()) {
        auto [o, level] = stack.back();
        stack.pop_back();
        out.append(static_cast<size_t>(level) * 2, ' ');
        out += "depth " + std::to_string(o->depth) + " id " + std::to_string(o->characterId());
        out += " name " + (o->name.empty() ? std::string("-") : o->name);
        out += " at " + std::to_string(o->matrix.tx) + "," + std::to_string(o->matrix.ty);
        out += '\n';
        pushChildren(o, level + 1);
    }
    return out;
}

} // namespace vx
