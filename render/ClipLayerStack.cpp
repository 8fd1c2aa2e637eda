/*
 * Keeps per-layer colour transforms in fixed slots and hands out look-up tables made from them on
 * demand. setTransform goes through resetTransform, which drops the old tables, and nextTables has
 * buildTables make new ones when a layer is next used. Failed allocations are reported by return
 * value, not by exception.
 */
#include "render/ClipLayerStack.h"

#include <new>

namespace vx {

bool ClipLayerStack::assign(const ClipLayerStack& other)
{
    if (&other == this)
        return true;
    bool ok = true;
    if (other.count == 0) {
        clear();
        count = 0;
        cursor = 0;
        return true;
    }
    // Slots past the new count are freed here, as the loop below touches only the layers it
    // copies.
    for (int k = other.count; k < kMaxLayers; ++k)
        freeTransform(k);
    count = other.count > kMaxLayers ? kMaxLayers : other.count;
    cursor = other.cursor;
    for (int k = 0; k < count; ++k) {
        ids[k] = other.ids[k];
        modes[k] = other.modes[k];
        ok &= setTransform(k, other.transforms[k] ? &other.transforms[k]->transform : nullptr);
    }
    return ok;
}

bool ClipLayerStack::setTransform(int k, const ColorTransform* transform)
{
    if (k < 0 || k >= kMaxLayers)
        return false;
    if (!transform) {
        freeTransform(k);
        return true;
    }
    // The record is reset to the identity before the copy, so transform must not point into layer
    // k's own record.
    if (!resetTransform(k))
        return false;
    transforms[k]->transform = *transform;
    return true;
}

bool ClipLayerStack::resetTransform(int k)
{
    if (k < 0 || k >= kMaxLayers)
        return false;
    if (!transforms[k]) {
        transforms[k] = new (std::nothrow) ColorTransformRecord();
        if (!transforms[k])
            return false;
    }
    transforms[k]->transform.setIdentity();
    transforms[k]->dropTables();
    return true;
}

void ClipLayerStack::freeTransform(int k)
{
    if (k < 0 || k >= kMaxLayers)
        return;
    delete transforms[k];
    transforms[k] = nullptr;
}

void ClipLayerStack::clear()
{
    for (int k = 0; k < kMaxLayers; ++k)
        freeTransform(k);
}

void ClipLayerStack::forgetTransforms()
{
    for (auto& t : transforms)
        t = nullptr;
}

bool ClipLayerStack::buildTables(int k)
{
    if (k < 0 || k >= kMaxLayers)
        return false;
    ColorTransformRecord* record = transforms[k];
    if (!record || record->transform.flags == 0)
        return false;
    // Existing tables are not checked against the transform, so whoever edits a record directly
    // must drop its tables.
    if (record->tables)
        return true;
    // Without memory for the tables the layer goes on untransformed.
    record->tables = new (std::nothrow) ColorTables();
    if (!record->tables)
        return false;
    record->tables->buildFor(record->transform);
    return true;
}

const ColorTables* ClipLayerStack::nextTables(int* counter)
{
    int start = cursor & 0x7f;
    if ((cursor & 0x80) && counter) {
        // With cursor 0x82 and count 5, start is 2. If layer 2 has no tables and layer 3 does,
        // counter becomes 2 and the next call resumes at layer 4.
        for (int k = start + *counter; k < count; ++k) {
            if (buildTables(k)) {
                *counter = k - start + 1;
                return transforms[k]->tables;
            }
        }
        *counter = count - start;
        return nullptr;
    }
    if (counter && *counter > 0)
        return nullptr; // the single layer was handed out already
    if (counter)
        *counter = 1;
    return buildTables(start) ? transforms[start]->tables : nullptr;
}

} // namespace vx
