// Array (class 252): the constructor, the twelve prototype methods and the index sort
// shared by sort and sortOn.

#include "runtime/ScanRoot.h"
#include "runtime/Numeric.h"
#include "script/HeldValues.h"
#include "script/NameTable.h"
#include "script/NativeClasses.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vx {

namespace {

constexpr int32_t kCaseInsensitive = 1;
constexpr int32_t kDescending = 2;
constexpr int32_t kUniqueSort = 4;
constexpr int32_t kReturnIndexedArray = 8;
constexpr int32_t kNumeric = 16;
// Arrays this long or longer are not sorted.
constexpr int32_t kMaxSortLength = 0x3FFFC000;

ScriptValue indexName(NativeCall& call, int32_t i)
{
    return call.host->nameTable()->indexAtom(i, call.version());
}

void setElement(NativeCall& call, ScriptObject* array, int32_t i, ScriptValue value)
{
    array->setSlot(indexName(call, i), value, 0);
}

ScriptValue element(ScriptObject* array, int32_t i)
{
    ScriptValue out;
    array->getElement(i, out);
    return out;
}

ScriptObject* newArray(NativeCall& call)
{
    ScriptObject* array = call.host->newArray();
    return array;
}

bool isArray(ScriptValue value)
{
    return value.isObject() && value.object()->kind() == kKindArray;
}

// A slice start or end against length n.
int32_t clampIndex(int32_t v, int32_t n)
{
    if (v < 0) {
        int64_t w = int64_t(v) + n;
        return w < 0 ? 0 : static_cast<int32_t>(w);
    }
    return v > n ? n : v;
}

struct SortField {
    ScriptValue name;
    int32_t flags;
};

// One sort or sortOn: a snapshot of the values and an order of indexes into it. The order
// is sorted by the quicksort that takes the first item of each range as its pivot, so that
// the comparisons and the order of equal items are the ones that sort has always given.
// That quicksort needs about n * n / 2 comparisons on sorted or equal items: a range still
// being split after 2 log2 n levels is heap-sorted instead, which bounds the whole sort by
// n log n. Neither reads outside its range whatever a compare function answers. The sort
// stops when the script time limit passes (or the scripts were stopped while a compare
// function ran); the array is then left as it was.
class ArraySorter {
public:
    ArraySorter(NativeCall& call, int32_t n) : m_call(call), m_n(n) {}
    ~ArraySorter() = default;
    ArraySorter(const ArraySorter&) = delete;
    ArraySorter& operator=(const ArraySorter&) = delete;

    bool sortOn = false;
    std::vector<SortField> fields;
    ScriptObject* compareFunction = nullptr;
    int32_t flags = 0;

    // Takes the snapshot of the array's elements; false when memory is exhausted or the
    // time limit passed while reading. The snapshot grows as it is read, so that a length of
    // a billion costs only what is read before the limit.
    bool load(ScriptObject* array)
    {
        const size_t n = size_t(m_n);
        GC* gc = GC::owning(array);
        for (int32_t i = 0; i < m_n; ++i) {
            if ((i & 0xFFFF) == 0) {
                if (!m_call.withinTimeLimitAt(i))
                    return false;
                // The next stretch, undefined until read.
                const size_t size = std::min(n, size_t(i) + 0x10000);
                try {
                    m_values.resize(size);
                    m_order.resize(size);
                } catch (const std::bad_alloc&) {
                    return false;
                }
                if (!gc)
                    continue;
                if (!m_root)
                    m_root.reset(new ScanRoot(gc, m_values.data(), 0));
                m_root->set(m_values.data(), size * sizeof(ScriptValue));
            }
            m_values[size_t(i)] = element(array, i);
            m_order[size_t(i)] = i;
        }
        return true;
    }

    // False when the sort was stopped.
    bool sort()
    {
        struct Range {
            int32_t lo, hi, depth;
        };
        int32_t depthLimit = 2;
        for (int32_t n = m_n; n > 1; n /= 2)
            depthLimit += 2;
        std::vector<Range> pending;
        pending.push_back({0, m_n - 1, 0});
        while (!pending.empty()) {
            auto [lo, hi, depth] = pending.back();
            pending.pop_back();
            while (lo < hi && !m_stopped) {
                if (hi == lo + 1) {
                    if (compareAt(lo, hi) > 0)
                        swapAt(lo, hi);
                    break;
                }
                if (depth >= depthLimit) {
                    heapSort(lo, hi);
                    break;
                }
                const int32_t pivot = m_order[size_t(lo)];
                int32_t i = lo + 1;
                int32_t j = hi;
                for (;;) {
                    while (i < hi && !m_stopped && compareIndexes(pivot, m_order[size_t(i)]) > 0)
                        ++i;
                    while (j > lo && !m_stopped && compareIndexes(pivot, m_order[size_t(j)]) <= 0)
                        --j;
                    // A compare function that contradicts itself can keep both ends
                    // still: the time limit then ends the loop.
                    if (i >= j || m_stopped)
                        break;
                    swapAt(i, j);
                }
                if (lo != j)
                    swapAt(lo, j);
                // The right part waits below the left one, which runs next, as a recursion
                // into the left part would have it.
                ++depth;
                if (j + 1 < hi)
                    pending.push_back({j + 1, hi, depth});
                hi = j - 1;
            }
        }
        return !m_stopped;
    }

    void reverse()
    {
        for (int32_t i = 0, j = m_n - 1; i < j; ++i, --j)
            std::swap(m_order[size_t(i)], m_order[size_t(j)]);
    }

    // Whether two neighbours in the sorted order compare equal by the default (or sortOn)
    // comparison; stopped is set when the time limit passed meanwhile.
    bool hasEqualNeighbours(bool& stopped)
    {
        ScriptObject* saved = compareFunction;
        compareFunction = nullptr;
        bool equal = false;
        for (int32_t i = 0; i + 1 < m_n && !equal && !m_stopped; ++i)
            equal = compareAt(i, i + 1) == 0;
        compareFunction = saved;
        stopped = m_stopped;
        return equal && !m_stopped;
    }

    int32_t order(int32_t i) const { return m_order[size_t(i)]; }
    ScriptValue value(int32_t position) const { return m_values[size_t(m_order[size_t(position)])]; }

private:
    bool withinTimeLimit() { return !m_call.services || m_call.services->withinTimeLimit(); }

    void swapAt(int32_t a, int32_t b) { std::swap(m_order[size_t(a)], m_order[size_t(b)]); }
    int32_t compareAt(int32_t a, int32_t b) { return compareIndexes(m_order[size_t(a)], m_order[size_t(b)]); }

    // Compares the values of two snapshot indexes.
    int32_t compareIndexes(int32_t a, int32_t b)
    {
        const int32_t r = compareFunction || sortOn ? compare(m_values[size_t(a)], m_values[size_t(b)])
                                                    : plainCompare(a, b);
        // A compare function may run past the limit or be stopped by it; the default
        // comparison looks at the clock every 1,024 comparisons.
        if ((compareFunction || (++m_comparisons & 0x3FF) == 0) && !withinTimeLimit())
            m_stopped = true;
        return r;
    }

    // Heap sort of the positions lo .. hi (a max-heap by the comparison, then the greatest
    // moved to the end one by one). Like the partition, it asks only whether one item is
    // greater than another: a compare function that answers true or false (`a > b`) sorts
    // as well as one that answers -1, 0 or 1.
    void heapSort(int32_t lo, int32_t hi)
    {
        const int32_t n = hi - lo + 1;
        for (int32_t k = n / 2 - 1; k >= 0 && !m_stopped; --k)
            siftDown(lo, k, n);
        for (int32_t end = n - 1; end > 0 && !m_stopped; --end) {
            swapAt(lo, lo + end);
            siftDown(lo, 0, end);
        }
    }

    void siftDown(int32_t lo, int32_t k, int32_t n)
    {
        for (;;) {
            int32_t child = 2 * k + 1;
            if (child >= n || m_stopped)
                return;
            if (child + 1 < n && compareAt(lo + child + 1, lo + child) > 0)
                ++child;
            if (compareAt(lo + child, lo + k) <= 0)
                return;
            swapAt(lo + k, lo + child);
            k = child;
        }
    }

    int32_t compare(ScriptValue a, ScriptValue b)
    {
        if (compareFunction) {
            ScriptValue arguments[2] = {a, b};
            ScriptValue r = m_call.host->callFunction(compareFunction, nullptr, arguments, 2);
            double x = r.toNumber(m_call.host);
            if (x > 0)
                return 1;
            return x < 0 ? -1 : 0;
        }
        if (sortOn) {
            if (a.isObject() && b.isObject()) {
                for (const SortField& field : fields) {
                    int32_t r = compareFields(a.object(), b.object(), field);
                    if (r)
                        return r;
                }
                return 0;
            }
            return defaultCompare(a, b, fields.empty() ? flags : fields[0].flags);
        }
        return defaultCompare(a, b, flags);
    }

    // The default comparison of sort without a compare function. A value other than an
    // object or a clip converts to the same text every time, so its text is made once.
    int32_t plainCompare(int32_t a, int32_t b)
    {
        const ScriptValue x = m_values[size_t(a)].content();
        const ScriptValue y = m_values[size_t(b)].content();
        if ((flags & kNumeric) && x.isNumber() && y.isNumber())
            return defaultCompare(x, y, flags);
        const int32_t r = wideCompare(textOf(a), textOf(b));
        return (flags & kDescending) ? -r : r;
    }

    ScriptString* textOf(int32_t i)
    {
        const ScriptValue v = m_values[size_t(i)].content();
        const bool fixed = !v.isObject() && v.type() != kTypeMovieClip;
        if (fixed && m_texts && m_texts[size_t(i)].isString())
            return m_texts[size_t(i)].getString();
        ScriptString* text = m_call.toScriptString(v);
        if (text && (flags & kCaseInsensitive))
            text = text->toUpperCase();
        if (text && fixed && textsReady())
            m_texts[size_t(i)] = ScriptValue::string(text);
        return text;
    }

    bool textsReady()
    {
        // The texts are collected strings: they are kept only where the collector sees them.
        GC* gc = m_root ? m_root->gc() : nullptr;
        if (!m_texts && !m_textsFailed && gc) {
            m_texts.reset(new (std::nothrow) ScriptValue[size_t(m_n)]);
            if (m_texts)
                m_textsRoot.reset(new ScanRoot(gc, m_texts.get(), size_t(m_n) * sizeof(ScriptValue)));
        }
        m_textsFailed = !m_texts;
        return m_texts != nullptr;
    }

    int32_t compareFields(ScriptObject* a, ScriptObject* b, const SortField& field)
    {
        PropertySlot* slotA = a->findSlotByAtom(field.name);
        PropertySlot* slotB = b->findSlotByAtom(field.name);
        if (!slotA && !slotB)
            return 0;
        return defaultCompare(slotA ? slotA->value : ScriptValue::undefined(),
                              slotB ? slotB->value : ScriptValue::undefined(), field.flags);
    }

    int32_t defaultCompare(ScriptValue a, ScriptValue b, int32_t f)
    {
        int32_t r;
        if ((f & kNumeric) && a.isNumber() && b.isNumber()) {
            double x = a.numberValue();
            double y = b.numberValue();
            r = x > y ? 1 : x < y ? -1 : 0;
        } else {
            ScriptString* sa = m_call.toScriptString(a);
            ScriptString* sb = m_call.toScriptString(b);
            if (f & kCaseInsensitive) {
                if (sa) sa = sa->toUpperCase();
                if (sb) sb = sb->toUpperCase();
            }
            r = wideCompare(sa, sb);
        }
        return (f & kDescending) ? -r : r;
    }

    static int32_t wideCompare(ScriptString* a, ScriptString* b)
    {
        const char16_t* x = a ? a->chars() : nullptr;
        const char16_t* y = b ? b->chars() : nullptr;
        int32_t na = x ? a->length() : 0;
        int32_t nb = y ? b->length() : 0;
        for (int32_t i = 0;; ++i) {
            int32_t ua = i < na ? x[i] : 0;
            int32_t ub = i < nb ? y[i] : 0;
            if (ua != ub)
                return ua - ub;
            if (i >= na && i >= nb)
                return 0;
        }
    }

    NativeCall& m_call;
    int32_t m_n;
    std::vector<ScriptValue> m_values;  // filled by load
    std::vector<int32_t> m_order;
    std::unique_ptr<ScanRoot> m_root;
    std::unique_ptr<ScriptValue[]> m_texts;  // the texts of plainCompare, made on first use
    std::unique_ptr<ScanRoot> m_textsRoot;
    bool m_textsFailed = false;
    uint32_t m_comparisons = 0;
    bool m_stopped = false;
};

ScriptValue atomOf(NativeCall& call, ScriptValue value)
{
    ScriptString* s = call.toScriptString(value);
    return s ? call.host->nameTable()->internScriptString(s, call.version()) : ScriptValue::undefined();
}

void sortArray(NativeCall& call, ScriptObject* array, bool sortOn)
{
    ScriptObject* compareFunction = nullptr;
    int32_t flags = 0;
    std::vector<SortField> fields;
    // The name table holds its names weakly, and field values' toString or valueOf run
    // scripts during the sort: a name made at run time that the script then drops (emptying
    // the field list) must outlive the sort, so every field name is held here as well.
    HeldValues fieldNames(call.host->nameTable()->collector());
    auto fieldName = [&](ScriptValue value) {
        const ScriptValue atom = atomOf(call, value);
        fieldNames.push(atom);
        return atom;
    };
    bool fieldFlags = false;
    if (!sortOn) {
        if (call.argc > 0) {
            ScriptValue first = call.args[0].content();
            if (first.isObject() && first.object()->isFunction())
                compareFunction = first.object();
            else if (first.isNumber())
                flags = static_cast<int32_t>(doubleToInt64(first.numberValue()));
            else
                return;
        }
        if (call.argc > 1 && call.args[1].isNumber())
            flags = static_cast<int32_t>(doubleToInt64(call.args[1].numberValue()));
    } else {
        if (call.argc < 1)
            return;
        ScriptValue first = call.args[0].content();
        if (isArray(first)) {
            ScriptObject* list = first.object();
            int32_t count = list->length();
            // A field list whose length a script set to billions is read only while scripts
            // may run, as any long walk is; one too long for memory sorts nothing.
            try {
                for (int32_t i = 0; i < count; ++i) {
                    if (!call.withinTimeLimitAt(i))
                        return;
                    fields.push_back({fieldName(element(list, i)), 0});
                }
            } catch (const std::bad_alloc&) {
                return;
            }
            if (call.argc > 1) {
                ScriptValue second = call.args[1].content();
                if (isArray(second) && second.object()->length() == count) {
                    fieldFlags = true;
                    for (int32_t i = 0; i < count; ++i) {
                        if (!call.withinTimeLimitAt(i))
                            return;
                        fields[size_t(i)].flags = element(second.object(), i).toInteger(call.host);
                    }
                    flags = element(second.object(), 0).toInteger(call.host) & ~kDescending;
                } else if (!second.isObject()) {
                    flags = second.toInteger(call.host);
                    for (SortField& field : fields)
                        field.flags = flags;
                }
            }
        } else if (!first.isObject()) {
            if (call.argc > 1 && call.args[1].isNumber())
                flags = call.args[1].toInteger(call.host);
            fields.push_back({fieldName(first), flags});
        }
    }
    bool reverse = !fieldFlags && (flags & kDescending);
    flags &= ~kDescending;
    if (!fieldFlags)
        for (SortField& field : fields)
            field.flags &= ~kDescending;

    int32_t n = array->length();
    if (n <= 0 || n >= kMaxSortLength) {
        // Nothing is sorted; the indexes of an empty list are still a new list.
        if (n <= 0 && (flags & kReturnIndexedArray)) {
            if (ScriptObject* indexes = newArray(call))
                call.result = ScriptValue::fromPointer(indexes, kTypeObject);
            return;
        }
        call.result = ScriptValue::fromPointer(array, kTypeObject);
        return;
    }
    ArraySorter sorter(call, n);
    sorter.sortOn = sortOn;
    sorter.fields = std::move(fields);
    sorter.compareFunction = compareFunction;
    sorter.flags = flags;
    if (!sorter.load(array) || !sorter.sort())
        return;
    if (reverse)
        sorter.reverse();
    if (flags & kUniqueSort) {
        bool stopped = false;
        const bool equal = sorter.hasEqualNeighbours(stopped);
        if (stopped)
            return;
        if (equal) {
            call.result = ScriptValue::smallInteger(0);
            return;
        }
    }
    if (flags & kReturnIndexedArray) {
        ScriptObject* indexes = newArray(call);
        if (!indexes)
            return;
        for (int32_t i = 0; i < n; ++i)
            indexes->push(ScriptValue::fromInt(sorter.order(i), call.host), 0);
        call.result = ScriptValue::fromPointer(indexes, kTypeObject);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        if (sorter.order(i) != i)
            setElement(call, array, i, sorter.value(i));
    call.result = ScriptValue::fromPointer(array, kTypeObject);
}

void joinElements(NativeCall& call, ScriptObject* array, ScriptString* separator)
{
    int32_t n = array->length();
    WideBuilder builder(16);
    // A text that cannot be held (over the string size limit) gives no result; so does a
    // run past the script's time limit (`new Array(2e9).join("")` walks two billion holes).
    // The limit is looked at before the first element too: once scripts are aborted, each of
    // a chain of nested joins stops at once instead of after its first 65,536 elements.
    auto add = [&](ScriptString* text) { return text->length() == 0 || builder.appendString(text); };
    for (int32_t i = 0; i < n; ++i) {
        if (!call.withinTimeLimitAt(i))
            return;
        if (i > 0 && separator && !add(separator))
            return;
        ScriptString* text = call.toScriptString(element(array, i));
        if (text && !add(text))
            return;
    }
    ScriptString* joined = ScriptString::create(call.host->stringCollector(), builder.units(),
                                                builder.length(), call.version() <= 5);
    if (joined)
        call.result = ScriptValue::string(joined);
}

void splice(NativeCall& call, ScriptObject* array)
{
    if (call.argc < 1 || call.args[0].isUndefined())
        return;
    int32_t n = array->length();
    int32_t start = clampIndex(call.args[0].toInteger(call.host), n);
    int32_t count = n - start;
    if (call.argc > 1) {
        if (call.args[1].isUndefined())
            return;
        int32_t c = call.args[1].toInteger(call.host);
        if (c < 0)
            return;
        if (c < count)
            count = c;
    }
    ScriptObject* kept = newArray(call);
    ScriptObject* removed = newArray(call);
    if (!kept || !removed)
        return;
    ScriptValue keptValue = ScriptValue::fromPointer(kept, kTypeObject);
    keptValue.initCopy(keptValue);  // held while the array is rebuilt
    // Both are gathered before the array changes: a splice stopped by the script time limit
    // (a length of billions set by script) leaves the array as it was.
    const bool gathered = [&] {
        for (int32_t i = 0; i < start; ++i) {
            if (!call.withinTimeLimitAt(i))
                return false;
            kept->push(element(array, i), 0);
        }
        for (int32_t i = 2; i < call.argc; ++i)
            kept->push(call.args[i], 0);
        for (int32_t i = start + count; i < n; ++i) {
            if (!call.withinTimeLimitAt(i))
                return false;
            kept->push(element(array, i), 0);
        }
        for (int32_t i = start; i < start + count; ++i) {
            if (!call.withinTimeLimitAt(i))
                return false;
            removed->push(element(array, i), 0);
        }
        return true;
    }();
    if (!gathered) {
        keptValue.clear();
        return;
    }
    array->setArrayLength(0, true);
    int32_t total = kept->length();
    for (int32_t i = 0; i < total; ++i)
        array->push(element(kept, i), 0);
    keptValue.clear();
    call.result = ScriptValue::fromPointer(removed, kTypeObject);
}

}  // namespace

void ArrayNatives::dispatchNative(NativeCall& call)
{
    if (call.memberIndex == 0) {
        ScriptObject* array;
        if (call.constructing) {
            array = nativeThisObject(call);
        } else {
            array = newArray(call);
            if (array)
                call.result = ScriptValue::fromPointer(array, kTypeObject);
        }
        if (!array)
            return;
        array->setKind(kKindArray);
        if (call.argc == 1 && call.args[0].isNumber()) {
            double x = call.args[0].numberValue();
            array->setArrayLength(static_cast<int32_t>(doubleToInt64(x)), true);
        } else if (call.argc == 0) {
            array->setArrayLength(0, true);
        } else {
            for (int32_t i = 0; i < call.argc; ++i)
                array->push(call.args[i], 0);
        }
        return;
    }
    ScriptObject* array = nativeThisObject(call);
    if (!array)
        return;
    bool isArrayObject = array->kind() == kKindArray;
    int32_t n = array->length();
    switch (call.memberIndex) {
    case 1:
        for (int32_t i = 0; i < call.argc; ++i)
            array->push(call.args[i], 0);
        call.result = ScriptValue::fromInt(array->length(), call.host);
        break;
    case 2:
        // The smallest length has nothing below it to take (n - 1 would wrap).
        if (n == 0 || n == std::numeric_limits<int32_t>::min())
            break;
        call.result = element(array, n - 1);
        call.result.initCopy(call.result);
        array->deleteMember(indexName(call, n - 1));
        if (isArrayObject)
            array->setArrayLength(n - 1, false);
        if (call.result.tag() == kTypeObject)
            call.result.releaseObject();
        break;
    case 3: {
        ScriptObject* joined = newArray(call);
        if (!joined)
            break;
        bool inTime = true;
        for (int32_t i = 0; i < n && inTime; ++i)
            if ((inTime = call.withinTimeLimitAt(i)))
                joined->push(element(array, i), 0);
        for (int32_t a = 0; a < call.argc && inTime; ++a) {
            ScriptValue v = call.args[a].content();
            if (isArray(v)) {
                int32_t m = v.object()->length();
                for (int32_t i = 0; i < m && inTime; ++i)
                    if ((inTime = call.withinTimeLimitAt(i)))
                        joined->push(element(v.object(), i), 0);
            } else {
                joined->push(v, 0);
            }
        }
        if (inTime)
            call.result = ScriptValue::fromPointer(joined, kTypeObject);
        break;
    }
    case 4:
        if (!call.host->canAccessObject(array, kAccessMember))
            break;
        call.result = element(array, 0);
        call.result.initCopy(call.result);
        if (n > 0)
            array->shiftElements(-1);
        if (call.result.tag() == kTypeObject)
            call.result.releaseObject();
        break;
    case 5:
        if (call.argc > 0 && call.host->canAccessObject(array, kAccessMember)) {
            array->shiftElements(call.argc);
            for (int32_t i = 0; i < call.argc; ++i)
                setElement(call, array, i, call.args[i]);
        }
        call.result = ScriptValue::fromInt(array->length(), call.host);
        break;
    case 6: {
        int32_t start = call.hasArg(0) ? clampIndex(call.args[0].toInteger(call.host), n) : 0;
        int32_t end = call.hasArg(1) ? clampIndex(call.args[1].toInteger(call.host), n) : n;
        if (end < start)
            end = start;
        ScriptObject* part = newArray(call);
        if (!part)
            break;
        bool inTime = true;
        for (int32_t i = start; i < end && inTime; ++i)
            if ((inTime = call.withinTimeLimitAt(i - start)))
                part->push(element(array, i), 0);
        if (inTime)
            call.result = ScriptValue::fromPointer(part, kTypeObject);
        break;
    }
    case 7:
    case 9: {
        ScriptString* separator = nullptr;
        if (call.memberIndex == 7 && call.argc > 0)
            separator = call.toScriptString(call.args[0]);
        else
            separator = ScriptStringRef::fromText(call.host, ",", call.version()).get();
        joinElements(call, array, separator);
        break;
    }
    case 8:
        splice(call, array);
        break;
    case 10:
        sortArray(call, array, false);
        break;
    case 11:
        // A negative length (set by script) has nothing to reverse; n - 1 would wrap below
        // the smallest.
        for (int32_t i = 0, j = n > 0 ? n - 1 : 0; i < j; ++i, --j) {
            // Stopped by the time limit, the array is left part reversed, every element kept.
            if (!call.withinTimeLimitAt(i))
                return;
            ScriptValue a = element(array, i);
            ScriptValue b = element(array, j);
            a.initCopy(a);
            b.initCopy(b);
            setElement(call, array, i, b);
            setElement(call, array, j, a);
            a.clear();
            b.clear();
        }
        call.result = ScriptValue::fromPointer(array, kTypeObject);
        break;
    case 12:
        sortArray(call, array, true);
        break;
    default:
        break;
    }
}

}  // namespace vx
