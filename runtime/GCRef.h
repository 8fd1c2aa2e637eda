#pragma once

// Stores into fields of collected records, with the write barrier. (The pointer list and
// the word copy used with it live in render/PointerList.h.)

#include "runtime/GC.h"

#include <cstdint>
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
    // The same, only when the slot does not already hold the object (storing the held
    // object again would pass its count through 0 and queue it for reaping).
    template <class T, class U>
    static void assignIfChanged(T*& field, U* object)
    {
        if (field != static_cast<T*>(object))
            assign(field, object);
    }
};

}  // namespace vx
