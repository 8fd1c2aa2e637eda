#pragma once

// Stores into fields of collected records, with the write barrier, and the small list
// helpers that walk pointer lists without touching them.

#include "runtime/GC.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vx {

// A plain pointer field of a collected record.
struct GCPointer {
    template <class T, class U>
    static void assign(T*& field, U* pointer)
    {
        if (pointer)
            GC::recordStore(&field, reinterpret_cast<uintptr_t>(static_cast<T*>(pointer)));
        field = pointer;
    }
    // Stores the pointer held in another field into this one.
    template <class T>
    static void assignFrom(T*& field, T* const& source)
    {
        T* pointer = source;
        assign(field, pointer);
    }
};

// A counted pointer field of a collected record: drops the old target's reference, runs
// the barrier, stores, and takes a reference on the new target.
struct GCRef {
    template <class T, class U>
    static void assign(T*& field, U* object)
    {
        static_assert(std::is_base_of_v<CountedObject, T>, "GCRef holds counted objects");
        T* newObject = object;
        if (T* old = field)
            static_cast<CountedObject*>(old)->release();
        if (newObject)
            GC::recordStore(&field, reinterpret_cast<uintptr_t>(newObject));
        field = newObject;
        if (newObject)
            static_cast<CountedObject*>(newObject)->addRef();
    }
};

// Copies one pointer-sized word (a list head, pointer or value word); no counting, no
// barrier. Returns the destination.
inline void* copyWord(void* destination, const void* source)
{
    std::memcpy(destination, source, sizeof(uintptr_t));
    return destination;
}

// A singly linked list of pointers in memAlloc nodes.
struct PointerList {
    struct Node {
        Node* next;
        void* item;
    };
    Node* head = nullptr;

    // Adds an item at the front; false when no node could be allocated.
    bool pushFront(void* item);
    // Removes the first node holding the item; false when none does.
    bool remove(void* item);
    // The cursor is a copy of a list head word: returns the item of the node it points at
    // and moves the cursor to that node's next link; null at the end.
    static void* next(Node*& cursor)
    {
        Node* node = cursor;
        if (!node)
            return nullptr;
        cursor = node->next;
        return node->item;
    }
};

}  // namespace vx
