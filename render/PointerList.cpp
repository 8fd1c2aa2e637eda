/*
 * Keeps a singly linked list of unowned pointers whose nodes come from memAlloc and go back
 * through memFree.
 */
#include "render/PointerList.h"

#include "runtime/SizeClassHeap.h"

#include <new>

namespace vx {

bool PointerList::pushFront(void* item)
{
    void* memory = memAlloc(sizeof(Node));
    if (!memory)
        return false;
    m_head = new (memory) Node{item, m_head};
    return true;
}

void PointerList::remove(void* item)
{
    // link points at the pointer leading to the node, so the head needs no special case.
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        if ((*link)->item == item) {
            Node* node = *link;
            *link = node->next;
            memFree(node);
            return;
        }
    }
}

void PointerList::clear()
{
    while (m_head) {
        Node* next = m_head->next;
        memFree(m_head);
        m_head = next;
    }
}

bool PointerList::contains(const void* item) const
{
    for (Node* n = m_head; n; n = n->next)
        if (n->item == item)
            return true;
    return false;
}

void* PointerList::next(Node*& cursor)
{
    if (!cursor)
        return nullptr;
    void* item = cursor->item;
    // Moved on before returning, so the caller may remove the returned item.
    cursor = cursor->next;
    return item;
}

} // namespace vx
