#pragma once

#include <cstdint>

namespace vx {

// The minimal singly linked list of pointers used across the core: a head pointer to
// nodes of {item, next} from the program's allocator. Items are not owned.
class PointerList {
public:
    struct Node {
        void* item;
        Node* next;
    };

    PointerList() = default;
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;
    ~PointerList() { clear(); }

    // Links the item at the head; false (and the list unchanged) when no node could be
    // allocated.
    bool pushFront(void* item);
    // Unlinks and frees the first node holding the item; nothing when there is none.
    void remove(void* item);
    void clear();
    bool contains(const void* item) const;
    Node* head() const { return m_head; }

    // A cursor is a copy of the head (or of a node's next link). Returns the item of the
    // node it points at and moves it on; null at the end. Nodes stay in the list.
    static void* next(Node*& cursor);

private:
    Node* m_head = nullptr;
};

// Copies one word (a list cursor or a pointer, pointer-sized) and returns the destination.
template <typename T>
T* copyWord(T* destination, const T* source)
{
    *destination = *source;
    return destination;
}

} // namespace vx
