/*
 * Turns the texts of running scripts into string values and interned atoms, and keeps the results
 * so that repeated code does not intern again. A pushed text is remembered by its address in a
 * small table of slots; a whole constant pool is remembered by its movie and its position in that
 * movie's bytes. Both caches check that what they hold still fits before they answer: the first
 * compares the text, the second the movie's data pointer and the version. The string makers at the
 * end use the version of the running frame and count long texts towards the time check.
 */
#include "script/interpreter/InterpreterFrame.h"

#include "runtime/CString.h"
#include "runtime/Clock.h"
#include "runtime/Numeric.h"
#include "runtime/TextEncoding.h"
#include "script/ActionCodes.h"
#include "script/LegacyText.h"
#include "script/NumberText.h"
#include "script/PathText.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>
#include <vector>

namespace vx {

using namespace interp;

// ======================================================================================
// Constant pools
// ======================================================================================

void Interpreter::forgetMovie(const void* movie) { m_moviePools.erase(movie); }

namespace {

// Whether a 7-bit text is exactly the atom's text (texts with other bytes are not cached).
bool sameSevenBitText(ScriptString* atom, const char* text)
{
    // The text has no known length, so its NUL is tested before each comparison: text "a" against
    // atom "ab" stops at index 1 and reads no further. Text "abc" against "ab" passes the loop and
    // fails on the last test, as its third byte is not NUL.
    const char16_t* units = atom->chars();
    const int32_t length = atom->length();
    int32_t i = 0;
    for (; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0 || c >= 0x80 || units[i] != c)
            return false;
    }
    return text[i] == 0;
}

}  // namespace

ScriptValue Interpreter::pushedText(const char* text, int32_t version)
{
    // The slot is picked by address, and two texts that share a slot overwrite each other. An
    // address alone proves nothing, since other bytes may lie there later, so a hit also compares
    // the text.
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    PushedText& entry = m_pushedTexts[(address ^ (address >> 8)) % kPushedTextCache];
    if (entry.text == text) {
        ScriptValue cached;
        cached.word = entry.atom;
        // An empty first byte means that no copy was kept, because the text was empty or too long
        // for the entry; such a text is compared with the atom's own characters instead.
        if (entry.bytes[0]) {
            // A short text: its bytes (NUL included) as the atom's text was when cached.
            const size_t n = std::strlen(entry.bytes) + 1;
            if (std::memcmp(entry.bytes, text, n) == 0)
                return cached;
        } else if (cached.getString() && sameSevenBitText(cached.getString(), text)) {
            return cached;
        }
    }
    // The entry does not record the version, so a hit answers with the same atom whatever version
    // asks. What is stored is limited to atoms that spell the text exactly.
    ScriptValue atom = m_names->internName(text, version);
    if (atom.getString() && sameSevenBitText(atom.getString(), text)) {
        entry.text = text;
        entry.atom = atom.word;
        const size_t n = std::strlen(text);
        if (n > 0 && n < sizeof(entry.bytes))
            std::memcpy(entry.bytes, text, n + 1);
        else
            entry.bytes[0] = 0;
    }
    return atom;
}

ConstantPool* Interpreter::buildPool(const uint8_t* payload, uint32_t plen, int32_t version)
{
    // The payload is a 16-bit count followed by the texts. If it ends early, the remaining entries
    // become the empty atom: a count of 3 with two texts gives two names and one empty atom. A
    // payload under two bytes makes a pool of no entries.
    uint32_t count = plen >= 2 ? readU16(payload) : 0;
    ConstantPool* pool = ConstantPool::create(m_gc, count);
    if (!pool)
        return nullptr;
    pool->version = version;
    const uint8_t* p = payload + std::min<uint32_t>(plen, 2);
    const uint8_t* end = payload + plen;
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = p < end ? readText(p, end) : nullptr;
        ScriptValue atom = text ? m_names->internName(text, version) : m_names->emptyAtom();
        pool->atoms[i] = atom;
        GC::recordStore(&pool->atoms[i], atom.word);
    }
    ++m_poolsBuilt;
    return pool;
}

ConstantPool* Interpreter::poolFor(Frame& f, const uint8_t* payload, uint32_t plen)
{
    const uint8_t* data = nullptr;
    size_t length = 0;
    const void* movie = f.target ? m_player->targetMovieBytes(f.target, data, length) : nullptr;
    // Code that does not lie within its movie's bytes has no lasting position to be found by, so
    // its pool is built each time and not kept. The length limit makes sure that the position fits
    // 32 bits.
    if (!movie || !data || payload < data || size_t(payload - data) >= length || length > 0xffffffffu)
        return buildPool(payload, plen, f.version);
    std::unique_ptr<MoviePools>& table = m_moviePools[movie];
    if (table && table->data != data)
        table.reset();  // the movie's bytes were replaced
    if (!table) {
        table = std::make_unique<MoviePools>(m_gc, data);
    }
    const uint32_t position = static_cast<uint32_t>(payload - data);
    auto found = table->byPosition.find(position);
    if (found != table->byPosition.end()) {
        // The new pool takes the old one's place in the held array, so the array's address and
        // size, and with them the collector's root, stay as they were. If building fails, the old
        // pool remains cached.
        ConstantPool*& cached = table->held[found->second];
        // Code of the movie run under another version names its pool entries afresh.
        if (cached->version == f.version)
            return cached;
        ConstantPool* pool = buildPool(payload, plen, f.version);
        if (pool)
            cached = pool;
        return pool;
    }
    ConstantPool* pool = buildPool(payload, plen, f.version);
    if (!pool)
        return nullptr;
    // The map keeps an index, not a pointer, because the array may move when it grows. For the
    // same reason the root must be set again after every push.
    table->byPosition.emplace(position, static_cast<uint32_t>(table->held.size()));
    table->held.push_back(pool);
    table->root.set(table->held.data(), table->held.size() * sizeof(ConstantPool*));
    return pool;
}

int32_t Interpreter::runningVersion() const
{
    // Outside any frame the host's version counts, and without a host it is 8.
    return m_frame ? m_frame->version : (m_host ? m_host->scriptVersion() : 8);
}

bool Interpreter::runningLegacy() const { return legacy(); }

ScriptValue Interpreter::intern(const char* text) { return m_names->internName(text, runningVersion()); }

ScriptValue Interpreter::makeString(const char* text)
{
    // A string that could not be made gives undefined rather than a string value without a string.
    ScriptStringRef ref = ScriptStringRef::fromText(m_host, text, runningVersion());
    return ref ? ScriptValue::string(ref.get()) : ScriptValue::undefined();
}

ScriptValue Interpreter::makeString(const std::string& text)
{
    // The time limit is looked at every 65,536 actions; actions that build long texts (a
    // text doubled in a loop) look at it once their texts add up to 4 MB, so that such a
    // script ends near its limit rather than many seconds past it.
    if (text.size() >= (1u << 16)) {
        // Texts under 65,536 bytes are not counted. Sixty-four texts of exactly that size reach
        // 4,194,304 bytes and cause one check, after which the count starts again from zero.
        m_longTextBytes += text.size();
        if (m_longTextBytes >= (1u << 22)) {
            m_longTextBytes = 0;
            if (running())
                checkTime();
        }
    }
    return makeString(text.c_str());
}

}  // namespace vx
