#pragma once

// The action interpreter: runs action blocks (frame and event scripts) and the bodies of
// script functions on one operand stack, with constant pools, registers, scope chains,
// with-scopes, try/catch/finally and the engine's limits (nesting depth, the recursion
// limit on calls, the time check every 65,536 actions, 16 scope nodes per chain).
//
// Script failures are silent: bad operands, missing members and unresolvable names give
// undefined or do nothing; only the limits stop scripts, by setting the abort flag.

#include "runtime/GC.h"
#include "script/NameTable.h"
#include "script/ScopeNode.h"
#include "script/ScriptFunction.h"
#include "script/ScriptObject.h"
#include "script/ScriptValue.h"
#include "script/ScriptValueStack.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vx {

enum class ActionCode : uint8_t;

// The atoms of one PoolDefine action, in order.
class ConstantPool : public GCObject {
public:
    static ConstantPool* create(GC* gc, uint32_t count);
    uint32_t count = 0;
    int32_t version = 0;  // the movie version its names were interned with
    ScriptValue atoms[1];
};

// What the interpreter asks of the player that runs it.
class InterpreterHost {
public:
    // The text of a Trace action.
    virtual void traceText(const char* text) { (void)text; }
    // The script ran past the time limit: true lets it go on (the clock restarts).
    virtual bool continueAfterTimeLimit() { return false; }
    // Milliseconds of a monotonic clock (top bit clear): the clock of the scripts' timer
    // and of their time limit.
    virtual uint32_t clockMs();
    // Milliseconds since the player started (what scripts read as getTimer()).
    virtual uint32_t elapsedMs() { return clockMs(); }
    // Calls a native function; false when the object has no native behaviour. caller is the
    // clip in whose context the calling code runs (the natives resolve paths against it and
    // take its movie's version); null when native code makes the call.
    virtual bool callNative(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                            uint32_t count, bool constructing, Timeline* caller, ScriptValue& result)
    {
        (void)function; (void)thisObject; (void)arguments; (void)count; (void)constructing; (void)caller;
        (void)result;
        return false;
    }
    // TargetFromValue resolves its path with clips' `_lockroot` ignored unless the target
    // belongs to a late movie: enter sets that state for the target and answers the previous
    // one, which leave restores.
    virtual bool enterLegacyResolution(ScriptObject* target)
    {
        (void)target;
        return false;
    }
    virtual void leaveLegacyResolution(bool previous) { (void)previous; }
    // A script function runs under the security context of the code that made it, with
    // that domain's `_global`, whoever calls it: enter answers whether it changed the
    // running context, and leave (called only then) gives the caller's back.
    virtual bool enterCallContext(ScriptObject* function)
    {
        (void)function;
        return false;
    }
    virtual void leaveCallContext() {}
    // SoundsSilence: every sound of the player stops.
    virtual void stopAllSounds() {}
    // QualityFlip: high quality becomes low, any other high.
    virtual void toggleQuality() {}
    // A get-URL action: UrlRequest (flags 0) or UrlRequestValue with its flags byte (low
    // six bits the method: 1 GET, 2 POST; 0x40 the target names a clip; 0x80 load
    // variables), the URL and target texts, and the block's target clip object, whose
    // variables GET and POST send. The player queues the request.
    virtual void urlRequest(const char* url, const char* target, uint8_t flags, bool valueForm, ScriptObject* clip)
    {
        (void)url; (void)target; (void)flags; (void)valueForm; (void)clip;
    }
    // Gives an object the engine made (literal objects and arrays, functions and their
    // prototypes, `arguments`) the `constructor` and prototype of the named class of
    // `_global`; nothing when the class does not exist (yet).
    virtual void attachClass(ScriptObject* object, const char* className) { (void)object; (void)className; }
    // What a timeline action asks of a clip.
    enum class ClipOp { Forward, Backward, Play, Stop, GotoFrame, GotoLabel };
    // A timeline action on the current target T (a clip object; null when the target
    // resolved to nothing, and the action then does nothing). frame is a frame index for
    // GotoFrame and the bias added to the label's frame for GotoLabel; play asks the clip
    // to play after the jump.
    virtual void clipAction(ScriptObject* clip, ClipOp op, int32_t frame, const char* label, bool play)
    {
        (void)clip; (void)op; (void)frame; (void)label; (void)play;
    }

    // ---- Clips (a host without a stage has none) ----
    // Dragging a clip object with the pointer (the drag actions, MovieClip.startDrag and
    // stopDrag): the clip follows the pointer, kept inside the rectangle (pixels of its
    // parent's space) when constrained; stopDrag ends whatever drag is under way.
    virtual void startDrag(ScriptObject* clip, bool lockCenter, bool constrained, double left, double top,
                           double right, double bottom)
    {
        (void)clip; (void)lockCenter; (void)constrained; (void)left; (void)top; (void)right; (void)bottom;
    }
    virtual void stopDrag() {}
    // The clip object that a clip-relative name leads to from a clip object: "_parent",
    // "_root", a level name ("_level2", "_vexil2") or a child's instance name (buttons,
    // sprites and text fields, first in child order), names compared exactly when
    // exactCase is set. withSpecial off makes "_root" and "_parent" plain child names
    // (legacy code). False when the name leads nowhere; out is undefined for `_parent` of
    // a level root (which still counts as found).
    virtual bool clipRelative(ScriptObject* clip, const char* name, bool exactCase, bool withSpecial, ScriptValue& out)
    {
        (void)clip; (void)name; (void)exactCase; (void)withSpecial; (void)out;
        return false;
    }
    // Clip properties by number (0 `_x` .. 21 `_ymouse`); false when the object has no clip.
    virtual bool getClipProperty(ScriptObject* clip, int32_t index, ScriptValue& out)
    {
        (void)clip; (void)index; (void)out;
        return false;
    }
    virtual bool setClipProperty(ScriptObject* clip, int32_t index, ScriptValue value)
    {
        (void)clip; (void)index; (void)value;
        return false;
    }
    // The clip object a target path names from a clip object, when the running code may
    // reach it; null when nothing resolves.
    virtual ScriptObject* clipAtPath(ScriptObject* from, const char* path)
    {
        (void)from; (void)path;
        return nullptr;
    }
    // The 0-based frame of a label in the clip's timeline; -1 when none.
    virtual int32_t clipFrameOfLabel(ScriptObject* clip, const char* label)
    {
        (void)clip; (void)label;
        return -1;
    }
    // Frames of the clip's movie that have arrived (all, for a host without movies); a
    // frame wait skips while this is not above the awaited 0-based frame.
    virtual int32_t clipFramesLoaded(ScriptObject* clip)
    {
        (void)clip;
        return 0x7fffffff;
    }
    // Runs the frame scripts of the clip's frame (0-based) now, with the clip as target.
    virtual void callClipFrame(ScriptObject* clip, int32_t frame) { (void)clip; (void)frame; }
    // The instance names of the clip's children in child (depth) order; unnamed children
    // give none.
    virtual void clipChildNames(ScriptObject* clip, std::vector<std::string>& names)
    {
        (void)clip; (void)names;
    }
    // Removes a clip that a script made; copies a clip under a new name at a depth, the
    // copy set up with the init object (when given). Answers the copy's object (null when
    // nothing was placed).
    virtual void removeClip(ScriptObject* clip) { (void)clip; }
    virtual ScriptObject* duplicateClip(ScriptObject* clip, const char* name, int32_t depth, ScriptObject* init)
    {
        (void)clip; (void)name; (void)depth; (void)init;
        return nullptr;
    }
    // The movie of a block's target clip, for the per-movie constant-pool cache: a key that
    // names the movie until Interpreter::forgetMovie is told it, and the movie's bytes
    // (pool payloads inside them are built once per movie). Null: no movie, pools are
    // built every time.
    virtual const void* targetMovieBytes(ScriptObject* target, const uint8_t*& data, size_t& length)
    {
        (void)target; (void)data; (void)length;
        return nullptr;
    }
    // A shared owner of the movie buffer that holds the byte at p (the target clip's movie is
    // asked first, then every level and every movie loaded for its assets); empty when no
    // loaded movie holds it. Functions keep one so their definition bytes outlive the movie;
    // without one they keep a copy of their own.
    virtual std::shared_ptr<const uint8_t> bytesOwner(ScriptObject* target, const uint8_t* p)
    {
        (void)target; (void)p;
        return {};
    }

protected:
    ~InterpreterHost() = default;
};

class Interpreter {
public:
    static constexpr int32_t kMaxNesting = 256;
    static constexpr int32_t kDefaultRecursionLimit = 256;
    static constexpr uint32_t kDefaultTimeLimitMs = 15000;
    static constexpr uint32_t kMaxScopeNodes = 16;
    static constexpr uint32_t kGlobalRegisters = 4;
    // Kind bytes of the engine's own objects.
    static constexpr uint8_t kKindSuper = 0xFE;

    Interpreter(ScriptHost* host, InterpreterHost* player, GC* gc, NameTable* names);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // The `_global` object and the root timeline's object (`_root`, `_level0`).
    void setGlobal(ScriptObject* global) { m_global = global; }
    ScriptObject* global() const { return m_global; }
    void setRoot(ScriptObject* root) { m_root = root; }

    // Runs one frame or event block with target as its timeline object. The bytes are read
    // only within [code, code + length). False when the run was refused (abort flag set,
    // or a nested run beyond the limits).
    bool runBlock(const uint8_t* code, size_t length, int32_t version, ScriptObject* target);
    // Calls a function object (script or native) with this object and arguments and returns
    // its result; undefined when it could not run or threw.
    ScriptValue call(ScriptObject* function, ScriptObject* thisObject, const ScriptValue* arguments,
                     uint32_t count);
    // Calls a method by name on an object (`CorePlayer::callMethod`); found is cleared when
    // the object has no callable member of that name.
    ScriptValue callMethod(ScriptObject* object, const char* name, const ScriptValue* arguments,
                           uint32_t count, bool* found = nullptr);

    // ---- Limits ----
    // The script time limit covers a whole run of the action queues, not each block: a
    // frame script that jumps to another frame whose script jumps back would otherwise
    // restart the clock with every block and never end. Between beginRun and endRun the
    // outermost block or call does not restart the clock.
    void beginRun()
    {
        m_runStartActions = m_actionsRun;
        m_startTime = m_player->clockMs();
        m_actionCounter = 0;
        m_runOpen = true;
    }
    void endRun() { m_runOpen = false; }
    // Which limit stopped the scripts (kept until the abort is cleared).
    enum class StopReason : uint8_t { None, Recursion, Nesting, Time, PrototypeChain, Other };
    bool aborted() const { return m_aborted; }
    StopReason stopReason() const { return m_stopReason; }
    void clearAbort()
    {
        m_aborted = false;
        m_stopReason = StopReason::None;
    }
    void abort(StopReason why = StopReason::Other)
    {
        if (!m_aborted)
            m_stopReason = why;
        m_aborted = true;
        // The action loop's jump between common actions looks only at this counter: at
        // its last value it sends the next action through the loop, which sees the abort.
        m_actionCounter = 0xFFFF;
    }
    // While held, a getter that a script wrote is not run (its property reads undefined) and
    // a watcher is not told of a write. For the player's reads and writes of variables in the
    // middle of work that scripts must not disturb.
    void holdScriptHooks(bool held) { m_hooksHeld = held; }
    bool scriptHooksHeld() const { return m_hooksHeld; }
    void setRecursionLimit(int32_t limit) { m_maxRecursion = limit; }
    int32_t recursionLimit() const { return m_maxRecursion; }
    void setTimeLimit(uint32_t ms) { m_timeLimitMs = ms; }
    int32_t nesting() const { return m_nesting; }
    bool running() const { return m_frame != nullptr; }
    // The actions run since the interpreter was made (the work its scripts did), and the
    // count when the current or last outermost run began.
    uint64_t actionsRun() const { return m_actionsRun; }
    uint64_t runStartActions() const { return m_runStartActions; }
    // Actions the player ran for itself (its class library) are not the running script's work.
    void discountWork(uint64_t actions) { m_runStartActions = std::min(m_runStartActions + actions, m_actionsRun); }
    // False once the running script is past its time limit (then it is aborted) or aborted.
    bool withinTimeLimit() { return !m_aborted && (!running() || checkTime()); }
    // The running script did work far heavier than a plain action (a frame seek, a clip
    // placed): the time limit is looked at once the current action ends, rather than
    // after the next 65,536 actions, so that a loop of such work stops near its limit.
    void heavyWorkDone()
    {
        if (running())
            m_actionCounter = 0xFFFF;
    }
    int32_t runningVersion() const;
    // Whether the running block is legacy code (below version 5): clip scales and rotations
    // then work on the matrix itself.
    bool runningLegacy() const;

    // ---- Conversions (value rules by version) ----
    double toNumber(ScriptValue value, bool strict = false);
    // The 8-bit text of a value (UTF-8 from version 6).
    std::string toText(ScriptValue value);
    ScriptString* toScriptString(ScriptValue value);
    bool toPrimitive(ScriptValue value, ScriptValue& out, int hint);
    bool toBoolean(ScriptValue value);
    ScriptValue toAtom(ScriptValue value)
    {
        return (value.word & ScriptValue::kTagMask) == kTypeAtom ? value : toAtomSlow(value);
    }
    ScriptValue toAtomSlow(ScriptValue value);
    ScriptValue typeOf(ScriptValue value);
    // The object a value stands for: objects and live clips; null for anything else.
    ScriptObject* toObject(ScriptValue value)
    {
        return (value.word & ScriptValue::kTagMask) == kTypeObject ? value.object() : toObjectSlow(value);
    }
    // The object a value converts to where script uses a value as an object (member reads
    // and writes, method calls, with): toObject, and for a number, string or boolean a new
    // wrapper made by `_global`'s Number, String or Boolean constructor. Null for null,
    // undefined and dead clips.
    ScriptObject* toObjectOrWrapper(ScriptValue value);
    // The wrapper of a number, string or boolean; null for other values or when the class
    // constructor is missing.
    ScriptObject* wrapPrimitive(ScriptValue value);

    // ---- Comparisons ----
    int lessThan(ScriptValue x, ScriptValue y);
    bool looseEquals(ScriptValue x, ScriptValue y);
    bool strictEquals(ScriptValue x, ScriptValue y);

    // ---- Member access ----
    // Search flag of member reads: a `__resolve` member met on the prototype chain answers
    // for a name nothing holds. Member reads, method calls and variable reads ask for it;
    // paths through members, prototype and constructor look-ups do not.
    static constexpr uint32_t kSearchResolve = 1;
    // Reads a member through the prototype chain (getters, the names clips answer, and
    // `__resolve` with kSearchResolve); found tells whether anything answered. From
    // version 7, foundIn gets the object passed just below the one that holds the member
    // (null when the first object looked at holds it), from which method calls build `super`.
    ScriptValue getMember(ScriptObject* object, ScriptValue name, uint32_t search = kSearchResolve,
                          bool* found = nullptr, ScriptObject** foundIn = nullptr);
    void setMember(ScriptObject* object, ScriptValue name, ScriptValue value);
    // The function a method call by name finds on the object (null when none). A member
    // missing from loaded content (a picture or sound of another origin) is looked for once
    // more with no movie's context, and only a function of a context the sandbox copied
    // counts.
    ScriptObject* methodOf(ScriptObject* object, ScriptValue name, ScriptObject** foundIn);
    // Pushes the names a for-in loop visits (EnumVar, EnumObject) on the operand stack.
    void enumerate(ScriptObject* object);
    ScriptValue intern(const char* text);

    // ---- Target paths and variables ----
    // The object a target path names from start (a clip object or any object): slash,
    // dot and colon forms, "..", "_root", "_parent", "_levelN", "_global", child instance
    // names and members. Flag bit 0: ':' is an ordinary character; bit 1: the path may not
    // continue into object members. Null when nothing resolves.
    ScriptObject* resolveTargetPath(ScriptObject* start, const std::string& path, uint32_t flags);
    // The number of a clip property name ("_x" 0 .. "_ymouse" 21); -1 for other names.
    static int32_t clipPropertyNumber(const char* name, bool exactCase);
    // Variables by name or path as frame scripts see them from a target (a clip object),
    // outside any running block.
    ScriptValue readVariable(ScriptObject* target, const std::string& name, bool* found = nullptr);
    bool writeVariable(ScriptObject* target, const std::string& name, ScriptValue value);

    // ---- Constant pools ----
    // The movie (a key given by targetMovieBytes) is closed or gone: its cached pools go.
    void forgetMovie(const void* movie);
    // Pools built from PoolDefine payloads so far (a cached pool is not built again).
    uint64_t poolsBuilt() const { return m_poolsBuilt; }

    ScriptValueStack& stack() { return m_stack; }
    ScriptHost* host() const { return m_host; }
    GC* gc() const { return m_gc; }

private:
    struct Frame;
    struct TryRecord;
    enum class End { Normal, Return, Throw };
    bool blockCancelled(const Frame& f) const;

    // Inline in the interpreter's own files (InterpreterFrame.h).
    inline int32_t activeVersion() const;
    inline bool legacy() const;
    inline int32_t frameVersion() const;
    ScriptValue number(double x) { return ScriptValue::fromDouble(x, m_host); }
    ScriptValue makeString(const std::string& text);
    ScriptValue makeString(const char* text);

    End execute(Frame& f);
    // The execute loop's timeline actions and old text actions, by action code.
    void timelineAction(Frame& f, ActionCode action, const uint8_t* payload, uint32_t plen);
    void legacyTextAction(Frame& f, ActionCode action, const uint8_t* payload, uint32_t plen, uint32_t& pos);
    void pushResult(Frame& f, int result, uint32_t& pos);
    bool checkTime();

    // What a call's `super` is made from: the object whose member is called (none for a
    // plain function call; the new object for a constructor; a `super` value for calls
    // through one) and the object a version-7 look-up of the method reported just below
    // the method's holder.
    struct CallObject {
        ScriptObject* object = nullptr;
        ScriptObject* foundIn = nullptr;
    };
    // Calls: the result is pushed (or an exception is pending, returned as false).
    bool invoke(Frame& caller, ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                const ScriptValue* arguments, uint32_t count, bool constructing, ScriptValue& result);
    bool runFunction(ScriptFunction* function, ScriptObject* thisObject, CallObject callObject,
                     ScriptObject* callTarget, const ScriptValue* arguments, uint32_t count, bool constructing,
                     ScriptValue& result);
    // A call of a function with this object made from outside the action loop (natives,
    // getters, `__resolve`, conversions); with constructing set, a new of the function whose
    // value is the new object.
    ScriptValue callFrom(ScriptObject* function, ScriptObject* thisObject, CallObject callObject,
                         const ScriptValue* arguments, uint32_t count, bool constructing = false);
    // The `super` value of a call: it reads members from above the prototype it keeps (the
    // method's holder, found from the call object and the look-up's report).
    ScriptObject* makeSuper(ScriptValue thisValue, CallObject callObject);
    ScriptFunction* defineFunction(Frame& f, const uint8_t* payload, uint32_t length, bool newStyle,
                                   uint32_t bodyStart, uint32_t& bodyEnd, std::string& name);
    // Whether the constructor's own prototype is on the value's prototype chain or among the
    // interfaces its prototypes declare (IsInstance, CastValue).
    bool instanceOf(ScriptValue value, ScriptValue constructor);
    // Object and class actions (ObjectBuild, ArrayBuild, TryBlock, DeclareImplements,
    // Inherit): each pops its operands and pushes what it makes.
    void buildObject();
    void buildArray();
    void openTry(Frame& f, const uint8_t* payload, uint32_t length, uint32_t pos);
    void declareImplements();
    void inherit();
    ScriptObject* construct(Frame& f, ScriptObject* function, const ScriptValue* arguments, uint32_t count,
                            bool& threw);
    // Pops count arguments (count becomes what the stack held, 0 when memory ran out): up
    // to kLocalArguments into local, more into a collected block.
    static constexpr uint32_t kLocalArguments = 8;
    // Function registers up to this many live on the machine stack.
    static constexpr uint32_t kLocalRegisters = 8;
    bool popArguments(uint32_t& count, ScriptValue*& arguments, ScriptValue*& block, ScriptValue* local);

    // Variables and scope.
    // The current target T: the clip a target action named, else the block's target.
    ScriptObject* currentTarget(Frame& f) const;
    // The scope list a variable lookup walks (at most 16 entries, then _global).
    uint32_t buildScopeList(Frame* f, ScriptObject* target, ScriptObject** list);
    // Splits a variable path at its separator (the last ':' or '.'; in legacy code the last
    // ':' unless the name ends in ".scroll" or ".maxscroll"); false when there is none.
    bool splitVariableName(const std::string& name, std::string& path, std::string& variable);
    // Reads a variable; search is given to the member reads of each scope entry. `holder`,
    // when given, receives the scope entry (or the clip a path ended in) that had it: the
    // `this` of a function called by name.
    ScriptValue nameOnce(ScriptValue name);
    bool lookupVariable(Frame* f, ScriptObject* target, ScriptValue name, uint32_t search, ScriptValue& out,
                        ScriptObject** holder = nullptr);
    bool variableInEntry(ScriptObject* entry, ScriptValue atom, bool old, uint32_t search, std::string& text,
                         ScriptValue& out);
    bool rootName(const std::string& name, ScriptValue& out);
    // holder: see lookupVariable.
    ScriptValue getVariable(Frame& f, ScriptValue name, ScriptObject** holder = nullptr);
    void setVariable(Frame& f, ScriptValue name, ScriptValue value);
    void storeVariable(Frame* f, ScriptObject* target, ScriptValue name, ScriptValue value);
    bool deleteVariable(Frame& f, ScriptValue name);
    // A frame reference ("3", "label", "clip:3", "/a:label") from T: the clip and the
    // 0-based frame; false when nothing resolves.
    bool resolveFrameRef(Frame& f, const std::string& text, ScriptObject*& clip, int32_t& frame);
    ScriptObject* storeObject(Frame& f);
    ScopeNode* pushScope(ScriptObject* object, ScopeNode* next, uint32_t start, uint32_t end);
    ScriptObject* activation(Frame& f);
    // `arguments` of a call: the two native accessors an activation object's `arguments`
    // property calls (made on first use), and the Array they read, built on first read.
    bool argumentsAccessors();
    ScriptValue argumentsAccess(bool store, const ScriptValue* arguments, uint32_t count);
    ScriptValue argumentsObject(Frame& f);
    // The pool of a PoolDefine payload: the target movie's cached one, or built.
    ConstantPool* poolFor(Frame& f, const uint8_t* payload, uint32_t length);
    ConstantPool* buildPool(const uint8_t* payload, uint32_t length, int32_t version);
    // The atom of a pushed text: a small cache by the text's address answers texts pushed
    // again (checked against the atom's own text, so bytes freed and reused are safe).
    ScriptValue pushedText(const char* text, int32_t version);
    // Its cache hit for short texts, inline in the action loop.
    inline ScriptValue pushedTextCached(const char* text, int32_t version);

    // What the names clips answer without slots need of an atom: its text (as the running
    // version converts it) and its clip property number under each case rule. Kept in a
    // small cache by atom, whose atoms a root keeps alive (so an entry never outlives its
    // atom's text).
    struct ClipName {
        std::string text;
        int8_t propertyExact = -1;
        int8_t propertyBlind = -1;
        bool modernText = false;
        bool globalExact = false;  // "_global" under each case rule
        bool globalBlind = false;
        int32_t property(bool exact) const { return exact ? propertyExact : propertyBlind; }
    };
    // The cache hit inline in the interpreter's files; a miss (or a name that is no atom)
    // fills the entry.
    inline const ClipName& clipName(ScriptValue atom);
    const ClipName& clipNameSlow(ScriptValue atom);
    // getMember's rarer paths, out of its way.
    bool runGetter(ScriptObject* holder, ScriptValue name, ScriptObject* self, int32_t version, ScriptValue& out);
    bool clipRelativeName(ScriptObject* clip, const ClipName& name, bool exact, ScriptValue& out);
    ScriptValue resolveMember(ScriptObject* start, ScriptObject* self, ScriptValue name, int32_t version, bool* found);
    ScriptObject* toObjectSlow(ScriptValue value);

    // Exceptions.
    void startFinally(Frame& f, TryRecord* record, uint32_t& pos);
    bool handlePending(Frame& f, uint32_t& pos, End& end);

    ScriptHost* m_host;
    InterpreterHost* m_player;
    GC* m_gc;
    NameTable* m_names;
    ScriptValueStack m_stack;
    ScriptValueStack m_exceptions;
    ScriptValueStack m_keep;  // objects the running frames hold (activation, this, ...)
    ScriptObject* m_global = nullptr;
    ScriptObject* m_root = nullptr;
    ScanRoot m_objectsRoot;
    struct PushedText {
        const char* text;
        uintptr_t atom;  // a value word, kept alive by the root below
        // The text's bytes with their NUL, when they fit: the bytes at the address are
        // checked against these (the atom's own text) with one comparison.
        char bytes[16];
    };
    static constexpr uint32_t kPushedTextCache = 256;
    PushedText m_pushedTexts[kPushedTextCache] = {};
    ScanRoot m_pushedTextsRoot;
    static constexpr uint32_t kClipNameCache = 128;
    uintptr_t m_clipNameAtoms[kClipNameCache] = {};
    ClipName m_clipNames[kClipNameCache];
    ClipName m_clipNameScratch;
    ScanRoot m_clipNameAtomsRoot;
    ScriptObject* m_argumentsGetter = nullptr;
    ScriptObject* m_argumentsSetter = nullptr;
    ScanRoot m_accessorsRoot;
    Frame* m_frame = nullptr;
    int32_t m_nesting = 0;
    int32_t m_threads = 0;
    int32_t m_maxRecursion = kDefaultRecursionLimit;
    uint32_t m_timeLimitMs = kDefaultTimeLimitMs;
    uint32_t m_startTime = 0;
    uint16_t m_actionCounter = 0;
    uint64_t m_actionsRun = 0;
    uint64_t m_runStartActions = 0;
    size_t m_longTextBytes = 0;  // long texts made since the time limit was last looked at
    bool m_runOpen = false;
    bool m_aborted = false;
    bool m_hooksHeld = false;
    StopReason m_stopReason = StopReason::None;
    struct MoviePools;
    std::unordered_map<const void*, std::unique_ptr<MoviePools>> m_moviePools;
    uint64_t m_poolsBuilt = 0;
};

}  // namespace vx
