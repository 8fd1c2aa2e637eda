/*
 * Keeps a singly linked list of untyped pointers, newest first; the list owns its nodes, not the
 * items.
 */
#include "runtime/GCRef.h"

#include "runtime/SizeClassHeap.h"

namespace vx {

bool PointerList::pushFront(void* item)
{
    auto* node = static_cast<Node*>(memAlloc(sizeof(Node)));
    if (!node)
        return false;
    node->item = item;
    node->next = head;
    head = node;
    return true;
}

bool PointerList::remove(void* item)
{
    // link addresses whichever pointer leads to the node, so removing the head needs no special
    // case.
    for (Node** link = &head; *link; link = &(*link)->next) {
        if ((*link)->item == item) {
            Node* node = *link;
            *link = node->next;
            memFree(node);
            return true;
        }
    }
    return false;
}

}  // namespace vx
