/*
 * Turns script text into what the clip actions work on: property numbers, clips and frame numbers.
 * resolveTargetPath walks a path one segment at a time from a start object, asking the player
 * about clip names before it tries plain members, and resolveFrameRef builds on it for frames
 * named inside another clip. Separators, special names and the case rule all depend on the version
 * of the running code, so the same text can lead to different objects.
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

namespace {

// The clip property names, by number.
const char* const kClipPropertyNames[] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible",
    "_width", "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url",
    "_highquality", "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse",
};

// "_level7" or "_vexil7" (the prefix by the case rule): a level name, number or not.
bool isLevelName(const std::string& s, bool exactCase)
{
    if (s.size() < 6)
        return false;
    std::string prefix = s.substr(0, 6);
    return sameName(prefix.c_str(), "_level", exactCase) || sameName(prefix.c_str(), "_vexil", exactCase);
}

}  // namespace

// The number is the name's position in kClipPropertyNames, so the table's order and the 22 below
// must stay in step. -1 means the name is no clip property.
int32_t Interpreter::clipPropertyNumber(const char* name, bool exactCase)
{
    if (!name || name[0] != '_')
        return -1;
    for (int32_t i = 0; i < 22; ++i)
        if (sameName(name, kClipPropertyNames[i], exactCase))
            return i;
    return -1;
}

// The result refers to a shared entry that a later call may refill, so it should be used before
// another name is looked up.
const Interpreter::ClipName& Interpreter::clipNameSlow(ScriptValue name)
{
    const bool modern = frameVersion() >= 6;
    auto fill = [&](ClipName& entry) {
        entry.text = toText(name);
        entry.modernText = modern;
        // Both case rules are answered at once, so one entry serves code of either kind.
        entry.propertyExact = static_cast<int8_t>(clipPropertyNumber(entry.text.c_str(), true));
        entry.propertyBlind = static_cast<int8_t>(clipPropertyNumber(entry.text.c_str(), false));
        entry.globalExact = sameName(entry.text.c_str(), "_global", true);
        entry.globalBlind = sameName(entry.text.c_str(), "_global", false);
    };
    // Only atoms are cached, keyed by their word; other values are worked out anew in the single
    // scratch entry.
    if (!name.isAtom()) {
        fill(m_clipNameScratch);
        return m_clipNameScratch;
    }
    const uintptr_t word = name.content().word;
    // Mixes higher bits of the word into the slot: 0x1238 gives 0x247 ^ 0x2 = 0x245 before the
    // remainder. Names that share a slot replace each other, which the word comparison below
    // detects.
    const uint32_t slot = static_cast<uint32_t>((word >> 3) ^ (word >> 11)) % kClipNameCache;
    ClipName& entry = m_clipNames[slot];
    if (m_clipNameAtoms[slot] != word || entry.modernText != modern) {
        fill(entry);
        m_clipNameAtoms[slot] = word;
    }
    return entry;
}

// With targetSet on, a null tellTarget is returned as it is, so a target that named nothing
// doesn't fall back to the block's own.
ScriptObject* Interpreter::currentTarget(Frame& f) const { return f.targetSet ? f.tellTarget : f.target; }

// Returns null for an empty path, a segment that leads to no object, or an object the code may not
// access. Flag 1 keeps ':' as part of a segment; flag 2 forbids the member lookup, leaving only
// clip names.
ScriptObject* Interpreter::resolveTargetPath(ScriptObject* start, const std::string& path, uint32_t flags)
{
    if (!start || path.empty())
        return nullptr;
    const bool old = legacy();
    const bool modern = !m_frame || m_frame->version > 5;
    const bool exact = activeVersion() >= 7;
    bool dots = !old;
    bool levels = true;
    ScriptObject* at = start;
    size_t i = 0;
    const size_t n = path.size();
    if (path[0] == '/') {
        // Without a stage the root object stands for the root clip.
        ScriptValue root;
        if (!at->clip())
            at = m_root ? m_root : at;
        else if (m_player->clipRelative(at, "_root", false, true, root) && toObject(root))
            at = toObject(root);
        // After a leading slash, dots and level names lose their meaning: "/a.b" looks for one
        // segment "a.b".
        i = 1;
        dots = false;
        levels = false;
    }
    bool first = true;
    while (at && i < n) {
        // One segment: up to 127 characters.
        std::string segment;
        // A longer run isn't cut off but split: 130 characters make a segment of 127 and one of 3.
        while (i < n && segment.size() < 127) {
            char c = path[i];
            if (c == '/') {
                // A slash also ends dot syntax for the rest, so "a/b.c" gives "a" and "b.c".
                dots = false;
                ++i;
                break;
            }
            if (c == ':' && !(flags & 1)) {
                ++i;
                if (segment.empty())
                    continue;  // a ':' that would start a segment is skipped
                break;
            }
            if (c == '.' && dots) {
                // Two dots are the parent step, not two separators, and switch the path to slash
                // form: "../b" gives ".." and "b".
                if (i + 1 < n && path[i + 1] == '.') {
                    dots = false;
                    segment += "..";
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            segment += c;
            ++i;
        }
        // Empty segments, as in "a//b", are skipped and don't count as the first one.
        if (segment.empty())
            continue;
        const bool firstSegment = first;
        first = false;
        if (at->clip()) {
            ScriptValue out;
            if (firstSegment && levels && isLevelName(segment, exact)) {
                at = m_player->clipRelative(at, segment.c_str(), exact, true, out) ? toObject(out) : nullptr;
                continue;
            }
            if (segment == "..") {
                at = m_player->clipRelative(at, "_parent", false, true, out) ? toObject(out) : nullptr;
                continue;
            }
            const bool special = sameName(segment.c_str(), "_root", exact) ||
                                 sameName(segment.c_str(), "_parent", exact);
            if (special && !old) {
                at = m_player->clipRelative(at, segment.c_str(), exact, true, out) ? toObject(out) : nullptr;
                continue;
            }
            if (modern && sameName(segment.c_str(), "_global", exact)) {
                at = m_global;
                continue;
            }
            // A name the player finds wins over a member of the same name. If the value found is
            // no object, at becomes null and the walk ends.
            if (m_player->clipRelative(at, segment.c_str(), exact, false, out)) {
                at = toObject(out);
                continue;
            }
        }
        if (!at->clip() && !old && m_root && sameName(segment.c_str(), "_root", exact)) {
            at = m_root;
            continue;
        }
        // A member of the object (or of the clip's object).
        if (flags & 2)
            return nullptr;
        bool found = false;
        ScriptValue member = getMember(at, m_names->internName(segment.c_str(), activeVersion()), 0, &found);
        if (!found)
            return nullptr;
        at = toObject(member);
    }
    // What the path names must be open to the running code (level roots always are).
    return at && !m_host->canAccessObject(at, kAccessReference) ? nullptr : at;
}


// On success frame counts from 0. clip is written even on failure, so callers must test the result
// first.
bool Interpreter::resolveFrameRef(Frame& f, const std::string& text, ScriptObject*& clip, int32_t& frame)
{
    clip = currentTarget(f);
    std::string reference = text;
    // A frame number is written in the script's own number form: labels such as "Nan",
    // "Inf" or "0x10" are labels.
    double number = 0;
    // The whole text is tried as a number first, then the part after a clip path, and what is
    // still not numeric is taken as a label.
    bool numeric = parseNumber(text.c_str(), number, true);
    if (!numeric) {
        std::string path, variable;
        if (splitVariableName(text, path, variable)) {
            clip = path.empty() ? clip : resolveTargetPath(clip, path, 1);
            reference = variable;
            numeric = parseNumber(reference.c_str(), number, true);
        }
    }
    // A movie's root may be named by any code, but only code that may touch the clip
    // runs its frames or moves it.
    if (!clip || !clip->clip() || !m_host->canAccessObject(clip, kAccessMember))
        return false;
    if (numeric) {
        // Counted from 1; the lowest integer has no frame before it to name.
        if (!(number > -2147483648.0 && number < 2147483648.0))
            return false;
        // "5" becomes frame 4, and "0" becomes -1, which the last test refuses along with labels
        // that give a negative frame.
        frame = doubleToInt32(number) - 1;
    } else {
        frame = m_player->clipFrameOfLabel(clip, reference.c_str());
    }
    return frame >= 0;
}

}  // namespace vx
